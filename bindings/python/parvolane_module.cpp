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

// **model holds the dependence model's arguments once the library has them;
// today each is refused by name, and any other name as Python refuses it.
void RefuseModel(const char* function, const py::kwargs& model) {
  for (const auto& item : model) {
    const std::string name = py::str(item.first);
    if (bindings::IsModelArgument(name)) throw py::value_error(bindings::ModelNotAvailable(name));
    throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
  }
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

py::dict Search(double alpha, std::int32_t tests, std::int32_t kFixed, double alphaFixed, double precision,
                const py::kwargs& model) {
  RefuseModel("search", model);
  const api::SearchAnswer answer = api::Search({alpha, tests, kFixed, alphaFixed, precision});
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
  return d;
}

// ------------------------------------------------------------------- rules

py::object Rules(double alpha, std::int32_t tests, double precision, std::optional<double> effect,
                 std::optional<double> singlePower, std::optional<std::int32_t> withEffect,
                 const py::kwargs& model) {
  RefuseModel("rules", model);
  api::RulesRequest request{alpha, tests, precision, std::nullopt};
  if (effect || singlePower || withEffect) request.effect = api::EffectRequest{effect, singlePower, withEffect};
  const api::RulesAnswer answer = api::Rules(request);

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
               const py::kwargs& model) {
  RefuseModel("apply", model);
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(pvalues);
  if (!values || values.ndim() != 1) throw py::value_error("pvalues must be a 1-D sequence of numbers");
  const std::vector<double> kept = bindings::CheckedPValues(
      std::span<const double>(values.data(), static_cast<std::size_t>(values.size())), "pvalues", 0);
  const api::ApplyRequest request = ApplyRequestOf(alpha, kFixed, alphaFixed, precision);
  const Decision decision = api::Apply(request, kept);
  py::dict d;
  d["alpha"] = request.alpha;
  d["precis"] = request.precision;
  AddDecision(d, decision);
  return d;
}

// The columns of apply_rows: NumPy arrays made with the GIL, filled
// through their pointers without it (no copy of a million-row table).
struct RowColumns {
  explicit RowColumns(std::size_t n)
      : line(Make<std::int64_t>(n)), k(Make<std::int32_t>(n)), kOpt(Make<std::int32_t>(n)),
        significant(Make<std::int32_t>(n)), alphaOpt(Make<double>(n)), level(Make<double>(n)),
        alphaCritical(Make<double>(n)), wilkinsonP(Make<double>(n)), voteP(Make<double>(n)),
        reject(Make<bool>(n)), missing(Make<bool>(n)) {}
  template <typename T>
  static py::array_t<T> Make(std::size_t n) {
    return py::array_t<T>(static_cast<py::ssize_t>(n));
  }
  py::array_t<std::int64_t> line;
  py::array_t<std::int32_t> k, kOpt, significant;
  py::array_t<double> alphaOpt, level, alphaCritical, wilkinsonP, voteP;
  py::array_t<bool> reject, missing;  // missing: the row has no decision
  std::vector<std::pair<std::size_t, std::string>> notes;
};

// Raw pointers to RowColumns' arrays, for the work without the GIL.
struct RowCells {
  explicit RowCells(RowColumns& c)
      : line(c.line.mutable_data()), k(c.k.mutable_data()), kOpt(c.kOpt.mutable_data()),
        significant(c.significant.mutable_data()), alphaOpt(c.alphaOpt.mutable_data()),
        level(c.level.mutable_data()), alphaCritical(c.alphaCritical.mutable_data()),
        wilkinsonP(c.wilkinsonP.mutable_data()), voteP(c.voteP.mutable_data()), reject(c.reject.mutable_data()),
        missing(c.missing.mutable_data()), notes(c.notes) {}
  std::int64_t* line;
  std::int32_t *k, *kOpt, *significant;
  double *alphaOpt, *level, *alphaCritical, *wilkinsonP, *voteP;
  bool *reject, *missing;
  std::vector<std::pair<std::size_t, std::string>>& notes;
};

void DecideRows(const api::ApplyRequest& request, const double* cells, std::size_t rows, std::size_t columns,
                RowCells out) {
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
        const double value = cells[r * columns + c];
        if (std::isnan(value)) continue;
        if (!bindings::NotAPValue(value).empty()) throw bindings::TableValueError(r + 1, c + 1, value);
        row.pValues.push_back(value);
      }
    }
    applier.Decide(batch, outcomes);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const std::size_t r = begin + i;
      const api::RowOutcome& o = outcomes[i];
      out.line[r] = static_cast<std::int64_t>(r + 1);
      out.k[r] = o.k;
      if (const auto& d = o.decision) {
        out.kOpt[r] = d->rule.kOpt;
        out.alphaOpt[r] = d->rule.alphaOpt;
        out.level[r] = d->level;
        out.alphaCritical[r] = OrNaN(d->alphaCritical);
        out.significant[r] = d->significant;
        out.reject[r] = d->reject;
        out.wilkinsonP[r] = d->wilkinsonP;
        out.voteP[r] = d->voteP;
        out.missing[r] = false;
      } else {
        out.kOpt[r] = out.significant[r] = 0;
        out.reject[r] = false;
        out.missing[r] = true;
        out.alphaOpt[r] = out.level[r] = out.alphaCritical[r] = out.wilkinsonP[r] = out.voteP[r] = NaN;
        out.notes.emplace_back(r, o.note);
      }
    }
  }
}

