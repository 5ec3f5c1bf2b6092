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
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/fields.h"
#include "api/replies.h"
#include "bindings/frame.h"
#include "bindings/front_end.h"

using namespace parvolane;

namespace {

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

std::optional<std::string> OptionalText(SEXP value) {
  if (Rf_isNull(value)) return std::nullopt;
  return Rcpp::as<std::string>(value);
}

// The model as R/parvolane.R passes it: NULL when the call names none, else
// a list of rho, correlation (a numeric matrix), meff, meff_method,
// two_sided, simulations and seed, each NULL when not given.
api::DependenceRequest ModelOf(SEXP given) {
  api::DependenceRequest model;
  if (Rf_isNull(given)) return model;
  const Rcpp::List arguments(given);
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
  return model;
}

// ---------------------------------------------------------- the answers

using bindings::IsOptional;

// R's missing value of each kind.
template <typename T>
SEXP Missing() {
  if constexpr (std::is_same_v<T, double>) {
    return Rcpp::wrap(NA_REAL);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Rcpp::LogicalVector::create(NA_LOGICAL);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return Rcpp::CharacterVector::create(NA_STRING);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return Rcpp::wrap(NA_INTEGER);
  } else {
    return R_NilValue;  // a nested record
  }
}

// A data frame's columns as R vectors, made on R's thread (LayOutFrame) and
// filled through their pointers (StoreFrameRow), from the library's threads
// too: R's missing values are written in place. Texts (the notes) are few
// and kept aside until the columns are handed to R.
class FrameColumns {
 public:
  explicit FrameColumns(std::size_t rows) : rows_(rows) {}

  template <typename T>
  void operator()(std::string_view name, const T&) {
    Column column;
    column.name = std::string(name);
    using Value = typename bindings::CellOf<T>::type;
    const auto n = static_cast<R_xlen_t>(rows_);
    if constexpr (std::is_same_v<Value, std::string_view>) {
      column.vector = Rcpp::CharacterVector(n, NA_STRING);
      column.text = true;
    } else if constexpr (std::is_same_v<Value, double>) {
      Rcpp::NumericVector vector(n);
      column.real = vector.begin();
      column.vector = vector;
    } else if constexpr (std::is_same_v<Value, bool>) {
      Rcpp::LogicalVector vector(n);
      column.integer = vector.begin();
      column.vector = vector;
    } else {
      Rcpp::IntegerVector vector(n);
      column.integer = vector.begin();
      column.vector = vector;
    }
    columns_.push_back(std::move(column));
  }

  template <typename T>
  void operator()(std::size_t j, std::size_t r, const T& value) {
    Column& column = columns_[j];
    if constexpr (IsOptional<T>::value) {
      using Value = typename T::value_type;
      if constexpr (std::is_same_v<Value, std::string_view>) {
        if (value) texts_.Keep(j, r, *value);
      } else if constexpr (std::is_same_v<Value, double>) {
        column.real[r] = value.value_or(NA_REAL);
      } else if constexpr (std::is_same_v<Value, bool>) {
        column.integer[r] = value ? static_cast<int>(*value) : NA_LOGICAL;
      } else {
        column.integer[r] = value ? static_cast<int>(*value) : NA_INTEGER;
      }
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      texts_.Keep(j, r, value);
    } else if constexpr (std::is_same_v<T, double>) {
      column.real[r] = value;
    } else {
      column.integer[r] = static_cast<int>(value);
    }
  }

  // On R's thread: the named columns.
  Rcpp::List Columns() {
    Rcpp::List out;
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      if (columns_[j].text) {
        Rcpp::CharacterVector texts(columns_[j].vector);
        texts_.ForColumn(j, [&](std::size_t row, const std::string& text) {
          texts[static_cast<R_xlen_t>(row)] = text;
        });
      }
      out[columns_[j].name] = columns_[j].vector;
    }
    return out;
  }

 private:
  struct Column {
    std::string name;
    Rcpp::RObject vector;
    int* integer = nullptr;
    double* real = nullptr;
    bool text = false;
  };

  std::size_t rows_;
  std::vector<Column> columns_;
  bindings::TextCells texts_;
};

// Columns of one length as a data frame with automatic row names, as
// structure(columns, class = "data.frame", row.names = .set_row_names(rows)).
Rcpp::List DataFrame(Rcpp::List columns, std::size_t rows) {
  columns.attr("row.names") = rows == 0 ? Rcpp::IntegerVector()
                                        : Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(rows));
  columns.attr("class") = "data.frame";
  return columns;
}

