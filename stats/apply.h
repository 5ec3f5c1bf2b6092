#pragma once

// Applying a binomial rule to observed p-values: the decision by the count of
// significant tests, with the two p-values researchers report beside it. One
// count rule (DecideByCount) serves independence and every dependence model;
// a model only provides its levels (CountLevels).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/search.h"

namespace parvolane {

// The rule to apply to k p-values: SearchOptimum({alpha, k, kfix, a1fix,
// precis}) with k the count of p-values. The front ends' defaults live in
// api/parvolane.h; here every value is given.
struct ApplyParams {
  double alpha = 0;
  std::int32_t kfix = 0;
  double a1fix = 0;
  double precis = 0;
};

// A rule that cannot be applied: the search found none below alpha (also a
// fixed rule whose level is not below alpha), or a fixed k' outside 1 .. k.
// The p-values' count is the input at fault, so it is an InputError.
class NoRuleError : public InputError {
 public:
  using InputError::InputError;
};

// A rule applied to a set of p-values (DecideByCount). The comments give
// the figures under independence; under a model each is the model's.
struct Decision {
  std::int32_t k = 0;           // the count of p-values
  SearchResult rule;            // kOpt >= 1 always (no rule is an error)
  double level = 0;             // BinomialTail(k, kOpt, alphaOpt)
  std::optional<double> alphaCritical;  // CriticalLevel(k, kOpt, alpha) when 0 < alpha < 1
  std::int32_t significant = 0; // s = #{p <= alphaOpt}
  bool reject = false;          // s >= kOpt (the rescaled s under an effective number)
  double kthSmallest = 0;       // p_(kOpt), the kOpt-th smallest p-value
  double wilkinsonP = 1;        // I_{p_(kOpt)}(kOpt, k - kOpt + 1), kept on reject's side of level
  double voteP = 1;             // BinomialTail(k, s, alphaOpt); exactly 1 when s = 0
};

// The rule for k p-values with its level and critical level: everything of a
// decision that does not depend on the values, so a table of many sets with
// the same count finds it once.
struct CountRule {
  std::int32_t k = 0;                   // the tests the rule was searched for
  SearchResult rule;                    // kOpt >= 1
  double level = 0;                     // the rule's level: BinomialTail(k, kOpt, alphaOpt) under independence
  std::optional<double> alphaCritical;  // its exact critical level, when known
  // voteP[s] = BinomialTail(k, s, alphaOpt) for s = 0 .. k (voteP[0] = 1):
  // the vote-count p-value of every count, found once for a table's rows;
  // empty where the tail raises (a fixed alpha' far outside [0, 1]), so the
  // decision that needs it raises the same error. Empty under a model.
  std::vector<std::optional<double>> voteP;
};

// The count of a set of p-values as the rules take it: its size, at most
// 2^31 - 1 (no set that large fits in memory).
std::int32_t CountOf(std::span<const double> pValues);

// What the count rule needs of the model a rule was searched under, beside
// the rule and its level (DecideByCount).
class CountLevels {
 public:
  virtual ~CountLevels() = default;
  // The count compared with kOpt when s p-values are at most alphaOpt: s
  // itself, or s rescaled to an effective number of tests.
  virtual std::int32_t DecidingCount(std::int32_t s) const { return s; }
  // Whether the decision is that of the kOpt-th smallest p-value, so that
  // there is a Wilkinson p-value: not when the count is rescaled.
  virtual bool HasLevelAt() const { return true; }
  // P(S(p) >= kOpt) for the kOpt-th smallest p-value p != alphaOpt: the
  // Wilkinson p-value before it is kept on reject's side of the level.
  // Requires HasLevelAt().
  virtual double LevelAt(double p) const = 0;
  // P(S(alphaOpt) >= c) for a deciding count 1 <= c <= the rule's k.
  virtual double VoteP(std::int32_t c) const = 0;
};

// Independence: WilkinsonPValue and the binomial tails of rule.voteP.
class BinomialCountLevels final : public CountLevels {
 public:
  // Keeps a reference: rule must outlive this.
  explicit BinomialCountLevels(const CountRule& rule) : rule_(rule) {}
  double LevelAt(double p) const override;
  double VoteP(std::int32_t c) const override;

