#include "stats/dependence.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <utility>

#include <Eigen/Dense>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <boost/random/normal_distribution.hpp>

#include "core/errors.h"
#include "core/extended.h"
#include "core/parallel.h"
#include "stats/math_policy.h"

// The working type of the integrals is long double: the x87 format on
// x86-64, IEEE binary128 on ARM64, the same exponent range in both (the
// walk's start below 1e-4800 and the tails' floor hold for either).
//   EquicorrelatedTails, EquicorrelatedLevel, EquicorrelatedPower and the
//   critical level's solver: long double; the adaptive rule stops at its
//   1e-11 estimate in either format, so the two agree to about that (the
//   regression corpus compares their printed figures within 1e-10), and
//   the mpmath tables of dependence_test.cpp hold in both
//   SimulateCounts: binary64 draws and integer counts; the critical values
//   are long double quantiles rounded to binary64, and Eigen's products may
//   be fused multiply-adds on ARM64, so a count could differ only by a draw
//   within a rounding of a critical value
//   the effective numbers: binary64, the same bits everywhere
namespace parvolane {
namespace {

using boost::math::complement;
using StandardNormal = boost::math::normal_distribution<long double, MathPolicy>;
using Binomial = boost::math::binomial_distribution<long double, MathPolicy>;

long double Phi(long double x) { return boost::math::cdf(StandardNormal(), x); }
long double UpperPhi(long double x) { return boost::math::cdf(complement(StandardNormal(), x)); }
long double Density(long double x) { return boost::math::pdf(StandardNormal(), x); }

// z_{1-level}, taken from the complement so that a tiny level keeps its
// quantile.
long double UpperQuantile(long double level) { return boost::math::quantile(complement(StandardNormal(), level)); }

// A probability and its complement, each computed on its own.
struct Pair {
  long double p;
  long double q;
};

// Beyond |w| = 40 the factor's density is below 1e-347: nothing a binary64
// level can show.
constexpr long double FactorLimit = 40;
// The Gauss-Kronrod difference each tail must reach, relative to the tail.
constexpr long double Tolerance = 1e-11L;
// Tails below this, under the smallest subnormal double, are kept to an
// absolute error of Tolerance times it: every level a double can hold keeps
// its relative accuracy.
constexpr long double TailFloor = 1e-330L;
constexpr std::size_t MaxPieces = 4096;
// Up to this many tests a single tail is summed from the walk over the
// count's probabilities (a few nanoseconds a term) rather than taken from the
// incomplete beta (a microsecond or more a call).
constexpr std::int32_t WalkTests = 100;
// Below this rho the order statistic's integrand has a step of width
// sqrt(rho) (about 1e-11 relative off at rho 1e-6), while the factor's is
// nearly flat: the factor's integral is the accurate one there.
constexpr double OrderStatisticRho = 1e-3;
// The Kronrod rule's points; its Gauss rule has Nodes / 2 of them.
constexpr unsigned Nodes = 31;

// The given-W side of the model: the probability that a test whose
// statistic has the mean delta is significant when W = w.
class Factor {
 public:
  Factor(double rho, int sides, double alphap)
      : s_(std::sqrt(static_cast<long double>(rho))),
        t_(std::sqrt(1 - static_cast<long double>(rho))),
        sides_(sides),
        c_(UpperQuantile(sides == 2 ? static_cast<long double>(alphap) / 2 : static_cast<long double>(alphap))) {}

  // Only the smaller of p and q needs the normal distribution: the other is
  // at least 1/2, where 1 minus the smaller keeps its relative accuracy.
  Pair Significant(long double w, long double delta) const {
    const long double u = (c_ - delta - s_ * w) / t_;
    if (sides_ == 1) {
      if (u >= 0) {
        const long double p = UpperPhi(u);
        return {p, 1 - p};
      }
      const long double q = Phi(u);
      return {1 - q, q};
    }
    const long double l = (-c_ - delta - s_ * w) / t_;
    // p = P(E >= u) + P(E <= l) is small when u is well above 0 and l well
    // below; then q = P(l < E < u) is at least 1/2.
    if (u >= 0 && l <= 0) {
      const long double p = UpperPhi(u) + Phi(l);
      if (p <= 0.5L) return {p, 1 - p};
    }
    // q from the side where both probabilities are small.
    long double q;
    if (l >= 0) {
      q = UpperPhi(l) - UpperPhi(u);
    } else if (u <= 0) {
      q = Phi(u) - Phi(l);
    } else {
      q = 1 - Phi(l) - UpperPhi(u);
    }
    return {1 - q, q};
  }

