// The R package's entry points: the library's requests filled from the R
// functions' checked arguments, its answers returned as plain lists that
// R/parvolane.R shapes into lists and data frames.
//
// Our errors never unwind through R: each entry point catches them and
// returns a "parvolane_failure" list (the condition class and the message),
// from which the R side signals a classed condition.

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/parvolane.h"
#include "bindings/front_end.h"
#include "core/number_text.h"

using namespace parvolane;

namespace {

constexpr const char* NoRuleNote = "no rule below alpha";

Rcpp::List Failure(const Error& e) {
  const char* condition = "parvolane_error";
  switch (bindings::ClassOf(e)) {
    case bindings::ErrorClass::Usage: condition = "parvolane_usage_error"; break;
    case bindings::ErrorClass::Input: condition = "parvolane_input_error"; break;
    case bindings::ErrorClass::Arithmetic: condition = "parvolane_arithmetic_error"; break;
    case bindings::ErrorClass::Other: break;
  }
  Rcpp::List failure = Rcpp::List::create(Rcpp::Named("condition") = condition,
                                          Rcpp::Named("message") = bindings::MessageOf(e));
  failure.attr("class") = "parvolane_failure";
  return failure;
}

template <typename Body>
SEXP Guarded(Body body) {
  try {
    return body();
  } catch (const Error& e) {
    return Failure(e);
  }
}

SEXP Optional(const std::optional<double>& value) {
  return Rcpp::wrap(value ? *value : NA_REAL);
}

double OrNA(const std::optional<double>& value) { return value.value_or(NA_REAL); }

// NA arguments arrive as NA_INTEGER / NA_REAL; the R side passes NULL for
// an argument not given.
std::optional<double> OptionalDouble(SEXP value) {
  if (Rf_isNull(value)) return std::nullopt;
  return Rcpp::as<double>(value);
}

std::optional<std::int32_t> OptionalInt(SEXP value) {
  if (Rf_isNull(value)) return std::nullopt;
  return Rcpp::as<std::int32_t>(value);
}

Rcpp::List DecisionList(const api::ApplyRequest& request, const Decision& d) {
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("alpha") = request.alpha, Rcpp::Named("precis") = request.precision, Rcpp::Named("k") = d.k,
      Rcpp::Named("kOpt") = d.rule.kOpt, Rcpp::Named("alphaOpt") = d.rule.alphaOpt,
      Rcpp::Named("level") = d.level, Rcpp::Named("alphaCritical") = Optional(d.alphaCritical),
      Rcpp::Named("significant") = d.significant, Rcpp::Named("reject") = d.reject,
      Rcpp::Named("wilkinsonP") = d.wilkinsonP, Rcpp::Named("voteP") = d.voteP);
  // Not a key of the companion's JSON, but its text names it.
  out.attr("kthSmallest") = d.kthSmallest;
  return out;
}

}  // namespace

extern "C" {

SEXP parvolane_search(SEXP alpha, SEXP tests, SEXP kFixed, SEXP alphaFixed, SEXP precision) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const api::SearchAnswer answer =
        api::Search({Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(tests), Rcpp::as<std::int32_t>(kFixed),
                     Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)});
    // The window's result message, from the same conversions.
    const std::string message = "    Optimal k is: " + FormatInteger(answer.rule.kOpt) +
                                "\n\nOptimal alpha is: " + FormatDecimal(answer.rule.alphaOpt);
    return Rcpp::List::create(
        Rcpp::Named("alpha") = answer.params.alpha, Rcpp::Named("nmbTest") = answer.params.nmbTest,
        Rcpp::Named("kfix") = answer.params.kfix, Rcpp::Named("a1fix") = answer.params.a1fix,
        Rcpp::Named("precis") = answer.params.precis, Rcpp::Named("kOpt") = answer.rule.kOpt,
        Rcpp::Named("alphaOpt") = answer.rule.alphaOpt, Rcpp::Named("bestDiff") = answer.rule.bestDiff,
        Rcpp::Named("level") = Optional(answer.level),
        Rcpp::Named("alphaCritical") = Optional(answer.alphaCritical), Rcpp::Named("message") = message);
  });
  END_RCPP
}

