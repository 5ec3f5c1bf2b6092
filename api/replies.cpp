#include "api/replies.h"

#include <utility>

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

ApplyReply AnswerApply(const ApplyRequest& request, const DependenceRequest& model, std::span<const double> pValues) {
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

}  // namespace parvolane::api
