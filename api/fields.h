#pragma once

// Every answer's keys and values, in the order the answers give them. The
// companion's JSON and tables, Python's dicts and DataFrames and R's lists
// and data frames are all written by walking these visitors, so each key is
// spelled once (in `key` below) and every front end gives the same values.
//
// A sink is called as sink(field, value) for every field of an answer, in
// order, whether or not the value is present, so that a table's columns are
// the same for each of its rows. The value's type says how it is written:
//   bool, std::int32_t, std::int64_t, std::uint64_t, double, std::string_view
//   std::optional<double | std::int32_t | bool | std::string_view>
//       missing: null in a record, NA in a table, NaN / <NA> / None in a frame
//   DependenceAnswer, std::optional<PowerRecommendation>
//       a nested record (VisitFields walks it); a missing one is null
//   RuleRows, ProfilePoints
//       an array of records in a record (the rules, the replication
//       profile): size() of them, each At(i) visited as a record
// A field's `shown` says which forms carry it: records (JSON objects, Python
// dicts, R lists), the companion's tables, and data frames.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/replies.h"
#include "api/reports.h"

namespace parvolane::api {

enum Shown : unsigned { InRecord = 1u, InTable = 2u, InFrame = 4u, Everywhere = 7u };

struct Field {
  std::string_view name;
  unsigned shown = Everywhere;
  std::string_view tableName = {};  // the table's header where it is not name
  bool omittedWhenMissing = false;  // a record leaves the key out rather than write null

