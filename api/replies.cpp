#include "api/replies.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parvolane::api {

bool NamesModel(const DependenceRequest& model) {
  return model.rho || model.correlation || model.meff || model.meffMethod || model.twoSided || model.simulations ||
         model.seed;
}

std::int32_t TestsOfCall(std::optional<std::int32_t> given, const DependenceRequest& model,
                         std::int32_t fallback) {
  if (given) return *given;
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
  if (*method == AdjustMethod::None) return std::nullopt;
  return method;
}

SearchReply AnswerSearch(const SearchCall& call) {
  SearchRequest request = call.request;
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

ApplyReply DecideOneSet(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues);

// The profile: pcP for u = 1 .. k (.. K under the rule with k' fixed at K),
// each by the method, the rule's by each u's own rule; a u without a rule
// below alpha cannot reject, so its pcP is 1.
ReplicationProfile ProfileOf(const ApplyRequest& request, const DependenceRequest& model,
                             std::span<const double> pValues, std::span<const double> sorted) {
  ReplicationProfile profile;
  profile.method = request.pcMethod.value_or(PcMethod::Rule);
  const std::int32_t k = CountOf(pValues);
  const bool byRule = profile.method == PcMethod::Rule;
  const std::int32_t last = byRule && request.kFixed > 0 ? std::min(request.kFixed, k) : k;
  double largest = 0;
  for (std::int32_t u = 1; u <= last; ++u) {
    ProfilePoint point;
    point.u = u;
    if (byRule) {
      ApplyRequest one = request;
      one.profile = false;
      one.replicated = u;
      one.pcMethod.reset();
      try {
        point.pcP = *DecideOneSet(one, model, pValues).wilkinsonP;
      } catch (const NoRuleError&) {
        point.pcP = 1;
      }
    } else {
      point.pcP = PartialConjunctionP(profile.method, sorted, u);
    }
    largest = std::max(largest, point.pcP);
    point.pcPMonotone = largest;
    if (point.pcPMonotone <= request.alpha) profile.replicatedAtLeast = u;
    profile.points.push_back(point);
  }
  return profile;
}

ApplyReply DecideOneSet(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues) {
  ApplyReply reply;
  reply.request = request;
  if (!NamesModel(model)) {
    reply.decision = Apply(request, pValues);
    reply.wilkinsonP = reply.decision.wilkinsonP;
    return reply;
  }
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

ApplyReply AnswerApply(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues) {
  CheckApplyRequest(request);
  if (request.adjust) throw UsageError(Argument::Adjust, "applies across a table's rows only");
  if ((ReportsPcP(request) || request.profile) && request.pcMethod.value_or(PcMethod::Rule) == PcMethod::Rule &&
      (model.meff || model.meffMethod)) {
    throw UsageError(Argument::PcMethod, "cannot be the rule's own p-value under an effective number of tests, "
                                         "which has none; name another method");
  }
  ApplyReply reply = DecideOneSet(request, model, pValues);
  if (ReportsPcP(request) || request.profile) {
    std::vector<double> sorted(pValues.begin(), pValues.end());
    std::sort(sorted.begin(), sorted.end());
    if (ReportsPcP(request)) reply.pcP = DecidePcP(request, reply.decision, sorted);
    if (request.profile) reply.profile = ProfileOf(request, model, pValues, sorted);
  }
  return reply;
}

}  // namespace parvolane::api