  // Where pi changes fast: around w = +-c / sqrt(rho), over a width of
  // sqrt(1 - rho) / sqrt(rho) (shifted by delta / sqrt(rho) for an effect).
  void AddBreaks(std::vector<long double>& breaks, long double delta) const {
    if (s_ == 0) return;
    const long double width = t_ / s_;
    for (const long double centre : {(c_ - delta) / s_, (-c_ - delta) / s_}) {
      if (sides_ == 1 && centre != (c_ - delta) / s_) continue;
      for (const long double d : {-6.0L, -2.0L, 0.0L, 2.0L, 6.0L}) breaks.push_back(centre + d * width);
    }
  }

 private:
  long double s_;
  long double t_;
  int sides_;
  long double c_;
};

// x^n by squaring, lowest bit first: about 2 log2(n) roundings of a long
// double, where powl costs more than the whole walk below.
long double IntegerPower(long double x, std::int32_t n) {
  long double result = 1;
  for (std::uint32_t e = static_cast<std::uint32_t>(n); e != 0; e >>= 1) {
    if ((e & 1u) != 0) result *= x;
    x *= x;
  }
  return result;
}

// The probabilities of Bin(n, p) for 0..n by the ratio of neighbouring terms,
//   f(x + 1) = f(x) (n - x) / (x + 1) * p / q,
// each step adding a few long double ulps (n 1e-19 relative at most). The
// factors (n - x) / (x + 1) and their inverses are kept, so a walk costs no
// division but p / q.
class BinomialWalk {
 public:
  explicit BinomialWalk(std::int32_t n) : n_(n), up_(static_cast<std::size_t>(n)), down_(static_cast<std::size_t>(n)) {
    const long double nn = n;
    for (std::int32_t x = 0; x < n; ++x) {
      up_[static_cast<std::size_t>(x)] = (nn - x) / (x + 1);
      down_[static_cast<std::size_t>(x)] = (x + 1) / (nn - x);
    }
  }

  void Probabilities(Pair pq, std::vector<long double>& pmf) const {
    const std::int32_t n = n_;
    pmf.assign(static_cast<std::size_t>(n) + 1, 0.0L);
    if (pq.p <= 0) {
      pmf.front() = 1;
      return;
    }
    if (pq.q <= 0) {
      pmf.back() = 1;
      return;
    }
    const long double nn = n;
    // Start from an end of the support when its term is representable (one
    // power instead of Boost's pdf, which costs more than the whole walk),
    // else from Boost's pdf at the mode.
    std::int32_t start = 0;
    // Far above the smallest normal long double, so the walk's first terms
    // keep their relative accuracy.
    constexpr long double Representable = 1e-4800L;
    const long double first = IntegerPower(pq.q, n);
    const long double last = first > Representable ? 0 : IntegerPower(pq.p, n);
    if (first > Representable) {
      pmf.front() = first;
    } else if (last > Representable) {
      start = n;
      pmf.back() = last;
    } else {
      start = std::clamp(static_cast<std::int32_t>(std::floor((nn + 1) * pq.p)), 0, n);
      pmf[static_cast<std::size_t>(start)] =
          boost::math::pdf(Binomial(nn, pq.p), static_cast<long double>(start));
    }
    if (start < n) {
      const long double up = pq.p / pq.q;
      for (std::int32_t x = start; x < n; ++x) {
        const auto at = static_cast<std::size_t>(x);
        pmf[at + 1] = pmf[at] * up_[at] * up;
      }
    }
    if (start > 0) {
      const long double down = pq.q / pq.p;
      for (std::int32_t x = start; x > 0; --x) {
        const auto at = static_cast<std::size_t>(x);
        pmf[at - 1] = pmf[at] * down_[at - 1] * down;
      }
    }
  }

