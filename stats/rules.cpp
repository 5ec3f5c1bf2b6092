#include "stats/rules.h"

#include <cstddef>

#include "stats/critical.h"

namespace parvolane {

std::optional<double> RuleLevel(std::int32_t k, const SearchResult& rule) {
  if (rule.kOpt == 0) return std::nullopt;
  // The table gives BinomialTail's bits in O(k) where the literal sum costs
  // O(k^2): at k = 1029 that sum costs a third of a whole search's run.
  return BinomialTailTable(k).Tail(rule.kOpt, rule.alphaOpt);
}

std::optional<double> RuleCriticalLevel(std::int32_t k, std::int32_t kp, double alpha) {
  if (!(alpha > 0 && alpha < 1) || kp < 1 || kp > k) return std::nullopt;
  return CriticalLevel(k, kp, alpha);
}

std::vector<RuleRow> RuleTable(double alpha, std::int32_t k, double precis) {
  const std::vector<SearchResult> rules = SearchEachKPrime(alpha, k, precis);
  std::vector<RuleRow> rows;
  rows.reserve(rules.size());
  BinomialTailTable tails(k);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RuleRow row;
    row.kp = static_cast<std::int32_t>(i + 1);
    row.rule = rules[i];
    if (row.rule.kOpt != 0) row.level = tails.Tail(row.rule.kOpt, row.rule.alphaOpt);
    row.alphaCritical = RuleCriticalLevel(k, row.kp, alpha);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace parvolane
