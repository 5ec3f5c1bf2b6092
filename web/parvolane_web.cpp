// The library in the browser: the calls of the Python module (search, rules,
// apply) with its argument names, defaults and checks (bindings/front_end.h),
// taking a plain JavaScript object and giving the companion's JSON answer as
// one; and the window's own calls (its search, its result line, its number
// fields) for the page that stands in for it. web/api.js turns the results
// into returned values and thrown Errors.
//
// Every entry point returns {ok: answer} or {error: {kind, message}}: a C++
// exception never crosses into JavaScript, where it would arrive as a bare
// pointer.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/fields.h"
#include "api/figure_builders.h"
#include "api/replies.h"
#include "api/window.h"
#include "bindings/front_end.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "data/correlation_reader.h"
#include "data/pvalue_reader.h"
#include "plot/font_metrics.h"
#include "plot/pictures.h"
#include "plot/svg.h"
#include "results/results_file.h"
#include "stats/rules.h"

#ifndef PARVOLANE_VERSION
#error "PARVOLANE_VERSION must be defined by the build"
#endif

using emscripten::val;
using namespace parvolane;

namespace {

// ---------------------------------------------------------- the requests

// A request's arguments by name, each read once; a key the call does not
// take is a usage error naming it.
class Arguments {
 public:
  Arguments(const val& request, std::string_view call, std::initializer_list<std::string_view> names)
      : request_(request) {
    if (request.isUndefined() || request.isNull()) {
      request_ = val::object();
      return;
    }
    if (request.typeOf().as<std::string>() != "object" || val::global("Array").call<bool>("isArray", request)) {
      throw UsageError(std::string(call) + "() takes one object of named arguments");
    }
    const val keys = val::global("Object").call<val>("keys", request);
    const auto n = keys["length"].as<unsigned>();
    for (unsigned i = 0; i < n; ++i) {
      const std::string key = keys[i].as<std::string>();
      bool known = false;
      for (const std::string_view name : names) known = known || name == key;
      if (!known) throw UsageError(std::string(call) + "() got an unexpected argument '" + key + "'");
    }
  }

  // The value given for name; none when left out, undefined or null.
  std::optional<val> Given(const char* name) const {
    val value = request_[name];
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
  }

  std::optional<double> Number(const char* name) const {
    const std::optional<val> value = Given(name);
    if (!value) return std::nullopt;
    if (value->typeOf().as<std::string>() != "number") throw UsageError(std::string(name) + " must be a number");
    return value->as<double>();
  }
  double Number(const char* name, double otherwise) const { return Number(name).value_or(otherwise); }