 private:
  std::int32_t n_;
  std::vector<long double> up_;    // (n - x) / (x + 1), x = 0 .. n - 1
  std::vector<long double> down_;  // (x + 1) / (n - x): from x + 1 back to x
};

// Upper tails from a pmf: tail[j] = sum_{i >= j} pmf[i], smallest terms
// first; tail[0] is 1 exactly.
void UpperTails(const std::vector<long double>& pmf, std::vector<long double>& tail) {
  tail.assign(pmf.size(), 0.0L);
  long double sum = 0;
  for (std::size_t j = pmf.size(); j-- > 0;) {
    sum += pmf[j];
    tail[j] = sum;
  }
  tail[0] = 1;
}

// int f(w) phi(w) dw over the factor's range, for a vector-valued f (n
// values in [0, 1]), by adaptive Gauss-Kronrod: each piece is integrated by
// the Nodes-point (31) Kronrod rule and its 15-point Gauss rule, and the pieces whose
// difference is largest against the tails' totals are halved until every
// tail's summed difference is within Tolerance of it.
template <typename F>
std::vector<long double> IntegrateOverFactor(std::size_t n, std::vector<long double> breaks, F&& f,
                                             bool wholeLine = true) {
  using boost::math::quadrature::gauss;
  using boost::math::quadrature::gauss_kronrod;
  const auto& xk = gauss_kronrod<long double, Nodes>::abscissa();
  const auto& wk = gauss_kronrod<long double, Nodes>::weights();
  const auto& wg = gauss<long double, Nodes / 2>::weights();

  struct Piece {
    long double a;
    long double b;
    std::vector<long double> kronrod;
    std::vector<long double> difference;
  };
  std::vector<long double> values(n);
  std::vector<long double> gaussSum(n);
  const auto evaluate = [&](long double a, long double b) {
    Piece piece{a, b, std::vector<long double>(n, 0.0L), std::vector<long double>(n, 0.0L)};
    std::fill(gaussSum.begin(), gaussSum.end(), 0.0L);
    const long double half = (b - a) / 2;
    const long double mid = (a + b) / 2;
    for (std::size_t i = 0; i < xk.size(); ++i) {
      for (const int sign : {1, -1}) {
        if (i == 0 && sign == -1) break;
        const long double w = mid + sign * half * xk[i];
        f(w, values);
        const long double density = Density(w);
        // The Gauss rule's nodes are the Kronrod nodes of even index.
        for (std::size_t j = 0; j < n; ++j) {
          const long double v = values[j] * density;
          piece.kronrod[j] += wk[i] * v;
          if (i % 2 == 0) gaussSum[j] += wg[i / 2] * v;
        }
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      piece.kronrod[j] *= half;
      piece.difference[j] = std::fabs(piece.kronrod[j] - gaussSum[j] * half);
    }
    return piece;
  };

  if (wholeLine) {
    // Where the factor's density falls by orders of magnitude, outside the
    // stretch the model's own breaks (AddBreaks) already cut finely.
    const auto [first, last] = std::minmax_element(breaks.begin(), breaks.end());
    const long double low = breaks.empty() ? 0 : *first;
    const long double high = breaks.empty() ? 0 : *last;
    for (const long double b : {-8.0L, 0.0L, 8.0L}) {
      if (breaks.empty() || b < low || b > high) breaks.push_back(b);
    }
    breaks.push_back(-FactorLimit);
    breaks.push_back(FactorLimit);
  }
  std::sort(breaks.begin(), breaks.end());
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const long double a = std::max(breaks[i], -FactorLimit);
    const long double b = std::min(breaks[i + 1], FactorLimit);
    if (b - a > 1e-6L) pieces.push_back(evaluate(a, b));
  }

  std::vector<long double> total(n);
  std::vector<long double> difference(n);
  for (;;) {
    std::fill(total.begin(), total.end(), 0.0L);
    std::fill(difference.begin(), difference.end(), 0.0L);
    for (const Piece& piece : pieces) {
      for (std::size_t j = 0; j < n; ++j) {
        total[j] += piece.kronrod[j];
        difference[j] += piece.difference[j];
      }
    }
    bool done = true;
    for (std::size_t j = 0; j < n; ++j) {
      if (difference[j] > Tolerance * std::max(std::fabs(total[j]), TailFloor)) done = false;
    }
    if (done || pieces.size() >= MaxPieces) break;
    // Halve every piece that holds more than its share of some tail's
    // allowed difference.
    const long double share = Tolerance / static_cast<long double>(pieces.size());
    std::vector<Piece> next;
    next.reserve(pieces.size() * 2);
    for (Piece& piece : pieces) {
      bool split = false;
      for (std::size_t j = 0; j < n && !split; ++j) {
        split = piece.difference[j] > share * std::max(std::fabs(total[j]), TailFloor);
      }
      if (split) {
        const long double mid = (piece.a + piece.b) / 2;
        next.push_back(evaluate(piece.a, mid));
        next.push_back(evaluate(mid, piece.b));
      } else {
        next.push_back(std::move(piece));
      }
    }
    pieces = std::move(next);
  }
  return total;
}

double Clamp01(long double x) { return static_cast<double>(std::clamp(x, 0.0L, 1.0L)); }

// P(Bin(k, p) >= kp) for 1 <= kp <= k, from the incomplete beta on the side
// of the smaller probability.
long double BinomialUpper(std::int32_t k, std::int32_t kp, Pair pq) {
  if (pq.p <= 0) return 0;
  if (pq.q <= 0) return 1;
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  if (pq.p <= 0.5L) return boost::math::ibeta(a, b, pq.p, MathPolicy());
  return boost::math::ibetac(b, a, pq.q, MathPolicy());
}

// P(Bin(k, p) < kp), its complement, computed on its own.
long double BinomialLower(std::int32_t k, std::int32_t kp, Pair pq) {
  if (pq.p <= 0) return 1;
  if (pq.q <= 0) return 0;
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  if (pq.p <= 0.5L) return boost::math::ibetac(a, b, pq.p, MathPolicy());
  return boost::math::ibeta(b, a, pq.q, MathPolicy());
}

// L(kp, alphap) one-sided for rho > 0, over the k'-th largest statistic
// instead of the factor. With E_(k') the k'-th largest of the k independent
// E_i, Z_(k') = sqrt(rho) W + sqrt(1 - rho) E_(k'), so
//   L = P(Z_(k') >= c) = int P(W >= (c - sqrt(1 - rho) e) / sqrt(rho)) g(e) de,
// g the density of E_(k'): k C(k - 1, k' - 1) Q^(k'-1) (1 - Q)^(k-k') phi(e),
// Q = 1 - Phi(e), which is Boost's ibeta_derivative(k', k - k' + 1, Q) phi(e)
// (from Phi(e) with the parameters swapped where Q > 1/2, so the smaller
// probability is the one computed). For many tests g is narrow (its width
// falls as 1 / sqrt(k)) and the rest of the integrand is smooth across it,
// so the integral is taken over g's bulk first: the mass of g outside it,
// P(E_(k') > hi) (where the rest is at most 1) and P(E_(k') < lo) times the
// rest at lo (it rises with e), bounds what the bulk leaves out; only when
// that bound is not far below the tolerance is the whole line integrated.
long double OrderStatisticLevel(const Equicorrelation& model, std::int32_t kp, double alphap) {
  const long double s = std::sqrt(static_cast<long double>(model.rho));
  const long double t = std::sqrt(1 - static_cast<long double>(model.rho));
  const long double c = UpperQuantile(alphap);
  const long double a = kp;
  const long double b = static_cast<long double>(model.k) - kp + 1;
  const auto rest = [&](long double e) { return UpperPhi((c - t * e) / s); };
  const auto integrand = [&](long double e, std::vector<long double>& out) {
    const long double density = e >= 0 ? boost::math::ibeta_derivative(a, b, UpperPhi(e), MathPolicy())
                                       : boost::math::ibeta_derivative(b, a, Phi(e), MathPolicy());
    out[0] = rest(e) * density;
  };
  // g's bulk: around the quantile of E_(k'), over the width of the count's
  // standard deviation carried to e.
  const long double share = a / (static_cast<long double>(model.k) + 1);
  const long double centre = UpperQuantile(share);
  const long double width = std::sqrt(share * (1 - share) / model.k) / Density(centre);
  std::vector<long double> breaks;
  for (const long double d : {-14.0L, -4.0L, 0.0L, 4.0L, 14.0L}) breaks.push_back(centre + d * width);
  const long double lo = breaks.front();
  const long double hi = breaks.back();
  // Where the rest turns, over its width sqrt(rho) / sqrt(1 - rho): for a
  // small rho narrow against the bulk, which it then cuts sharply.
  std::vector<long double> turn;
  for (const long double d : {-6.0L, -2.0L, 0.0L, 2.0L, 6.0L}) turn.push_back((c + d * s) / t);
  if (lo > -FactorLimit && hi < FactorLimit) {
    std::vector<long double> inside = breaks;
    if (s / t < (hi - lo) / 8) {
      for (const long double x : turn) {
        if (x > lo && x < hi) inside.push_back(x);
      }
    }
    const long double bulk = IntegrateOverFactor(1, inside, integrand, false)[0];
    const long double left = BinomialLower(model.k, kp, {UpperPhi(lo), Phi(lo)}) * rest(lo);
    const long double right = BinomialUpper(model.k, kp, {UpperPhi(hi), Phi(hi)});
    if (left + right <= 1e-3L * Tolerance * bulk) return bulk;
  }
  breaks.insert(breaks.end(), turn.begin(), turn.end());
  return IntegrateOverFactor(1, breaks, integrand)[0];
}
}  // namespace

std::vector<double> EquicorrelatedTails(const Equicorrelation& model, double alphap) {
  assert(model.k >= 1 && model.rho >= 0 && model.rho < 1 && alphap > 0 && alphap < 1);
  FpEnvironmentGuard fpGuard;
  const Factor factor(model.rho, model.sides, alphap);
  std::vector<long double> breaks;
  factor.AddBreaks(breaks, 0);
  std::vector<long double> pmf;
  std::vector<long double> tail;
  const auto n = static_cast<std::size_t>(model.k) + 1;
  const BinomialWalk walk(model.k);
  const std::vector<long double> total = IntegrateOverFactor(n, breaks, [&](long double w, std::vector<long double>& out) {
    walk.Probabilities(factor.Significant(w, 0), pmf);
    UpperTails(pmf, out);
  });
  std::vector<double> result(n);
  for (std::size_t j = 0; j < n; ++j) result[j] = Clamp01(total[j]);
  result[0] = 1;
  return result;
}

double EquicorrelatedLevel(const Equicorrelation& model, std::int32_t kp, double alphap) {
  if (kp <= 0) return 1;
  if (kp > model.k) return 0;
  if (alphap <= 0) return 0;
  if (alphap >= 1) return 1;
  FpEnvironmentGuard fpGuard;
  if (model.k > WalkTests && model.sides == 1 && model.rho >= OrderStatisticRho) {
    return Clamp01(OrderStatisticLevel(model, kp, alphap));
  }
  const Factor factor(model.rho, model.sides, alphap);
  std::vector<long double> breaks;
  factor.AddBreaks(breaks, 0);
  std::vector<long double> pmf;
  const BinomialWalk walk(std::min(model.k, WalkTests));
  const std::vector<long double> total = IntegrateOverFactor(1, breaks, [&](long double w, std::vector<long double>& out) {
    const Pair pq = factor.Significant(w, 0);
    if (model.k > WalkTests) {
      out[0] = BinomialUpper(model.k, kp, pq);
      return;
    }
    walk.Probabilities(pq, pmf);
    long double tail = 0;
    for (std::int32_t j = model.k; j >= kp; --j) tail += pmf[static_cast<std::size_t>(j)];
    out[0] = tail;
  });
  return Clamp01(total[0]);
}

double EquicorrelatedCriticalLevel(const Equicorrelation& model, std::int32_t kp, double alpha, double below,
                                  double above, double levelBelow, double levelAbove) {
  assert(1 <= kp && kp <= model.k && alpha > 0 && alpha < 1);
  // On log scales of alpha' and of the level the level is close to a
  // straight line (a power of alpha'), so the solver's interpolation lands
  // within a few steps, and its steps stay well scaled down to tiny levels.
  // A level 0 (below the smallest double) counts as a log below any other.
  const double logAlpha = std::log(alpha);
  const auto logGap = [&](double level) { return (level > 0 ? std::log(level) : -800.0) - logAlpha; };
  const auto gap = [&](double logAlphap) { return logGap(EquicorrelatedLevel(model, kp, std::exp(logAlphap))); };
  double lo = std::log(std::numeric_limits<double>::min());
  double hi = std::log(std::nextafter(1.0, 0.0));
  double gapLo = 0;
  double gapHi = 0;
  bool bracketed = false;
  if (below > 0 && below < above && above < 1) {
    gapLo = std::isnan(levelBelow) ? gap(std::log(below)) : logGap(levelBelow);
    gapHi = std::isnan(levelAbove) ? gap(std::log(above)) : logGap(levelAbove);
    bracketed = gapLo < 0 && gapHi > 0;
    if (bracketed) {
      lo = std::log(below);
      hi = std::log(above);
    }
  }
  if (!bracketed) {
    gapLo = gap(lo);
    gapHi = gap(hi);
    // A level alpha so small that the root lies below the smallest normal
    // double: the subnormals continue the range, and below the smallest of
    // them the nearest double to the root is 0, whose level 0 is below alpha.
    if (gapLo > 0) {
      lo = std::log(std::numeric_limits<double>::denorm_min());
      gapLo = gap(lo);
      if (gapLo > 0) return 0;
    }
  }
  std::uintmax_t iterations = 200;
  const auto [a, b] = boost::math::tools::toms748_solve(gap, lo, hi, gapLo, gapHi,
                                                        boost::math::tools::eps_tolerance<double>(50), iterations,
                                                        MathPolicy());
  return std::exp((a + b) / 2);
}

double EquicorrelatedPower(const Equicorrelation& model, std::int32_t withEffect, double delta, std::int32_t kp,
                           double alphap) {
  assert(0 <= withEffect && withEffect <= model.k && std::isfinite(delta));
  if (kp <= 0) return 1;
  if (kp > model.k) return 0;
  if (alphap <= 0) return 0;
  if (alphap >= 1) return 1;
  FpEnvironmentGuard fpGuard;
  const Factor factor(model.rho, model.sides, alphap);
  std::vector<long double> breaks;
  factor.AddBreaks(breaks, 0);
  factor.AddBreaks(breaks, delta);
  const std::int32_t m = withEffect;
  const std::int32_t n = model.k - m;
  const BinomialWalk effectWalk(m);
  const BinomialWalk nullWalk(n);
  std::vector<long double> effectPmf;
  std::vector<long double> nullPmf;
  std::vector<long double> nullTail;
  const std::vector<long double> total = IntegrateOverFactor(1, breaks, [&](long double w, std::vector<long double>& out) {
    // P(X + Y >= kp) = sum_x P(X = x) P(Y >= kp - x), X the tests with the
    // effect, Y the null ones, independent given W.
    effectWalk.Probabilities(factor.Significant(w, delta), effectPmf);
    nullWalk.Probabilities(factor.Significant(w, 0), nullPmf);
    UpperTails(nullPmf, nullTail);
    long double power = 0;
    for (std::int32_t x = std::max(0, kp - n); x <= m; ++x) {
      power += effectPmf[static_cast<std::size_t>(x)] * nullTail[static_cast<std::size_t>(std::max(0, kp - x))];
    }
    out[0] = power;
  });
  return Clamp01(total[0]);
}

double DependentStoufferPower(std::int32_t withEffect, double delta, double sumOfR, double alpha) {
  assert(sumOfR > 0 && alpha > 0 && alpha < 1 && std::isfinite(delta));
  FpEnvironmentGuard fpGuard;
  const long double shift = withEffect * static_cast<long double>(delta) / std::sqrt(static_cast<long double>(sumOfR));
  return static_cast<double>(Phi(shift - UpperQuantile(alpha)));
}

// ---------------------------------------------------------- simulation --

SimulationPlan PlanSimulation(std::span<const double> matrix, std::int32_t k, int sides, std::int64_t simulations,
                              std::uint64_t seed) {
  assert(k >= 1 && matrix.size() == static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
  Eigen::MatrixXd r(k, k);
  for (std::int32_t i = 0; i < k; ++i) {
    for (std::int32_t j = 0; j < k; ++j) r(i, j) = matrix[static_cast<std::size_t>(i) * k + j];
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r);
  const Eigen::VectorXd roots = solver.eigenvalues().cwiseMax(0.0).cwiseSqrt();
  const Eigen::MatrixXd factor = solver.eigenvectors() * roots.asDiagonal();
  SimulationPlan plan;
  plan.k = k;
  plan.sides = sides;
  plan.simulations = simulations;
  plan.seed = seed;
  plan.factor.resize(static_cast<std::size_t>(k) * k);
  for (std::int32_t i = 0; i < k; ++i) {
    for (std::int32_t j = 0; j < k; ++j) plan.factor[static_cast<std::size_t>(i) * k + j] = factor(i, j);
  }
  return plan;
}

std::vector<std::int64_t> SimulateCounts(const SimulationPlan& plan, std::span<const double> levels,
                                         std::span<const double> shift, unsigned threads) {
  const std::int32_t k = plan.k;
  const std::size_t nLevels = levels.size();
  assert(shift.empty() || shift.size() == static_cast<std::size_t>(k));
  // A test is significant at a level when its statistic (one-sided) or its
  // absolute value (two-sided) reaches the level's critical value; the
  // critical values fall as the levels rise.
  std::vector<double> critical(nLevels);
  {
    FpEnvironmentGuard fpGuard;
    for (std::size_t i = 0; i < nLevels; ++i) {
      const long double level = plan.sides == 2 ? static_cast<long double>(levels[i]) / 2 : levels[i];
      critical[i] = level <= 0    ? std::numeric_limits<double>::infinity()
                    : level >= 1 ? -std::numeric_limits<double>::infinity()
                                 : static_cast<double>(UpperQuantile(level));
    }
  }
  Eigen::MatrixXd factor(k, k);
  for (std::int32_t i = 0; i < k; ++i) {
    for (std::int32_t j = 0; j < k; ++j) factor(i, j) = plan.factor[static_cast<std::size_t>(i) * k + j];
  }
  Eigen::VectorXd mean = Eigen::VectorXd::Zero(k);
  for (std::size_t i = 0; i < shift.size(); ++i) mean(static_cast<Eigen::Index>(i)) = shift[i];

  const std::int64_t blocks = (plan.simulations + BlockDraws - 1) / BlockDraws;
  // firstAt[kp - 1][i] counts the draws whose kp-th largest statistic first
  // reaches critical[i]; the running sum over i gives the counts.
  const auto runBlocks = [&](std::int64_t first, std::int64_t step, std::vector<std::int64_t>& firstAt) {
    Eigen::MatrixXd e(k, BlockDraws);
    Eigen::MatrixXd z(k, BlockDraws);
    std::vector<double> sorted(static_cast<std::size_t>(k));
    for (std::int64_t block = first; block < blocks; block += step) {
      std::seed_seq seeds{static_cast<std::uint32_t>(plan.seed), static_cast<std::uint32_t>(plan.seed >> 32),
                          static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)};
      std::mt19937_64 engine(seeds);
      boost::random::normal_distribution<double> normal;
      const std::int64_t draws = std::min(BlockDraws, plan.simulations - block * BlockDraws);
      for (std::int64_t d = 0; d < draws; ++d) {
        for (std::int32_t i = 0; i < k; ++i) e(i, d) = normal(engine);
      }
      z.leftCols(draws).noalias() = factor * e.leftCols(draws);
      for (std::int64_t d = 0; d < draws; ++d) {
        for (std::int32_t i = 0; i < k; ++i) {
          const double v = z(i, d) + mean(i);
          sorted[static_cast<std::size_t>(i)] = plan.sides == 2 ? std::fabs(v) : v;
        }
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (std::int32_t kp = 1; kp <= k; ++kp) {
          const double v = sorted[static_cast<std::size_t>(kp) - 1];
          // The first level whose critical value v reaches.
          const auto at = std::lower_bound(critical.begin(), critical.end(), v, std::greater<>()) - critical.begin();
          if (static_cast<std::size_t>(at) < nLevels) {
            ++firstAt[static_cast<std::size_t>(kp - 1) * nLevels + static_cast<std::size_t>(at)];
          }
        }
      }
    }
  };
  const unsigned parts = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, blocks));
  std::vector<std::vector<std::int64_t>> partial(parts,
                                                 std::vector<std::int64_t>(static_cast<std::size_t>(k) * nLevels, 0));
  RunInParts(parts, [&](std::size_t p) { runBlocks(static_cast<std::int64_t>(p), parts, partial[p]); });
  std::vector<std::int64_t> counts(static_cast<std::size_t>(k) * nLevels, 0);
  for (std::int32_t kp = 0; kp < k; ++kp) {
    std::int64_t running = 0;
    for (std::size_t i = 0; i < nLevels; ++i) {
      const std::size_t at = static_cast<std::size_t>(kp) * nLevels + i;
      for (const auto& part : partial) running += part[at];
      counts[at] = running;
    }
  }
  return counts;
}

