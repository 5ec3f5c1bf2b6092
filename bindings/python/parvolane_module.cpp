// The Python module `parvolane`: the library's requests filled from keyword
// arguments, its answers returned as the dicts and DataFrames a pandas user
// expects, with the keys and columns of the companion's JSON.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"
#include "bindings/front_end.h"
#include "core/number_text.h"

#ifndef PARVOLANE_VERSION
#error "PARVOLANE_VERSION must be defined by the build"
#endif

namespace py = pybind11;
using namespace parvolane;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* NoRuleNote = "no rule below alpha";

// The model's arguments as a call gives them: each None, or two_sided
// False, when not given.
struct ModelArguments {
  std::optional<double> rho;
  py::object correlation = py::none();
  std::optional<double> meff;
  std::optional<std::string> meffMethod;
  bool twoSided = false;
  std::optional<std::int64_t> simulations;
  py::object seed = py::none();
};

// A seed is any Python int in [0, 2^64).
std::uint64_t SeedOf(const py::object& seed) {
  if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed)) {
    throw bindings::SeedRangeError(py::repr(seed).cast<std::string>());
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(seed.ptr());
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw bindings::SeedRangeError(py::repr(seed).cast<std::string>());
  }
  return value;
}

// The request the library takes, or none when the call names no model.
std::optional<api::DependenceRequest> ModelOf(const ModelArguments& given) {
  api::DependenceRequest model;
  model.rho = given.rho;
  model.meff = given.meff;
  if (given.meffMethod) model.meffMethod = bindings::MeffMethodArgument(*given.meffMethod);
  model.twoSided = given.twoSided;
  model.simulations = given.simulations;
  if (!given.seed.is_none()) model.seed = SeedOf(given.seed);
  if (!given.correlation.is_none()) {
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given.correlation);
    if (!values || values.ndim() != 2) {
      throw UsageError(Argument::Correlation, "must be a square matrix of numbers (a 2-D array or a DataFrame)");
    }
    model.correlation = bindings::CorrelationArgument(
        std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
        static_cast<std::size_t>(values.shape(0)), static_cast<std::size_t>(values.shape(1)));
  }
  if (!bindings::Given(model)) return std::nullopt;
  return model;
}

py::dict DependenceDict(const api::DependenceAnswer& answer) {
  py::dict d;
  bindings::DependenceFields(answer, [&d](const char* key, auto value) { d[key] = value; });
  return d;
}

py::object Optional(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

double OrNaN(const std::optional<double>& value) { return value.value_or(NaN); }

template <typename T>
py::array_t<T> Column(const std::vector<T>& values) {
  py::array_t<T> column(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), column.mutable_data());
  return column;
}

// copy=False: the columns are ours, fresh; pandas need not copy them again.
py::object DataFrame(const py::dict& columns) {
  return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("copy") = false);
}

// A pandas nullable integer or boolean column: values where mask is false,
// <NA> where it is true.
py::object Nullable(const char* arrayType, py::object values, py::object mask) {
  return py::module_::import("pandas").attr("arrays").attr(arrayType)(values, mask);
}

// ------------------------------------------------------------------ search