  std::optional<std::int64_t> Whole(const char* name, std::int64_t low, std::int64_t high) const {
    const std::optional<double> value = Number(name);
    if (!value) return std::nullopt;
    if (*value != std::floor(*value)) throw UsageError(std::string(name) + " must be a whole number");
    if (!(*value >= static_cast<double>(low) && *value <= static_cast<double>(high))) {
      throw UsageError(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    }
    return static_cast<std::int64_t>(*value);
  }
  std::optional<std::int32_t> Int32(const char* name) const {
    const std::optional<std::int64_t> value =
        Whole(name, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }
  std::int32_t Int32(const char* name, std::int32_t otherwise) const { return Int32(name).value_or(otherwise); }

  bool Flag(const char* name, bool otherwise) const {
    const std::optional<val> value = Given(name);
    if (!value) return otherwise;
    if (value->typeOf().as<std::string>() != "boolean") throw UsageError(std::string(name) + " must be true or false");
    return value->as<bool>();
  }

  std::optional<std::string> Text(const char* name) const {
    const std::optional<val> value = Given(name);
    if (!value) return std::nullopt;
    if (value->typeOf().as<std::string>() != "string") throw UsageError(std::string(name) + " must be a text");
    return value->as<std::string>();
  }

  // An array of numbers (null: NaN, a missing value).
  std::vector<double> Numbers(const val& array, const std::string& name) const {
    if (!val::global("Array").call<bool>("isArray", array)) throw UsageError(name + " must be an array of numbers");
    const auto n = array["length"].as<unsigned>();
    std::vector<double> values(n);
    for (unsigned i = 0; i < n; ++i) {
      const val item = array[i];
      if (item.isNull() || item.isUndefined()) {
        values[i] = std::numeric_limits<double>::quiet_NaN();
      } else if (item.typeOf().as<std::string>() == "number") {
        values[i] = item.as<double>();
      } else {
        throw UsageError(name + " must be an array of numbers");
      }
    }
    return values;
  }

 private:
  val request_;
};

// A seed: a whole Number, a BigInt or a decimal text, in [0, 2^64).
std::uint64_t SeedOf(const val& seed) {
  const std::string type = seed.typeOf().as<std::string>();
  if (type == "number") return bindings::SeedArgument(seed.as<double>());
  std::string text;
  if (type == "bigint") {
    text = seed.call<std::string>("toString");
  } else if (type == "string") {
    text = seed.as<std::string>();
  } else {
    throw bindings::SeedRangeError(val::global("String")(seed).as<std::string>());
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) throw bindings::SeedRangeError(text);
  return value;
}

// The model the request names (nothing set when it names none); meff and
// meff_method only where the call takes them.
api::DependenceRequest ModelOf(const Arguments& args, bool withMeff) {
  api::DependenceRequest model;
  model.rho = args.Number("rho");
  if (withMeff) {
    model.meff = args.Number("meff");
    if (const std::optional<std::string> method = args.Text("meff_method")) {
      model.meffMethod = bindings::MeffMethodArgument(*method);
    }
  }
  model.twoSided = args.Flag("two_sided", false);
  model.simulations = args.Whole("simulations", std::numeric_limits<std::int64_t>::min() / 2,
                                 std::numeric_limits<std::int64_t>::max() / 2);
  if (const std::optional<val> seed = args.Given("seed")) model.seed = SeedOf(*seed);
  if (const std::optional<val> rows = args.Given("correlation")) {
    const std::string shape = "must be a square matrix of numbers (an array of rows)";
    if (!val::global("Array").call<bool>("isArray", *rows)) throw UsageError(Argument::Correlation, shape);
    const auto n = (*rows)["length"].as<unsigned>();
    std::vector<double> rowMajor;
    std::size_t columns = 0;
    for (unsigned i = 0; i < n; ++i) {
      const std::vector<double> row = args.Numbers((*rows)[i], "correlation");
      if (i == 0) columns = row.size();
      if (row.size() != columns) throw UsageError(Argument::Correlation, shape);
      rowMajor.insert(rowMajor.end(), row.begin(), row.end());
    }
    model.correlation = bindings::CorrelationArgument(rowMajor, n, columns);
  }
  return model;
}

// ----------------------------------------------------------- the answers

using bindings::IsOptional;

// An answer as a plain object, as the Python module's DictSink makes a dict:
// every field a record shows, nested records as objects, arrays of records
// (the rules, the replication profile) as arrays of objects; a missing value
// is null unless the record leaves its key out.
class ObjectSink {
 public:
  explicit ObjectSink(val& object) : object_(object) {}

  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if (!field.In(api::InRecord)) return;
    const std::string name(field.name);
    if constexpr (IsOptional<T>::value) {
      if (!value) {
        if (!field.omittedWhenMissing) object_.set(name, val::null());
        return;
      }
      object_.set(name, Value(*value));
    } else {
      object_.set(name, Value(value));
    }
  }

 private:
  template <typename T>
  static val Value(const T& value) {
    if constexpr (std::is_same_v<T, std::string_view>) {
      return val(std::string(value));
    } else if constexpr (std::is_same_v<T, bool>) {
      return val(value);
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
      // Exact as a Number up to 2^53, beyond as a BigInt.
      constexpr T Exact = T{1} << 53;
      bool exact = value <= Exact;
      if constexpr (std::is_signed_v<T>) exact = exact && value >= -Exact;
      if (exact) return val(static_cast<double>(value));
      return val::global("BigInt")(val(std::to_string(value)));
    } else if constexpr (std::is_arithmetic_v<T>) {
      return val(static_cast<double>(value));
    } else if constexpr (requires { value.At(std::size_t{0}); }) {
      val records = val::array();
      for (std::size_t i = 0; i < value.size(); ++i) records.call<void>("push", Value(value.At(i)));
      return records;
    } else {
      val nested = val::object();
      ObjectSink sink(nested);
      api::VisitFields(value, sink);
      return nested;
    }
  }

  val& object_;
};

template <typename Answer>
val ObjectOf(const Answer& answer) {
  val object = val::object();
  ObjectSink sink(object);
  api::VisitFields(answer, sink);
  return object;
}

// ---------------------------------------------------------------- calls

// The outcome of a call: {ok: answer}, or {error: {kind, message}} with the
// Python module's message and the companion's kind of failure.
val Outcome(const std::function<val()>& call, const ErrorWording& wording = bindings::CallWording()) {
  val outcome = val::object();
  try {
    outcome.set("ok", call());
  } catch (...) {
    const UserMessage message = DescribeError(std::current_exception(), wording);
    std::string kind = "internal";
    switch (message.kind) {
      case ErrorKind::Usage: kind = "usage"; break;
      case ErrorKind::Input: kind = "input"; break;
      case ErrorKind::Arithmetic: kind = "arithmetic"; break;
      case ErrorKind::Memory: kind = "memory"; break;
      case ErrorKind::Other:
      case ErrorKind::Internal: break;
    }
    val error = val::object();
    error.set("kind", kind);
    error.set("message", val(message.Joined()));
    outcome.set("error", error);
  }
  return outcome;
}

const std::initializer_list<std::string_view> SearchNames = {
    "alpha", "tests", "k_fixed", "alpha_fixed", "precision", "replicated",
    "rho", "correlation", "two_sided", "simulations", "seed"};
const std::initializer_list<std::string_view> RulesNames = {
    "alpha", "tests", "precision", "effect", "single_power", "with_effect", "replicated",
    "rho", "correlation", "two_sided", "simulations", "seed"};
const std::initializer_list<std::string_view> ApplyNames = {
    "pvalues", "alpha", "k_fixed", "alpha_fixed", "precision", "replicated", "pc_method", "profile", "rho",
    "correlation", "meff", "meff_method", "two_sided", "simulations", "seed", "log_p"};

api::SearchCall SearchCallOf(const val& request) {
  const Arguments args(request, "search", SearchNames);
  const api::SearchRequest defaults;
  api::SearchCall call;
  call.request = {args.Number("alpha", defaults.alpha), 0, args.Int32("k_fixed", defaults.kFixed),
                  args.Number("alpha_fixed", defaults.alphaFixed), args.Number("precision", defaults.precision),
                  args.Int32("replicated", defaults.replicated)};
  call.tests = args.Int32("tests");
  call.dependence = ModelOf(args, false);
  return call;
}

api::RulesCall RulesCallOf(const val& request) {
  const Arguments args(request, "rules", RulesNames);
  const api::RulesRequest defaults;
  api::RulesCall call;
  call.request = {args.Number("alpha", defaults.alpha), 0, args.Number("precision", defaults.precision),
                  std::nullopt, args.Int32("replicated", defaults.replicated)};
  call.tests = args.Int32("tests");
  const std::optional<double> effect = args.Number("effect");
  const std::optional<double> singlePower = args.Number("single_power");
  const std::optional<std::int32_t> withEffect = args.Int32("with_effect");
  if (effect || singlePower || withEffect) call.request.effect = api::EffectRequest{effect, singlePower, withEffect};
  call.dependence = ModelOf(args, false);
  return call;
}

struct ApplyCall {
  api::ApplyRequest request;
  api::DependenceRequest model;
  std::vector<double> pValues;
};

ApplyCall ApplyCallOf(const val& request) {
  const Arguments args(request, "apply", ApplyNames);
  const api::ApplyRequest defaults;
  ApplyCall call;
  // The request is checked first, as the companion checks its options.
  call.request = bindings::ApplyRequestOf(
      args.Number("alpha", defaults.alpha), args.Int32("k_fixed", defaults.kFixed),
      args.Number("alpha_fixed", defaults.alphaFixed), args.Number("precision", defaults.precision),
      args.Int32("replicated", defaults.replicated), args.Text("pc_method"), args.Flag("profile", defaults.profile),
      std::nullopt, defaults.target, args.Text("log_p"));
  call.model = ModelOf(args, true);
  const std::optional<val> given = args.Given("pvalues");
  if (!given) throw UsageError("apply() needs pvalues, an array of numbers");
  const std::vector<double> values = args.Numbers(*given, "pvalues");
  call.pValues = bindings::CheckedPValues(values, "pvalues", 0, call.request.logP);
  return call;
}

val Search(const val& request) {
  return Outcome([&] { return ObjectOf(api::AnswerSearch(SearchCallOf(request))); });
}

val Rules(const val& request) {
  return Outcome([&] { return ObjectOf(api::AnswerRules(RulesCallOf(request))); });
}

val Apply(const val& request) {
  return Outcome([&] {
    const ApplyCall call = ApplyCallOf(request);
    return ObjectOf(api::AnswerApply(call.request, call.model, call.pValues));
  });
}

// The picture of a call's answer as an SVG document, laid out and drawn as
// the companion draws it (with DejaVu Sans's own widths): "levels" (a
// search's request), "rules" (a rules request) or "pvalues" (an apply
// request: its p-values, or its profile when it asks for one). The clip
// paths' ids carry the kind, so that the three pictures share a page.
val FigureOf(const std::string& kind, const val& request) {
  return Outcome([&] {
    std::optional<plot::Figure> figure;
    if (kind == "levels") {
      const api::SearchCall call = SearchCallOf(request);
      const api::SearchReply reply = api::AnswerSearch(call);
      figure = plot::LevelCurvesFigure(api::LevelCurvesOf(reply, call.dependence, plot::DetailAlphaRange));
    } else if (kind == "rules") {
      figure = plot::RulesFigure(api::RulesOf(api::AnswerRules(RulesCallOf(request))));
    } else if (kind == "pvalues") {
      const ApplyCall call = ApplyCallOf(request);
      const api::ApplyReply reply = api::AnswerApply(call.request, call.model, call.pValues);
      figure = reply.profile ? plot::ProfileFigure(api::ProfileOf(reply))
                             : plot::PValuesFigure(api::PValuesOf(reply, call.pValues));
    } else {
      throw UsageError("the figure must be levels, rules or pvalues, got '" + kind + "'");
    }
    return val(plot::FigureSvg(*figure, plot::DejaVuSansMeasure(), "parvolane-" + kind));
  });
}

// ------------------------------------------------------------ the readers

// P-values as the companion reads a file: {text, column, decimal_comma} to
// an array, with the reader's messages (line and column) on bad input.
val ReadPValueText(const val& request) {
  return Outcome([&] {
    const Arguments args(request, "readPValues", {"text", "column", "decimal_comma"});
    const std::optional<val> text = args.Given("text");
    if (!text || !text->isString()) throw UsageError("readPValues() needs the text to read");
    PValueReadOptions options;
    if (const std::optional<val> column = args.Given("column")) {
      options.column = column->isString() ? column->as<std::string>() : std::to_string(column->as<int>());
    }
    if (const std::optional<val> comma = args.Given("decimal_comma")) options.decimalComma = comma->as<bool>();
    const std::vector<double> values = ReadPValues(text->as<std::string>(), options);
    val array = val::array();
    for (std::size_t i = 0; i < values.size(); ++i) array.set(i, values[i]);
    return array;
  });
}

// A correlation matrix as the companion reads its file: {text} to an array
// of rows.
val ReadCorrelationText(const val& request) {
  return Outcome([&] {
    const Arguments args(request, "readCorrelation", {"text"});
    const std::optional<val> text = args.Given("text");
    if (!text || !text->isString()) throw UsageError("readCorrelation() needs the text to read");
    const CorrelationMatrix matrix = ReadCorrelationMatrix(text->as<std::string>());
    const auto k = static_cast<std::size_t>(matrix.k);
    val rows = val::array();
    for (std::size_t i = 0; i < k; ++i) {
      val row = val::array();
      for (std::size_t j = 0; j < k; ++j) row.set(j, matrix.values[i * k + j]);
      rows.set(i, row);
    }
    return rows;
  });
}

// ------------------------------------------------------------ the window

// The window's words: its own messages, without a front end's names.
ErrorWording WindowWording() { return {}; }

// The mark a call of the window's fields writes and reads with, for the
// call only (decimalMark is process-wide).
class MarkForCall {
 public:
  explicit MarkForCall(const val& mark) : saved_(decimalMark) {
    if (!mark.isUndefined() && !mark.isNull()) {
      const std::string text = mark.as<std::string>();
      if (text.size() != 1) throw UsageError("the decimal mark must be one character, got '" + text + "'");
      decimalMark = text[0];
    }
  }
  ~MarkForCall() { decimalMark = saved_; }
  MarkForCall(const MarkForCall&) = delete;
  MarkForCall& operator=(const MarkForCall&) = delete;