SEXP parvolane_rules(SEXP alpha, SEXP tests, SEXP precision, SEXP effect, SEXP singlePower, SEXP withEffect) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    api::RulesRequest request{Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(tests), Rcpp::as<double>(precision),
                              std::nullopt};
    const api::EffectRequest asked{OptionalDouble(effect), OptionalDouble(singlePower), OptionalInt(withEffect)};
    if (asked.effect || asked.singlePower || asked.withEffect) request.effect = asked;
    const api::RulesAnswer answer = api::Rules(request);

    const std::size_t n = answer.rows.size();
    Rcpp::IntegerVector kp(n), kOpt(n);
    Rcpp::NumericVector alphaOpt(n), level(n), alphaCritical(n), bestDiff(n), power(n);
    Rcpp::CharacterVector note(n);
    for (std::size_t i = 0; i < n; ++i) {
      const RuleRow& row = answer.rows[i];
      kp[i] = row.kp;
      kOpt[i] = row.rule.kOpt;
      alphaOpt[i] = row.rule.alphaOpt;
      level[i] = OrNA(row.level);
      alphaCritical[i] = OrNA(row.alphaCritical);
      bestDiff[i] = row.rule.bestDiff;
      if (answer.power) power[i] = OrNA(answer.power->power[i]);
      note[i] = row.rule.kOpt == 0 ? Rcpp::String(NoRuleNote) : Rcpp::String(NA_STRING);
    }
    Rcpp::List columns = Rcpp::List::create(
        Rcpp::Named("kp") = kp, Rcpp::Named("kOpt") = kOpt, Rcpp::Named("alphaOpt") = alphaOpt,
        Rcpp::Named("level") = level, Rcpp::Named("alphaCritical") = alphaCritical,
        Rcpp::Named("bestDiff") = bestDiff);
    if (answer.power) columns["power"] = power;
    columns["note"] = note;

    Rcpp::List attributes = Rcpp::List::create(Rcpp::Named("alpha") = answer.alpha, Rcpp::Named("k") = answer.k,
                                               Rcpp::Named("precis") = answer.precision);
    if (answer.model) {
      attributes["effect"] = answer.model->delta;
      attributes["withEffect"] = answer.model->withEffect;
    }
    if (answer.power) {
      const RulePowers& p = *answer.power;
      if (p.recommended) {
        attributes["recommended"] = Rcpp::List::create(
            Rcpp::Named("kp") = p.recommended->kp, Rcpp::Named("alphaOpt") = p.recommended->alphaOpt,
            Rcpp::Named("level") = p.recommended->level, Rcpp::Named("power") = p.recommended->power);
      } else {
        attributes["recommended"] = R_NilValue;
      }
      attributes["stoufferPower"] = p.stoufferPower;
      attributes["singlePower"] = p.singlePower;
      attributes["closestPower"] = Optional(p.closestPower);
    }
    return Rcpp::List::create(Rcpp::Named("columns") = columns, Rcpp::Named("attributes") = attributes);
  });
  END_RCPP
}

SEXP parvolane_apply(SEXP p, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const Rcpp::NumericVector values(p);
    const std::vector<double> kept =
        bindings::CheckedPValues(std::span<const double>(values.begin(), values.size()), "p", 1);
    const api::ApplyRequest request{Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed),
                                    Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)};
    return DecisionList(request, api::Apply(request, kept));
  });
  END_RCPP
}

