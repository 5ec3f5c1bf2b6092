#include "stats/power.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>

#include "core/extended.h"
#include "stats/math_policy.h"

// The working type is long double (the x87 format on x86-64, IEEE binary128
// on ARM64) in every function here: the binomial walks and the normal's
// quantiles lose a few roundings of either, far below what binary64 shows,
// and the one rounding to binary64 at the end gives the same power in
// either but in the last bit.
namespace parvolane {

namespace {

using boost::math::complement;
using StandardNormal = boost::math::normal_distribution<long double, MathPolicy>;

// A probability and its complement, each computed on its own so that the
// smaller of the two keeps its relative accuracy (1 - p would not).
struct ProbabilityPair {
  long double p;
  long double q;  // 1 - p
};

// z_{1-level}, the upper quantile of the standard normal; requires
// 0 < level < 1. Taken from the complement so that a level of 1e-300 still
// gives its quantile (37.5) and not the infinity of quantile(1 - 1e-300).
long double UpperQuantile(long double level) {
  return boost::math::quantile(complement(StandardNormal(), level));
}

// Phi(x) and 1 - Phi(x).
ProbabilityPair NormalBelow(long double x) {
  const StandardNormal normal;
  return {boost::math::cdf(normal, x), boost::math::cdf(complement(normal, x))};
}

// pi(level) and 1 - pi(level); the endpoints are the limits, which Boost's
// quantile would report as an overflow.
ProbabilityPair Detection(long double delta, double level) {
  assert(0 <= level && level <= 1 && std::isfinite(delta));
  if (level == 0) return {0, 1};
  if (level == 1) return {1, 0};
  return NormalBelow(delta - UpperQuantile(level));
}

// The probabilities of Bin(n, p) for 0..n, with q = 1 - p given on its own.
// The mode's term is Boost's pdf. Boost forms 1 - p itself, which is off by
// at most half an ulp of 1; that moves the terms by about n such ulps in
// absolute terms (n 1e-19), far below what binary64 shows, and the largest
// term is at least 1 / (n + 1), so its relative accuracy survives.
// The others are walked outwards from it with the ratio of neighbouring terms,
//   f(x + 1) = f(x) (n - x) / (x + 1) * p / q,
// with q as given. Away from the mode the terms only shrink, so a term that
// underflows the long double range (p^n for p = 1e-300 and n = 1000) is truly
// negligible, and the walk adds a relative error of a few ulps per step.
void BinomialProbabilities(std::int32_t n, ProbabilityPair pq, std::vector<long double>& pmf) {
  pmf.assign(static_cast<std::size_t>(n) + 1, 0.0L);
  if (pq.p == 0) {
    pmf.front() = 1;
    return;
  }
  if (pq.q == 0) {
    pmf.back() = 1;
    return;
  }
  const long double nn = n;
  const std::int32_t mode = std::clamp(static_cast<std::int32_t>(std::floor((nn + 1) * pq.p)), 0, n);
  pmf[static_cast<std::size_t>(mode)] =
      boost::math::pdf(boost::math::binomial_distribution<long double, MathPolicy>(nn, pq.p), static_cast<long double>(mode));
  // Above the mode p / q is at most about n + 1 (the mode is below n only
  // when q exceeds about 1 / (n + 1)), and below it q / p likewise, so
  // neither ratio overflows.
  if (mode < n) {
    const long double up = pq.p / pq.q;
    for (std::int32_t x = mode; x < n; ++x) {
      pmf[static_cast<std::size_t>(x) + 1] = pmf[static_cast<std::size_t>(x)] * (nn - x) / (x + 1) * up;
    }
  }
  if (mode > 0) {
    const long double down = pq.q / pq.p;
    for (std::int32_t x = mode; x > 0; --x) {
      pmf[static_cast<std::size_t>(x) - 1] = pmf[static_cast<std::size_t>(x)] * x / (nn - x + 1) * down;
    }
  }
}

// The rule's power in long double, for 1 <= kp <= k. With T(j) = P(Y >= j),
//   P(X + Y >= kp) = sum_x P(X = x) T(kp - x),
// T summed from the top so that each tail adds its smallest terms first.
long double RulePowerExtended(const EffectModel& model, std::int32_t kp, double alphaPrime) {
  const std::int32_t m = model.withEffect;
  const std::int32_t n = model.k - m;
  // One buffer per thread: the table calls this for every k', and the sums
  // must not cost an allocation each.
  thread_local std::vector<long double> withEffect;
  thread_local std::vector<long double> nullTail;
  BinomialProbabilities(m, Detection(model.delta, alphaPrime), withEffect);
  const long double a = alphaPrime;
  BinomialProbabilities(n, {a, 1 - a}, nullTail);
  for (std::int32_t j = n - 1; j >= 0; --j) {
    nullTail[static_cast<std::size_t>(j)] += nullTail[static_cast<std::size_t>(j) + 1];
  }
  nullTail.front() = 1;  // P(Y >= 0), which the rounded sum only approaches
  long double power = 0;
  // x below kp - n leaves a tail beyond n, which is empty.
  for (std::int32_t x = std::max(0, kp - n); x <= m; ++x) {
    const std::int32_t need = std::max(0, kp - x);
    power += withEffect[static_cast<std::size_t>(x)] * nullTail[static_cast<std::size_t>(need)];
  }
  return power;
}

}  // namespace

double EffectForSinglePower(double alpha, double singlePower) {
  assert(0 < alpha && alpha < 1 && 0 < singlePower && singlePower < 1);
  FpEnvironmentGuard fpGuard;
  const long double zPower = boost::math::quantile(StandardNormal(), static_cast<long double>(singlePower));
  return static_cast<double>(UpperQuantile(alpha) + zPower);
}

double DetectionProbability(const EffectModel& model, double level) {
  FpEnvironmentGuard fpGuard;
  return static_cast<double>(Detection(model.delta, level).p);
}

double RulePower(const EffectModel& model, std::int32_t kp, double alphaPrime) {
  assert(0 <= model.withEffect && model.withEffect <= model.k);
  assert(0 <= alphaPrime && alphaPrime <= 1 && std::isfinite(model.delta));
  if (kp <= 0) return 1;
  if (kp > model.k) return 0;
  FpEnvironmentGuard fpGuard;
  return static_cast<double>(RulePowerExtended(model, kp, alphaPrime));
}

double StoufferPower(const EffectModel& model, double alpha) {
  assert(model.k >= 1 && 0 <= alpha && alpha <= 1 && std::isfinite(model.delta));
  if (alpha == 0) return 0;
  if (alpha == 1) return 1;
  FpEnvironmentGuard fpGuard;
  const long double shift = model.withEffect * static_cast<long double>(model.delta) / std::sqrt(static_cast<long double>(model.k));
  return static_cast<double>(NormalBelow(shift - UpperQuantile(alpha)).p);
}


RulePowers PowerOfRules(std::span<const RuleRow> rows, const EffectModel& model, double alpha,
                        const SearchResult& closest) {
  RulePowers table;
  table.power.reserve(rows.size());
  for (const RuleRow& row : rows) {
    if (row.rule.kOpt == 0) {
      table.power.emplace_back();
      continue;
    }
    assert(row.rule.kOpt == row.kp && row.level.has_value());
    const double power = RulePower(model, row.rule.kOpt, row.rule.alphaOpt);
    table.power.emplace_back(power);
    // An equal power goes to the smaller kp, whatever the rows' order.
    const bool better = !table.recommended || power > table.recommended->power ||
                        (power == table.recommended->power && row.kp < table.recommended->kp);
    if (better) {
      table.recommended = PowerRecommendation{row.kp, row.rule.alphaOpt, *row.level, power};
    }
  }
  table.stoufferPower = StoufferPower(model, alpha);
  table.singlePower = DetectionProbability(model, alpha);
  if (closest.kOpt != 0) table.closestPower = RulePower(model, closest.kOpt, closest.alphaOpt);
  return table;
}

}  // namespace parvolane
