#pragma once

// Applying a binomial rule to observed p-values: the decision by the count of
// significant tests, with the two p-values researchers report beside it.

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

struct Decision {
  std::int32_t k = 0;
  SearchResult rule;            // kOpt >= 1 always (no rule is an error)
  double level = 0;             // BinomialTail(k, kOpt, alphaOpt)
  std::optional<double> alphaCritical;  // CriticalLevel(k, kOpt, alpha) when 0 < alpha < 1
  std::int32_t significant = 0; // s = #{p <= alphaOpt}
  bool reject = false;          // s >= kOpt
  double kthSmallest = 0;       // p_(kOpt), the kOpt-th smallest p-value
  double wilkinsonP = 1;        // I_{p_(kOpt)}(kOpt, k - kOpt + 1), kept on reject's side of level
  double voteP = 1;             // BinomialTail(k, s, alphaOpt); exactly 1 when s = 0
};

// The rule for k p-values with its level and critical level: everything of a
// decision that does not depend on the values, so a table of many sets with
// the same count finds it once.
struct CountRule {
  std::int32_t k = 0;
  SearchResult rule;                    // kOpt >= 1
  double level = 0;                     // BinomialTail(k, kOpt, alphaOpt)
  std::optional<double> alphaCritical;  // CriticalLevel(k, kOpt, alpha) when 0 < alpha < 1
  // voteP[s] = BinomialTail(k, s, alphaOpt) for s = 0 .. k (voteP[0] = 1):
  // the vote-count p-value of every count, found once for a table's rows;
  // empty where the tail raises (a fixed alpha' far outside [0, 1]), so the
  // decision that needs it raises the same error.
  std::vector<std::optional<double>> voteP;
};

// Returns the k-th smallest of values (1 <= k <= values.size(), no NaN):
// the p_(kOpt) of a decision. Any of several equal values may be the one
// returned, so -0 and +0 may come back as each other.
//   KthSmallest({0.3, 0.01, 0.2}, 2) -> 0.2
double KthSmallest(std::span<const double> values, std::int32_t k);

// Returns the rule ApplyRule applies to k p-values; raises what it raises
// before looking at the values.
CountRule RuleForCount(const ApplyParams& params, std::int32_t k);

// Returns the decision of rule for pValues; requires pValues.size() ==
// rule.k and each value in [0, 1].
Decision ApplyCountRule(const CountRule& rule, std::span<const double> pValues);

// Returns the decision for pValues (each in [0, 1], at least one; the caller
// checks what it requires beyond that). Raises NoRuleError when there is no
// rule to apply, and what SearchOptimum raises (from k = 1030 on, overflow).
//
// The decision is the count: reject when s >= kOpt, that is when the kOpt-th
// smallest p-value p_(kOpt) is at most alphaOpt. wilkinsonP = I_p(kOpt, k -
// kOpt + 1) at p = p_(kOpt) is the same decision read as a p-value: since
// level = I_alphaOpt(kOpt, k - kOpt + 1) exactly and I rises with p,
// reject <=> wilkinsonP <= level. The two sides are computed differently (the
// search's tail against Boost's incomplete beta), so for p within a few ulps
// of alphaOpt their roundings could disagree; the computed wilkinsonP is
// therefore kept on its side of level: level itself when p = alphaOpt, at
// most level below it, above level (the next double) above it. Only values
// within the two methods' rounding errors are moved.
//   p = {0.01, 0.02, 0.5}, alpha 0.05, precision 0.0001 -> kOpt 3,
//     alphaOpt 0.3684, level ~0.0499987, s = 2, no rejection,
//     wilkinsonP = I_0.5(3, 1) = 0.125, voteP = P(Bin(3, 0.3684) >= 2) ~0.307
//   p = {0.001, 0.002, 0.5}, k' fixed at 2 -> alphaOpt 0.1353, s = 2, reject
Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues);

}  // namespace parvolane
