#pragma once

// Design by power: how likely each binomial rule is to detect a real effect.
//
// The model. Each of the k partial tests is a one-sided z-test. Under the
// alternative, m = withEffect of them have the statistic Z ~ N(delta, 1) and
// the other k - m are null (Z ~ N(0, 1)). At the level a a test with the
// effect is significant with the probability
//
//   pi(a) = P(Z > z_{1-a}) = Phi(delta - z_{1-a}),
//
// a null one with the probability a. The rule "at least k' of k significant
// at alpha'" rejects with the probability
//
//   power(k', alpha') = P(X + Y >= k'),  X ~ Bin(m, pi(alpha')), Y ~ Bin(k - m, alpha'),
//
// X and Y independent. Vote counting gives up power against combining the
// statistics themselves (Hedges & Olkin 1980); Stouffer's combined z-test,
// Phi(m delta / sqrt(k) - z_{1-alpha}), is the best test when the k effects
// are equal, so it is the yardstick a reader needs to judge the loss.
//
// Numerics. Every quantile and distribution value is Boost.Math's normal
// distribution in long double; each upper probability is taken from the
// complement rather than from 1 - x, so a level near 0 or 1 and a power near
// 0 or 1 keep their accuracy. The binomial sums start from Boost's pdf at the
// mode and walk outwards by the ratio of neighbouring terms, so one power
// costs O(k) and every probability lies within 1e-12 absolute (in fact a few
// 1e-17) of the exact value.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/search.h"
#include "stats/rules.h"

namespace parvolane {

// k one-sided z-tests; withEffect of them have Z ~ N(delta, 1), the rest
// are null.
struct EffectModel {
  std::int32_t k = 0;
  std::int32_t withEffect = 0;
  double delta = 0;
};

// Returns the effect delta at which one test alone at level alpha has the
// power singlePower: z_{1-alpha} + z_singlePower (R: qnorm(1 - alpha) +
// qnorm(P), with the first quantile taken from the upper tail); requires
// 0 < alpha < 1 and 0 < singlePower < 1.
//   EffectForSinglePower(0.05, 0.5)   -> 1.6448536269514726 (z_0.95 to rounding)
//   EffectForSinglePower(0.05, 0.05)  -> 0 (the power of no effect is the level)
//   EffectForSinglePower(0.025, 0.8)  -> 2.80158521811296...
double EffectForSinglePower(double alpha, double singlePower);

// Returns pi(level) = Phi(delta - z_{1-level}), the probability that one test
// with the effect is significant at level; 0 for level 0 and 1 for level 1
// (the limits). Requires 0 <= level <= 1 and a finite delta; withEffect and k
// play no part.
//   DetectionProbability({1, 1, 0}, 0.05)                   -> 0.05 (to rounding)
//   DetectionProbability({1, 1, 1.6448536269514726}, 0.05)  -> 0.5 (to rounding)
//   DetectionProbability({1, 1, 1}, 0.05)                   -> 0.259511022841444...
double DetectionProbability(const EffectModel& model, double level);

// Returns the power of the rule "at least kp of k at alphaPrime": P(X + Y >=
// kp) as in the model above; exactly 1 for kp <= 0 and exactly 0 for kp > k.
// Requires 0 <= withEffect <= k, 0 <= alphaPrime <= 1 and a finite delta.
// O(k) time and memory.
//   RulePower({2, 2, 0}, 1, 0.5)  -> 0.75 (no effect: the level of the rule)
//   RulePower({1, 1, 1}, 1, 0.05) -> DetectionProbability({1, 1, 1}, 0.05)
//   RulePower({10, 5, 1}, 0, 0.3) -> 1;  RulePower({10, 5, 1}, 11, 0.3) -> 0
double RulePower(const EffectModel& model, std::int32_t kp, double alphaPrime);

// Returns Stouffer's power Phi(withEffect delta / sqrt(k) - z_{1-alpha}), the
// power of the combined z-test at level alpha; 0 for alpha 0 and 1 for alpha
// 1. Requires k >= 1, 0 <= alpha <= 1 and a finite delta.
//   StoufferPower({1, 1, 1}, 0.05)  -> DetectionProbability({1, 1, 1}, 0.05)
//   StoufferPower({4, 2, 0}, 0.05)  -> 0.05 (to rounding)
//   StoufferPower({4, 4, 1}, 0.05)  -> Phi(2 - z_0.95) = 0.638760031312335...
double StoufferPower(const EffectModel& model, double alpha);

// The rule with the largest power in a rule table.
struct PowerRecommendation {
  std::int32_t kp = 0;
  double alphaOpt = 0;
  double level = 0;  // the row's level, BinomialTail(k, kp, alphaOpt)
  double power = 0;
};

struct RulePowers {
  // One entry per row, in the rows' order; empty for a row without a rule.
  std::vector<std::optional<double>> power;
  // The row of largest power, ties to the smaller kp; empty when no row has
  // a rule.
  std::optional<PowerRecommendation> recommended;
  double stoufferPower = 0;  // StoufferPower(model, alpha)
  double singlePower = 0;    // DetectionProbability(model, alpha): one test alone
  // RulePower(model, closest.kOpt, closest.alphaOpt); empty when
  // closest.kOpt = 0.
  std::optional<double> closestPower;
};

// Returns the power of every rule of a rule table (RuleTable's rows for
// model.k tests, each row's rule the search with k' fixed) and the figures
// that go beside it; closest is the plain search's answer for the same alpha,
// k and precision. A row's power is RulePower(model, row.rule.kOpt,
// row.rule.alphaOpt); the powers are compared as the binary64 values
// returned, so two rows that print the same power are a tie. Requires what
// RulePower and StoufferPower require, a level in every row with a rule, and
// (checked only by assert) rows[i].rule.kOpt either 0 or rows[i].kp.
//   k = 2, alpha 0.05, delta 0 (rows of RuleTable(0.05, 2, 0.0001)):
//     power {~0.049960, ~0.049997}, recommended kp 2 (powers are the levels),
//     stoufferPower ~0.05, singlePower ~0.05, closestPower ~0.049997
RulePowers PowerOfRules(std::span<const RuleRow> rows, const EffectModel& model, double alpha,
                        const SearchResult& closest);

}  // namespace parvolane
