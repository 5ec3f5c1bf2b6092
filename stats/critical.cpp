#include "stats/critical.h"

// Boost's inverse asserts on its own first guess (temme_method_1_ibeta_inverse
// reaches x < 0 at ibeta_inv(6, 6, 1e-253)): in a build with assertions that
// would end the program where the answer is only a solver step away. With
// its assertions off it fails or answers out of the bracket instead, and
// CriticalLevel's bracketed solver answers; this has to come before Boost's
// first header.
#define BOOST_DISABLE_ASSERTS

#include <array>
#include <cassert>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "core/errors.h"
#include "stats/math_policy.h"

// The working type is long double in every function here: the x87 format
// on x86-64, IEEE binary128 on ARM64, the same exponent range in both.
//   CriticalLevel     Boost's ibeta_inv at long double's precision, checked
//                     against the proven bracket (which does not depend on the
//                     format), else TOMS 748 in log x to a bracket 2^-60 wide,
//                     far finer than binary64 in either format
//   WilkinsonPValue   up to k = 66 the binomial tail with exact coefficients
//                     (below 2^64: exact in 64 and in 113 significant bits),
//                     Boost's ibeta beyond
// Both round once to binary64; the mpmath tables of critical_test.cpp hold
// in both formats, and binary128 only narrows the error before that
// rounding.

