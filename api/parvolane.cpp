/*
 * Answers the search, rules and apply requests, and decides a table's rows. A replication count u
 * above 1 is reduced to the plain problem for the k - sure nulls, and every k' found is shifted
 * back up by sure. RowApplier caches one count rule per p-value count k in rules_. Decide looks
 * those rules up serially in row order, then decides the rows in parallel pieces, each thread
 * reusing its own thread_local buffers for sorting and scale conversion.
 */
#include "api/parvolane.h"

#include "api/log_figures.h"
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
  // The checks run in a fixed order: a conflicting pair is reported before a missing one, and both
  // before a bad alpha. This is why a request giving both effect and single power fails on the
  // conflict even when alpha is also wrong.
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
    // A single power is turned into the effect delta that one test at level alpha would need to
    // reach it, so both inputs end up as the same model.
    model.delta = EffectForSinglePower(request.alpha, singlePower);
  }
  // With no count given, every test carries the effect.
  model.withEffect = effect.withEffect.value_or(request.tests);
  if (model.withEffect < 1 || model.withEffect > request.tests) {
    throw UsageError(Argument::WithEffect, "must lie between 1 and the number of tests (" +
                                               std::to_string(request.tests) + "), got " +
                                               std::to_string(model.withEffect));
  }
  return model;
}

// The answer for H0^{u/k}: the plain search for the n nulls, shifted.
SearchAnswer ReplicatedSearch(const SearchRequest& request) {
  const std::int32_t k = request.tests;
  // Example: k = 10 with sure = 2 searches 8 nulls, turns kFixed 5 into 3, and turns a found kOpt
  // of 4 back into 6.
  const std::int32_t sure = SureEffects(request.replicated, k);
  CheckReplicatedKFixed(request.kFixed, request.replicated, k);
  SearchRequest nulls = request;
  nulls.tests = k - sure;
  // Setting the count to 1 sends the inner Search down the plain path rather than back into this
  // function.
  nulls.replicated = 1;
  if (request.kFixed != 0) nulls.kFixed = request.kFixed - sure;
  SearchAnswer answer = Search(nulls);
  // The params are restored to the k and kFixed that were asked for, so the answer reads as one
  // for all k tests.
  answer.params.nmbTest = k;
  answer.params.kfix = request.kFixed;
  // A kOpt of 0 means no rule was found and is left unshifted.
  if (answer.rule.kOpt != 0) answer.rule.kOpt += sure;
  answer.replicated = request.replicated;
  return answer;
}

}  // namespace