SimulatedLevel ShareOfDraws(std::int64_t count, std::int64_t simulations) {
  const double n = static_cast<double>(simulations);
  const double p = static_cast<double>(count) / n;
  return {p, std::sqrt(p * (1 - p) / n)};
}

// ------------------------------------------------- effective number of tests --

std::optional<MeffMethod> ParseMeffMethod(const std::string& name) {
  for (const MeffMethod method : {MeffMethod::Nyholt, MeffMethod::LiJi, MeffMethod::Gao, MeffMethod::Galwey}) {
    if (name == MeffMethodName(method)) return method;
  }
  return std::nullopt;
}

const char* MeffMethodName(MeffMethod method) {
  switch (method) {
    case MeffMethod::Nyholt: return "nyholt";
    case MeffMethod::LiJi: return "liji";
    case MeffMethod::Gao: return "gao";
    case MeffMethod::Galwey: return "galwey";
  }
  return "";
}

namespace {

// The method's effective number before the floor.
double EffectiveTestsUnfloored(std::span<const double> eigenvalues, MeffMethod method) {
  const double k = static_cast<double>(eigenvalues.size());
  switch (method) {
    case MeffMethod::Nyholt: {
      if (eigenvalues.size() == 1) return 1;
      double mean = 0;
      for (const double v : eigenvalues) mean += v;
      mean /= k;
      double squares = 0;
      for (const double v : eigenvalues) squares += (v - mean) * (v - mean);
      return 1 + (k - 1) * (1 - squares / (k - 1) / k);
    }
    case MeffMethod::LiJi: {
      const double root = std::sqrt(std::ldexp(1.0, -52));
      double sum = 0;
      for (const double v : eigenvalues) {
        const double x = std::fabs(v) + root;
        sum += (x >= 1 ? 1 : 0) + (x - std::floor(x));
      }
      return sum;
    }
    case MeffMethod::Gao: {
      std::vector<double> sorted(eigenvalues.begin(), eigenvalues.end());
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      double total = 0;
      for (const double v : sorted) total += v;
      double running = 0;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        running += sorted[i];
        if (running / total > 0.995) return static_cast<double>(i + 1);
      }
      return k;
    }
    case MeffMethod::Galwey: {
      double roots = 0;
      double sum = 0;
      for (const double v : eigenvalues) {
        const double positive = std::max(v, 0.0);
        roots += std::sqrt(positive);
        sum += positive;
      }
      return roots * roots / sum;
    }
  }
  return k;
}

}  // namespace

std::int32_t EffectiveTests(std::span<const double> eigenvalues, MeffMethod method) {
  assert(!eigenvalues.empty());
  const double k = static_cast<double>(eigenvalues.size());
  const double m = std::floor(EffectiveTestsUnfloored(eigenvalues, method));
  if (!(m >= 1)) return 1;
  return static_cast<std::int32_t>(std::min(m, k));
}

std::int64_t RoundHalfEven(double x) {
  const double below = std::floor(x);
  const double rest = x - below;  // exact: x and its floor share the exponent range
  if (rest > 0.5) return static_cast<std::int64_t>(below) + 1;
  if (rest < 0.5) return static_cast<std::int64_t>(below);
  return static_cast<std::int64_t>(below) + (std::fmod(below, 2.0) == 0 ? 0 : 1);
}

}  // namespace parvolane
