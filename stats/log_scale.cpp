#include "stats/log_scale.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include "stats/math_policy.h"
#include "stats/rounded_exp.h"

// The working type is long double in every function here: the x87 format
// (64-bit significand) on x86-64, IEEE binary128 (113 bits) on ARM64. Both
// have the same 15-bit exponent, so every range argument below (2^-16000,
// 1e-4757, e^-11000) holds for either, and every bound derived from a 2^-64
// rounding holds a fortiori for binary128's 2^-113. Per function:
//   PFromNegLog10, PFromLn   long double, the same RelativeBound for both
//                            (see there); a correctly rounded exp decides
//                            the rest, whatever long double is
//   LnBinomialUpperTail      long double; the sums stop at 2^-70 of their
//                            total, the truncation far below the promised
//                            1e-12 in either format
//   LnPartialConjunctionP    long double; Boost's normal, gamma and lgamma at
//                            long double's own precision, the Mills series'
//                            truncation (2e-26) above binary128's rounding
//                            but far below the promised 1e-10
// The mpmath tables of log_scale_test.cpp hold in both formats.

namespace parvolane {
namespace {

constexpr long double Inf = std::numeric_limits<long double>::infinity();

// ---------------------------------------------------------------------------
// Correctly rounded p-values.
//
// Ziv's strategy: p is first evaluated in long double, 11 bits beyond
// binary64, with an error below RelativeBound; when the interval p (1 +- bound)
// rounds to one double, so does the exact p, and that double is the answer.
// Otherwise (about 1 value in 200) detail::RoundedExp decides, correctly
// rounded (stats/rounded_exp.h). The exact p is never a halfway point
// itself: e^l and 10^-x are irrational for every nonzero double l and every non-integer x, and
// 10^-m is not dyadic for an integer m >= 1.
//
// The bound. The long-double evaluation is an exact argument reduction and
// one call of glibc's exp2l or expl, whose documented error on x86-64 is
// 1 ulp (2^-63 relative); the reduction below adds under 2^-63. The
// interval's own two products round by 2^-64 each. 2^-61 covers all of it
// twice over; over 2 10^6 random arguments against MPFR the long-double
// value was never off by more than 1.5 * 2^-64.
//
// Where long double is binary128 (ARM64) the same bound is kept: glibc's
// binary128 expl and exp2l are within a few ulps of 2^-113, the reduction's
// products are exact and its rounding is 2^-113 (over 10^5 random arguments
// of each function against MPFR the binary128 value was never off by more
// than 2^-112.6), so the true error lies some fifty bits inside 2^-61. The
// bound is merely loose there: it sends the same 1 value in 200 to
// RoundedExp as on x86-64 and changes no result. WebAssembly's long double
// is binary128 too, with musl's binary128 exp2l and the expl of
// stats/binary128_libm.cpp (musl's own is only binary64-accurate).
constexpr long double RelativeBound = 0x1p-61L;

// The double the exact value rounds to, or NaN when the interval around the
// long-double estimate y straddles a rounding boundary.
double RoundIfSure(long double y) {
  const auto lo = static_cast<double>(y * (1 - RelativeBound));
  const auto hi = static_cast<double>(y * (1 + RelativeBound));
  return lo == hi ? lo : std::numeric_limits<double>::quiet_NaN();
}

// log2(10) = Log2TenHigh + Log2TenLow, the first 1701/512 with 11
// significant bits so that x * Log2TenHigh (53 + 11 bits) is exact in long
// double of either format for any double x, the second to 40 digits, beyond
// binary128's 34 (|x Log2TenLow| < 0.11).
constexpr long double Log2TenHigh = 0x1.a94p+1L;
constexpr long double Log2TenLow = -3.375301126376521296805705106098241351686e-4L;

// ln(1 - e^x) for x <= 0, accurate in both regimes (Maechler's log1mexp).
long double Log1mExp(long double x) {
  if (x > -std::numbers::ln2_v<long double>) return std::log(-std::expm1(x));
  return std::log1p(-std::exp(x));
}

// ---------------------------------------------------------------------------
// Binomial tails in log space.

// ln C(n, j). The product of min(j, n - j) ratios is within 64 roundings of
// long double's 2^-64 (2^-113 in binary128) for the short ones; the long ones use Boost's lgamma, whose
// long-double error (a few ulps of lgamma(n + 1) <= n ln n) stays below
// 1e-15 absolute for n up to 10^4 and 1e-13 up to 10^6.
long double LnChoose(std::int32_t n, std::int32_t j) {
  const std::int32_t m = std::min(j, n - j);
  if (m <= 64) {
    long double c = 1;
    for (std::int32_t i = 1; i <= m; ++i) c = c * static_cast<long double>(n - m + i) / i;
    return std::log(c);
  }
  using boost::math::lgamma;
  return lgamma(static_cast<long double>(n) + 1, MathPolicy()) - lgamma(static_cast<long double>(j) + 1, MathPolicy()) -
         lgamma(static_cast<long double>(n - j) + 1, MathPolicy());
}

// ln sum_{j = from, from + step, ...} f(j), f(j) = C(n, j) p^j q^(n - j), over
// the terms in [0, n], where the terms shrink from `from` on in the
// direction step (+1 or -1): the first term's log plus the log of the sum of
// the ratios to it, each ratio one factor times the last. A ratio that
// underflows ends the sum: the rest is below 2^-16000 of the first term.
long double LnTailFrom(std::int32_t n, std::int32_t from, std::int32_t step, long double lnP, long double lnQ) {
  const long double lnFirst =
      LnChoose(n, from) + from * lnP + (from == n ? 0 : static_cast<long double>(n - from) * lnQ);
  // Going up, f(j + 1) / f(j) = (n - j) / (j + 1) * p / q; going down,
  // f(j - 1) / f(j) = j / (n - j + 1) * q / p.
  const long double odds = step > 0 ? std::exp(lnP - lnQ) : std::exp(lnQ - lnP);
  long double sum = 1;
  long double term = 1;
  for (std::int32_t j = from; step > 0 ? j < n : j > 0; j += step) {
    const long double factor = step > 0 ? static_cast<long double>(n - j) / (j + 1) : static_cast<long double>(j) / (n - j + 1);
    term *= factor * odds;
    sum += term;
    // The factors fall as j moves away from the mode, so once they are below
    // 1/2 the rest is less than the last term.
    if (term < 0x1p-70L * sum && factor * odds < 0.5L) break;
  }
  return lnFirst + std::log(sum);
}

// ---------------------------------------------------------------------------
// The normal distribution's upper tail in log space.
//
// Boost's long-double normal reaches down to about 1e-4930; from z = 148
// (Phibar(z) ~ 1e-4757) the Mills-ratio expansion
//   Phibar(z) = phi(z) / z * (1 - 1/z^2 + 3/z^4 - 15/z^6 + ... + (-1)^m (2m-1)!!/z^2m + R)
// takes over. Its terms alternate and shrink while m < z^2 / 2, so the
// remainder R lies below the first term left out: 13!!/z^14 < 2e-26 at
// z >= 148 with the seven terms kept, far below the x87's 5.4e-20. It is
// above binary128's 1e-34, but ln Phibar is about -11000 there: 2e-26 in
// the series is 2e-30 of the log, far inside the 1e-10 the figures promise.
constexpr long double MillsFrom = 148;
constexpr long double LnSqrtTwoPi = 0.918938533204672741780329736405617639861L;

using Normal = boost::math::normal_distribution<long double, MathPolicy>;

long double LnMillsSeries(long double z) {
  const long double w = 1 / (z * z);
  long double sum = 1;
  long double term = 1;
  for (int m = 1; m <= 6; ++m) {
    term *= -(2 * m - 1) * w;
    sum += term;
  }
  return std::log(sum);
}

// ln Phibar(z) for z >= MillsFrom.
long double LnUpperTailAsymptotic(long double z) { return -z * z / 2 - std::log(z) - LnSqrtTwoPi + LnMillsSeries(z); }

// ln Phibar(z) for any z.
long double LnNormalUpperTail(long double z) {
  const Normal normal;
  if (z >= MillsFrom) return LnUpperTailAsymptotic(z);
  if (z >= 0) return std::log(boost::math::cdf(boost::math::complement(normal, z)));
  // Phibar(z) = 1 - Phibar(-z), with Phibar(-z) <= 1/2.
  return std::log1p(-boost::math::cdf(boost::math::complement(normal, -z)));
}

// The z with ln Phibar(z) = lnP, for lnP < 0 finite.
long double NormalUpperQuantileFromLn(long double lnP) {
  const Normal normal;
  // Down to Phibar(MillsFrom) and a little below, p is a normal long double
  // (of either format) and Boost's quantile answers; p's relative error
  // |lnP| 2^-64 (x87; 2^-113 in binary128) moves z by under 1e-20 relative
  // there.
  constexpr long double BoostDownTo = -11000;
  if (lnP >= BoostDownTo) {
    if (lnP > -std::numbers::ln2_v<long double>) {
      // p > 1/2: z = -Phibar^-1(1 - p), with 1 - p taken without cancellation.
      return -boost::math::quantile(boost::math::complement(normal, -std::expm1(lnP)));
    }
    return boost::math::quantile(boost::math::complement(normal, std::exp(lnP)));
  }
  // Newton on ln Phibar(z) = lnP, which is smooth and concave with slope
  // -phi/Phibar = -(z + 1/z + O(z^-3)); the slope taken as -(z + 1/z) is off
  // by under 2 z^-4 relative, so each step gains at least 30 bits. The
  // start is the root of -z^2/2 = lnP.
  long double z = std::sqrt(-2 * lnP);
  for (int i = 0; i < 20; ++i) {
    const long double step = (LnUpperTailAsymptotic(z) - lnP) / (z + 1 / z);
    z += step;
    if (std::fabs(step) <= 0x1p-66L * z) break;
  }
  return z;
}

// Fisher's p-value P(chi^2_{2n} >= 2t) = Q(n, t) in log space, t = -sum ln p.
long double LnFisher(std::span<const double> combined) {
  long double t = 0;
  for (const double lnP : combined) t -= lnP;
  if (t == Inf) return -Inf;
  const auto n = static_cast<long double>(combined.size());
  const long double q = boost::math::gamma_q(n, t, MathPolicy());
  // Above 1/2 the log needs 1 - Q = P(n, t) to keep its digits.
  if (q > 0.5L) return std::log1p(-boost::math::gamma_p(n, t, MathPolicy()));
  // Boost's Q is accurate while a normal long double with room to spare.
  if (q > 0x1p-16000L) return std::log(q);
  // For whole n, Q(n, t) = e^-t sum_{j<n} t^j / j!, positive terms with the
  // largest at j = n - 1 when t > n (as it is wherever Q underflows: Q(n, n)
  // is near 1/2). Summed from there down, each ratio j / t below the last.
  const std::int32_t last = static_cast<std::int32_t>(combined.size()) - 1;
  long double sum = 1;
  long double term = 1;
  for (std::int32_t j = last; j > 0; --j) {
    term *= j / t;
    sum += term;
    if (term < 0x1p-70L * sum) break;
  }
  return -t + last * std::log(t) - boost::math::lgamma(static_cast<long double>(last) + 1, MathPolicy()) +
         std::log(sum);
}

long double LnStouffer(std::span<const double> combined) {
  if (std::any_of(combined.begin(), combined.end(), [](double lnP) { return lnP == -Inf; })) return -Inf;
  long double z = 0;
  for (const double lnP : combined) {
    if (lnP == 0) return 0;  // an exact 1: its score is -infinity
    z += NormalUpperQuantileFromLn(lnP);
  }
  return LnNormalUpperTail(z / std::sqrt(static_cast<long double>(combined.size())));
}

}  // namespace

double PFromNegLog10(double x) {
  assert(!(x < 0));
  if (std::isnan(x)) return x;
  if (x >= 324) return 0;  // 10^-324 < 2^-1075: rounds to 0, and so does +inf
  // 10^-x = 2^-t with t = x log2(10) = n + f, n whole and |f| < 0.61:
  // x * Log2TenHigh is exact, so is its distance to the nearest integer, and
  // f adds x * Log2TenLow (below 0.11) with an error below 2^-66.
  const long double high = x * Log2TenHigh;
  const long double n = std::floor(high + 0.5L);  // nearbyint is slower on x87; any near integer does
  const long double f = (high - n) + x * Log2TenLow;
  const long double y = std::ldexp(std::exp2(-f), -static_cast<int>(n));
  const double sure = RoundIfSure(y);
  return std::isnan(sure) ? detail::RoundedExp(-x, true) : sure;
}

double PFromLn(double l) {
  assert(!(l > 0));
  if (std::isnan(l)) return l;
  if (l < -746) return 0;  // e^-746 < 2^-1075: rounds to 0, and so does -inf
  const double sure = RoundIfSure(std::exp(static_cast<long double>(l)));
  return std::isnan(sure) ? detail::RoundedExp(l, false) : sure;
}

long double LnBinomialUpperTail(std::int32_t n, std::int32_t a, long double lnP) {
  assert(n >= 1 && 0 <= a && a <= n && !(lnP > 0));
  if (a == 0 || lnP == 0) return 0;
  if (lnP == -Inf) return -Inf;
  const long double lnQ = Log1mExp(lnP);
  // The terms rise to the mode floor((n + 1) p) and fall after it. Above the
  // mode the upper tail (at most about 1/2) is summed from a up; at or below
  // it the lower tail L from a - 1 down, and the upper one is 1 - L, whose
  // log keeps its digits through Log1mExp however close to 1 it is.
  const long double mode = std::floor((static_cast<long double>(n) + 1) * std::exp(lnP));
  if (a > mode) return LnTailFrom(n, a, +1, lnP, lnQ);
  return Log1mExp(LnTailFrom(n, a - 1, -1, lnP, lnQ));
}

long double LnPartialConjunctionP(PcMethod method, std::span<const double> lnSorted, std::int32_t u) {
  const auto k = static_cast<std::int32_t>(lnSorted.size());
  assert(method != PcMethod::Rule && 1 <= u && u <= k);
  const std::int32_t n = k - u + 1;
  const auto at = [&](std::int32_t i) { return static_cast<long double>(lnSorted[static_cast<std::size_t>(i - 1)]); };
  const std::span<const double> combined = lnSorted.subspan(static_cast<std::size_t>(u - 1));
  switch (method) {
    case PcMethod::Bonferroni:
      return std::min(0.0L, std::log(static_cast<long double>(n)) + at(u));
    case PcMethod::Simes: {
      long double best = Inf;
      for (std::int32_t i = 1; i <= n; ++i) {
        best = std::min(best, std::log(static_cast<long double>(n) / i) + at(u - 1 + i));
      }
      return std::min(0.0L, best);
    }
    case PcMethod::Fisher:
      return LnFisher(combined);
    case PcMethod::Stouffer:
      return LnStouffer(combined);
    case PcMethod::HolmMin: {
      long double worst = -Inf;
      for (std::int32_t i = 1; i <= u; ++i) {
        worst = std::max(worst, std::min(0.0L, std::log(static_cast<long double>(k - i + 1)) + at(i)));
      }
      return worst;
    }
    case PcMethod::Rule:
      break;
  }
  return std::numeric_limits<long double>::quiet_NaN();
}

}  // namespace parvolane
