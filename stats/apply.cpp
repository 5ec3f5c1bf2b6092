#include "stats/apply.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "stats/critical.h"
#include "stats/rules.h"

namespace parvolane {

CountRule RuleForCount(const ApplyParams& params, std::int32_t k) {
  if (params.kfix < 0 || params.kfix > k) {
    throw NoRuleError("k' = " + std::to_string(params.kfix) + " cannot be applied to " + std::to_string(k) +
                     " p-values: it must lie between 1 and their count");
  }
  CountRule r;
  r.k = k;
  r.rule = SearchOptimum({params.alpha, k, params.kfix, params.a1fix, params.precis});
  if (r.rule.kOpt == 0) {
    throw NoRuleError(params.kfix != 0 && params.a1fix != 0
                         ? "the fixed rule has no level below alpha"
                         : "the search found no rule with a level below alpha");
  }
  r.level = *RuleLevel(k, r.rule);
  r.alphaCritical = RuleCriticalLevel(k, r.rule.kOpt, params.alpha);
  return r;
}

Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues) {
  const auto k = static_cast<std::int32_t>(
      std::min<std::size_t>(pValues.size(), std::numeric_limits<std::int32_t>::max()));
  return ApplyCountRule(RuleForCount(params, k), pValues);
}

Decision ApplyCountRule(const CountRule& rule, std::span<const double> pValues) {
  assert(pValues.size() == static_cast<std::size_t>(rule.k));
  Decision d;
  d.k = rule.k;
  d.rule = rule.rule;
  d.level = rule.level;
  d.alphaCritical = rule.alphaCritical;
  const std::int32_t kOpt = d.rule.kOpt;
  const double alphaOpt = d.rule.alphaOpt;

  d.significant = static_cast<std::int32_t>(std::count_if(pValues.begin(), pValues.end(),
                                                          [&](double p) { return p <= alphaOpt; }));
  d.reject = d.significant >= kOpt;

  std::vector<double> sorted(pValues.begin(), pValues.end());
  std::nth_element(sorted.begin(), sorted.begin() + (kOpt - 1), sorted.end());
  const double pKth = sorted[static_cast<std::size_t>(kOpt - 1)];
  d.kthSmallest = pKth;
  const double wilkinson = WilkinsonPValue(d.k, kOpt, pKth);
  if (pKth == alphaOpt) {
    d.wilkinsonP = d.level;
  } else if (pKth < alphaOpt) {
    d.wilkinsonP = std::min(wilkinson, d.level);
  } else {
    d.wilkinsonP = std::max(wilkinson, std::nextafter(d.level, std::numeric_limits<double>::infinity()));
  }

  if (d.significant == 0) {
    d.voteP = 1;
  } else {
    FpEnvironmentGuard fpGuard;
    d.voteP = BinomialTail(d.k, d.significant, alphaOpt);
  }
  return d;
}

}  // namespace parvolane
