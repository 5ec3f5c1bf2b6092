#pragma once

// Elementary and special functions in IEEE binary128, each within about an
// ulp, for the targets whose long double is binary128 but whose C library
// computes the long-double functions in binary64 only: WebAssembly's musl
// gives expl, logl, powl, lgammal, erfl and their kin a binary64 body
// ("to make things compile"). The statistics compute in long double and
// Boost.Math calls these functions for it, so there they would lose 60 bits.
// On such a target the C library's names are defined by these functions
// (PARVOLANE_REPLACE_LONG_DOUBLE_LIBM); elsewhere they are only tested.
//
// Each evaluates in Boost.Multiprecision's binary floating point at 160 bits
// and rounds once to binary128; special arguments (infinities, NaNs, zeros,
// poles, negative bases) take the C standard's values.

#include <cfloat>

namespace parvolane::binary128 {

inline constexpr bool Applies = LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384;

long double Exp(long double x);
long double Expm1(long double x);
long double Log(long double x);
long double Log1p(long double x);
long double Log10(long double x);
long double Log2(long double x);
long double Pow(long double x, long double y);
long double Erf(long double x);
long double Erfc(long double x);
long double Lgamma(long double x, int* sign);
long double Tgamma(long double x);
long double Sinh(long double x);
long double Cosh(long double x);
long double Tanh(long double x);
long double Asinh(long double x);
long double Acosh(long double x);

}  // namespace parvolane::binary128
