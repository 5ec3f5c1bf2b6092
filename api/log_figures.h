#pragma once

// P-values given on a log scale (-log10 p or ln p): the binary64 p-values
// every rule decides on, and -log10 of each output p-value beside it, so
// that a figure whose p underflows binary64 (a GWAS hit at 1e-3796) keeps
// its meaning. A figure X is shown as XLog10 = -log10 X, taken from the
// log-scale figures of stats/log_scale.h wherever the figure is a function
// of the logs (the binomial ones, the partial-conjunction methods, AdaFilter's
// products), which never underflow; else (a model's level, an adjusted
// p-value) as -log10 of X itself. Decisions are those of the binary64
// p-values, as if the file had held them.

#include <optional>
#include <span>
#include <vector>

#include "api/parvolane.h"

namespace parvolane::api {

// The p-values and their logs of values given on a scale: p[i] correctly
// rounded from given[i]; lnSorted the natural logs, ascending. Requires
// scale != P.
void FromScale(PValueScale scale, std::span<const double> given, std::vector<double>& p,
               std::vector<double>& lnSorted);

// -log10 x for a figure x in [0, 1]: lnExact / -ln 10 when the figure's ln
// is known from the logs (exact wherever x lies, near 1 and below binary64's
// range alike), else -log10 x; none when that is not finite (a model's
// level that underflows, an adjusted p-value of 0).
std::optional<double> Log10Figure(double x, std::optional<long double> lnExact);

// The figures of a decision for sorted logs lnSorted of its p-values.
// binomial: the Wilkinson and vote p-values are the binomial ones
// (independence), whose logs are exact; under a model they are -log10 of
// the model's values.
// pcP, selectionP and filterP as the decision's answer has them (uncapped).
Log10Figures Log10Of(const ApplyRequest& request, const Decision& decision, const std::optional<double>& wilkinsonP,
                     const std::optional<double>& pcP, const std::optional<double>& selectionP,
                     const std::optional<double>& filterP, std::span<const double> lnSorted, bool binomial);

// ln of the rule's own partial-conjunction p-value from the sorted logs
// (the Wilkinson p-value of the rule for the k - u + 1 nulls); the other
// methods' are stats/log_scale.h's LnPartialConjunctionP.
long double LnRuleP(const Decision& decision, std::span<const double> lnSorted, std::int32_t u);

// A table row's values on the request's scale, converted where the row is
// decided (one per deciding thread: a table has millions of rows).
class ScaledRow {
 public:
  // The row's p-values: given itself on the p scale, else converted.
  std::span<const double> PValues(const ApplyRequest& request, std::span<const double> given);
  // On a log scale, outcome.log10 for the row PValues converted last, when
  // it has a decision; binomial as Log10Of.
  void SetLog10(const ApplyRequest& request, RowOutcome& outcome, bool binomial) const;

 private:
  std::vector<double> p_;
  std::vector<double> lnSorted_;
};

}  // namespace parvolane::api
