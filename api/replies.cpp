/*
 * Turns a front end's call into its whole answer by choosing one route: when NamesModel finds no
 * dependence setting, the independent functions of api/parvolane.h answer; otherwise the
 * Dependent* functions do, and their extra figures are copied into the reply. The name parsers
 * turn a front end's text into an enum or raise a UsageError. AnswerApply checks the request,
 * converts log-scale input to p-values and decides once through DecideOneSet. It then adds pcP,
 * the replication profile and the -log10 figures in that order, because each of these reads the
 * decision and the sorted values.
 */
#include "api/replies.h"

#include "api/log_figures.h"
#include "stats/log_scale.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parvolane::api {

// Any one field that is set counts as naming a model, even twoSided or seed alone; only a request
// with none of them is answered under independence.
bool NamesModel(const DependenceRequest& model) {
  return model.rho || model.correlation || model.meff || model.meffMethod || model.twoSided || model.simulations ||
         model.seed;
}

std::int32_t TestsOfCall(std::optional<std::int32_t> given, const DependenceRequest& model,
                         std::int32_t fallback) {
  if (given) return *given;
  // When no count is given, a correlation matrix leaves 0 so that the model route takes k from the
  // matrix's size; otherwise the fallback applies, which callers pass as the request type's own
  // default.
  return model.correlation ? 0 : fallback;
}

PcMethod PcMethodNamed(const std::string& name) {
  const std::optional<PcMethod> method = ParsePcMethod(name);
  if (!method) {
    throw UsageError(Argument::PcMethod, "must be rule, bonferroni, simes, fisher, stouffer or holm-min, got '" + name + "'");
  }
  return *method;
}

std::optional<AdjustMethod> AdjustMethodNamed(const std::string& name) {
  const std::optional<AdjustMethod> method = ParseAdjustMethod(name);
  if (!method) {
    throw UsageError(Argument::Adjust, "must be none, bonferroni, holm, bh, by, adafilter-bonferroni or adafilter-bh, got '" +
                                           name + "'");
  }
  // "none" parses to a real method, but it is returned as no value, so callers only need to test
  // has_value.
  if (*method == AdjustMethod::None) return std::nullopt;
  return method;
}

PValueScale LogScaleNamed(const std::string& name) {
  // Only these two exact names are accepted; the plain p scale has no name here.
  if (name == "log10") return PValueScale::NegLog10;
  if (name == "ln") return PValueScale::Ln;
  throw UsageError(Argument::LogP, "must be log10 (-log10 p) or ln (ln p), got '" + name + "'");
}

SearchReply AnswerSearch(const SearchCall& call) {
  SearchRequest request = call.request;
  // The call's tests (or what TestsOfCall makes of their absence) replace whatever request.tests
  // held.
  request.tests = TestsOfCall(call.tests, call.dependence, SearchRequest{}.tests);
  SearchReply reply;
  if (!NamesModel(call.dependence)) {
    reply.answer = Search(request);
    return reply;
  }
  DependentSearchAnswer dependent = DependentSearch(request, call.dependence);
  reply.answer = std::move(dependent.answer);
  reply.dependence = dependent.dependence;
  reply.levelStdError = dependent.levelStdError;
  reply.levelIndependent = dependent.levelIndependent;
  return reply;
}

RulesReply AnswerRules(const RulesCall& call) {
  RulesRequest request = call.request;
  request.tests = TestsOfCall(call.tests, call.dependence, RulesRequest{}.tests);
  RulesReply reply;
  if (!NamesModel(call.dependence)) {
    reply.answer = Rules(request);
    return reply;
  }
  DependentRulesAnswer dependent = DependentRules(request, call.dependence);
  reply.answer = std::move(dependent.answer);
  reply.dependence = dependent.dependence;
  reply.extra = std::move(dependent.extra);
  return reply;
}