py::dict Search(double alpha, std::optional<std::int32_t> tests, std::int32_t kFixed, double alphaFixed,
                double precision, std::optional<double> rho, py::object correlation, bool twoSided,
                std::optional<std::int64_t> simulations, py::object seed) {
  const std::optional<api::DependenceRequest> model =
      ModelOf({rho, std::move(correlation), std::nullopt, std::nullopt, twoSided, simulations, std::move(seed)});
  const api::SearchRequest defaults;
  // Without tests a correlation matrix gives k.
  const std::int32_t k = tests ? *tests : (model && model->correlation ? 0 : defaults.tests);
  const api::SearchRequest request{alpha, k, kFixed, alphaFixed, precision};
  std::optional<api::DependentSearchAnswer> dependent;
  if (model) dependent = api::DependentSearch(request, *model);
  const api::SearchAnswer answer = dependent ? dependent->answer : api::Search(request);
  py::dict d;
  d["alpha"] = answer.params.alpha;
  d["nmbTest"] = answer.params.nmbTest;
  d["kfix"] = answer.params.kfix;
  d["a1fix"] = answer.params.a1fix;
  d["precis"] = answer.params.precis;
  d["kOpt"] = answer.rule.kOpt;
  d["alphaOpt"] = answer.rule.alphaOpt;
  d["bestDiff"] = answer.rule.bestDiff;
  d["level"] = Optional(answer.level);
  d["alphaCritical"] = Optional(answer.alphaCritical);
  // The window's result message, from the same conversions.
  d["message"] = "    Optimal k is: " + FormatInteger(answer.rule.kOpt) + "\n\nOptimal alpha is: " +
                 FormatDecimal(answer.rule.alphaOpt);
  if (dependent) {
    d["levelStdError"] = Optional(dependent->levelStdError);
    d["levelIndependent"] = Optional(dependent->levelIndependent);
    d["dependence"] = DependenceDict(dependent->dependence);
  }
  return d;
}

// ------------------------------------------------------------------- rules

py::object Rules(double alpha, std::optional<std::int32_t> tests, double precision, std::optional<double> effect,
                 std::optional<double> singlePower, std::optional<std::int32_t> withEffect,
                 std::optional<double> rho, py::object correlation, bool twoSided,
                 std::optional<std::int64_t> simulations, py::object seed) {
  const std::optional<api::DependenceRequest> model =
      ModelOf({rho, std::move(correlation), std::nullopt, std::nullopt, twoSided, simulations, std::move(seed)});
  const api::RulesRequest defaults;
  // Without tests a correlation matrix gives k.
  const std::int32_t k = tests ? *tests : (model && model->correlation ? 0 : defaults.tests);
  api::RulesRequest request{alpha, k, precision, std::nullopt};
  if (effect || singlePower || withEffect) request.effect = api::EffectRequest{effect, singlePower, withEffect};
  std::optional<api::DependentRulesAnswer> dependent;
  if (model) dependent = api::DependentRules(request, *model);
  const api::RulesAnswer answer = dependent ? dependent->answer : api::Rules(request);

  const std::size_t n = answer.rows.size();
  std::vector<std::int32_t> kp(n), kOpt(n);
  std::vector<double> alphaOpt(n), level(n), alphaCritical(n), bestDiff(n), power(n);
  py::list note;
  for (std::size_t i = 0; i < n; ++i) {
    const RuleRow& row = answer.rows[i];
    kp[i] = row.kp;
    kOpt[i] = row.rule.kOpt;
    alphaOpt[i] = row.rule.alphaOpt;
    level[i] = OrNaN(row.level);
    alphaCritical[i] = OrNaN(row.alphaCritical);
    bestDiff[i] = row.rule.bestDiff;
    if (answer.power) power[i] = OrNaN(answer.power->power[i]);
    note.append(row.rule.kOpt == 0 ? py::object(py::str(NoRuleNote)) : py::object(py::none()));
  }
  py::dict columns;
  columns["kp"] = Column(kp);
  columns["kOpt"] = Column(kOpt);
  columns["alphaOpt"] = Column(alphaOpt);
  columns["level"] = Column(level);
  columns["alphaCritical"] = Column(alphaCritical);
  columns["bestDiff"] = Column(bestDiff);
  if (answer.power) columns["power"] = Column(power);
  columns["note"] = py::module_::import("numpy").attr("array")(note, py::arg("dtype") = "object");
  if (dependent) {
    // The model's figures beside each row, in the companion's order.
    std::vector<double> levelStdError(n), levelIndependent(n), independentAlphaOpt(n), independentRuleLevel(n);
    for (std::size_t i = 0; i < n; ++i) {
      const api::DependentRuleRow& extra = dependent->extra[i];
      levelStdError[i] = OrNaN(extra.levelStdError);
      levelIndependent[i] = OrNaN(extra.levelIndependent);
      independentAlphaOpt[i] = OrNaN(extra.independentAlphaOpt);
      independentRuleLevel[i] = OrNaN(extra.independentRuleLevel);
    }
    columns["levelStdError"] = Column(levelStdError);
    columns["levelIndependent"] = Column(levelIndependent);
    columns["independentAlphaOpt"] = Column(independentAlphaOpt);
    columns["independentRuleLevel"] = Column(independentRuleLevel);
  }
  py::object frame = DataFrame(columns);

  py::dict attrs;
  attrs["alpha"] = answer.alpha;
  attrs["k"] = answer.k;
  attrs["precis"] = answer.precision;
  if (answer.model) {
    attrs["effect"] = answer.model->delta;
    attrs["withEffect"] = answer.model->withEffect;
  }
  if (answer.power) {
    const RulePowers& p = *answer.power;
    if (p.recommended) {
      py::dict r;
      r["kp"] = p.recommended->kp;
      r["alphaOpt"] = p.recommended->alphaOpt;
      r["level"] = p.recommended->level;
      r["power"] = p.recommended->power;
      attrs["recommended"] = r;
    } else {
      attrs["recommended"] = py::none();
    }
    attrs["stoufferPower"] = p.stoufferPower;
    attrs["singlePower"] = p.singlePower;
    attrs["closestPower"] = Optional(p.closestPower);
  }
  if (dependent) attrs["dependence"] = DependenceDict(dependent->dependence);
  frame.attr("attrs").attr("update")(attrs);
  return frame;
}

