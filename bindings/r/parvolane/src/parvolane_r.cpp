// The R package's entry points: the library's requests filled from the R
// functions' checked arguments, its answers returned as plain lists that
// R/parvolane.R shapes into lists and data frames.
//
// Our errors never unwind through R: each entry point catches them and
// returns a "parvolane_failure" list (the condition class and the message),
// from which the R side signals a classed condition.

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"
#include "bindings/front_end.h"
#include "core/number_text.h"

using namespace parvolane;

namespace {

constexpr const char* NoRuleNote = "no rule below alpha";

Rcpp::List Failure(const UserMessage& message) {
  const char* condition = "parvolane_error";
  switch (message.kind) {
    case ErrorKind::Usage: condition = "parvolane_usage_error"; break;
    case ErrorKind::Input: condition = "parvolane_input_error"; break;
    case ErrorKind::Arithmetic: condition = "parvolane_arithmetic_error"; break;
    case ErrorKind::Other:
    case ErrorKind::Memory:
    case ErrorKind::Internal: break;
  }
  Rcpp::List failure =
      Rcpp::List::create(Rcpp::Named("condition") = condition, Rcpp::Named("message") = message.Joined());
  failure.attr("class") = "parvolane_failure";
  return failure;
}

// Every failure becomes a parvolane_failure with the library's message;
// R's own unwinding (an interrupt, an R error crossing C++) goes on to
// END_RCPP.
template <typename Body>
SEXP Guarded(Body body) {
  try {
    return body();
  } catch (const Rcpp::internal::InterruptedException&) {
    throw;
  } catch (const Rcpp::LongjumpException&) {
    throw;
  } catch (...) {
    return Failure(DescribeError(std::current_exception(), bindings::CallWording()));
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

// The model as R/parvolane.R passes it: NULL when the call names none, else
// a list of rho, correlation (a numeric matrix), meff, meff_method,
// two_sided, simulations and seed, each NULL when not given.
std::optional<api::DependenceRequest> ModelOf(SEXP given) {
  if (Rf_isNull(given)) return std::nullopt;
  const Rcpp::List arguments(given);
  api::DependenceRequest model;
  model.rho = OptionalDouble(arguments["rho"]);
  model.meff = OptionalDouble(arguments["meff"]);
  if (SEXP method = arguments["meff_method"]; !Rf_isNull(method)) {
    model.meffMethod = bindings::MeffMethodArgument(Rcpp::as<std::string>(method));
  }
  if (SEXP twoSided = arguments["two_sided"]; !Rf_isNull(twoSided)) model.twoSided = Rcpp::as<bool>(twoSided);
  if (const std::optional<std::int32_t> n = OptionalInt(arguments["simulations"])) model.simulations = *n;
  if (const std::optional<double> seed = OptionalDouble(arguments["seed"])) {
    model.seed = bindings::SeedArgument(*seed);
  }
  if (SEXP correlation = arguments["correlation"]; !Rf_isNull(correlation)) {
    // R keeps a matrix by columns; the checks read it by rows, as a file is read.
    const Rcpp::NumericMatrix matrix(correlation);
    const auto rows = static_cast<std::size_t>(matrix.nrow());
    const auto columns = static_cast<std::size_t>(matrix.ncol());
    std::vector<double> byRows(rows * columns);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) byRows[r * columns + c] = matrix[r + c * rows];
    }
    model.correlation = bindings::CorrelationArgument(byRows, rows, columns);
  }
  if (!bindings::Given(model)) return std::nullopt;
  return model;
}

// The "dependence" object: the seed and the count of draws as R integers
// when they fit, as jsonlite reads them, else as doubles.
Rcpp::List DependenceList(const api::DependenceAnswer& answer) {
  Rcpp::List out;
  bindings::DependenceFields(answer, [&out](const char* key, auto value) {
    using Value = decltype(value);
    if constexpr (std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, std::uint64_t>) {
      if (value <= static_cast<Value>(std::numeric_limits<int>::max())) {
        out[key] = static_cast<int>(value);
      } else {
        out[key] = static_cast<double>(value);
      }
    } else {
      out[key] = value;
    }
  });
  return out;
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

// tests: NULL when not given (a correlation matrix then gives k).
SEXP parvolane_search(SEXP alpha, SEXP tests, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::optional<api::DependenceRequest> model = ModelOf(modelArguments);
    const std::int32_t k = OptionalInt(tests).value_or(model && model->correlation ? 0 : api::SearchRequest{}.tests);
    const api::SearchRequest request{Rcpp::as<double>(alpha), k, Rcpp::as<std::int32_t>(kFixed),
                                     Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)};
    std::optional<api::DependentSearchAnswer> dependent;
    if (model) dependent = api::DependentSearch(request, *model);
    const api::SearchAnswer answer = dependent ? dependent->answer : api::Search(request);
    // The window's result message, from the same conversions.
    const std::string message = "    Optimal k is: " + FormatInteger(answer.rule.kOpt) +
                                "\n\nOptimal alpha is: " + FormatDecimal(answer.rule.alphaOpt);
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("alpha") = answer.params.alpha, Rcpp::Named("nmbTest") = answer.params.nmbTest,
        Rcpp::Named("kfix") = answer.params.kfix, Rcpp::Named("a1fix") = answer.params.a1fix,
        Rcpp::Named("precis") = answer.params.precis, Rcpp::Named("kOpt") = answer.rule.kOpt,
        Rcpp::Named("alphaOpt") = answer.rule.alphaOpt, Rcpp::Named("bestDiff") = answer.rule.bestDiff,
        Rcpp::Named("level") = Optional(answer.level),
        Rcpp::Named("alphaCritical") = Optional(answer.alphaCritical), Rcpp::Named("message") = message);
    if (dependent) {
      out["levelStdError"] = Optional(dependent->levelStdError);
      out["levelIndependent"] = Optional(dependent->levelIndependent);
      out["dependence"] = DependenceList(dependent->dependence);
      // Not a key of the companion's JSON, but its text ends with it.
      out.attr("dependenceLine") = api::DependenceLine(dependent->dependence);
    }
    return out;
  });
  END_RCPP
}

