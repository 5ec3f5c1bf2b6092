#include "stats/replicated.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "stats/math_policy.h"

// Fisher's and Stouffer's p-values are taken in long double (the x87 format
// on x86-64, IEEE binary128 on ARM64) through Boost's gamma_q and normal at
// that type's own precision, and rounded once to binary64: the same double
// in either format but where the exact value lies within a rounding of a
// binary64 halfway point. The other methods are binary64 products, the
// same bits everywhere.
namespace parvolane {
namespace {

constexpr struct {
  PcMethod method;
  std::string_view name;
} PcMethodNames[] = {
    {PcMethod::Rule, "rule"},         {PcMethod::Bonferroni, "bonferroni"}, {PcMethod::Simes, "simes"},
    {PcMethod::Fisher, "fisher"},     {PcMethod::Stouffer, "stouffer"},     {PcMethod::HolmMin, "holm-min"},
};

// Fisher's statistic halved, -sum ln p, against the upper tail of Gamma(n, 1):
// P(chi^2_{2n} >= 2t) = Q(n, t), Boost's regularized upper gamma.
double FisherP(std::span<const double> combined) {
  long double t = 0;
  for (const double p : combined) {
    if (p == 0) return 0;
    t -= std::log(static_cast<long double>(p));
  }
  const auto n = static_cast<long double>(combined.size());
  return static_cast<double>(boost::math::gamma_q(n, t, MathPolicy()));
}

double StoufferP(std::span<const double> combined) {
  using Normal = boost::math::normal_distribution<long double, MathPolicy>;
  const Normal normal;
  long double z = 0;
  bool one = false;
  for (const double p : combined) {
    if (p == 0) return 0;
    if (p == 1) {
      one = true;
      continue;
    }
    z += boost::math::quantile(boost::math::complement(normal, static_cast<long double>(p)));
  }
  if (one) return 1;
  z /= std::sqrt(static_cast<long double>(combined.size()));
  return static_cast<double>(boost::math::cdf(boost::math::complement(normal, z)));
}

}  // namespace

std::optional<PcMethod> ParsePcMethod(std::string_view name) {
  for (const auto& entry : PcMethodNames) {
    if (entry.name == name) return entry.method;
  }
  return std::nullopt;
}

std::string_view PcMethodName(PcMethod method) {
  for (const auto& entry : PcMethodNames) {
    if (entry.method == method) return entry.name;
  }
  return {};
}

double PartialConjunctionP(PcMethod method, std::span<const double> sorted, std::int32_t u) {
  const auto k = static_cast<std::int32_t>(sorted.size());
  assert(method != PcMethod::Rule && 1 <= u && u <= k);
  const std::int32_t n = k - u + 1;
  const auto at = [&](std::int32_t i) { return sorted[static_cast<std::size_t>(i - 1)]; };  // p_(i), 1-based
  const std::span<const double> combined = sorted.subspan(static_cast<std::size_t>(u - 1));
  switch (method) {
    case PcMethod::Bonferroni:
      return std::min(1.0, n * at(u));
    case PcMethod::Simes: {
      double best = std::numeric_limits<double>::infinity();
      for (std::int32_t i = 1; i <= n; ++i) best = std::min(best, static_cast<double>(n) / i * at(u - 1 + i));
      return std::min(1.0, best);
    }
    case PcMethod::Fisher:
      return FisherP(combined);
    case PcMethod::Stouffer:
      return StoufferP(combined);
    case PcMethod::HolmMin: {
      double worst = 0;
      for (std::int32_t i = 1; i <= u; ++i) worst = std::max(worst, std::min(1.0, (k - i + 1) * at(i)));
      return worst;
    }
    case PcMethod::Rule:
      break;
  }
  return std::nan("");
}

std::uint64_t SureEffectChoices(std::int32_t k, std::int32_t u) {
  assert(1 <= u && u <= k + 1);
  const std::int32_t r = std::min(u - 1, k - u + 1);
  // C(k, i) = C(k, i - 1) (k - i + 1) / i stays an integer at every step;
  // a product that would not fit saturates (the callers compare the count
  // with limits far below it).
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t c = 1;
  for (std::int32_t i = 1; i <= r; ++i) {
    const auto factor = static_cast<std::uint64_t>(k - i + 1);
    if (c > most / factor) return most;
    c = c * factor / static_cast<std::uint64_t>(i);
  }
  return c;
}

CountRule ShiftedRule(const CountRule& nulls, std::int32_t k, std::int32_t sure) {
  CountRule rule;
  rule.k = k;
  rule.rule = nulls.rule;
  rule.rule.kOpt += sure;
  rule.level = nulls.level;
  rule.alphaCritical = nulls.alphaCritical;
  return rule;
}

void CheckReplicatedKPrime(std::int32_t kfix, std::int32_t k, std::int32_t u) {
  if (u > 1 && kfix != 0 && (kfix < u || kfix > k)) {
    throw NoRuleError("k' = " + std::to_string(kfix) + " cannot test replication in at least " + std::to_string(u) +
                      " of " + std::to_string(k) + ": it must lie between " + std::to_string(u) + " and " +
                      std::to_string(k));
  }
}

ReplicatedCountRule ReplicatedRuleForCount(const ApplyParams& params, std::int32_t k, std::int32_t u) {
  assert(2 <= u && u <= k);
  const std::int32_t sure = u - 1;
  CheckReplicatedKPrime(params.kfix, k, u);
  ApplyParams nullsParams = params;
  if (params.kfix != 0) nullsParams.kfix = params.kfix - sure;
  ReplicatedCountRule out;
  out.nulls = RuleForCount(nullsParams, k - sure);
  out.rule = ShiftedRule(out.nulls, k, sure);
  return out;
}

}  // namespace parvolane