 private:
  const CountRule& rule_;
};

// poolr's effective number of tests: rule is the search's rule for m =
// rule.k tests, and the count s of the `tests` p-values is rescaled to
// round(s m / tests), halves to even, before it is compared with kOpt; the
// vote p-value is the binomial tail of m tests at the rescaled count. There
// is no Wilkinson p-value.
class EffectiveCountLevels final : public CountLevels {
 public:
  EffectiveCountLevels(const CountRule& rule, std::int32_t tests) : rule_(rule), tests_(tests) {}
  std::int32_t DecidingCount(std::int32_t s) const override;
  bool HasLevelAt() const override { return false; }
  double LevelAt(double /*p*/) const override { return 0; }
  double VoteP(std::int32_t c) const override;

 private:
  const CountRule& rule_;
  std::int32_t tests_;
};

// Returns the k-th smallest of values (1 <= k <= values.size(), no NaN):
// the p_(kOpt) of a decision. Any of several equal values may be the one
// returned, so -0 and +0 may come back as each other.
//   KthSmallest({0.3, 0.01, 0.2}, 2) -> 0.2
double KthSmallest(std::span<const double> values, std::int32_t k);

// Returns the rule ApplyRule applies to k p-values; raises what it raises
// before looking at the values.
CountRule RuleForCount(const ApplyParams& params, std::int32_t k);

// The count rule, one for every model: returns the decision of rule for
// pValues (each in [0, 1], CountOf(pValues) >= rule.rule.kOpt), with
// c = levels.DecidingCount(s) for s = #{p <= alphaOpt}:
//   reject       c >= kOpt
//   kthSmallest  p_(kOpt)
//   wilkinsonP   levels.LevelAt(p_(kOpt)) kept on reject's side of level:
//                level itself when p_(kOpt) = alphaOpt, at most level below
//                it, above level (at least the next double) above it; 0
//                without HasLevelAt()
//   voteP        1 when c = 0, levels.VoteP(c) otherwise
// Without rescaling reject <=> p_(kOpt) <= alphaOpt, and the level is the
// model's level at alphaOpt, so keeping wilkinsonP on reject's side makes
// reject <=> wilkinsonP <= level hold under every model. Only values that
// would break it are moved: the two levels are computed differently (the
// search's tail or a grid level against an incomplete beta or a quadrature
// at another point), so within a few ulps of alphaOpt their roundings may
// disagree, and a simulated level (a share of draws) is the same for every
// p-value between alphaOpt and the next draw's.
Decision DecideByCount(const CountRule& rule, const CountLevels& levels, std::span<const double> pValues);

// DecideByCount(rule, BinomialCountLevels(rule), pValues); requires
// pValues.size() == rule.k.
Decision ApplyCountRule(const CountRule& rule, std::span<const double> pValues);

// Returns the decision for pValues (each in [0, 1], at least one; the caller
// checks what it requires beyond that). Raises NoRuleError when there is no
// rule to apply, and what SearchOptimum raises (from k = 1030 on, overflow).
//
// The decision is DecideByCount's under independence: wilkinsonP = I_p(kOpt,
// k - kOpt + 1) at p = p_(kOpt), the same decision read as a p-value, since
// level = I_alphaOpt(kOpt, k - kOpt + 1) and I rises with p.
//   p = {0.01, 0.02, 0.5}, alpha 0.05, precision 0.0001 -> kOpt 3,
//     alphaOpt 0.3684, level ~0.0499987, s = 2, no rejection,
//     wilkinsonP = I_0.5(3, 1) = 0.125, voteP = P(Bin(3, 0.3684) >= 2) ~0.307
//   p = {0.001, 0.002, 0.5}, k' fixed at 2 -> alphaOpt 0.1353, s = 2, reject
Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues);

}  // namespace parvolane
