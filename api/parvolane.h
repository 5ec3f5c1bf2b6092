#pragma once

// The library under the companion, the Python module and the R package. Each
// function takes a plain request (its defaults are written here and nowhere
// else) and returns a plain answer; the front ends only read their arguments
// into a request and format the answer. Nothing here prints, names a
// command-line option or holds a text of a front end.
//
// Errors are those of core/errors.h:
//   UsageError       a request that makes no sense (argument() names the
//                    quantity: an effect below 0, a power outside (0, 1), ...)
//   ArithmeticError  the search's floating-point errors; an overflow from
//                    more than LargestSearchTests tests carries a context that
//                    names the count
//   NoRuleError      (an InputError) a rule that cannot be applied: none lies
//                    below alpha, or a fixed k' exceeds the count of p-values
// Numbers follow the window's search bit for bit: a request's values are the
// binary64 values the window would read from its fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/search.h"
#include "data/pvalue_reader.h"
#include "stats/apply.h"
#include "stats/adjust.h"
#include "stats/power.h"
#include "stats/replicated.h"
#include "stats/rules.h"

namespace parvolane::api {

// ---------------------------------------------------------------- search --

struct SearchRequest {
  double alpha = 0.05;          // the wanted overall level; the rule's level stays strictly below it
  std::int32_t tests = 2;       // k
  std::int32_t kFixed = 0;      // 0 scans k'
  double alphaFixed = 0;        // 0 scans alpha'
  double precision = 0.0001;    // the step of the alpha' grid
  // u: the rule tests H0^{u/k}, "fewer than u of the k effects are real"
  // (stats/replicated.h); 1 is the global null, and every figure of the
  // plain search. Above 1 it must lie in 1 .. k, and a fixed k' in u .. k.
  std::int32_t replicated = 1;
};

struct SearchAnswer {
  SearchParams params;                  // the request as the search reads it
  SearchResult rule;                    // kOpt 0: no rule below alpha
  std::optional<double> level;          // P(kOpt, alphaOpt), the search's own tail; none when kOpt = 0
  std::optional<double> alphaCritical;  // the exact alpha' with P(kOpt, alpha') = alpha; none when kOpt = 0
                                        // or alpha is not in (0, 1)
  std::int32_t replicated = 1;          // u of the request
};

// The window's search for one request, with the rule's level and its exact
// critical level.
//   Search({0.05, 2, 0, 0, 0.0001})
//     -> rule {2, 0.2236, ~3.04e-6}, level ~0.04999696, alphaCritical 0.22360679774997896
//   Search({0.05, 1030})  -> ArithmeticError (overflow), context
//     "k = 1030: the search overflows from k = 1030 tests on"
SearchAnswer Search(const SearchRequest& request);

// With request.replicated u > 1 the search for n = k - u + 1 tests, its
// kOpt shifted by u - 1 (the level and alpha' keep their bits; the critical
// level is that of the n nulls).
//   Search({0.05, 10, 0, 0, 0.0001, 3}) -> Search({0.05, 8}) with kOpt + 2

// Search for k = request.tests .. lastTests in turn, each answer handed to
// each() before the next k is searched (so a caller that records every run
// keeps the runs before an error). Nothing when lastTests < request.tests.
//   SearchTable({0.05, 2}, 3, f)  -> f(answer for k = 2), f(answer for k = 3)
void SearchTable(const SearchRequest& request, std::int32_t lastTests,
                 const std::function<void(const SearchAnswer&)>& each);

// ----------------------------------------------------------------- rules --

// The effect the power column plans for: the effect delta itself, or the
// power one test alone has at alpha (never both); withEffect of the k tests
// carry it (all when absent).
struct EffectRequest {
  std::optional<double> effect;
  std::optional<double> singlePower;
  std::optional<std::int32_t> withEffect;
};

struct RulesRequest {
  double alpha = 0.05;
  std::int32_t tests = 2;
  double precision = 0.0001;
  std::optional<EffectRequest> effect;  // no power column without it
  std::int32_t replicated = 1;          // u, as SearchRequest's: rows for k' = u .. k
};

struct RulesAnswer {
  double alpha = 0;
  std::int32_t k = 0;
  double precision = 0;
  std::vector<RuleRow> rows;           // k' = 1 .. k
  std::optional<EffectModel> effect;   // the effect size, with an effect request
  std::optional<RulePowers> power;     // one entry per row, with the recommendation
  SearchResult closest;                // the plain search's rule (with an effect request only)
  std::int32_t replicated = 1;         // u: rows[i].kp = u + i; the power is that of declaring replication
};

// Every k' at once, with power when an effect is asked for.
// Raises UsageError for an effect request that makes no sense: an alpha not
// in (0, 1) (Argument::Alpha), an effect that is not a finite number >= 0,
// a single power not in (0, 1), both of them, withEffect without either or
// outside 1 .. k.
//   Rules({0.05, 8, 0.0001, EffectRequest{0.5}})
//     -> rows[3] {4, {4, 0.1929, ...}}, power->power[3] ~0.3081,
//        power->recommended->kp 5, closest {4, 0.1929, ...}
RulesAnswer Rules(const RulesRequest& request);

// ----------------------------------------------------------------- apply --

struct ApplyRequest {
  double alpha = 0.05;
  std::int32_t kFixed = 0;
  double alphaFixed = 0;
  double precision = 0.0001;
  std::int32_t replicated = 1;         // u, as SearchRequest's; a table's row with fewer p-values gets a note
  // The partial-conjunction p-value pcP of H0^{u/k} (stats/replicated.h);
  // none: the rule's own, and only with u > 1. Any method but the rule's
  // decides by pcP <= alpha.
  std::optional<PcMethod> pcMethod;
  bool profile = false;                // one set only: pcP for every u (ReplicationProfile)
  // A table's rows only: the error control across the rows that have a pcP
  // (stats/adjust.h), each row's adjustedP selected when it is <= target.
  // AdaFilter's procedures use the rows' selection and filter p-values, not
  // pcP, and need u >= 2.
  std::optional<AdjustMethod> adjust;
  double target = 0.05;
  // The p-values as given: p, -log10 p or ln p (api/log_figures.h). On a
  // log scale every output p-value X has -log10 X beside it (XLog10).
  PValueScale logP = PValueScale::P;
};

// Whether an apply request reports pcP: with u > 1, a method named, or an
// adjustment across rows.
inline bool ReportsPcP(const ApplyRequest& request) {
  return request.replicated != 1 || request.pcMethod.has_value() || request.adjust.has_value();
}

// Whether a table's rows carry AdaFilter's selection and filter p-values.
inline bool ReportsAdaFilter(const ApplyRequest& request) { return request.adjust && IsAdaFilter(*request.adjust); }

// The rule for k p-values and what it decides for them (stats/apply.h):
// k, rule, level, alphaCritical, significant, reject, kthSmallest,
// wilkinsonP, voteP. A rule that cannot be applied raises NoRuleError.
using parvolane::Decision;
using parvolane::NoRuleError;

// The search's rule for the count of pValues (each in [0, 1]), applied.
// Raises NoRuleError when there is no rule, ArithmeticError as the search
// (an overflow from 1030 p-values on carries the count as its context).
//   Apply({}, {0.01, 0.02, 0.5})
//     -> kOpt 3, alphaOpt 0.3684, s = 2, reject false, kthSmallest 0.5,
//        wilkinsonP 0.125, voteP ~0.307
//   Apply({0.05, 2}, {0.001, 0.002, 0.5}) -> alphaOpt 0.1353, s = 2, reject true
// With request.replicated u > 1 the rule for H0^{u/k} (u <= the count, else
// UsageError): wilkinsonP is then I_{p_(kOpt)}(kOpt - u + 1, k - kOpt + 1)
// and voteP the level of the count under H0^{u/k}.
Decision Apply(const ApplyRequest& request, std::span<const double> pValues);

// One row of a table applied on its own: the decision, or why there is none.
// -log10 of a decision's p-values when they are given on a log scale (none
// where the answer has no such value, or where a model's value underflows).
struct Log10Figures {
  std::optional<double> wilkinsonP;
  std::optional<double> voteP;
  std::optional<double> pcP;
  std::optional<double> selectionP;  // of the value shown, capped at 1
  std::optional<double> filterP;     // likewise
};

struct RowOutcome {
  std::int32_t k = 0;
  std::optional<Decision> decision;
  std::string note;  // when there is no decision: "fewer than 2 p-values", or the NoRuleError's text
  std::optional<double> pcP;  // with ReportsPcP, for a row with a decision (reject then follows pcP)
  // With ReportsAdaFilter, for a row with a decision: (n - u + 1) p_(u) and
  // (n - u + 1) p_(u-1), uncapped (the procedure's own; shown capped at 1).
  std::optional<double> selectionP;
  std::optional<double> filterP;
  std::optional<Log10Figures> log10;  // on a log scale, for a row with a decision
};

// The figures of a row that need every row's: its adjusted p-value, whether
// it is selected, and AdaFilter's count of rows that pass its filter.
struct RowAdjustment {
  const ApplyRequest* request = nullptr;
  std::optional<double> adjustedP;       // none: the row has no pcP
  std::optional<std::int64_t> number;    // AdaFilter only
  std::optional<double> adjustedPLog10;  // on a log scale
};

// The check every apply request passes before its p-values are read:
// UsageError for u < 1, a profile with u > 1, a target outside (0, 1), or
// AdaFilter with u = 1.
void CheckApplyRequest(const ApplyRequest& request);

// The pcP of a decision for its p-values (request.pcMethod, the rule's own
// when none), and reject set to pcP <= alpha by any other method. sorted is
// the p-values in ascending order.
double DecidePcP(const ApplyRequest& request, Decision& decision, std::span<const double> sorted);

// Sets a decided row's pcP (and its reject, by DecidePcP) and, with
// ReportsAdaFilter, AdaFilter's selection and filter p-values (n - u + 1)
// p_(u) and (n - u + 1) p_(u-1) from its n p-values; requires
// ReportsPcP(request), a decision, and u <= n.
void SetRowPcFigures(const ApplyRequest& request, std::span<const double> values, RowOutcome& outcome);

// Applies one request to many sets of p-values, as a gene table has them:
// the rule of a count is searched once and kept for every later row of that
// count. Rows of a batch are decided on up to `threads` threads; the outcomes
// do not depend on their number.
// A count of fewer than 2 p-values or without a rule gives an outcome with a
// note; an arithmetic error of the search raises it with the row's line and
// count as its context ("line 7: 1030 p-values: the search overflows from
// k = 1030 tests on"; "line 7: 1031 p-values" for any other error).
//   RowApplier a({});  a.Decide({{2, {}, {0.01, 0.2}}, {3, {}, {0.3}}}, out)
//     -> out[0].decision for k = 2; out[1].note "fewer than 2 p-values"
class RowApplier {
 public:
  explicit RowApplier(const ApplyRequest& request, unsigned threads = 1);

  const ApplyRequest& request() const noexcept { return request_; }

  // Called on a deciding thread with a piece [begin, end) of the rows once
  // their outcomes are in out, so that a front end can turn them into its
  // own values on the same thread; pieces finish in any order.
  using PieceDecided = std::function<void(std::size_t begin, std::size_t end)>;

  // Replaces out with one outcome per row, in the rows' order.
  void Decide(std::span<const PValueRow> rows, std::vector<RowOutcome>& out, const PieceDecided& decided = {});

 private:
  struct CountEntry {
    std::optional<CountRule> rule;
    std::optional<CountRule> nulls;  // a replicated rule's rule for its nulls
    std::string note;
  };
  const CountEntry& RuleFor(std::int32_t k, std::size_t line);

  ApplyRequest request_;
  unsigned threads_;
  std::map<std::int32_t, CountEntry> rules_;
};

}  // namespace parvolane::api