// x: a numeric matrix (column-major, as R keeps it).
SEXP parvolane_apply_rows(SEXP x, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const Rcpp::NumericMatrix cells(x);
    const auto rows = static_cast<std::size_t>(cells.nrow());
    const auto columns = static_cast<std::size_t>(cells.ncol());
    const double* data = cells.begin();
    const api::ApplyRequest request{Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed),
                                    Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)};

    Rcpp::IntegerVector line(rows), k(rows), kOpt(rows), significant(rows);
    Rcpp::NumericVector alphaOpt(rows), level(rows), alphaCritical(rows), wilkinsonP(rows), voteP(rows);
    Rcpp::LogicalVector reject(rows);
    Rcpp::CharacterVector note(rows, NA_STRING);

    api::RowApplier applier(request, 2);
    constexpr std::size_t BatchRows = 65536;  // bounds the outcomes held at once
    std::vector<PValueRow> batch;
    std::vector<api::RowOutcome> outcomes;
    for (std::size_t begin = 0; begin < rows; begin += BatchRows) {
      const std::size_t end = std::min(rows, begin + BatchRows);
      batch.resize(end - begin);
      for (std::size_t r = begin; r < end; ++r) {
        PValueRow& row = batch[r - begin];
        row.line = r + 1;
        row.pValues.clear();
        for (std::size_t c = 0; c < columns; ++c) {
          const double value = data[r + c * rows];
          if (std::isnan(value)) continue;
          if (!bindings::NotAPValue(value).empty()) throw bindings::TableValueError(r + 1, c + 1, value);
          row.pValues.push_back(value);
        }
      }
      // The worker threads touch no R object: the outcomes are copied here.
      applier.Decide(batch, outcomes);
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::size_t r = begin + i;
        const api::RowOutcome& o = outcomes[i];
        line[r] = static_cast<int>(r + 1);
        k[r] = o.k;
        if (const auto& d = o.decision) {
          kOpt[r] = d->rule.kOpt;
          alphaOpt[r] = d->rule.alphaOpt;
          level[r] = d->level;
          alphaCritical[r] = OrNA(d->alphaCritical);
          significant[r] = d->significant;
          reject[r] = d->reject;
          wilkinsonP[r] = d->wilkinsonP;
          voteP[r] = d->voteP;
        } else {
          kOpt[r] = significant[r] = reject[r] = NA_INTEGER;
          alphaOpt[r] = level[r] = alphaCritical[r] = wilkinsonP[r] = voteP[r] = NA_REAL;
          note[r] = o.note;
        }
      }
    }
    return Rcpp::List::create(Rcpp::Named("line") = line, Rcpp::Named("k") = k, Rcpp::Named("kOpt") = kOpt,
                              Rcpp::Named("alphaOpt") = alphaOpt, Rcpp::Named("level") = level,
                              Rcpp::Named("alphaCritical") = alphaCritical,
                              Rcpp::Named("significant") = significant, Rcpp::Named("reject") = reject,
                              Rcpp::Named("wilkinsonP") = wilkinsonP, Rcpp::Named("voteP") = voteP,
                              Rcpp::Named("note") = note);
  });
  END_RCPP
}

// The argument names the dependence models will take, so that the R side
// refuses them with the same text as the Python module.
SEXP parvolane_model_refusal(SEXP name) {
  BEGIN_RCPP
  const std::string argument = Rcpp::as<std::string>(name);
  if (!bindings::IsModelArgument(argument)) return R_NilValue;
  return Rcpp::wrap(bindings::ModelNotAvailable(argument));
  END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"parvolane_search", reinterpret_cast<DL_FUNC>(&parvolane_search), 5},
    {"parvolane_rules", reinterpret_cast<DL_FUNC>(&parvolane_rules), 6},
    {"parvolane_apply", reinterpret_cast<DL_FUNC>(&parvolane_apply), 5},
    {"parvolane_apply_rows", reinterpret_cast<DL_FUNC>(&parvolane_apply_rows), 5},
    {"parvolane_model_refusal", reinterpret_cast<DL_FUNC>(&parvolane_model_refusal), 1},
    {nullptr, nullptr, 0}};

void R_init_parvolane(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