// ------------------------------------------------------------------- apply

api::ApplyRequest ApplyRequestOf(double alpha, std::int32_t kFixed, double alphaFixed, double precision) {
  return {alpha, kFixed, alphaFixed, precision};
}

void AddDecision(py::dict& d, const Decision& decision) {
  d["k"] = decision.k;
  d["kOpt"] = decision.rule.kOpt;
  d["alphaOpt"] = decision.rule.alphaOpt;
  d["level"] = decision.level;
  d["alphaCritical"] = Optional(decision.alphaCritical);
  d["significant"] = decision.significant;
  d["reject"] = decision.reject;
  d["wilkinsonP"] = decision.wilkinsonP;
  d["voteP"] = decision.voteP;
}

py::dict Apply(const py::object& pvalues, double alpha, std::int32_t kFixed, double alphaFixed, double precision,
               std::optional<double> rho, py::object correlation, std::optional<double> meff,
               std::optional<std::string> meffMethod, bool twoSided, std::optional<std::int64_t> simulations,
               py::object seed) {
  const std::optional<api::DependenceRequest> model =
      ModelOf({rho, std::move(correlation), meff, std::move(meffMethod), twoSided, simulations, std::move(seed)});
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(pvalues);
  if (!values || values.ndim() != 1) throw py::value_error("pvalues must be a 1-D sequence of numbers");
  const std::vector<double> kept = bindings::CheckedPValues(
      std::span<const double>(values.data(), static_cast<std::size_t>(values.size())), "pvalues", 0);
  const api::ApplyRequest request = ApplyRequestOf(alpha, kFixed, alphaFixed, precision);
  py::dict d;
  d["alpha"] = request.alpha;
  d["precis"] = request.precision;
  if (!model) {
    AddDecision(d, api::Apply(request, kept));
    return d;
  }
  const api::DependentDecision dependent = api::DependentApply(request, *model, kept);
  AddDecision(d, dependent.decision);
  d["wilkinsonP"] = Optional(dependent.wilkinsonP);
  d["levelStdError"] = Optional(dependent.levelStdError);
  d["levelIndependent"] = dependent.levelIndependent;
  if (dependent.significantScaled) d["significantScaled"] = *dependent.significantScaled;
  d["dependence"] = DependenceDict(dependent.dependence);
  return d;
}

