#pragma once

// The rule table: for every k' of k tests, the search's rule with that k'
// fixed, its level and its exact critical level.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/search.h"

namespace parvolane {

struct RuleRow {
  std::int32_t kp = 0;   // the fixed k'
  SearchResult rule;     // bit-identical to SearchOptimum({alpha, k, kp, 0, precis})
  // BinomialTail(k, rule.kOpt, rule.alphaOpt); empty when rule.kOpt = 0.
  std::optional<double> level;
  // CriticalLevel(k, kp, alpha); empty unless 0 < alpha < 1 and 1 <= kp <= k.
  std::optional<double> alphaCritical;
};

// Returns one row per k' = 1 .. k, in that order. The search's tables are
// built once and shared by every k'. Raises what SearchOptimum raises for the
// first k' (in the search's visiting order, k' descending) that raises.
//   RuleTable(0.05, 2, 0.0001) -> {{1, {1, 0.0253, ...}, ...}, {2, {2, 0.2236, ...}, ...}}
std::vector<RuleRow> RuleTable(double alpha, std::int32_t k, double precis);

// The level and critical level of one search result, as RuleTable fills them.
std::optional<double> RuleLevel(std::int32_t k, const SearchResult& rule);
std::optional<double> RuleCriticalLevel(std::int32_t k, std::int32_t kp, double alpha);

}  // namespace parvolane