namespace parvolane {
namespace {

// Where the critical level lies for sure: the chance that at least a of k
// uniforms fall below x is at least x^k (all of them there) and at most
// C(k, a) x^a <= (e k x / a)^a (some a of them there). Half and twice the
// bounds leave room for their own rounding.
struct Bracket {
  long double lo;
  long double hi;
};

Bracket ProvenBracket(long double a, long double k, long double level) {
  const long double lo = 0.5L * a / (std::numbers::e_v<long double> * k) * std::pow(level, 1 / a);
  const long double hi = 2 * std::pow(level, 1 / k);
  return {lo, hi < 1 ? hi : 1};
}

// Returns the t in (0, 1) with I_t(a, b) = level, for 0 < level <= 1/2, by
// TOMS 748 on log I_t = log level in u = log t. The curve is nearly straight
// there (log I ~ a u for small t), so a level of 1e-308 costs no more than
// one of 0.05, and the solver keeps its bracket where Newton's method, which
// Boost's inverse uses, steps past the smallest long double. The steps stop
// when the bracket is 2^-60 wide in u: t to 1e-18 relative.
long double SolveInLogs(long double a, long double b, long double level) {
  const Bracket bracket = ProvenBracket(a, a + b - 1, level);
  const long double logLevel = std::log(level);
  auto f = [&](long double u) { return std::log(boost::math::ibeta(a, b, std::exp(u), MathPolicy())) - logLevel; };
  auto narrowEnough = [](long double lo, long double hi) { return hi - lo <= 0x1p-60L; };
  std::uintmax_t steps = 200;
  const long double uLo = std::log(bracket.lo);
  const long double uHi = std::log(bracket.hi);
  const auto [lo, hi] = boost::math::tools::toms748_solve(f, uLo, uHi, f(uLo), f(uHi), narrowEnough, steps, MathPolicy());
  return std::exp(lo + (hi - lo) / 2);
}

// The critical level when Boost's inverse gives up or answers outside the
// proven bracket: the lower tail for levels up to 1/2, the upper tail (the
// k - kp + 1 largest below 1 - x) above, each solved where it is small.
// The bracket holds and the incomplete beta converges everywhere in it over
// the tested grid; a failure beyond it is MathPolicy's ArithmeticError.
long double CriticalLevelBySolver(long double a, long double b, long double alpha) {
  if (alpha <= 0.5L) return SolveInLogs(a, b, alpha);
  return 1 - SolveInLogs(b, a, 1 - alpha);
}

// Whether Boost's answer x lies in the proven bracket, which is how its
// inverse's silent failures show: at tiny levels it can return a value far
// below the root without an error (ibeta_inv(3, 3, 1e-176) = 2e-2183, where
// the root is 1e-59). The bounds are taken in double, a fraction of the cost of the
// inverse; the bracket's slack covers their rounding.
bool InProvenBracket(long double x, double a, double b, double alpha) {
  const double k = a + b - 1;
  if (alpha <= 0.5) {
    const double lo = 0.5 * a / (std::numbers::e * k) * std::pow(alpha, 1 / a);
    return lo <= x && x <= 2 * std::pow(alpha, 1 / k);
  }
  const long double y = 1 - x;
  const double lo = 0.5 * b / (std::numbers::e * k) * std::pow(1 - alpha, 1 / b);
  return lo <= y && y <= 2 * std::pow(1 - alpha, 1 / k);
}

// The upper binomial tail for k up to FastTailMaxK, summed in long double.
// Every figure in it is exact or one rounding away: C(k, j) is an integer
// below 2^64 for k <= 67, so exact in long double's 64-bit significand (and
// in binary128's 113 bits), and
// the powers are repeated products, with no powl (the glibc long-double power
// costs more than the whole sum). The terms are positive, so the sum has no
// cancellation: about 200 roundings of 2^-64 at most, below 1.2e-17 relative,
// a tenth of a double's ulp before the one rounding to binary64 (binary128's
// 2^-113 roundings leave far less).
constexpr std::int32_t FastTailMaxK = 66;

struct BinomialTable {
  std::uint64_t c[FastTailMaxK + 1][FastTailMaxK + 1] = {};
};

constexpr BinomialTable MakeBinomials() {
  BinomialTable t;
  for (std::int32_t n = 0; n <= FastTailMaxK; ++n) {
    t.c[n][0] = 1;
    for (std::int32_t j = 1; j <= n; ++j) t.c[n][j] = t.c[n - 1][j - 1] + (j < n ? t.c[n - 1][j] : 0);
  }
  return t;
}

constexpr BinomialTable Binomials = MakeBinomials();
static_assert(Binomials.c[66][33] == 7219428434016265740ULL);

// x^n by squaring, n >= 0.
long double PowInt(long double x, std::int32_t n) {
  long double result = 1;
  while (n > 0) {
    if (n & 1) result *= x;
    n >>= 1;
    if (n > 0) x *= x;
  }
  return result;
}

// P(Bin(k, p) >= kp) for 1 <= kp <= k <= FastTailMaxK and 0 < p < 1.
//
// Underflow. The tail is at most C(k, kp) p^kp < 2^66 p^kp (some kp of the
// k below p), so when p^kp < 2^-1500 it rounds to 0 in binary64. Otherwise
// the leading term C(k, kp) p^kp q^(k - kp) is normal in long double (q >=
// 2^-53 for a double p < 1, so q^66 >= 2^-3498), and a later term that
// underflows to a subnormal long double or 0 is below 2^-16382, under
// 2^-14000 of the leading one: lost without a trace in the sum.
double UpperTailFast(std::int32_t k, std::int32_t kp, double p) {
  const long double x = p;
  const long double y = 1 - x;  // exact for p >= 2^-11 (2^-60 in binary128), within 2^-64 relative below
  std::array<long double, FastTailMaxK + 1> powers;  // powers[j - kp] = p^j
  long double power = PowInt(x, kp);
  if (power < 0x1p-1500L) return 0.0;
  for (std::int32_t j = kp; j <= k; ++j) {
    powers[static_cast<std::size_t>(j - kp)] = power;
    power *= x;
  }
  const std::uint64_t* c = Binomials.c[k];
  long double sum = 0;
  long double complement = 1;  // q^(k - j), from j = k down
  for (std::int32_t j = k; j >= kp; --j) {
    sum += static_cast<long double>(c[j]) * powers[static_cast<std::size_t>(j - kp)] * complement;
    complement *= y;
  }
  return static_cast<double>(sum);
}

}  // namespace

double CriticalLevel(std::int32_t k, std::int32_t kp, double alpha) {
  assert(1 <= kp && kp <= k && 0 <= alpha && alpha <= 1);
  if (alpha == 0 || alpha == 1) return alpha;
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  const long double level = alpha;
  try {
    const long double x = boost::math::ibeta_inv(a, b, level, MathPolicy());
    if (InProvenBracket(x, kp, static_cast<double>(b), alpha)) return static_cast<double>(x);
  } catch (const std::exception&) {
    // Boost's inverse failed: through MathPolicy, or through the default
    // policy its Newton iteration raises "no root" with whatever its caller
    // passed. Either way the bracketed solver below answers instead.
  }
  return static_cast<double>(CriticalLevelBySolver(a, b, level));
}

double WilkinsonPValue(std::int32_t k, std::int32_t kp, double p) {
  assert(1 <= kp && kp <= k && 0 <= p && p <= 1);
  if (p == 0) return 0;
  if (p == 1) return 1;
  if (k <= FastTailMaxK) return UpperTailFast(k, kp, p);
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  // A failure, not met over the tested grid (every k' of k <= 1029, p from 0
  // to 1), is MathPolicy's ArithmeticError.
  return static_cast<double>(boost::math::ibeta(a, b, static_cast<long double>(p), MathPolicy()));
}

}  // namespace parvolane