// The columns of apply_rows: NumPy arrays made with the GIL, filled
// through their pointers without it (no copy of a million-row table).
struct RowColumns {
  explicit RowColumns(std::size_t n)
      : line(Make<std::int64_t>(n)), k(Make<std::int32_t>(n)), kOpt(Make<std::int32_t>(n)),
        significant(Make<std::int32_t>(n)), alphaOpt(Make<double>(n)), level(Make<double>(n)),
        alphaCritical(Make<double>(n)), wilkinsonP(Make<double>(n)), voteP(Make<double>(n)),
        levelIndependent(Make<double>(n)), reject(Make<bool>(n)), missing(Make<bool>(n)) {}
  template <typename T>
  static py::array_t<T> Make(std::size_t n) {
    return py::array_t<T>(static_cast<py::ssize_t>(n));
  }
  py::array_t<std::int64_t> line;
  py::array_t<std::int32_t> k, kOpt, significant;
  py::array_t<double> alphaOpt, level, alphaCritical, wilkinsonP, voteP, levelIndependent;
  py::array_t<bool> reject, missing;  // missing: the row has no decision
  std::vector<std::pair<std::size_t, std::string>> notes;
};

std::optional<api::DependenceAnswer> DecideRows(const api::ApplyRequest& request, const std::optional<api::DependenceRequest>& model,
                const double* cells, std::size_t rows, std::size_t columns, RowColumns& out) {
  // Raw pointers: the work runs without the GIL.
  std::int64_t* line = out.line.mutable_data();
  std::int32_t* k = out.k.mutable_data();
  std::int32_t* kOpt = out.kOpt.mutable_data();
  std::int32_t* significant = out.significant.mutable_data();
  double* alphaOpt = out.alphaOpt.mutable_data();
  double* level = out.level.mutable_data();
  double* alphaCritical = out.alphaCritical.mutable_data();
  double* wilkinsonP = out.wilkinsonP.mutable_data();
  double* voteP = out.voteP.mutable_data();
  double* levelIndependent = out.levelIndependent.mutable_data();
  bool* reject = out.reject.mutable_data();
  bool* missing = out.missing.mutable_data();
  return bindings::DecideTableRows(
      request, model, rows, columns, [cells, columns](std::size_t r, std::size_t c) { return cells[r * columns + c]; },
      [&](std::size_t r, const api::RowOutcome& o, std::optional<double> independent) {
        line[r] = static_cast<std::int64_t>(r + 1);
        k[r] = o.k;
        levelIndependent[r] = OrNaN(independent);
        if (const auto& d = o.decision) {
          kOpt[r] = d->rule.kOpt;
          alphaOpt[r] = d->rule.alphaOpt;
          level[r] = d->level;
          alphaCritical[r] = OrNaN(d->alphaCritical);
          significant[r] = d->significant;
          reject[r] = d->reject;
          wilkinsonP[r] = d->wilkinsonP;
          voteP[r] = d->voteP;
          missing[r] = false;
        } else {
          kOpt[r] = significant[r] = 0;
          reject[r] = false;
          missing[r] = true;
          alphaOpt[r] = level[r] = alphaCritical[r] = wilkinsonP[r] = voteP[r] = NaN;
        }
      },
      [&](std::size_t r, const std::string& note) { out.notes.emplace_back(r, note); });
}

