#pragma once

// Replicability: the partial-conjunction null H0^{u/k}, "fewer than u of the
// k individual nulls are false" (Benjamini & Heller 2008). u = 1 is the
// global null the plain rules test; u = k says every effect is real.
//
// For independent tests the level of "at least k' of k at alpha'" under
// H0^{u/k} is largest when u - 1 effects are significant for sure, so
//   L_u(k', alpha') = P(Bin(k - u + 1, alpha') >= k' - u + 1):
// the plain rule's level for the n = k - u + 1 nulls left, with k' shifted
// by the u - 1 sure effects. Every figure of a replicated rule is therefore
// the plain rule's for n tests, shifted (ReplicatedRuleForCount,
// SureEffectsLevels), and keeps its bits.
//
// The partial-conjunction p-values below combine the k - u + 1 largest
// p-values, the ones the u - 1 sure effects cannot have made small.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "stats/apply.h"

namespace parvolane {

// How a partial-conjunction p-value is formed, with p_(1) <= ... <= p_(k)
// and n = k - u + 1:
//   Rule        the rule's own p-value I_{p_(k')}(k' - u + 1, k - k' + 1)
//   Bonferroni  min(1, n p_(u))
//   Simes       min(1, min_{i=1..n} n / i p_(u-1+i))
//   Fisher      P(chi^2_{2n} >= -2 sum_{i=u..k} ln p_(i))
//   Stouffer    Phibar(sum_{i=u..k} Phibar^-1(p_(i)) / sqrt(n))
//   HolmMin     max_{i<=u} min(1, (k - i + 1) p_(i)), valid under any
//               dependence (metapod's parallelHolmMin with min.n = u)
enum class PcMethod { Rule, Bonferroni, Simes, Fisher, Stouffer, HolmMin };

// "rule", "bonferroni", "simes", "fisher", "stouffer", "holm-min".
std::optional<PcMethod> ParsePcMethod(std::string_view name);
std::string_view PcMethodName(PcMethod method);

// Returns the partial-conjunction p-value of H0^{u/k} by method (not Rule,
// which needs the rule) for sorted = p_(1) <= ... <= p_(k), each in [0, 1];
// requires 1 <= u <= k. Fisher's and Stouffer's tails are Boost.Math's in
// long double, each upper tail taken directly (gamma_q, the normal's
// complement), never as 1 - x, so p-values down to the smallest double keep
// their accuracy. An exact 0 among the combined p-values gives 0 under
// Fisher and Stouffer (it rejects at every level; under Stouffer it
// outweighs an exact 1, whose score is -infinity).
//   PartialConjunctionP(Bonferroni, {0.01, 0.02, 0.5}, 2) -> min(1, 2 * 0.02) = 0.04
//   PartialConjunctionP(HolmMin, {0.01, 0.02, 0.5}, 2)    -> max(3 * 0.01, 2 * 0.02) = 0.04
double PartialConjunctionP(PcMethod method, std::span<const double> sorted, std::int32_t u);

// The number of ways to choose the u - 1 sure effects among k tests,
// C(k, u - 1), saturated at UINT64_MAX; requires 1 <= u <= k + 1.
//   SureEffectChoices(10, 3) -> 45
std::uint64_t SureEffectChoices(std::int32_t k, std::int32_t u);

// A rule for H0^{u/k} as the count rule applies it: `nulls` is the plain
// rule for the n = k - u + 1 nulls, whose levels give the replicated rule's
// levels, and `rule` the same rule on all k p-values (kOpt + u - 1; no
// vote-count table: SureEffectsLevels gives those from nulls).
struct ReplicatedCountRule {
  CountRule nulls;
  CountRule rule;
};

// Raises NoRuleError when a fixed k' (kfix != 0) cannot be applied to k
// p-values under H0^{u/k}, u > 1: it must count the u - 1 sure effects and
// at least one null, u <= k' <= k.
void CheckReplicatedKPrime(std::int32_t kfix, std::int32_t k, std::int32_t u);

// Returns the rule for H0^{u/k} on k p-values, 2 <= u <= k: RuleForCount for
// n = k - u + 1 tests with a fixed k' shifted down by u - 1, then shifted up.
// Raises NoRuleError as RuleForCount, and for a fixed k' outside u .. k.
//   ReplicatedRuleForCount({0.05, 0, 0, 0.0001}, 10, 3).rule.rule
//     == RuleForCount({0.05, 0, 0, 0.0001}, 8).rule with kOpt + 2
ReplicatedCountRule ReplicatedRuleForCount(const ApplyParams& params, std::int32_t k, std::int32_t u);

// The rule on the n = k - sure nulls shifted to the k p-values: k, kOpt +
// sure, the same alpha', gap, level and critical level, no vote table.
CountRule ShiftedRule(const CountRule& nulls, std::int32_t k, std::int32_t sure);

// The count rule's levels under H0^{u/k}, from the levels of the plain rule
// for the nulls: the Wilkinson p-value is that rule's (its kOpt is the
// shifted kOpt - sure), and a count c of the k p-values has the vote
// p-value of c - sure nulls, 1 when c <= sure.
class SureEffectsLevels final : public CountLevels {
 public:
  // Keeps a reference: nulls must outlive this.
  SureEffectsLevels(const CountLevels& nulls, std::int32_t sure) : nulls_(nulls), sure_(sure) {}
  bool HasLevelAt() const override { return nulls_.HasLevelAt(); }
  double LevelAt(double p) const override { return nulls_.LevelAt(p); }
  double VoteP(std::int32_t c) const override { return c <= sure_ ? 1.0 : nulls_.VoteP(c - sure_); }

 private:
  const CountLevels& nulls_;
  std::int32_t sure_;
};

}  // namespace parvolane