  constexpr std::string_view TableName() const { return tableName.empty() ? name : tableName; }
  constexpr bool In(Shown form) const { return (shown & form) != 0; }
};

// The keys users and scripts read; each is written here and nowhere else.
namespace key {
inline constexpr std::string_view Alpha = "alpha";
inline constexpr std::string_view Tests = "nmbTest";
inline constexpr std::string_view KFixed = "kfix";
inline constexpr std::string_view AlphaFixed = "a1fix";
inline constexpr std::string_view Precision = "precis";
inline constexpr std::string_view K = "k";
inline constexpr std::string_view Kp = "kp";
inline constexpr std::string_view KOpt = "kOpt";
inline constexpr std::string_view AlphaOpt = "alphaOpt";
inline constexpr std::string_view BestDiff = "bestDiff";
inline constexpr std::string_view Level = "level";
inline constexpr std::string_view AlphaCritical = "alphaCritical";
inline constexpr std::string_view Message = "message";
inline constexpr std::string_view Power = "power";
inline constexpr std::string_view Note = "note";
inline constexpr std::string_view Effect = "effect";
inline constexpr std::string_view WithEffect = "withEffect";
inline constexpr std::string_view Rules = "rules";
inline constexpr std::string_view Recommended = "recommended";
inline constexpr std::string_view StoufferPower = "stoufferPower";
inline constexpr std::string_view SinglePower = "singlePower";
inline constexpr std::string_view ClosestPower = "closestPower";
inline constexpr std::string_view Significant = "significant";
inline constexpr std::string_view Reject = "reject";
inline constexpr std::string_view WilkinsonP = "wilkinsonP";
inline constexpr std::string_view VoteP = "voteP";
inline constexpr std::string_view LevelStdError = "levelStdError";
inline constexpr std::string_view LevelIndependent = "levelIndependent";
inline constexpr std::string_view IndependentAlphaOpt = "independentAlphaOpt";
inline constexpr std::string_view IndependentRuleLevel = "independentRuleLevel";
inline constexpr std::string_view SignificantScaled = "significantScaled";
inline constexpr std::string_view Dependence = "dependence";
inline constexpr std::string_view Line = "line";
inline constexpr std::string_view Id = "id";
inline constexpr std::string_view Model = "model";
inline constexpr std::string_view Rho = "rho";
inline constexpr std::string_view Sides = "sides";
inline constexpr std::string_view Simulations = "simulations";
inline constexpr std::string_view Seed = "seed";
inline constexpr std::string_view Method = "method";
inline constexpr std::string_view Meff = "meff";
inline constexpr std::string_view Replicated = "replicated";
inline constexpr std::string_view Hypothesis = "hypothesis";
inline constexpr std::string_view PcMethod = "pcMethod";
inline constexpr std::string_view PcP = "pcP";
inline constexpr std::string_view Profile = "profile";
inline constexpr std::string_view U = "u";
inline constexpr std::string_view PcPMonotone = "pcPMonotone";
inline constexpr std::string_view ReplicatedAtLeast = "replicatedAtLeast";
inline constexpr std::string_view SelectionP = "selectionP";
inline constexpr std::string_view FilterP = "filterP";
inline constexpr std::string_view AdjNumber = "adjNumber";
inline constexpr std::string_view AdjustedP = "adjustedP";
// -log10 of each output p-value, on a log scale only (api/log_figures.h).
inline constexpr std::string_view WilkinsonPLog10 = "wilkinsonPLog10";
inline constexpr std::string_view VotePLog10 = "votePLog10";
inline constexpr std::string_view PcPLog10 = "pcPLog10";
inline constexpr std::string_view PcPMonotoneLog10 = "pcPMonotoneLog10";
inline constexpr std::string_view SelectionPLog10 = "selectionPLog10";
inline constexpr std::string_view FilterPLog10 = "filterPLog10";
inline constexpr std::string_view AdjustedPLog10 = "adjustedPLog10";
inline constexpr std::string_view Selected = "selected";
}  // namespace key

// The note of a k' whose rule does not lie below alpha.
inline constexpr std::string_view NoRuleNote = "no rule below alpha";

// The rows of a rules answer, and one of them.
struct RuleRowAt {
  const RulesReply* reply = nullptr;
  std::size_t index = 0;
};
struct RuleRows {
  const RulesReply* reply = nullptr;
  std::size_t size() const { return reply->answer.rows.size(); }
  RuleRowAt At(std::size_t i) const { return {reply, i}; }
};

// The points of a replication profile.
struct ProfilePoints {
  const ReplicationProfile* profile = nullptr;
  std::size_t size() const { return profile->points.size(); }
  const ProfilePoint& At(std::size_t i) const { return profile->points[i]; }
};

// The hypothesis a rule for H0^{u/k} tests, u > 1, in the records: the
// replication count and the hypothesis in words; nothing for u = 1, so
// that the plain answers keep their keys.
template <typename Sink>
void VisitReplicatedFields(std::int32_t u, std::int32_t k, Sink& sink) {
  const bool replicated = u != 1;
  const std::string hypothesis = replicated ? ReplicatedHypothesis(u, k) : std::string();
  sink(Field{key::Replicated, InRecord, {}, true}, replicated ? std::optional<std::int32_t>(u) : std::nullopt);
  sink(Field{key::Hypothesis, InRecord, {}, true},
       replicated ? std::optional<std::string_view>(hypothesis) : std::nullopt);
}

// ------------------------------------------------------------ the model --

// {"model": "equicorrelation", "rho": 0.3, "sides": 1}, or the matrix's
// k, sides, simulations and seed, or the effective number's method and meff.
template <typename Sink>
void VisitFields(const DependenceAnswer& answer, Sink& sink) {
  switch (answer.model) {
    case DependenceAnswer::Model::Equicorrelation:
      sink(Field{key::Model}, std::string_view("equicorrelation"));
      sink(Field{key::Rho}, answer.rho);
      sink(Field{key::Sides}, std::int32_t{answer.sides});
      return;
    case DependenceAnswer::Model::Correlation:
      sink(Field{key::Model}, std::string_view("correlation"));
      sink(Field{key::K}, answer.k);
      sink(Field{key::Sides}, std::int32_t{answer.sides});
      sink(Field{key::Simulations}, answer.simulations);
      sink(Field{key::Seed}, answer.seed);
      return;
    case DependenceAnswer::Model::Meff:
      sink(Field{key::Model}, std::string_view("meff"));
      sink(Field{key::Method}, std::string_view(answer.method));
      sink(Field{key::Meff}, answer.meff);
      return;
  }
}

// --------------------------------------------------------------- search --

// The record of a search; its table (search --tests-to) has the columns
// k, kOpt, alphaOpt, bestDiff, level and alphaCritical.
template <typename Sink>
void VisitFields(const SearchReply& reply, Sink& sink) {
  const SearchAnswer& a = reply.answer;
  sink(Field{key::Alpha, InRecord}, a.params.alpha);
  sink(Field{key::Tests, Everywhere, key::K}, a.params.nmbTest);
  sink(Field{key::KFixed, InRecord}, a.params.kfix);
  sink(Field{key::AlphaFixed, InRecord}, a.params.a1fix);
  sink(Field{key::Precision, InRecord}, a.params.precis);
  VisitReplicatedFields(a.replicated, a.params.nmbTest, sink);
  sink(Field{key::KOpt}, a.rule.kOpt);
  sink(Field{key::AlphaOpt}, a.rule.alphaOpt);
  sink(Field{key::BestDiff}, a.rule.bestDiff);
  sink(Field{key::Level}, a.level);
  sink(Field{key::AlphaCritical}, a.alphaCritical);
  const std::string message = ResultMessage(a.rule);
  sink(Field{key::Message, InRecord}, std::string_view(message));
  if (reply.dependence) {
    sink(Field{key::LevelStdError, InRecord}, reply.levelStdError);
    sink(Field{key::LevelIndependent, InRecord}, reply.levelIndependent);
    sink(Field{key::Dependence, InRecord}, *reply.dependence);
  }
}

// ---------------------------------------------------------------- rules --

template <typename Sink>
void VisitFields(const PowerRecommendation& r, Sink& sink) {
  sink(Field{key::Kp}, r.kp);
  sink(Field{key::AlphaOpt}, r.alphaOpt);
  sink(Field{key::Level}, r.level);
  sink(Field{key::Power}, r.power);
}

// One k' of a rules answer: its rule, level, critical level and gap, its
// power with an effect, why it has no rule, and under a model the model's
// figures beside the independence rule of the same k'.
template <typename Sink>
void VisitFields(const RuleRowAt& at, Sink& sink) {
  const RulesReply& reply = *at.reply;
  const parvolane::RuleRow& row = reply.answer.rows[at.index];
  sink(Field{key::Kp}, row.kp);
  sink(Field{key::KOpt}, row.rule.kOpt);
  sink(Field{key::AlphaOpt}, row.rule.alphaOpt);
  sink(Field{key::Level}, row.level);
  sink(Field{key::AlphaCritical}, row.alphaCritical);
  sink(Field{key::BestDiff}, row.rule.bestDiff);
  if (reply.answer.power) sink(Field{key::Power}, reply.answer.power->power[at.index]);
  sink(Field{key::Note, Everywhere, {}, true},
       row.rule.kOpt == 0 ? std::optional<std::string_view>(NoRuleNote) : std::nullopt);
  if (reply.dependence) {
    const DependentRuleRow& extra = reply.extra[at.index];
    sink(Field{key::LevelStdError}, extra.levelStdError);
    sink(Field{key::LevelIndependent}, extra.levelIndependent);
    sink(Field{key::IndependentAlphaOpt}, extra.independentAlphaOpt);
    sink(Field{key::IndependentRuleLevel}, extra.independentRuleLevel);
  }
}

// The record of a rules answer: the request, the effect, the rows, the
// powers and recommendation, the model. A data frame holds the rows and
// keeps the rest beside them (pandas attrs, R attributes).
template <typename Sink>
void VisitFields(const RulesReply& reply, Sink& sink) {
  const RulesAnswer& a = reply.answer;
  sink(Field{key::Alpha}, a.alpha);
  sink(Field{key::K}, a.k);
  sink(Field{key::Precision}, a.precision);
  VisitReplicatedFields(a.replicated, a.k, sink);
  if (a.effect) {
    sink(Field{key::Effect}, a.effect->delta);
    sink(Field{key::WithEffect}, a.effect->withEffect);
  }
  sink(Field{key::Rules, InRecord | InFrame}, RuleRows{&reply});
  if (a.power) {
    sink(Field{key::Recommended}, a.power->recommended);
    sink(Field{key::StoufferPower}, a.power->stoufferPower);
    sink(Field{key::SinglePower}, a.power->singlePower);
    sink(Field{key::ClosestPower}, a.power->closestPower);
  }
  if (reply.dependence) sink(Field{key::Dependence}, *reply.dependence);
}

// ---------------------------------------------------------------- apply --

// The decision's keys, shared by one set and a table's rows.
template <typename Sink>
void VisitDecisionFields(const Decision& d, const std::optional<double>& wilkinsonP,
                         const std::optional<Log10Figures>& log10, Sink& sink) {
  sink(Field{key::KOpt}, d.rule.kOpt);
  sink(Field{key::AlphaOpt}, d.rule.alphaOpt);
  sink(Field{key::Level}, d.level);
  sink(Field{key::AlphaCritical}, d.alphaCritical);
  sink(Field{key::Significant}, d.significant);
  sink(Field{key::Reject}, d.reject);
  sink(Field{key::WilkinsonP}, wilkinsonP);
  if (log10) sink(Field{key::WilkinsonPLog10}, log10->wilkinsonP);
  sink(Field{key::VoteP}, d.voteP);
  if (log10) sink(Field{key::VotePLog10}, log10->voteP);
}

template <typename Sink>
void VisitFields(const ProfilePoint& point, Sink& sink) {
  sink(Field{key::U}, point.u);
  sink(Field{key::PcP}, point.pcP);
  if (point.logScale) sink(Field{key::PcPLog10}, point.pcPLog10);
  sink(Field{key::PcPMonotone}, point.pcPMonotone);
  if (point.logScale) sink(Field{key::PcPMonotoneLog10}, point.pcPMonotoneLog10);
}

// pcP with its method, and the replication profile, when asked for.
template <typename Sink>
void VisitPcFields(const ApplyReply& reply, Sink& sink) {
  const bool reportsPcP = reply.pcP.has_value();
  const PcMethod method = reply.request.pcMethod.value_or(PcMethod::Rule);
  sink(Field{key::PcMethod, InRecord, {}, true},
       reportsPcP || reply.profile ? std::optional<std::string_view>(PcMethodName(method)) : std::nullopt);
  sink(Field{key::PcP, InRecord, {}, true}, reply.pcP);
  if (reply.log10 && reportsPcP) sink(Field{key::PcPLog10, InRecord}, reply.log10->pcP);
  if (reply.profile) {
    sink(Field{key::Profile, InRecord}, ProfilePoints{&*reply.profile});
    sink(Field{key::ReplicatedAtLeast, InRecord}, reply.profile->replicatedAtLeast);
  }
}

template <typename Sink>
void VisitFields(const ApplyReply& reply, Sink& sink) {
  sink(Field{key::Alpha}, reply.request.alpha);
  sink(Field{key::Precision}, reply.request.precision);
  sink(Field{key::K}, reply.decision.k);
  VisitReplicatedFields(reply.request.replicated, reply.decision.k, sink);
  VisitDecisionFields(reply.decision, reply.wilkinsonP, reply.log10, sink);
  VisitPcFields(reply, sink);
  if (reply.dependence) {
    sink(Field{key::LevelStdError}, reply.levelStdError);
    sink(Field{key::LevelIndependent}, reply.levelIndependent);
    if (reply.significantScaled) sink(Field{key::SignificantScaled}, *reply.significantScaled);
    sink(Field{key::Dependence}, *reply.dependence);
  }
}

// A table's row: where it came from, the request (records only, so each
// JSON line stands alone), the decision or the note that says why there is
// none, and under a model its figures (the model itself in records only: a
// frame keeps it beside the rows).
template <typename Sink>
void VisitFields(const RowReply& row, Sink& sink) {
  sink(Field{key::Line}, static_cast<std::int64_t>(row.line));
  if (row.id != nullptr) sink(Field{key::Id}, row.id->has_value() ? std::string_view(**row.id) : std::string_view());
  sink(Field{key::Alpha, InRecord}, row.request->alpha);
  sink(Field{key::Precision, InRecord}, row.request->precision);
  sink(Field{key::Replicated, InRecord, {}, true},
       row.request->replicated != 1 ? std::optional<std::int32_t>(row.request->replicated) : std::nullopt);
  const RowOutcome& outcome = *row.outcome;
  // On a log scale every p-value's -log10 follows it, missing with it.
  const bool logScale = row.request->logP != PValueScale::P;
  const Log10Figures log10 = outcome.log10.value_or(Log10Figures{});
  sink(Field{key::K}, outcome.k);
  if (const std::optional<Decision>& d = outcome.decision) {
    sink(Field{key::KOpt}, std::optional<std::int32_t>(d->rule.kOpt));
    sink(Field{key::AlphaOpt}, std::optional<double>(d->rule.alphaOpt));
    sink(Field{key::Level}, std::optional<double>(d->level));
    sink(Field{key::AlphaCritical}, d->alphaCritical);
    sink(Field{key::Significant}, std::optional<std::int32_t>(d->significant));
    sink(Field{key::Reject}, std::optional<bool>(d->reject));
    sink(Field{key::WilkinsonP}, std::optional<double>(d->wilkinsonP));
    if (logScale) sink(Field{key::WilkinsonPLog10}, log10.wilkinsonP);
    sink(Field{key::VoteP}, std::optional<double>(d->voteP));
    if (logScale) sink(Field{key::VotePLog10}, log10.voteP);
    sink(Field{key::Note}, std::optional<std::string_view>());
  } else {
    sink(Field{key::KOpt}, std::optional<std::int32_t>());
    sink(Field{key::AlphaOpt}, std::optional<double>());
    sink(Field{key::Level}, std::optional<double>());
    sink(Field{key::AlphaCritical}, std::optional<double>());
    sink(Field{key::Significant}, std::optional<std::int32_t>());
    sink(Field{key::Reject}, std::optional<bool>());
    sink(Field{key::WilkinsonP}, std::optional<double>());
    if (logScale) sink(Field{key::WilkinsonPLog10}, std::optional<double>());
    sink(Field{key::VoteP}, std::optional<double>());
    if (logScale) sink(Field{key::VotePLog10}, std::optional<double>());
    sink(Field{key::Note}, std::optional<std::string_view>(outcome.note));
  }
  if (ReportsPcP(*row.request)) {
    sink(Field{key::PcMethod, InRecord},
         PcMethodName(row.request->pcMethod.value_or(PcMethod::Rule)));
    sink(Field{key::PcP}, outcome.pcP);
    if (logScale) sink(Field{key::PcPLog10}, log10.pcP);
  }
  if (ReportsAdaFilter(*row.request)) {
    // The procedure's own values are uncapped; shown, they are p-values.
    const auto capped = [](const std::optional<double>& p) {
      return p ? std::optional<double>(std::min(1.0, *p)) : std::nullopt;
    };
    sink(Field{key::SelectionP}, capped(outcome.selectionP));
    if (logScale) sink(Field{key::SelectionPLog10}, log10.selectionP);
    sink(Field{key::FilterP}, capped(outcome.filterP));
    if (logScale) sink(Field{key::FilterPLog10}, log10.filterP);
  }
  if (row.dependence != nullptr) {
    // Rows under a model have exact levels, without a standard error.
    sink(Field{key::LevelStdError, InRecord | InFrame}, std::optional<double>());
    sink(Field{key::LevelIndependent, InRecord | InFrame}, row.levelIndependent);
    sink(Field{key::Dependence, InRecord}, *row.dependence);
  }
}

// A row's figures across the table, written after its other fields: AdaFilter's
// count, the adjusted p-value and whether the row is selected (missing for
// a row without pcP).
template <typename Sink>
void VisitFields(const RowAdjustment& row, Sink& sink) {
  if (ReportsAdaFilter(*row.request)) sink(Field{key::AdjNumber}, row.number);
  sink(Field{key::AdjustedP}, row.adjustedP);
  if (row.request->logP != PValueScale::P) sink(Field{key::AdjustedPLog10}, row.adjustedPLog10);
  sink(Field{key::Selected},
       row.adjustedP ? std::optional<bool>(*row.adjustedP <= row.request->target) : std::nullopt);
}

}  // namespace parvolane::api