// An answer as a named list: every field a record shows, nested records as
// lists, arrays of records (the replication profile) as data frames, as
// jsonlite::fromJSON gives them; 64-bit counts (the draws, the seed) as R
// integers when they fit, as jsonlite reads them, else as doubles. An array
// a frame shows (a rules answer's rows) is that frame's rows instead.
class ListSink {
 public:
  explicit ListSink(Rcpp::List& list) : list_(list) {}

  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if (!field.In(api::InRecord)) return;
    if constexpr (requires { value.At(std::size_t{0}); }) {
      if (field.In(api::InFrame)) return;
    }
    const std::string name(field.name);
    if constexpr (IsOptional<T>::value) {
      if (!value) {
        if (!field.omittedWhenMissing) list_[name] = Missing<typename T::value_type>();
        return;
      }
      list_[name] = Value(*value);
    } else {
      list_[name] = Value(value);
    }
  }

 private:
  template <typename T>
  static SEXP Value(const T& value) {
    if constexpr (std::is_same_v<T, std::string_view>) {
      return Rcpp::wrap(std::string(value));
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
      if (value <= static_cast<T>(std::numeric_limits<int>::max())) return Rcpp::wrap(static_cast<int>(value));
      return Rcpp::wrap(static_cast<double>(value));
    } else if constexpr (std::is_arithmetic_v<T>) {
      return Rcpp::wrap(value);
    } else if constexpr (requires { value.At(std::size_t{0}); }) {
      const std::size_t n = value.size();
      FrameColumns columns(n);
      if (n > 0) bindings::LayOutFrame(value.At(0), columns);
      for (std::size_t i = 0; i < n; ++i) bindings::StoreFrameRow(value.At(i), i, columns);
      return DataFrame(columns.Columns(), n);
    } else {
      Rcpp::List nested;
      ListSink sink(nested);
      api::VisitFields(value, sink);
      return nested;
    }
  }

  Rcpp::List& list_;
};

template <typename Answer>
Rcpp::List List(const Answer& answer) {
  Rcpp::List out;
  ListSink sink(out);
  api::VisitFields(answer, sink);
  return out;
}

}  // namespace

extern "C" {

// tests: NULL when not given (a correlation matrix then gives k).
SEXP parvolane_search(SEXP alpha, SEXP tests, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP replicated,
                      SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    api::SearchCall call;
    call.dependence = ModelOf(modelArguments);
    call.request = {Rcpp::as<double>(alpha), 0, Rcpp::as<std::int32_t>(kFixed), Rcpp::as<double>(alphaFixed),
                    Rcpp::as<double>(precision), Rcpp::as<std::int32_t>(replicated)};
    call.tests = OptionalInt(tests);
    const api::SearchReply reply = api::AnswerSearch(call);
    Rcpp::List out = List(reply);
    // Not a key of the companion's JSON: its text, for print().
    out.attr("report") = api::SearchReport(reply);
    return out;
  });
  END_RCPP
}

SEXP parvolane_rules(SEXP alpha, SEXP tests, SEXP precision, SEXP effect, SEXP singlePower, SEXP withEffect,
                     SEXP replicated, SEXP modelArguments) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    api::RulesCall call;
    call.dependence = ModelOf(modelArguments);
    call.request = {Rcpp::as<double>(alpha), 0, Rcpp::as<double>(precision), std::nullopt,
                    Rcpp::as<std::int32_t>(replicated)};
    call.tests = OptionalInt(tests);
    const api::EffectRequest asked{OptionalDouble(effect), OptionalDouble(singlePower), OptionalInt(withEffect)};
    if (asked.effect || asked.singlePower || asked.withEffect) call.request.effect = asked;
    const api::RulesReply reply = api::AnswerRules(call);
    const std::size_t n = reply.answer.rows.size();
    FrameColumns columns(n);
    if (n > 0) bindings::LayOutFrame(api::RuleRowAt{&reply, 0}, columns);
    for (std::size_t i = 0; i < n; ++i) bindings::StoreFrameRow(api::RuleRowAt{&reply, i}, i, columns);
    return Rcpp::List::create(Rcpp::Named("columns") = columns.Columns(), Rcpp::Named("attributes") = List(reply));
  });
  END_RCPP
}

