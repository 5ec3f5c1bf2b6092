#pragma once

// P-values given on a log scale, as -log10 p or ln p, and the combined
// figures computed from them without leaving the log scale, so that p-values
// far below binary64's range (1e-400, 1e-20000) keep their meaning.
//
// Accuracy, against mpmath at 60 digits (log_scale_test.cpp and the script
// beside it):
//   PFromNegLog10, PFromLn   correctly rounded (to nearest, ties to even,
//                            subnormals and 0 included)
//   LnBinomialUpperTail      1e-12 relative in ln, or better
//   LnPartialConjunctionP    1e-10 relative in ln, or better
// A log whose magnitude lies below long double's smallest normal (a tail
// within 1e-4900 of 1) is accurate in absolute rather than relative terms.

#include <cstdint>
#include <span>

#include "stats/replicated.h"

namespace parvolane {

// The binary64 p-value 10^-x correctly rounded, for x = -log10 p >= 0;
// x = +inf gives 0, x = 0 gives 1, and x >= 324 gives 0 (below half of
// 2^-1074). NaN gives NaN.
//   PFromNegLog10(2)   -> 0.01 (the double nearest 1/100)
//   PFromNegLog10(400) -> 0
double PFromNegLog10(double x);

// The binary64 p-value e^l correctly rounded, for l = ln p <= 0; l = -inf
// gives 0 and l = 0 gives 1. NaN gives NaN.
//   PFromLn(std::log(0.25)) -> 0.25
double PFromLn(double l);

// ln P(Bin(n, p) >= a) with p = e^lnP, for n >= 1, 0 <= a <= n and
// lnP <= 0: the log of Wilkinson's p-value I_p(a, n - a + 1), and of a
// vote-count p-value. a = 0 gives 0, lnP = 0 gives 0, lnP = -inf gives
// -inf for a >= 1; every finite lnP gives a finite value, however small p is.
//   LnBinomialUpperTail(2, 2, std::log(0.1L)) -> ln 0.01
//   LnBinomialUpperTail(3, 1, -46051.7L)      -> ln 3 - 46051.7 (to 1e-12)
long double LnBinomialUpperTail(std::int32_t n, std::int32_t a, long double lnP);

// ln PartialConjunctionP(method, p, u) from lnSorted = ln p_(1) <= ... <=
// ln p_(k), for method != PcMethod::Rule (the rule's is LnBinomialUpperTail
// of the shifted rule) and 1 <= u <= k. -inf where the p-value is an exact
// 0: under Fisher and Stouffer an ln p of -inf among the combined p-values
// (it outweighs an exact 1 under Stouffer), under Bonferroni, Simes and
// Holm-min wherever their product is 0. An exact 1 (ln p = 0) under Stouffer
// gives 0, as in PartialConjunctionP.
//   LnPartialConjunctionP(Bonferroni, {ln 0.01, ln 0.02, ln 0.5}, 2) -> ln 0.04
long double LnPartialConjunctionP(PcMethod method, std::span<const double> lnSorted, std::int32_t u);

}  // namespace parvolane