SEXP parvolane_rules(SEXP alpha, SEXP tests, SEXP precision, SEXP effect, SEXP singlePower, SEXP withEffect,
                     SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::optional<api::DependenceRequest> model = ModelOf(modelArguments);
    const std::int32_t k = OptionalInt(tests).value_or(model && model->correlation ? 0 : api::RulesRequest{}.tests);
    api::RulesRequest request{Rcpp::as<double>(alpha), k, Rcpp::as<double>(precision), std::nullopt};
    const api::EffectRequest asked{OptionalDouble(effect), OptionalDouble(singlePower), OptionalInt(withEffect)};
    if (asked.effect || asked.singlePower || asked.withEffect) request.effect = asked;
    std::optional<api::DependentRulesAnswer> dependent;
    if (model) dependent = api::DependentRules(request, *model);
    const api::RulesAnswer answer = dependent ? dependent->answer : api::Rules(request);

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
    if (dependent) {
      // The model's figures beside each row, in the companion's order.
      Rcpp::NumericVector levelStdError(n), levelIndependent(n), independentAlphaOpt(n), independentRuleLevel(n);
      for (std::size_t i = 0; i < n; ++i) {
        const api::DependentRuleRow& extra = dependent->extra[i];
        levelStdError[i] = OrNA(extra.levelStdError);
        levelIndependent[i] = OrNA(extra.levelIndependent);
        independentAlphaOpt[i] = OrNA(extra.independentAlphaOpt);
        independentRuleLevel[i] = OrNA(extra.independentRuleLevel);
      }
      columns["levelStdError"] = levelStdError;
      columns["levelIndependent"] = levelIndependent;
      columns["independentAlphaOpt"] = independentAlphaOpt;
      columns["independentRuleLevel"] = independentRuleLevel;
    }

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
    if (dependent) attributes["dependence"] = DependenceList(dependent->dependence);
    return Rcpp::List::create(Rcpp::Named("columns") = columns, Rcpp::Named("attributes") = attributes);
  });
  END_RCPP
}

SEXP parvolane_apply(SEXP p, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::optional<api::DependenceRequest> model = ModelOf(modelArguments);
    const Rcpp::NumericVector values(p);
    const std::vector<double> kept =
        bindings::CheckedPValues(std::span<const double>(values.begin(), values.size()), "p", 1);
    const api::ApplyRequest request{Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed),
                                    Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)};
    if (!model) return DecisionList(request, api::Apply(request, kept));
    const api::DependentDecision dependent = api::DependentApply(request, *model, kept);
    Rcpp::List out = DecisionList(request, dependent.decision);
    out["wilkinsonP"] = Optional(dependent.wilkinsonP);
    out["levelStdError"] = Optional(dependent.levelStdError);
    out["levelIndependent"] = dependent.levelIndependent;
    if (dependent.significantScaled) out["significantScaled"] = *dependent.significantScaled;
    out["dependence"] = DependenceList(dependent.dependence);
    // Adding keys makes a new list, without the attributes of the old one.
    out.attr("kthSmallest") = dependent.decision.kthSmallest;
    out.attr("dependenceLine") = api::DependenceLine(dependent.dependence);
    return out;
  });
  END_RCPP
}

