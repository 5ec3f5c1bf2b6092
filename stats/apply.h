#pragma once

// Applying a binomial rule to observed p-values: the decision by the count of
// significant tests, with the two p-values researchers report beside it.

#include <cstdint>
#include <optional>
#include <span>

#include "core/search.h"

namespace parvolane {

// The rule to apply to k p-values: SearchOptimum({alpha, k, kfix, a1fix,
// precis}) with k the count of p-values.
struct ApplyParams {
  double alpha = 0.05;
  std::int32_t kfix = 0;
  double a1fix = 0;
  double precis = 0.0001;
};

struct Decision {
  std::int32_t k = 0;
  SearchResult rule;            // kOpt >= 1 always (no rule is an error)
  double level = 0;             // BinomialTail(k, kOpt, alphaOpt)
  std::optional<double> alphaCritical;  // CriticalLevel(k, kOpt, alpha) when 0 < alpha < 1
  std::int32_t significant = 0; // s = #{p <= alphaOpt}
  bool reject = false;          // s >= kOpt
  double wilkinsonP = 1;        // I_{p_(kOpt)}(kOpt, k - kOpt + 1), kept on reject's side of level
  double voteP = 1;             // BinomialTail(k, s, alphaOpt); exactly 1 when s = 0
};

// Returns the decision for pValues (each in [0, 1], at least 2 of them; the
// caller checks). Raises ApplyError when the search finds no rule, and what
// SearchOptimum raises.
Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues);

}  // namespace parvolane