// pcMethod: NULL when not given.
SEXP parvolane_apply(SEXP p, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP replicated,
                     SEXP pcMethod, SEXP profile, SEXP modelArguments, SEXP logP) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    // The request is checked first, as the companion checks its options.
    const api::ApplyRequest request = bindings::ApplyRequestOf(
        Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed), Rcpp::as<double>(alphaFixed),
        Rcpp::as<double>(precision), Rcpp::as<std::int32_t>(replicated), OptionalText(pcMethod),
        Rcpp::as<bool>(profile), std::nullopt, api::ApplyRequest{}.target, OptionalText(logP));
    const api::DependenceRequest model = ModelOf(modelArguments);
    const Rcpp::NumericVector values(p);
    const std::vector<double> kept =
        bindings::CheckedPValues(std::span<const double>(values.begin(), values.size()), "p", 1, request.logP);
    const api::ApplyReply reply = api::AnswerApply(request, model, kept);
    Rcpp::List out = List(reply);
    // Not keys of the companion's JSON: the p_(kOpt) its text names, and the
    // text itself, for print().
    out.attr("kthSmallest") = reply.decision.kthSmallest;
    out.attr("report") = api::DecisionReport(reply);
    return out;
  });
  END_RCPP
}

// x: a numeric matrix (column-major, as R keeps it); pcMethod, adjust: NULL
// when not given.
SEXP parvolane_apply_rows(SEXP x, SEXP alpha, SEXP kFixed, SEXP alphaFixed, SEXP precision, SEXP replicated,
                          SEXP pcMethod, SEXP adjust, SEXP target, SEXP modelArguments, SEXP logP) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const api::ApplyRequest request = bindings::ApplyRequestOf(
        Rcpp::as<double>(alpha), Rcpp::as<std::int32_t>(kFixed), Rcpp::as<double>(alphaFixed),
        Rcpp::as<double>(precision), Rcpp::as<std::int32_t>(replicated), OptionalText(pcMethod), false,
        OptionalText(adjust), Rcpp::as<double>(target), OptionalText(logP));
    const api::DependenceRequest model = ModelOf(modelArguments);
    const std::optional<api::DependenceRequest> named =
        api::NamesModel(model) ? std::optional<api::DependenceRequest>(model) : std::nullopt;
    const Rcpp::NumericMatrix cells(x);
    const auto rows = static_cast<std::size_t>(cells.nrow());
    const auto columns = static_cast<std::size_t>(cells.ncol());
    const double* data = cells.begin();
    // The columns are laid out for the rows' kind before any is decided.
    const api::RowOutcome prototypeOutcome;
    const api::DependenceAnswer prototypeModel;
    FrameColumns out(rows);
    bindings::TableAdjustment adjustment(request, rows);
    adjustment.LayOut(
        out, bindings::LayOutFrame(api::RowReply{&request, 0, nullptr, &prototypeOutcome,
                                                 named ? &prototypeModel : nullptr, std::nullopt},
                                   out));
    const std::optional<api::DependenceAnswer> dependence = bindings::DecideTableRows(
        request, named, rows, columns, [data, rows](std::size_t r, std::size_t c) { return data[r + c * rows]; },
        [&](std::size_t r, const api::RowOutcome& outcome, std::optional<double> levelIndependent) {
          const api::RowReply row{&request, r + 1, nullptr, &outcome, named ? &prototypeModel : nullptr,
                                  levelIndependent};
          bindings::StoreFrameRow(row, r, out);
          adjustment.Keep(r, outcome);
        },
        [](std::size_t, const std::string&) {});
    adjustment.Store(out);
    Rcpp::List frame = out.Columns();
    if (dependence) frame.attr(std::string(api::key::Dependence)) = List(*dependence);
    return frame;
  });
  END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"parvolane_search", reinterpret_cast<DL_FUNC>(&parvolane_search), 7},
    {"parvolane_rules", reinterpret_cast<DL_FUNC>(&parvolane_rules), 8},
    {"parvolane_apply", reinterpret_cast<DL_FUNC>(&parvolane_apply), 10},
    {"parvolane_apply_rows", reinterpret_cast<DL_FUNC>(&parvolane_apply_rows), 11},
    {nullptr, nullptr, 0}};

void R_init_parvolane(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