py::object ApplyRows(const py::object& table, double alpha, std::int32_t kFixed, double alphaFixed, double precision,
                     std::optional<double> rho, bool twoSided) {
  const std::optional<api::DependenceRequest> model =
      ModelOf({rho, py::none(), std::nullopt, std::nullopt, twoSided, std::nullopt, py::none()});
  py::object pandas = py::module_::import("pandas");
  py::object id = py::none();
  py::object cells = table;
  if (py::isinstance(table, pandas.attr("DataFrame"))) {
    id = table.attr("index").attr("to_numpy")();
    cells = table.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = NaN);
  }
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cells);
  if (!values || values.ndim() != 2) throw py::value_error("table must be a 2-D NumPy array or a DataFrame");
  const auto rows = static_cast<std::size_t>(values.shape(0));
  const auto columns = static_cast<std::size_t>(values.shape(1));
  const api::ApplyRequest request = ApplyRequestOf(alpha, kFixed, alphaFixed, precision);

  RowColumns out(rows);
  std::optional<api::DependenceAnswer> dependence;
  {
    py::gil_scoped_release unlocked;
    dependence = DecideRows(request, model, values.data(), rows, columns, out);
  }

  py::dict frame;
  frame["line"] = out.line;
  if (!id.is_none()) frame["id"] = id;
  frame["k"] = out.k;
  frame["kOpt"] = Nullable("IntegerArray", out.kOpt, out.missing);
  frame["alphaOpt"] = out.alphaOpt;
  frame["level"] = out.level;
  frame["alphaCritical"] = out.alphaCritical;
  frame["significant"] = Nullable("IntegerArray", out.significant, out.missing);
  frame["reject"] = Nullable("BooleanArray", out.reject, out.missing);
  frame["wilkinsonP"] = out.wilkinsonP;
  frame["voteP"] = out.voteP;
  py::object note = py::module_::import("numpy").attr("full")(rows, py::none(), py::arg("dtype") = "object");
  // Only the rows without a decision get a text.
  py::object setItem = note.attr("__setitem__");
  for (const auto& [row, text] : out.notes) setItem(row, text);
  frame["note"] = note;
  if (model) {
    // Rows under a model: every level is exact, so it has no standard error.
    frame["levelStdError"] = py::module_::import("numpy").attr("full")(rows, NaN);
    frame["levelIndependent"] = out.levelIndependent;
  }
  py::object result = DataFrame(frame);
  if (!id.is_none()) result.attr("index") = table.attr("index");
  if (dependence) result.attr("attrs")["dependence"] = DependenceDict(*dependence);
  return result;
}

}  // namespace

PYBIND11_MODULE(parvolane, m) {
  m.doc() = R"doc(Binomial combination of k tests, as the Parvolane companion computes it.

A binomial rule rejects the combined null hypothesis when at least k' of the
k tests are significant at the partial level alpha'. search() finds the rule
whose overall level lies strictly below alpha and closest to it, rules()
tabulates the rule of every k' (with its power against an effect), apply()
applies the rule to observed p-values and apply_rows() to every row of a
table. Every number is bit-identical to the companion parvolane-search's JSON
for the same parameters.

The tests are independent unless a dependence model is named (keyword-only
arguments, as the companion's options): rho (every pair of test statistics
has that correlation), correlation (their k x k matrix, a 2-D array or a
DataFrame), two_sided, simulations and seed (a simulated matrix), and in
apply() meff and meff_method (poolr's effective number of tests).

Errors: ValueError for a request that makes no sense or data that cannot be
used, ArithmeticError for the search's floating-point errors (for example
from 1030 tests on), each with the companion's message.

>>> import parvolane
>>> parvolane.search(alpha=0.05, tests=8)["kOpt"]
4
)doc";
  m.attr("__version__") = PARVOLANE_VERSION;
  m.attr("__license__") = "MIT";

  // Every failure in C++ reaches Python with the library's message
  // (DescribeError) in a class of Python's own; pybind11's own exceptions
  // (a wrong argument type, a key not found) keep their meaning.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const py::builtin_exception&) {
      throw;
    } catch (...) {
      const UserMessage message = DescribeError(std::current_exception(), bindings::CallWording());
      PyObject* type = PyExc_RuntimeError;
      switch (message.kind) {
        case ErrorKind::Usage:
        case ErrorKind::Input: type = PyExc_ValueError; break;
        case ErrorKind::Arithmetic: type = PyExc_ArithmeticError; break;
        case ErrorKind::Memory: type = PyExc_MemoryError; break;
        case ErrorKind::Other:
        case ErrorKind::Internal: break;
      }
      PyErr_SetString(type, message.Joined().c_str());
    }
  });

  const api::SearchRequest search;
  m.def("search", &Search, py::arg("alpha") = search.alpha, py::arg("tests") = py::none(),
        py::arg("k_fixed") = search.kFixed, py::arg("alpha_fixed") = search.alphaFixed,
        py::arg("precision") = search.precision, py::kw_only(), py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("two_sided") = false,
        py::arg("simulations") = py::none(), py::arg("seed") = py::none(),
        R"doc(The rule 'at least k' of k tests at alpha'' whose level is strictly below alpha and closest to it.

alpha: the overall level wanted; tests: k (default 2; with a correlation
matrix, its size); k_fixed: a fixed k' (0 scans k'); alpha_fixed: a fixed
alpha' (0 scans alpha'); precision: the step of the alpha' grid. Returns a
dict with the keys of `parvolane-search search --json`:
alpha, nmbTest, kfix, a1fix, precis (the request), kOpt (0: no rule below
alpha), alphaOpt, bestDiff (alpha - level), level and alphaCritical (None
when there is no rule) and the window's message.

