#pragma once

// A front end's calls as it receives them, and the whole answer to each.
// The companion, the Python module and the R package fill a call from their
// arguments and write the reply through api/fields.h; which route answers it
// (independence or a dependence model), what k is when the call leaves it
// out and what each answer holds are decided here, once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"

namespace parvolane::api {

// Whether a call names a dependence model: any of its settings, two-sided
// p-values included, sends it down the model's route.
bool NamesModel(const DependenceRequest& model);

// The number of tests of a call: the one given; left out, the correlation
// matrix's size when there is one (0 asks the model route for it), else the
// default.
std::int32_t TestsOfCall(std::optional<std::int32_t> given, const DependenceRequest& model,
                         std::int32_t fallback);

// A method named by a front end's text, or UsageError naming the ones there
// are: "must be rule, bonferroni, simes, fisher, stouffer or holm-min, got 'x'".
PcMethod PcMethodNamed(const std::string& name);
// "none" is no adjustment.
std::optional<AdjustMethod> AdjustMethodNamed(const std::string& name);

// The scale p-values are given on, by its name: "log10" (-log10 p) or "ln"
// (ln p). Raises UsageError (Argument::LogP) for any other.
PValueScale LogScaleNamed(const std::string& name);

// ---------------------------------------------------------------- search --

struct SearchCall {
  SearchRequest request;                    // request.tests is ignored
  std::optional<std::int32_t> tests;        // left out: see TestsOfCall
  DependenceRequest dependence;             // nothing set: independence
};

struct SearchReply {
  SearchAnswer answer;
  std::optional<DependenceAnswer> dependence;  // under a model
  std::optional<double> levelStdError;         // under a model: simulated levels only
  std::optional<double> levelIndependent;      // under a model: the binomial level of the rule
};

SearchReply AnswerSearch(const SearchCall& call);

// ----------------------------------------------------------------- rules --

struct RulesCall {
  RulesRequest request;                  // request.tests is ignored
  std::optional<std::int32_t> tests;
  DependenceRequest dependence;             // nothing set: independence
};

struct RulesReply {
  RulesAnswer answer;
  std::optional<DependenceAnswer> dependence;  // under a model
  std::vector<DependentRuleRow> extra;         // under a model: one per row
};

RulesReply AnswerRules(const RulesCall& call);

// ----------------------------------------------------------------- apply --

// The partial-conjunction p-value of every u (ApplyRequest::profile).
struct ProfilePoint {
  std::int32_t u = 0;
  double pcP = 1;          // the p-value of H0^{u/k}; 1 for a u whose rule does not exist
  double pcPMonotone = 1;  // the largest pcP over 1 .. u: rejecting "fewer than u" rejects every smaller u
  bool logScale = false;                   // the p-values were given on a log scale (api/log_figures.h)
  std::optional<double> pcPLog10;
  std::optional<double> pcPMonotoneLog10;
};

struct ReplicationProfile {
  PcMethod method = PcMethod::Rule;
  // u = 1 .. k; by the rule with a fixed k' = K, u = 1 .. K (each u's own
  // searched rule otherwise).
  std::vector<ProfilePoint> points;
  // The largest u whose pcPMonotone <= alpha, 0 if none: a (1 - alpha)
  // lower confidence bound on the number of real effects.
  std::int32_t replicatedAtLeast = 0;
};

struct ApplyReply {
  ApplyRequest request;
  Decision decision;
  std::optional<DependenceAnswer> dependence;      // under a model
  std::optional<double> wilkinsonP;                // decision.wilkinsonP; none under an effective number
  std::optional<double> levelStdError;             // under a model
  std::optional<double> levelIndependent;          // under a model
  std::optional<std::int32_t> significantScaled;   // under an effective number
  std::optional<double> pcP;                        // with ReportsPcP(request)
  std::optional<ReplicationProfile> profile;        // with request.profile
  std::optional<Log10Figures> log10;                // with request.logP a log scale
};

// The decision for one set of p-values, with pcP and the profile when the
// request asks for them. Raises UsageError for a request that makes no sense
// (CheckApplyRequest; u above the count; the rule's own pcP under an
// effective number, which has none), NoRuleError as Apply.
ApplyReply AnswerApply(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues);

// One row of a table as the answers show it: where it came from, its
// outcome and, under a model, the binomial level of its rule and the model.
struct RowReply {
  const ApplyRequest* request = nullptr;
  std::size_t line = 0;
  const std::optional<std::string>* id = nullptr;  // null: the table has no identifier column
  const RowOutcome* outcome = nullptr;
  const DependenceAnswer* dependence = nullptr;    // null: independence
  std::optional<double> levelIndependent;          // under a model, with a decision
};

}  // namespace parvolane::api