 private:
  char saved_;
};

// The window's Go: {alpha, nmbTest, kfix, a1fix, precis} (and mark, the
// decimal mark of the message) to {kOpt, alphaOpt, bestDiff, level, message, line},
// line being the bytes the window appends to its results file.
val WindowSearch(const val& request) {
  return Outcome(
      [&] {
        const val given = request.isUndefined() || request.isNull() ? val::object() : request;
        const MarkForCall mark(given["mark"]);
        const auto number = [&](const char* name) {
          const val value = given[name];
          return value.isUndefined() || value.isNull() ? 0.0 : value.as<double>();
        };
        SearchParams params;
        params.alpha = number("alpha");
        params.nmbTest = static_cast<std::int32_t>(number("nmbTest"));
        params.kfix = static_cast<std::int32_t>(number("kfix"));
        params.a1fix = number("a1fix");
        params.precis = number("precis");
        const SearchResult rule = api::WindowSearch(params);
        val answer = val::object();
        answer.set("kOpt", rule.kOpt);
        answer.set("alphaOpt", rule.alphaOpt);
        answer.set("bestDiff", rule.bestDiff);
        // The rule's level beside the window's message, from the search's own
        // tail; none without a rule.
        const std::optional<double> level = RuleLevel(params.nmbTest, rule);
        answer.set("level", level ? val(*level) : val::null());
        answer.set("message", val(api::ResultMessage(rule)));
        answer.set("line", val(ResultLine(params, rule)));
        return answer;
      },
      WindowWording());
}

val ParseDecimalText(const std::string& text, const val& mark) {
  return Outcome(
      [&] {
        const MarkForCall forCall(mark);
        return val(ParseDecimal(text));
      },
      WindowWording());
}

val ParseCountText(const std::string& text, const val& mark) {
  return Outcome(
      [&] {
        const MarkForCall forCall(mark);
        return val(ParseCount(text));
      },
      WindowWording());
}

val FormatDecimalText(double value, const val& mark) {
  return Outcome(
      [&] {
        const MarkForCall forCall(mark);
        return val(FormatDecimal(value));
      },
      WindowWording());
}

val FormatIntegerText(double value) {
  return Outcome(
      [&] {
        if (value != std::floor(value) || std::fabs(value) > 9007199254740992.0) {
          throw UsageError("the value must be a whole number of at most 2^53");
        }
        return val(FormatInteger(static_cast<std::int64_t>(value)));
      },
      WindowWording());
}

std::string ResultsHeader() { return std::string(ActivationHeader); }

std::string Version() { return PARVOLANE_VERSION; }

}  // namespace

EMSCRIPTEN_BINDINGS(parvolane) {
  emscripten::function("search", &Search);
  emscripten::function("rules", &Rules);
  emscripten::function("apply", &Apply);
  emscripten::function("figure", &FigureOf);
  emscripten::function("readPValues", &ReadPValueText);
  emscripten::function("readCorrelation", &ReadCorrelationText);
  emscripten::function("windowSearch", &WindowSearch);
  emscripten::function("parseDecimal", &ParseDecimalText);
  emscripten::function("parseCount", &ParseCountText);
  emscripten::function("formatDecimal", &FormatDecimalText);
  emscripten::function("formatInteger", &FormatIntegerText);
  emscripten::function("resultsHeader", &ResultsHeader);
  emscripten::function("version", &Version);
}
