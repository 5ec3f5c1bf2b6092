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
  BinomialTailTable tails(k);
  r.level = tails.Tail(r.rule.kOpt, r.rule.alphaOpt);
  r.voteP.resize(static_cast<std::size_t>(k) + 1);
  r.voteP[0] = 1;
  for (std::int32_t s = 1; s <= k; ++s) {
    try {
      r.voteP[static_cast<std::size_t>(s)] = tails.Tail(s, r.rule.alphaOpt);
    } catch (const ArithmeticError&) {
      // Left empty: only a set of p-values with this count raises it.
    }
  }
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

  // One buffer per thread: a gene table decides millions of small sets.
  thread_local std::vector<double> sorted;
  sorted.assign(pValues.begin(), pValues.end());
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

  if (const std::optional<double>& vote = rule.voteP[static_cast<std::size_t>(d.significant)]) {
    d.voteP = *vote;
  } else {
    FpEnvironmentGuard fpGuard;
    d.voteP = BinomialTail(d.k, d.significant, alphaOpt);
  }
  return d;
}

}  // namespace parvolane