// x: a numeric matrix (column-major, as R keeps it).
SEXP parvolane_apply_rows(SEXP x, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::optional<api::DependenceRequest> model = ModelOf(modelArguments);
    const Rcpp::NumericMatrix cells(x);
    const auto rows = static_cast<std::size_t>(cells.nrow());
    const auto columns = static_cast<std::size_t>(cells.ncol());
    const double* data = cells.begin();
    const api::ApplyRequest request{Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed),
                                    Rcpp::as<double>(alphaFixed), Rcpp::as<double>(precision)};

    Rcpp::IntegerVector line(rows), k(rows), kOpt(rows), significant(rows);
    Rcpp::NumericVector alphaOpt(rows), level(rows), alphaCritical(rows), wilkinsonP(rows), voteP(rows),
        levelIndependent(rows);
    Rcpp::LogicalVector reject(rows);
    Rcpp::CharacterVector note(rows, NA_STRING);
    // The library's threads write the numbers through these pointers and
    // touch no R object; the notes, R strings, are set on this thread.
    int* lineAt = line.begin();
    int* kAt = k.begin();
    int* kOptAt = kOpt.begin();
    int* significantAt = significant.begin();
    int* rejectAt = reject.begin();
    double* alphaOptAt = alphaOpt.begin();
    double* levelAt = level.begin();
    double* alphaCriticalAt = alphaCritical.begin();
    double* wilkinsonPAt = wilkinsonP.begin();
    double* votePAt = voteP.begin();
    double* levelIndependentAt = levelIndependent.begin();
    const std::optional<api::DependenceAnswer> dependence = bindings::DecideTableRows(
        request, model, rows, columns, [data, rows](std::size_t r, std::size_t c) { return data[r + c * rows]; },
        [&](std::size_t r, const api::RowOutcome& o, std::optional<double> independent) {
          lineAt[r] = static_cast<int>(r + 1);
          kAt[r] = o.k;
          levelIndependentAt[r] = OrNA(independent);
          if (const auto& d = o.decision) {
            kOptAt[r] = d->rule.kOpt;
            alphaOptAt[r] = d->rule.alphaOpt;
            levelAt[r] = d->level;
            alphaCriticalAt[r] = OrNA(d->alphaCritical);
            significantAt[r] = d->significant;
            rejectAt[r] = d->reject;
            wilkinsonPAt[r] = d->wilkinsonP;
            votePAt[r] = d->voteP;
          } else {
            kOptAt[r] = significantAt[r] = rejectAt[r] = NA_INTEGER;
            alphaOptAt[r] = levelAt[r] = alphaCriticalAt[r] = wilkinsonPAt[r] = votePAt[r] = NA_REAL;
          }
        },
        [&](std::size_t r, const std::string& text) { note[r] = text; });
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("line") = line, Rcpp::Named("k") = k, Rcpp::Named("kOpt") = kOpt,
        Rcpp::Named("alphaOpt") = alphaOpt, Rcpp::Named("level") = level,
        Rcpp::Named("alphaCritical") = alphaCritical, Rcpp::Named("significant") = significant,
        Rcpp::Named("reject") = reject, Rcpp::Named("wilkinsonP") = wilkinsonP, Rcpp::Named("voteP") = voteP,
        Rcpp::Named("note") = note);
    if (dependence) {
      // Rows under a model: every level is exact, so it has no standard error.
      out["levelStdError"] = Rcpp::NumericVector(rows, NA_REAL);
      out["levelIndependent"] = levelIndependent;
      out.attr("dependence") = DependenceList(*dependence);
    }
    return out;
  });
  END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"parvolane_search", reinterpret_cast<DL_FUNC>(&parvolane_search), 6},
    {"parvolane_rules", reinterpret_cast<DL_FUNC>(&parvolane_rules), 7},
    {"parvolane_apply", reinterpret_cast<DL_FUNC>(&parvolane_apply), 6},
    {"parvolane_apply_rows", reinterpret_cast<DL_FUNC>(&parvolane_apply_rows), 6},
    {nullptr, nullptr, 0}};

void R_init_parvolane(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
