#pragma once

// e^x and 10^x rounded once to the nearest binary64, subnormals included:
// the last word of the log-scale p-values (stats/log_scale.cpp) when their
// long-double estimate lies too close to a rounding boundary to decide.

namespace parvolane::detail {

// By MPFR where the build has it, by Boost.Multiprecision where it does not
// (WebAssembly). Both are correctly rounded, so the route changes no bit.
double RoundedExp(double x, bool base10);

// The Boost.Multiprecision route, built everywhere so that it is checked
// against MPFR where both exist.
double RoundedExpMultiprecision(double x, bool base10);

}  // namespace parvolane::detail
