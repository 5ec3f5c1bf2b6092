#include "stats/binary128_math.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/acosh.hpp>
#include <boost/math/special_functions/asinh.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/expm1.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/log1p.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

namespace parvolane::binary128 {
namespace {

namespace mp = boost::multiprecision;

// 47 bits beyond binary128, and an exponent range that neither overflows
// nor underflows for any binary128 argument's result that matters, so the
// one rounding to long double (Boost's, to nearest, subnormals included)
// is the only one that counts.
using Wide = mp::number<mp::cpp_bin_float<160, mp::digit_base_2, void, std::int32_t>, mp::et_off>;

// Boost.Math on Wide: errors as values, never as exceptions, the arguments
// having been screened before.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

constexpr long double Inf = std::numeric_limits<long double>::infinity();
constexpr long double NaN = std::numeric_limits<long double>::quiet_NaN();

long double Round(const Wide& value) { return static_cast<long double>(value); }

bool IsInteger(long double x) { return std::isfinite(x) && std::truncl(x) == x; }

}  // namespace

long double Exp(long double x) {
  if (std::isnan(x)) return x;
  // e^11357 overflows binary128 and e^-11434 rounds to 0 in it.
  if (x > 11400) return Inf;
  if (x < -11500) return 0;
  return Round(mp::exp(Wide(x)));
}

long double Expm1(long double x) {
  if (std::isnan(x) || x == 0) return x;  // keeps -0
  if (x > 11400) return Inf;
  if (x < -200) return -1;  // e^-200 is far below half an ulp of 1
  return Round(boost::math::expm1(Wide(x), Quiet()));
}

long double Log(long double x) {
  if (std::isnan(x)) return x;
  if (x < 0) return NaN;
  if (x == 0) return -Inf;
  if (std::isinf(x)) return x;
  return Round(mp::log(Wide(x)));
}

long double Log1p(long double x) {
  if (std::isnan(x) || x == 0) return x;
  if (x < -1) return NaN;
  if (x == -1) return -Inf;
  if (std::isinf(x)) return x;
  return Round(boost::math::log1p(Wide(x), Quiet()));
}

long double Log10(long double x) {
  if (std::isnan(x) || x <= 0 || std::isinf(x)) return Log(x);
  return Round(mp::log10(Wide(x)));
}

long double Log2(long double x) {
  if (std::isnan(x) || x <= 0 || std::isinf(x)) return Log(x);
  // An exact power of two has an exact logarithm, which the quotient of
  // two rounded logarithms would miss by an ulp.
  int e = 0;
  if (std::frexp(x, &e) == 0.5L) return static_cast<long double>(e - 1);
  return Round(mp::log(Wide(x)) / mp::log(Wide(2)));
}

long double Pow(long double x, long double y) {
  if (y == 0 || x == 1) return 1;
  if (std::isnan(x) || std::isnan(y)) return NaN;
  const bool oddInteger = IsInteger(y) && std::fmod(y, 2.0L) != 0;
  if (x == 0 || std::isinf(x) || std::isinf(y)) {
    // C's pow then depends only on the signs, on |x| against 1 and on
    // whether y is an odd integer, all of which these doubles keep.
    const double sign = y < 0 ? -1 : 1;
    const double yShape = std::isinf(y) ? static_cast<double>(y) : (oddInteger ? sign : 2 * sign);
    return std::pow(static_cast<double>(x), yShape);
  }
  if (x < 0) {
    if (!IsInteger(y)) return NaN;
    const long double magnitude = Pow(-x, y);
    return oddInteger ? -magnitude : magnitude;
  }
  // |y ln x| beyond 11500 is out of range in either direction.
  const Wide lnX = mp::log(Wide(x));
  const Wide exponent = lnX * Wide(y);
  if (exponent > 11400) return Inf;
  if (exponent < -11500) return 0;
  return Round(mp::exp(exponent));
}

long double Erf(long double x) {
  if (std::isnan(x) || x == 0) return x;
  if (std::isinf(x)) return x > 0 ? 1 : -1;
  return Round(boost::math::erf(Wide(x), Quiet()));
}

long double Erfc(long double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? 0 : 2;
  if (x > 110) return 0;  // erfc(110) < e^-12100, below binary128's least subnormal
  return Round(boost::math::erfc(Wide(x), Quiet()));
}

long double Lgamma(long double x, int* sign) {
  *sign = 1;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return Inf;
  if (x <= 0 && IsInteger(x)) {
    if (std::signbit(x)) *sign = -1;
    return Inf;
  }
  int s = 1;
  const Wide value = boost::math::lgamma(Wide(x), &s, Quiet());
  *sign = s;
  return Round(value);
}

long double Tgamma(long double x) {
  if (std::isnan(x)) return x;
  if (x == 0) return std::signbit(x) ? -Inf : Inf;
  if (std::isinf(x)) return x > 0 ? x : NaN;
  if (x < 0 && IsInteger(x)) return NaN;
  if (x > 1800) return Inf;  // Gamma(1756) already exceeds binary128's range
  return Round(boost::math::tgamma(Wide(x), Quiet()));
}

long double Sinh(long double x) {
  if (std::isnan(x) || x == 0 || std::isinf(x)) return x;
  if (x > 11400) return Inf;
  if (x < -11400) return -Inf;
  return Round(mp::sinh(Wide(x)));
}

long double Cosh(long double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x) || std::fabs(x) > 11400) return Inf;
  return Round(mp::cosh(Wide(x)));
}