void SetRowPcFigures(const ApplyRequest& request, std::span<const double> values, RowOutcome& outcome) {
  // One buffer per deciding thread: a table has millions of rows.
  thread_local std::vector<double> sorted;
  // assign copies the row, so the caller's span keeps its order while the copy is sorted.
  sorted.assign(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  outcome.pcP = DecidePcP(request, *outcome.decision, sorted);
  if (ReportsAdaFilter(request)) {
    const std::int32_t u = request.replicated;
    // n = k - u + 1; for k = 10 and u = 3, n = 8, selectionP = 8 * p_(3) and filterP = 8 * p_(2).
    // The u - 2 index needs u >= 2, which CheckApplyRequest requires whenever AdaFilter is
    // reported.
    const auto n = static_cast<double>(sorted.size()) - u + 1;
    outcome.selectionP = n * sorted[static_cast<std::size_t>(u - 1)];
    outcome.filterP = n * sorted[static_cast<std::size_t>(u - 2)];
  }
}

void CheckApplyRequest(const ApplyRequest& request) {
  if (request.replicated < 1) {
    throw UsageError(Argument::Replicated, "must be at least 1, got " + std::to_string(request.replicated));
  }
  if (request.profile && request.replicated != 1) {
    throw UsageError(Argument::Profile, "gives every replication count at once; give it without one");
  }
  if (!(request.target > 0 && request.target < 1)) {
    throw UsageError(Argument::Target, "must lie strictly between 0 and 1, got " + Shortest(request.target));
  }
  // This check is what keeps SetRowPcFigures' filter index in range.
  if (ReportsAdaFilter(request) && request.replicated < 2) {
    throw UsageError(Argument::Adjust, std::string(AdjustMethodName(*request.adjust)) +
                                           " filters on p_(u-1) and needs a replication count of at least 2");
  }
}

double DecidePcP(const ApplyRequest& request, Decision& decision, std::span<const double> sorted) {
  const PcMethod method = request.pcMethod.value_or(PcMethod::Rule);
  // With the rule's own method, the partial-conjunction p-value is the Wilkinson p and the
  // decision is left as it was. Any other method overwrites decision.reject with its own pcP <=
  // alpha.
  if (method == PcMethod::Rule) return decision.wilkinsonP;
  const double pcP = PartialConjunctionP(method, sorted, request.replicated);
  decision.reject = pcP <= request.alpha;
  return pcP;
}

SearchAnswer Search(const SearchRequest& request) {
  // Any count other than 1 goes to the replicated search.
  if (request.replicated != 1) return ReplicatedSearch(request);
  SearchAnswer answer;
  answer.params = {request.alpha, request.tests, request.kFixed, request.alphaFixed, request.precision};
  const std::int32_t k = request.tests;
  answer.rule = WithTestsLimit(k, "k = " + std::to_string(k), [&] { return SearchOptimum(answer.params); });
  answer.level = RuleLevel(k, answer.rule);
  // The critical level exists only when the search found a rule.
  if (answer.rule.kOpt != 0) answer.alphaCritical = RuleCriticalLevel(k, answer.rule.kOpt, request.alpha);
  return answer;
}

void SearchTable(const SearchRequest& request, std::int32_t lastTests,
                 const std::function<void(const SearchAnswer&)>& each) {
  SearchRequest at = request;
  // The counter is 64-bit so that k <= lastTests still ends when lastTests is the largest int32.
  // If tests > lastTests, each is never called.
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
  answer.replicated = request.replicated;
  // Under H0^{u/k} the rows are the plain table's for the n = k - u + 1
  // nulls, each k' shifted by the u - 1 sure effects; the power is that of
  // the shifted rule on all k tests.
  const std::int32_t sure = request.replicated == 1 ? 0 : SureEffects(request.replicated, request.tests);
  const std::int32_t nulls = request.tests - sure;
  if (request.effect) answer.effect = ReadEffect(request);
  // Rows and power are checked against the nulls' count, not k. The lambda writes into answer, and
  // its 0 only gives the wrapped call a value.
  WithTestsLimit(nulls, "k = " + std::to_string(nulls), [&] {
    answer.rows = RuleTable(request.alpha, nulls, request.precision);
    for (RuleRow& row : answer.rows) {
      row.kp += sure;
      if (row.rule.kOpt != 0) row.rule.kOpt += sure;
    }
    if (answer.effect) {
      // The closest rule is searched with nothing fixed and shifted like the rows, so that
      // PowerOfRules compares rules on the same k' scale.
      answer.closest = SearchOptimum({request.alpha, nulls, 0, 0, request.precision});
      if (answer.closest.kOpt != 0) answer.closest.kOpt += sure;
      answer.power = PowerOfRules(answer.rows, *answer.effect, request.alpha, answer.closest);
    }
    return 0;
  });
  return answer;
}

Decision Apply(const ApplyRequest& request, std::span<const double> pValues) {
  const std::int32_t k = CountOf(pValues);
  const ApplyParams params{request.alpha, request.kFixed, request.alphaFixed, request.precision};
  if (request.replicated == 1) {
    const CountRule rule = WithTestsLimit(k, std::to_string(k) + " p-values", [&] { return RuleForCount(params, k); });
    return ApplyCountRule(rule, pValues);
  }
  const std::int32_t sure = SureEffects(request.replicated, k);
  // The limit is checked on the nulls' count, while the message names all k p-values.
  const ReplicatedCountRule rule = WithTestsLimit(k - sure, std::to_string(k) + " p-values", [&] {
    return ReplicatedRuleForCount(params, k, request.replicated);
  });
  const BinomialCountLevels nulls(rule.nulls);
  // The levels combine the nulls' binomial levels with the sure effects.
  return DecideByCount(rule.rule, SureEffectsLevels(nulls, sure), pValues);
}

// Zero threads is taken as one.
RowApplier::RowApplier(const ApplyRequest& request, unsigned threads)
    : request_(request), threads_(std::max(1u, threads)) {}

// Each count k is searched once; line is that of the first row with this k, so any note refers to
// it.
const RowApplier::CountEntry& RowApplier::RuleFor(std::int32_t k, std::size_t line) {
  auto found = rules_.find(k);
  if (found != rules_.end()) return found->second;
  const ApplyParams params{request_.alpha, request_.kFixed, request_.alphaFixed, request_.precision};
  CountEntry entry;
  if (request_.replicated == 1) {
    // An entry whose rule is empty marks a count that could not be searched, and its note tells
    // why. nulls is set only under replication.
    entry.rule = RowRule(k, line, entry.note, [&] { return RuleForCount(params, k); });
  } else if (std::optional<ReplicatedCountRule> replicated = RowRule(
                 k, line, entry.note, [&] { return ReplicatedRuleForCount(params, k, request_.replicated); })) {
    entry.rule = replicated->rule;
    entry.nulls = replicated->nulls;
  }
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
  // Rows with fewer than max(2, u) p-values get the tooFew note and no decision.
  const std::int32_t fewest = std::max(2, request_.replicated);
  const std::string tooFew = "fewer than " + std::to_string(fewest) + " p-values";
  std::vector<const CountEntry*> entries(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int32_t k = CountOf(rows[i].pValues);
    if (k >= fewest) entries[i] = &RuleFor(k, rows[i].line);
  }
  const bool reportsPcP = ReportsPcP(request_);
  const std::int32_t sure = request_.replicated - 1;
  const auto decide = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      RowOutcome& outcome = out[i];
      // One ScaledRow per thread. SetLog10 reads the logs of the row that PValues converted last,
      // so both calls must stay within the same row.
      thread_local ScaledRow scaled;
      const std::span<const double> values = scaled.PValues(request_, rows[i].pValues);
      outcome.k = CountOf(values);
      // out may hold a previous batch's outcomes, so every optional figure is cleared before the
      // row is decided.
      outcome.decision.reset();
      outcome.pcP.reset();
      outcome.selectionP.reset();
      outcome.filterP.reset();
      outcome.log10.reset();
      if (entries[i] == nullptr) {
        outcome.note = tooFew;
      } else if (!entries[i]->rule) {
        outcome.note = entries[i]->note;
      } else {
        const CountEntry& entry = *entries[i];
        outcome.note.clear();
        if (entry.nulls) {
          const BinomialCountLevels nulls(*entry.nulls);
          outcome.decision = DecideByCount(*entry.rule, SureEffectsLevels(nulls, sure), values);
        } else {
          outcome.decision = ApplyCountRule(*entry.rule, values);
        }
        if (reportsPcP) SetRowPcFigures(request_, values, outcome);
        // true because these decisions use the binomial levels of independence.
        scaled.SetLog10(request_, outcome, true);
      }
    }
    // decided is called once per piece, on the thread that decided it, in any order.
    if (decided) decided(begin, end);
  };
  // Each thread takes at least 2048 rows of work; smaller batches are decided on the calling
  // thread alone.
  DecideInParallel(rows.size(), threads_, 2048, decide);
}

}  // namespace parvolane::api