namespace {

// Declared ahead because ProfileOf decides each u through it.
ApplyReply DecideOneSet(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues);

// The profile: pcP for u = 1 .. k (.. K under the rule with k' fixed at K),
// each by the method, the rule's by each u's own rule; a u without a rule
// below alpha cannot reject, so its pcP is 1.
// On a log scale lnSorted holds the sorted logs, and each point its -log10
// figures (the rule's exact under independence).
ReplicationProfile ProfileOf(const ApplyRequest& request, const DependenceRequest& model,
                             std::span<const double> pValues, std::span<const double> sorted,
                             std::span<const double> lnSorted) {
  ReplicationProfile profile;
  profile.method = request.pcMethod.value_or(PcMethod::Rule);
  const std::int32_t k = CountOf(pValues);
  const bool byRule = profile.method == PcMethod::Rule;
  // By the rule with a fixed k' = K, the profile stops at min(K, k); for example, K = 3 and k = 5
  // give u = 1 .. 3.
  const std::int32_t last = byRule && request.kFixed > 0 ? std::min(request.kFixed, k) : k;
  const bool logScale = request.logP != PValueScale::P;
  double largest = 0;
  std::optional<double> smallestLog10;
  for (std::int32_t u = 1; u <= last; ++u) {
    ProfilePoint point;
    point.u = u;
    std::optional<long double> lnExact;
    if (byRule) {
      // Each u is decided as a request of its own: profile is off so the call does not recurse,
      // replicated is u, and pcMethod is cleared so that the rule's own p-value is taken.
      ApplyRequest one = request;
      one.profile = false;
      one.replicated = u;
      one.pcMethod.reset();
      try {
        const ApplyReply reply = DecideOneSet(one, model, pValues);
        point.pcP = *reply.wilkinsonP;
        // An exact log value is taken only under independence; under a model lnExact stays empty
        // and Log10Figure works from pcP alone.
        if (logScale && !NamesModel(model)) lnExact = LnRuleP(reply.decision, lnSorted, u);
      } catch (const NoRuleError&) {
        point.pcP = 1;
        // ln 1 = 0, which matches the pcP of 1 for a u without a rule.
        if (logScale) lnExact = 0.0L;
      }
    } else {
      point.pcP = PartialConjunctionP(profile.method, sorted, u);
      if (logScale) lnExact = LnPartialConjunctionP(profile.method, lnSorted, u);
    }
    // A running maximum: pcP values of 0.01, 0.04, 0.02 give monotone values of 0.01, 0.04, 0.04.
    largest = std::max(largest, point.pcP);
    point.pcPMonotone = largest;
    if (logScale) {
      point.logScale = true;
      point.pcPLog10 = Log10Figure(point.pcP, lnExact);
      // -log10 falls as p grows: the monotone p-value's is the smallest so far.
      if (point.pcPLog10 && (!smallestLog10 || *point.pcPLog10 < *smallestLog10)) smallestLog10 = point.pcPLog10;
      point.pcPMonotoneLog10 = smallestLog10;
    }
    // pcPMonotone never falls, so the u values that pass form a run from 1; with alpha 0.05 and
    // monotone values of 0.01, 0.04, 0.06, replicatedAtLeast ends at 2.
    if (point.pcPMonotone <= request.alpha) profile.replicatedAtLeast = u;
    profile.points.push_back(point);
  }
  return profile;
}

ApplyReply DecideOneSet(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues) {
  ApplyReply reply;
  reply.request = request;
  if (!NamesModel(model)) {
    // The decision's own wilkinsonP is copied so that both routes fill reply.wilkinsonP.
    reply.decision = Apply(request, pValues);
    reply.wilkinsonP = reply.decision.wilkinsonP;
    return reply;
  }
  // The model route supplies its own wilkinsonP, and significantScaled for an effective number of
  // tests.
  DependentDecision dependent = DependentApply(request, model, pValues);
  reply.decision = dependent.decision;
  reply.dependence = dependent.dependence;
  reply.wilkinsonP = dependent.wilkinsonP;
  reply.levelStdError = dependent.levelStdError;
  reply.levelIndependent = dependent.levelIndependent;
  reply.significantScaled = dependent.significantScaled;
  return reply;
}

}  // namespace

ApplyReply AnswerApply(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> given) {
  CheckApplyRequest(request);
  // An adjustment needs every row's pcP, so a single set refuses it.
  if (request.adjust) throw UsageError(Argument::Adjust, "applies across a table's rows only");
  // An effective number of tests has no rule p-value, so a pcP or profile by the rule is refused
  // before any work is done.
  if ((ReportsPcP(request) || request.profile) && request.pcMethod.value_or(PcMethod::Rule) == PcMethod::Rule &&
      (model.meff || model.meffMethod)) {
    throw UsageError(Argument::PcMethod, "cannot be the rule's own p-value under an effective number of tests, "
                                         "which has none; name another method");
  }
  // On a log scale the rule decides on the p-values the logs round to, and
  // the logs give the figures' -log10.
  std::vector<double> converted;
  std::vector<double> lnSorted;
  if (request.logP != PValueScale::P) {
    // FromScale fills converted with the p-values the logs round to and lnSorted with the sorted
    // logs; on the p scale both stay empty.
    FromScale(request.logP, given, converted, lnSorted);
  }
  const std::span<const double> pValues = request.logP != PValueScale::P ? std::span<const double>(converted) : given;
  ApplyReply reply = DecideOneSet(request, model, pValues);
  if (ReportsPcP(request) || request.profile) {
    // pcP and the profile read a sorted copy, while the decision and each profile point are
    // computed from pValues in their given order.
    std::vector<double> sorted(pValues.begin(), pValues.end());
    std::sort(sorted.begin(), sorted.end());
    // For a method other than the rule's, DecidePcP resets reply.decision.reject to pcP <= alpha,
    // so the decision is final only after this step.
    if (ReportsPcP(request)) reply.pcP = DecidePcP(request, reply.decision, sorted);
    if (request.profile) reply.profile = ProfileOf(request, model, pValues, sorted, lnSorted);
  }
  if (request.logP != PValueScale::P) {
    // Selection and filter p-values belong to table rows, so none is passed; the last flag is true
    // only under independence, the same case in which ProfileOf takes the rule's exact logs.
    reply.log10 = Log10Of(request, reply.decision, reply.wilkinsonP, reply.pcP, std::nullopt, std::nullopt, lnSorted,
                          !NamesModel(model));
  }
  return reply;
}

}  // namespace parvolane::api