py::object ApplyRows(const py::object& table, double alpha, std::int32_t kFixed, double alphaFixed, double precision,
                     const py::kwargs& model) {
  RefuseModel("apply_rows", model);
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
  {
    py::gil_scoped_release unlocked;
    DecideRows(request, values.data(), rows, columns, RowCells(out));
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
  py::object result = DataFrame(frame);
  if (!id.is_none()) result.attr("index") = table.attr("index");
  return result;
}

}  // namespace

PYBIND11_MODULE(parvolane, m) {
  m.doc() = R"doc(Binomial combination of k independent tests, as the Parvolane companion computes it.

A binomial rule rejects the combined null hypothesis when at least k' of the
k tests are significant at the partial level alpha'. search() finds the rule
whose overall level lies strictly below alpha and closest to it, rules()
tabulates the rule of every k' (with its power against an effect), apply()
applies the rule to observed p-values and apply_rows() to every row of a
table. Every number is bit-identical to the companion parvolane-search's JSON
for the same parameters.

Errors: ValueError for a request that makes no sense or data that cannot be
used, ArithmeticError for the search's floating-point errors (for example
from 1030 tests on), each with the companion's message.

>>> import parvolane
>>> parvolane.search(alpha=0.05, tests=8)["kOpt"]
4
)doc";
  m.attr("__version__") = PARVOLANE_VERSION;
  m.attr("__license__") = "MIT";

  // Our errors carry the companion's message; their classes are Python's own.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const Error& e) {
      const std::string message = bindings::MessageOf(e);
      switch (bindings::ClassOf(e)) {
        case bindings::ErrorClass::Usage:
        case bindings::ErrorClass::Input:
          PyErr_SetString(PyExc_ValueError, message.c_str());
          return;
        case bindings::ErrorClass::Arithmetic:
          PyErr_SetString(PyExc_ArithmeticError, message.c_str());
          return;
        case bindings::ErrorClass::Other:
          PyErr_SetString(PyExc_RuntimeError, message.c_str());
          return;
      }
    }
  });

  const api::SearchRequest search;
  m.def("search", &Search, py::arg("alpha") = search.alpha, py::arg("tests") = search.tests,
        py::arg("k_fixed") = search.kFixed, py::arg("alpha_fixed") = search.alphaFixed,
        py::arg("precision") = search.precision,
        R"doc(The rule 'at least k' of k tests at alpha'' whose level is strictly below alpha and closest to it.

alpha: the overall level wanted; tests: k; k_fixed: a fixed k' (0 scans
k'); alpha_fixed: a fixed alpha' (0 scans alpha'); precision: the step of the
alpha' grid. Returns a dict with the keys of `parvolane-search search --json`:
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

Dependence-model arguments (rho, meff, ...) are refused: this version takes
the tests as independent.)doc");

  const api::RulesRequest rules;
  m.def("rules", &Rules, py::arg("alpha") = rules.alpha, py::arg("tests") = rules.tests,
        py::arg("precision") = rules.precision, py::arg("effect") = py::none(),
        py::arg("single_power") = py::none(), py::arg("with_effect") = py::none(),
        R"doc(The rule of every k' = 1 .. k, with its power when an effect is given.

Returns a pandas.DataFrame with the columns of `parvolane-search rules`:
kp, kOpt (0: no rule below alpha), alphaOpt, level, alphaCritical, bestDiff,
power (with an effect) and note; missing values are NaN or None. The run's
alpha, k and precis, and with an effect effect, withEffect, recommended (a
dict, or None), stoufferPower, singlePower and closestPower are in
DataFrame.attrs.

effect: the effect delta >= 0 (z scale) of the tests with an effect, or
single_power: the power one test alone has at alpha (give one of them);
with_effect: how many of the tests carry it (default: all).

>>> t = parvolane.rules(alpha=0.05, tests=8, effect=0.5)
>>> t.loc[3, "kp"], t.loc[3, "alphaOpt"], round(t.loc[3, "power"], 4)
(4, 0.19290000000000002, 0.3081)
>>> t.attrs["recommended"]["kp"]
5)doc");

  const api::ApplyRequest apply;
  m.def("apply", &Apply, py::arg("pvalues"), py::arg("alpha") = apply.alpha, py::arg("k_fixed") = apply.kFixed,
        py::arg("alpha_fixed") = apply.alphaFixed, py::arg("precision") = apply.precision,
        R"doc(The search's rule for k = len(pvalues) p-values, applied to them.

pvalues: any 1-D sequence of numbers in [0, 1]; NaN is a missing value and is
left out of k. Returns a dict with the keys of `parvolane-search apply --json`:
alpha, precis, k, kOpt, alphaOpt, level, alphaCritical, significant (how
many p-values are <= alphaOpt), reject (significant >= kOpt), wilkinsonP and
voteP. Raises ValueError when no rule lies below alpha.

>>> d = parvolane.apply([0.01, 0.02, 0.5])
>>> d["kOpt"], d["alphaOpt"], d["significant"], d["reject"], d["wilkinsonP"]
(3, 0.3684, 2, False, 0.125))doc");

  m.def("apply_rows", &ApplyRows, py::arg("table"), py::arg("alpha") = apply.alpha,
        py::arg("k_fixed") = apply.kFixed, py::arg("alpha_fixed") = apply.alphaFixed,
        py::arg("precision") = apply.precision,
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
EGFR   1  <NA>    <NA>  fewer than 2 p-values)doc");
}