long double Tanh(long double x) {
  if (std::isnan(x) || x == 0) return x;
  if (x > 50) return 1;  // 1 - tanh(50) < 2^-140
  if (x < -50) return -1;
  return Round(mp::tanh(Wide(x)));
}

long double Asinh(long double x) {
  if (std::isnan(x) || x == 0 || std::isinf(x)) return x;
  return Round(boost::math::asinh(Wide(x), Quiet()));
}

long double Acosh(long double x) {
  if (std::isnan(x)) return x;
  if (x < 1) return NaN;
  if (std::isinf(x)) return x;
  return Round(boost::math::acosh(Wide(x), Quiet()));
}

}  // namespace parvolane::binary128

#if PARVOLANE_REPLACE_LONG_DOUBLE_LIBM
static_assert(parvolane::binary128::Applies, "the replacements compute binary128");

// The C library's names, so that the statistics' std::exp(long double) and
// Boost.Math's calls reach the functions above rather than the library's
// binary64 bodies. Linked from the statistics' archive, ahead of libc's.
extern "C" {
long double expl(long double x) { return parvolane::binary128::Exp(x); }
long double expm1l(long double x) { return parvolane::binary128::Expm1(x); }
long double logl(long double x) { return parvolane::binary128::Log(x); }
long double log1pl(long double x) { return parvolane::binary128::Log1p(x); }
long double log10l(long double x) { return parvolane::binary128::Log10(x); }
long double log2l(long double x) { return parvolane::binary128::Log2(x); }
long double powl(long double x, long double y) { return parvolane::binary128::Pow(x, y); }
long double erfl(long double x) { return parvolane::binary128::Erf(x); }
long double erfcl(long double x) { return parvolane::binary128::Erfc(x); }
long double lgammal_r(long double x, int* sign) { return parvolane::binary128::Lgamma(x, sign); }
long double lgammal(long double x) {
  int sign = 1;
  return parvolane::binary128::Lgamma(x, &sign);
}
long double tgammal(long double x) { return parvolane::binary128::Tgamma(x); }
long double sinhl(long double x) { return parvolane::binary128::Sinh(x); }
long double coshl(long double x) { return parvolane::binary128::Cosh(x); }
long double tanhl(long double x) { return parvolane::binary128::Tanh(x); }
long double asinhl(long double x) { return parvolane::binary128::Asinh(x); }
long double acoshl(long double x) { return parvolane::binary128::Acosh(x); }
}
#endif
