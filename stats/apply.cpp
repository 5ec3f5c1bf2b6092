#include "stats/apply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "stats/critical.h"
#include "stats/rules.h"

namespace parvolane {

Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues) {
  Decision d;
  d.k = static_cast<std::int32_t>(std::min<std::size_t>(pValues.size(), std::numeric_limits<std::int32_t>::max()));
  if (params.kfix < 0 || params.kfix > d.k) {
    throw ApplyError("k' = " + std::to_string(params.kfix) + " cannot be applied to " + std::to_string(d.k) +
                     " p-values: it must lie between 1 and their count");
  }
  d.rule = SearchOptimum({params.alpha, d.k, params.kfix, params.a1fix, params.precis});
  if (d.rule.kOpt == 0) {
    throw ApplyError(params.kfix != 0 && params.a1fix != 0
                         ? "the fixed rule has no level below alpha"
                         : "the search found no rule with a level below alpha");
  }
  const std::int32_t kOpt = d.rule.kOpt;
  const double alphaOpt = d.rule.alphaOpt;
  d.level = *RuleLevel(d.k, d.rule);
  d.alphaCritical = RuleCriticalLevel(d.k, kOpt, params.alpha);

  d.significant = static_cast<std::int32_t>(std::count_if(pValues.begin(), pValues.end(),
                                                          [&](double p) { return p <= alphaOpt; }));
  d.reject = d.significant >= kOpt;

  std::vector<double> sorted(pValues.begin(), pValues.end());
  std::nth_element(sorted.begin(), sorted.begin() + (kOpt - 1), sorted.end());
  const double pKth = sorted[static_cast<std::size_t>(kOpt - 1)];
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
