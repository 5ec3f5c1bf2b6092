#include "stats/rounded_exp.h"

#include <cstdint>
#include <limits>

#include <boost/multiprecision/cpp_bin_float.hpp>

#ifndef PARVOLANE_WITHOUT_MPFR
#include <mpfr.h>
#endif

namespace parvolane::detail {

// 192 bits, with a 32-bit exponent so that nothing under- or overflows on
// the way. e^x is irrational for every nonzero double x and so is 10^x for
// every non-integer x; the integers' 10^x are exact here. The hardest
// binary64 cases of exp known need some 120 bits to round correctly, far
// inside 192 (the functions' own error is a few ulps of 2^-192).
// Boost's conversion to double rounds once, to nearest, subnormals
// included, and gives infinity above the range.
double RoundedExpMultiprecision(double x, bool base10) {
  using Wide = boost::multiprecision::number<
      boost::multiprecision::cpp_bin_float<192, boost::multiprecision::digit_base_2, void, std::int32_t>,
      boost::multiprecision::et_off>;
  // Far outside binary64's range the answer is settled, and the wide
  // exponent is spared arguments it need not see.
  const double limit = base10 ? 400 : 800;
  if (x > limit) return std::numeric_limits<double>::infinity();
  if (x < -limit) return 0;
  const Wide arg(x);  // exact
  const Wide y = base10 ? boost::multiprecision::pow(Wide(10), arg) : boost::multiprecision::exp(arg);
  return static_cast<double>(y);
}

#ifndef PARVOLANE_WITHOUT_MPFR

// MPFR with binary64's exponent range and subnormals (the exponent range is
// per thread in a thread-safe MPFR, as Debian's is, and restored before
// returning).
double RoundedExp(double x, bool base10) {
  mpfr_t a;
  mpfr_t y;
  mpfr_init2(a, 53);
  mpfr_init2(y, 53);
  mpfr_set_d(a, x, MPFR_RNDN);  // exact: 53 bits
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(-1073);  // binary64: 2^-1074 = 0.5 * 2^-1073 in MPFR's convention
  mpfr_set_emax(1024);
  int inexact = base10 ? mpfr_exp10(y, a, MPFR_RNDN) : mpfr_exp(y, a, MPFR_RNDN);
  inexact = mpfr_subnormalize(y, inexact, MPFR_RNDN);
  const double result = mpfr_get_d(y, MPFR_RNDN);  // exact: y has binary64's precision and range
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpfr_clear(a);
  mpfr_clear(y);
  return result;
}

#else

double RoundedExp(double x, bool base10) { return RoundedExpMultiprecision(x, base10); }

#endif

}  // namespace parvolane::detail
