#include "api/parvolane.h"

#include "api/search_context.h"
#include "core/number_text.h"
#include "core/parallel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace parvolane::api {
namespace {

// The effect model of a rules request; requires request.effect.
EffectModel ReadEffect(const RulesRequest& request) {
  const EffectRequest& effect = *request.effect;
  if (effect.effect && effect.singlePower) {
    throw UsageError(Argument::Effect, "and the single power set the same thing; give one of them");
  }
  if (!effect.effect && !effect.singlePower) {
    throw UsageError(Argument::WithEffect, "needs an effect or a single power");
  }
  if (!(request.alpha > 0 && request.alpha < 1)) {
    throw UsageError("the power needs an alpha strictly between 0 and 1");
  }
  EffectModel model;
  model.k = request.tests;
  if (effect.effect) {
    model.delta = *effect.effect;
    if (!(std::isfinite(model.delta) && model.delta >= 0)) {
      throw UsageError(Argument::Effect, "must be a finite number >= 0, got " + Shortest(model.delta));
    }
  } else {
    const double singlePower = *effect.singlePower;
    if (!(singlePower > 0 && singlePower < 1)) {
      throw UsageError(Argument::SinglePower, "must lie strictly between 0 and 1, got " + Shortest(singlePower));
    }
    model.delta = EffectForSinglePower(request.alpha, singlePower);
  }
  model.withEffect = effect.withEffect.value_or(request.tests);
  if (model.withEffect < 1 || model.withEffect > request.tests) {
    throw UsageError(Argument::WithEffect, "must lie between 1 and the number of tests (" +
                                               std::to_string(request.tests) + "), got " +
                                               std::to_string(model.withEffect));
  }
  return model;
}

}  // namespace

SearchAnswer Search(const SearchRequest& request) {
  SearchAnswer answer;
  answer.params = {request.alpha, request.tests, request.kFixed, request.alphaFixed, request.precision};
  const std::int32_t k = request.tests;
  answer.rule = WithTestsLimit(k, "k = " + std::to_string(k), [&] { return SearchOptimum(answer.params); });
  answer.level = RuleLevel(k, answer.rule);
  if (answer.rule.kOpt != 0) answer.alphaCritical = RuleCriticalLevel(k, answer.rule.kOpt, request.alpha);
  return answer;
}

void SearchTable(const SearchRequest& request, std::int32_t lastTests,
                 const std::function<void(const SearchAnswer&)>& each) {
  SearchRequest at = request;
  for (std::int64_t k = request.tests; k <= lastTests; ++k) {
    at.tests = static_cast<std::int32_t>(k);
    each(Search(at));
  }
}

RulesAnswer Rules(const RulesRequest& request) {
  RulesAnswer answer;
  answer.alpha = request.alpha;
  answer.k = request.tests;
  answer.precision = request.precision;
  if (request.effect) answer.effect = ReadEffect(request);
  WithTestsLimit(request.tests, "k = " + std::to_string(request.tests), [&] {
    answer.rows = RuleTable(request.alpha, request.tests, request.precision);
    if (answer.effect) {
      answer.closest = SearchOptimum({request.alpha, request.tests, 0, 0, request.precision});
      answer.power = PowerOfRules(answer.rows, *answer.effect, request.alpha, answer.closest);
    }
    return 0;
  });
  return answer;
}

Decision Apply(const ApplyRequest& request, std::span<const double> pValues) {
  const std::int32_t k = CountOf(pValues);
  const ApplyParams params{request.alpha, request.kFixed, request.alphaFixed, request.precision};
  const CountRule rule = WithTestsLimit(k, std::to_string(k) + " p-values", [&] { return RuleForCount(params, k); });
  return ApplyCountRule(rule, pValues);
}

RowApplier::RowApplier(const ApplyRequest& request, unsigned threads)
    : request_(request), threads_(std::max(1u, threads)) {}

const RowApplier::CountEntry& RowApplier::RuleFor(std::int32_t k, std::size_t line) {
  auto found = rules_.find(k);
  if (found != rules_.end()) return found->second;
  const ApplyParams params{request_.alpha, request_.kFixed, request_.alphaFixed, request_.precision};
  CountEntry entry;
  entry.rule = RowRule(k, line, entry.note, [&] { return RuleForCount(params, k); });
  return rules_.emplace(k, std::move(entry)).first->second;
}

void RowApplier::Decide(std::span<const PValueRow> rows, std::vector<RowOutcome>& out,
                        const PieceDecided& decided) {
  // The rules first, in row order, so that the first row whose count cannot
  // be searched is the one an error names; then the outcomes, which are
  // independent of each other. Each outcome is reset on the thread that
  // decides it: a batch's outcomes are some ten megabytes, too much to write
  // on one thread while the others wait.
  out.resize(rows.size());
  std::vector<const CountEntry*> entries(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int32_t k = CountOf(rows[i].pValues);
    if (k >= 2) entries[i] = &RuleFor(k, rows[i].line);
  }
  const auto decide = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      RowOutcome& outcome = out[i];
      outcome.k = CountOf(rows[i].pValues);
      outcome.decision.reset();
      if (entries[i] == nullptr) {
        outcome.note = "fewer than 2 p-values";
      } else if (!entries[i]->rule) {
        outcome.note = entries[i]->note;
      } else {
        outcome.note.clear();
        outcome.decision = ApplyCountRule(*entries[i]->rule, rows[i].pValues);
      }
    }
    if (decided) decided(begin, end);
  };
  DecideInParallel(rows.size(), threads_, 2048, decide);
}

}  // namespace parvolane::api
