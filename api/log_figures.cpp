#include "api/log_figures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "stats/log_scale.h"

// The -log10 figures are long double (the x87 format on x86-64, IEEE
// binary128 on ARM64) from the exact log where there is one
// (stats/log_scale.h) and rounded once to binary64; ln p from -log10 p is
// one rounding of x ln 10 in long double. Either format keeps them far
// inside the 1e-10 the figures promise.
namespace parvolane::api {
namespace {

std::optional<double> Finite(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<double>(value) + 0.0;  // -0 shown as 0
}

}  // namespace

void FromScale(PValueScale scale, std::span<const double> given, std::vector<double>& p,
               std::vector<double>& lnSorted) {
  p.resize(given.size());
  lnSorted.resize(given.size());
  const bool negLog10 = scale == PValueScale::NegLog10;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const double x = given[i];
    p[i] = negLog10 ? PFromNegLog10(x) : PFromLn(x);
    // ln p = -x ln 10 rounds once more, a relative 1e-16 against the 1e-10
    // the figures promise.
    lnSorted[i] = negLog10 ? static_cast<double>(-static_cast<long double>(x) * std::numbers::ln10_v<long double>) : x;
  }
  std::sort(lnSorted.begin(), lnSorted.end());
}

std::optional<double> Log10Figure(double x, std::optional<long double> lnExact) {
  if (lnExact) return Finite(-*lnExact / std::numbers::ln10_v<long double>);
  return Finite(-std::log10(static_cast<long double>(x)));
}

long double LnRuleP(const Decision& decision, std::span<const double> lnSorted, std::int32_t u) {
  const std::int32_t sure = u - 1;
  const std::int32_t kOpt = decision.rule.kOpt;
  return LnBinomialUpperTail(decision.k - sure, kOpt - sure, lnSorted[static_cast<std::size_t>(kOpt - 1)]);
}

Log10Figures Log10Of(const ApplyRequest& request, const Decision& decision, const std::optional<double>& wilkinsonP,
                     const std::optional<double>& pcP, const std::optional<double>& selectionP,
                     const std::optional<double>& filterP, std::span<const double> lnSorted, bool binomial) {
  Log10Figures figures;
  const std::int32_t u = request.replicated;
  const std::int32_t sure = u - 1;
  const auto at = [&](std::int32_t rank) { return lnSorted[static_cast<std::size_t>(rank - 1)]; };
  if (wilkinsonP) {
    figures.wilkinsonP =
        Log10Figure(*wilkinsonP, binomial ? std::optional(LnRuleP(decision, lnSorted, u)) : std::nullopt);
  }
  std::optional<long double> lnVote;
  if (binomial) {
    lnVote = decision.significant <= sure
                 ? 0.0L
                 : LnBinomialUpperTail(decision.k - sure, decision.significant - sure,
                                       std::log(static_cast<long double>(decision.rule.alphaOpt)));
  }
  figures.voteP = Log10Figure(decision.voteP, lnVote);
  if (pcP) {
    const PcMethod method = request.pcMethod.value_or(PcMethod::Rule);
    if (method == PcMethod::Rule) {
      figures.pcP = figures.wilkinsonP;
    } else {
      figures.pcP = Log10Figure(*pcP, LnPartialConjunctionP(method, lnSorted, u));
    }
  }
  const long double lnNulls = std::log(static_cast<long double>(decision.k - sure));
  const auto capped = [&](const std::optional<double>& x, std::int32_t rank) -> std::optional<double> {
    if (!x) return std::nullopt;
    const std::optional<double> log10 = Log10Figure(*x, lnNulls + at(rank));
    return log10 ? std::optional(std::max(0.0, *log10)) : std::nullopt;
  };
  figures.selectionP = capped(selectionP, u);
  figures.filterP = capped(filterP, u - 1);
  return figures;
}

std::span<const double> ScaledRow::PValues(const ApplyRequest& request, std::span<const double> given) {
  if (request.logP == PValueScale::P) return given;
  FromScale(request.logP, given, p_, lnSorted_);
  return p_;
}

void ScaledRow::SetLog10(const ApplyRequest& request, RowOutcome& outcome, bool binomial) const {
  if (request.logP == PValueScale::P || !outcome.decision) return;
  outcome.log10 = Log10Of(request, *outcome.decision, outcome.decision->wilkinsonP, outcome.pcP, outcome.selectionP,
                          outcome.filterP, lnSorted_, binomial);
}

}  // namespace parvolane::api