>>> r = parvolane.search(alpha=0.05, tests=2)
>>> r["kOpt"], r["alphaOpt"], r["alphaCritical"]
(2, 0.22360000000000002, 0.22360679774997896)
>>> print(r["message"])
    Optimal k is: 2
<BLANKLINE>
Optimal alpha is: 0.2236

Under a dependence model -- rho: the statistics' common correlation, 0 <=
rho < 1 (exact); correlation: their k x k correlation matrix (a 2-D array or
a DataFrame, checked as the companion's --correlation file is; equal
off-diagonal entries take the exact route, others simulate); two_sided: the
p-values are two-sided; simulations (1000 .. 1e8, default 100000) and seed
(default 1): a simulated matrix's draws -- the rule is the closest one under
the model, tests may be left out with a matrix, and levelStdError,
levelIndependent and dependence (a dict naming the model) follow.

>>> d = parvolane.search(alpha=0.05, tests=10, rho=0.3)
>>> d["kOpt"], d["alphaOpt"], d["dependence"]
(5, 0.12490000000000001, {'model': 'equicorrelation', 'rho': 0.3, 'sides': 1}))doc");

  const api::RulesRequest rules;
  m.def("rules", &Rules, py::arg("alpha") = rules.alpha, py::arg("tests") = py::none(),
        py::arg("precision") = rules.precision, py::arg("effect") = py::none(),
        py::arg("single_power") = py::none(), py::arg("with_effect") = py::none(), py::kw_only(),
        py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("two_sided") = false,
        py::arg("simulations") = py::none(), py::arg("seed") = py::none(),
        R"doc(The rule of every k' = 1 .. k, with its power when an effect is given.

Returns a pandas.DataFrame with the columns of `parvolane-search rules`:
kp, kOpt (0: no rule below alpha), alphaOpt, level, alphaCritical, bestDiff,
power (with an effect) and note; missing values are NaN or None. The run's
alpha, k and precis, and with an effect effect, withEffect, recommended (a
dict, or None), stoufferPower, singlePower and closestPower are in
DataFrame.attrs.

effect: the effect delta >= 0 (z scale) of the tests with an effect, or
single_power: the power one test alone has at alpha (give one of them);
with_effect: how many of the tests carry it (default: all). tests: k, as
for search().

>>> t = parvolane.rules(alpha=0.05, tests=8, effect=0.5)
>>> t.loc[3, "kp"], t.loc[3, "alphaOpt"], round(t.loc[3, "power"], 4)
(4, 0.19290000000000002, 0.3081)
>>> t.attrs["recommended"]["kp"]
5

rho, correlation, two_sided, simulations, seed: a dependence model, as for
search(). The rules and powers are then the model's, the columns
levelStdError, levelIndependent, independentAlphaOpt (the independence
rule's alpha' for that k') and independentRuleLevel (that rule's level under
the model) follow, and attrs["dependence"] names the model.

>>> u = parvolane.rules(alpha=0.05, tests=8, rho=0.3)
>>> u.loc[3, "alphaOpt"], u.loc[3, "independentAlphaOpt"], round(u.loc[3, "independentRuleLevel"], 4)
(0.1134, 0.19290000000000002, 0.13))doc");

  const api::ApplyRequest apply;
  m.def("apply", &Apply, py::arg("pvalues"), py::arg("alpha") = apply.alpha, py::arg("k_fixed") = apply.kFixed,
        py::arg("alpha_fixed") = apply.alphaFixed, py::arg("precision") = apply.precision, py::kw_only(),
        py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("meff") = py::none(),
        py::arg("meff_method") = py::none(), py::arg("two_sided") = false, py::arg("simulations") = py::none(),
        py::arg("seed") = py::none(),
        R"doc(The search's rule for k = len(pvalues) p-values, applied to them.

pvalues: any 1-D sequence of numbers in [0, 1]; NaN is a missing value and is
left out of k. Returns a dict with the keys of `parvolane-search apply --json`:
alpha, precis, k, kOpt, alphaOpt, level, alphaCritical, significant (how
many p-values are <= alphaOpt), reject (significant >= kOpt), wilkinsonP and
voteP. Raises ValueError when no rule lies below alpha.

>>> d = parvolane.apply([0.01, 0.02, 0.5])
>>> d["kOpt"], d["alphaOpt"], d["significant"], d["reject"], d["wilkinsonP"]
(3, 0.3684, 2, False, 0.125)

rho, correlation, two_sided, simulations, seed: a dependence model, as for
search(); a matrix's size must be the number of p-values. meff: poolr's
adjustment by a given effective number of tests M (1 <= M <= k), or
meff_method ("nyholt", "liji", "gao" or "galwey", with correlation): M from
the matrix. Under a model wilkinsonP and voteP are the model's (None and
poolr's binomial test under meff), and levelStdError, levelIndependent,
significantScaled (meff only: the count rescaled to M tests) and dependence
follow.

>>> import numpy as np
>>> r = np.array([[1, .6, .3, .1], [.6, 1, .4, .2], [.3, .4, 1, .5], [.1, .2, .5, 1]])
>>> d = parvolane.apply([0.01, 0.04, 0.3, 0.9], correlation=r, meff_method="nyholt")
>>> d["dependence"], d["significantScaled"], round(d["voteP"], 4)
({'model': 'meff', 'method': 'nyholt', 'meff': 3}, 2, 0.3072))doc");

  m.def("apply_rows", &ApplyRows, py::arg("table"), py::arg("alpha") = apply.alpha,
        py::arg("k_fixed") = apply.kFixed, py::arg("alpha_fixed") = apply.alphaFixed,
        py::arg("precision") = apply.precision, py::kw_only(), py::arg("rho") = py::none(),
        py::arg("two_sided") = false,
        R"doc(apply() on every row of a table, each row its own set of p-values.

table: a 2-D NumPy array or a pandas.DataFrame of numbers in [0, 1], NaN
missing. Returns a pandas.DataFrame with the columns of `parvolane-search
apply --rows`: line (the 1-based row number), id (a DataFrame's index, which
also indexes the result), k, kOpt, alphaOpt, level, alphaCritical,
significant, reject, wilkinsonP, voteP and note; a row with fewer than 2
p-values or without a rule has <NA>/NaN there and says why in note. The rule
of each count is searched once; rows are decided on two threads without the
GIL.

>>> import numpy as np, pandas as pd
>>> genes = pd.DataFrame({"s1": [0.001, 0.4, 0.2], "s2": [0.002, np.nan, np.nan],
...                       "s3": [0.01, 0.7, np.nan]}, index=["BRCA1", "TP53", "EGFR"])
>>> out = parvolane.apply_rows(genes)
>>> out[["k", "kOpt", "reject", "note"]]
       k  kOpt  reject                   note
BRCA1  3     3    True                   None
TP53   2     2   False                   None
EGFR   1  <NA>    <NA>  fewer than 2 p-values

rho, two_sided: the equicorrelation model, as for search(); each row's count
of p-values is its own k (the other models do not apply to rows). The
columns levelStdError (NaN: the levels are exact) and levelIndependent
follow, and attrs["dependence"] names the model.

>>> parvolane.apply_rows(genes, rho=0.2)[["k", "kOpt", "alphaOpt", "reject"]]
       k  kOpt  alphaOpt  reject
BRCA1  3     3    0.2954    True
TP53   2     2    0.1857   False
EGFR   1  <NA>       NaN    <NA>)doc");
}
