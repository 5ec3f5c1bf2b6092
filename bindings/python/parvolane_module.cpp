// The extension module `parvolane._parvolane`, whose functions the package
// `parvolane` presents as its own: the library's requests filled from keyword
// arguments, its answers returned as the dicts and DataFrames a pandas user
// expects, with the keys and columns of the companion's JSON.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/fields.h"
#include "api/replies.h"
#include "bindings/frame.h"
#include "bindings/front_end.h"

#ifndef PARVOLANE_VERSION
#error "PARVOLANE_VERSION must be defined by the build"
#endif

namespace py = pybind11;
using namespace parvolane;

namespace {

// The missing value of a double: pandas' to_numpy turns a DataFrame's missing cells into it, a
// nullable double cell without a value is written as it, and AdjustedRows passes it as the filter
// of a row when the method is not AdaFilter.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The model's arguments as a call gives them: each None, or two_sided
// False, when not given.
struct ModelArguments {
  std::optional<double> rho;
  // Kept as a Python object rather than converted by pybind11, so that ModelOf can accept a 2-D
  // array or a DataFrame and give the model's own usage error for anything else.
  py::object correlation = py::none();
  std::optional<double> meff;
  std::optional<std::string> meffMethod;
  bool twoSided = false;
  std::optional<std::int64_t> simulations;
  // Kept as a Python object so SeedOf can check the whole range [0, 2^64) itself and refuse a
  // bool, which no fixed C++ integer argument would allow.
  py::object seed = py::none();
};

// A seed is any Python int in [0, 2^64).
std::uint64_t SeedOf(const py::object& seed) {
  // A Python bool is an int subclass, so isinstance(True, int) holds; it is refused explicitly.
  // The message shows the value's repr, e.g. "got True" or "got 1.5".
  if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed)) {
    throw bindings::SeedRangeError(py::repr(seed).cast<std::string>());
  }
  // For a negative int or one of 2^64 or more, PyLong_AsUnsignedLongLong sets OverflowError and
  // returns (unsigned long long)-1. The error is cleared and replaced by the seed's usage error,
  // so seed=-1 reads "... got -1" and not a Python OverflowError.
  const unsigned long long value = PyLong_AsUnsignedLongLong(seed.ptr());
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw bindings::SeedRangeError(py::repr(seed).cast<std::string>());
  }
  return value;
}

// The model the call names; nothing set when it names none.
api::DependenceRequest ModelOf(const ModelArguments& given) {
  // Every field of the model is copied as given; the library, not this function, decides whether
  // the combination names a model and whether it is valid.
  api::DependenceRequest model;
  model.rho = given.rho;
  model.meff = given.meff;
  // The meff method text is parsed here, so a wrong name fails before any p-value is read, naming
  // the four methods.
  if (given.meffMethod) model.meffMethod = bindings::MeffMethodArgument(*given.meffMethod);
  model.twoSided = given.twoSided;
  model.simulations = given.simulations;
  if (!given.seed.is_none()) model.seed = SeedOf(given.seed);
  if (!given.correlation.is_none()) {
    // ensure converts nested lists, a DataFrame or an array of another dtype into a C-contiguous
    // double array. On failure it clears the Python error and gives a null array, which the next
    // check reports as the model's usage error.
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given.correlation);
    // Only the number of dimensions is checked here. Squareness, symmetry and the entries' range
    // are left to CorrelationArgument, whose messages start "correlation: ".
    if (!values || values.ndim() != 2) {
      throw UsageError(Argument::Correlation, "must be a square matrix of numbers (a 2-D array or a DataFrame)");
    }
    // The buffer is read row-major, matching c_style. For a 3 x 3 matrix, entry (1, 2) is element
    // 1 * 3 + 2 = 5.
    model.correlation = bindings::CorrelationArgument(
        std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
        static_cast<std::size_t>(values.shape(0)), static_cast<std::size_t>(values.shape(1)));
  }
  return model;
}

// ---------------------------------------------------------- the answers

using bindings::IsOptional;

// An answer as a dict: every field a record shows, nested records as dicts,
// arrays of records (the replication profile) as lists of dicts. An array a
// frame shows (a rules answer's rows) is that DataFrame's rows instead.
class DictSink {
 public:
  // Holds a reference to the dict it fills; the dict must outlive the sink, as it does in Dict and
  // in Value's nested case.
  explicit DictSink(py::dict& dict) : dict_(dict) {}

  // Called by api::VisitFields once for each field of a record, with the field's value in its own
  // C++ type.
  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    // Fields not shown in a record are left out of the dict altogether.
    if (!field.In(api::InRecord)) return;
    // The requires-expression detects an array of records by its At(size_t). If such an array is
    // also shown in a frame, it is left out here because it becomes a DataFrame's rows: the rules
    // answer's rows, which Rules puts in the frame, not in attrs.
    if constexpr (requires { value.At(std::size_t{0}); }) {
      if (field.In(api::InFrame)) return;
    }
    // Built from data and size because a string_view need not end in a null character.
    const py::str name(field.name.data(), field.name.size());
    if constexpr (IsOptional<T>::value) {
      if (!value) {
        // A missing optional becomes None, unless the field is marked omittedWhenMissing; then the
        // key is absent from the dict.
        if (!field.omittedWhenMissing) dict_[name] = py::none();
        return;
      }
      dict_[name] = Value(*value);
    } else {
      dict_[name] = Value(value);
    }
  }

 private:
  // Converts recursively. Text becomes str, numbers and bools go through py::cast, an array
  // becomes a list of the conversions of its elements, and anything else is taken as a record and
  // becomes a nested dict through a fresh DictSink.
  template <typename T>
  static py::object Value(const T& value) {
    if constexpr (std::is_same_v<T, std::string_view>) {
      return py::str(value.data(), value.size());
    } else if constexpr (std::is_arithmetic_v<T>) {
      return py::cast(value);
    } else if constexpr (requires { value.At(std::size_t{0}); }) {
      py::list records;
      // value.At(i) for i below value.size(): each element is converted by this same function, so
      // a list of records becomes a list of dicts.
      for (std::size_t i = 0; i < value.size(); ++i) records.append(Value(value.At(i)));
      return records;
    } else {
      py::dict nested;
      DictSink sink(nested);
      api::VisitFields(value, sink);
      return nested;
    }
  }

  py::dict& dict_;
};

// Turns a whole answer (or reply, or dependence description) into a fresh dict by visiting its
// fields.
template <typename Answer>
py::dict Dict(const Answer& answer) {
  py::dict d;
  DictSink sink(d);
  api::VisitFields(answer, sink);
  return d;
}

// A frame's columns: NumPy arrays made with the GIL (LayOutFrame), filled
// through their pointers without it (StoreFrameRow, from any thread), so a
// million-row table is never copied. Texts (the notes) are few and kept
// aside until the frame is made.
class FrameColumns {
 public:
  // rows is fixed here. Every column array is made with that many elements, so every writer call
  // must use a row index below it.
  explicit FrameColumns(std::size_t rows) : rows_(rows) {}

  // The layout: one column per field.
  template <typename T>
  void operator()(std::string_view name, const T&) {
    Column column;
    column.name = std::string(name);
    using Value = typename bindings::CellOf<T>::type;
    column.nullable = IsOptional<T>::value;
    if constexpr (std::is_same_v<Value, std::string_view>) {
      column.kind = Kind::Text;
    } else if constexpr (std::is_same_v<Value, double>) {
      column.kind = Kind::Double;
      column.array = Make<double>();
    } else if constexpr (std::is_same_v<Value, bool>) {
      column.kind = Kind::Bool;
      column.array = Make<bool>();
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
      column.kind = Kind::Int64;
      column.array = Make<std::int64_t>();
    } else {
      // Any other cell type stops compilation, so a new field type in api/fields.h must be given a
      // column kind here.
      static_assert(std::is_same_v<Value, std::int32_t>, "a frame's cells are numbers, truth values or texts");
      column.kind = Kind::Int32;
      column.array = Make<std::int32_t>();
    }
    // The raw data pointer is taken now, with the GIL held, so that the writer can store cells
    // from the library's threads without touching any Python object.
    if (column.kind != Kind::Text) column.data = column.array.mutable_data();
    // A nullable integer or bool column gets a separate bool mask, because these types have no
    // NaN. A nullable double uses NaN instead, and a text column uses None, so neither needs a
    // mask.
    if (column.nullable && column.kind != Kind::Double && column.kind != Kind::Text) {
      column.mask = Make<bool>();
      column.missing = static_cast<bool*>(column.mask.mutable_data());
    }
    // The column's index in columns_ is the order of layout calls. StoreFrameRow counts columns
    // the same way, which is why the writer's j finds the right column.
    columns_.push_back(std::move(column));
  }

  // The writer: one cell.
  template <typename T>
  void operator()(std::size_t j, std::size_t r, const T& value) {
    Column& column = columns_[j];
    if constexpr (IsOptional<T>::value) {
      using Value = typename T::value_type;
      if constexpr (std::is_same_v<Value, std::string_view>) {
        // A missing note stores nothing; that row's cell stays None when Columns fills the object
        // array.
        if (value) texts_.Keep(j, r, *value);
      } else if constexpr (std::is_same_v<Value, double>) {
        static_cast<double*>(column.data)[r] = value.value_or(NaN);
      } else {
        // A missing integer or bool stores 0 or false and sets the mask. For example, kOpt missing
        // in row 2 writes 0 at data[2] and true at missing[2], which pandas shows as <NA>.
        static_cast<Value*>(column.data)[r] = value.value_or(Value{});
        column.missing[r] = !value.has_value();
      }
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      // Texts go through TextCells' lock rather than into a NumPy array, since Python strings can
      // only be made with the GIL.
      texts_.Keep(j, r, value);
    } else {
      static_cast<T*>(column.data)[r] = value;
    }
  }

  // The columns by name, with the GIL: nullable numbers and truth values
  // as pandas' masked arrays, texts as objects (None where there is none).
  py::dict Columns() const {
    py::object pandas = py::module_::import("pandas");
    py::object numpy = py::module_::import("numpy");
    py::dict frame;
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      const Column& column = columns_[j];
      const py::str name(column.name);
      if (column.kind == Kind::Text) {
        // An object array of rows_ Nones, in which only the kept texts are then set, so rows
        // without a note read None.
        py::object texts = numpy.attr("full")(rows_, py::none(), py::arg("dtype") = "object");
        py::object setItem = texts.attr("__setitem__");
        texts_.ForColumn(j, [&](std::size_t row, const std::string& text) { setItem(row, text); });
        frame[name] = texts;
      } else if (column.missing != nullptr) {
        // pandas' masked arrays take the values and a mask in which true marks a missing entry,
        // matching what the writer sets for a missing value.
        frame[name] = pandas.attr("arrays").attr(column.kind == Kind::Bool ? "BooleanArray" : "IntegerArray")(
            column.array, column.mask);
      } else {
        // A column that is not nullable goes to pandas as the NumPy array the writer filled,
        // without a copy.
        frame[name] = column.array;
      }
    }
    return frame;
  }

 private:
  enum class Kind { Int32, Int64, Double, Bool, Text };
  // array and mask own the NumPy buffers. data and missing point into them and stay valid only as
  // long as this Column, and so the FrameColumns, is alive.
  struct Column {
    std::string name;
    Kind kind = Kind::Double;
    bool nullable = false;
    py::array array;
    py::array mask;
    void* data = nullptr;
    bool* missing = nullptr;
  };
  // A fresh one-dimensional array of rows_ elements. Its contents are whatever the writer stores
  // in it.
  template <typename T>
  py::array Make() const {
    return py::array_t<T>(static_cast<py::ssize_t>(rows_));
  }

  std::size_t rows_;
  std::vector<Column> columns_;
  // The text cells of every text column, kept together and separated by column index in Columns.
  bindings::TextCells texts_;
};

// copy=False: the columns are ours, fresh; pandas need not copy them again.
py::object DataFrame(const py::dict& columns) {
  // copy=False lets pandas take the fresh NumPy and masked arrays as they are, so a large table's
  // columns are not copied again.
  return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("copy") = false);
}

// ------------------------------------------------------------------ search

py::dict Search(double alpha, std::optional<std::int32_t> tests, std::int32_t kFixed, double alphaFixed,
                double precision, std::int32_t replicated, std::optional<double> rho, py::object correlation,
                bool twoSided, std::optional<std::int64_t> simulations, py::object seed) {
  // search takes no meff arguments, so those two model fields are passed as nullopt.
  api::SearchCall call;
  call.dependence = ModelOf({rho, std::move(correlation), std::nullopt, std::nullopt, twoSided, simulations, std::move(seed)});
  // Initialized in api::SearchRequest's member order. The count of tests goes through call.tests,
  // so that None can mean the default, or the matrix's size under a correlation model.
  call.request = {alpha, 0, kFixed, alphaFixed, precision, replicated};
  call.tests = tests;
  return Dict(api::AnswerSearch(call));
}

// ------------------------------------------------------------------- rules

py::object Rules(double alpha, std::optional<std::int32_t> tests, double precision, std::optional<double> effect,
                 std::optional<double> singlePower, std::optional<std::int32_t> withEffect, std::int32_t replicated,
                 std::optional<double> rho, py::object correlation, bool twoSided,
                 std::optional<std::int64_t> simulations, py::object seed) {
  api::RulesCall call;
  call.dependence = ModelOf({rho, std::move(correlation), std::nullopt, std::nullopt, twoSided, simulations, std::move(seed)});
  call.request = {alpha, 0, precision, std::nullopt, replicated};
  call.tests = tests;
  // An effect request is made only when at least one of its three arguments is given; without one,
  // the reply carries no power figures.
  if (effect || singlePower || withEffect) call.request.effect = api::EffectRequest{effect, singlePower, withEffect};
  const api::RulesReply reply = api::AnswerRules(call);

  const std::size_t n = reply.answer.rows.size();
  FrameColumns columns(n);
  // The layout needs a real row as its prototype, so with no rows there is none to lay out, and
  // the frame has no columns.
  if (n > 0) bindings::LayOutFrame(api::RuleRowAt{&reply, 0}, columns);
  for (std::size_t i = 0; i < n; ++i) bindings::StoreFrameRow(api::RuleRowAt{&reply, i}, i, columns);
  py::object frame = DataFrame(columns.Columns());
  // The rest of the answer stays beside the rows.
  frame.attr("attrs").attr("update")(Dict(reply));
  return frame;
}

// ------------------------------------------------------------------- apply

py::dict Apply(const py::object& pvalues, double alpha, std::int32_t kFixed, double alphaFixed, double precision,
               std::int32_t replicated, const std::optional<std::string>& pcMethod, bool profile,
               std::optional<double> rho, py::object correlation, std::optional<double> meff,
               std::optional<std::string> meffMethod, bool twoSided, std::optional<std::int64_t> simulations,
               py::object seed, const std::optional<std::string>& logP) {
  // The request is checked first, as the companion checks its options.
  const api::ApplyRequest request = bindings::ApplyRequestOf(alpha, kFixed, alphaFixed, precision, replicated,
                                                             pcMethod, profile, std::nullopt, api::ApplyRequest{}.target,
                                                             logP);
  // The model is built after the request is checked, so an invalid option is reported before any
  // argument of the model.
  const api::DependenceRequest model =
      ModelOf({rho, std::move(correlation), meff, std::move(meffMethod), twoSided, simulations, std::move(seed)});
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(pvalues);
  // A 0-D or 2-D input is refused with pybind11's ValueError, before any value is checked.
  if (!values || values.ndim() != 1) throw py::value_error("pvalues must be a 1-D sequence of numbers");
  // firstIndex 0 matches Python's indexing. [0.01, 2] fails with "pvalues[1] = 2 is not a p-value:
  // it is above 1". NaNs are dropped, so [0.01, nan] fails as holding only 1 p-value.
  const std::vector<double> kept = bindings::CheckedPValues(
      std::span<const double>(values.data(), static_cast<std::size_t>(values.size())), "pvalues", 0, request.logP);
  return Dict(api::AnswerApply(request, model, kept));
}

// A table's rows decided, as apply_rows lays them out. With adjustHere the
// adjustment across the rows follows their own columns; without, the frame
// stops at the rows' own columns and the adjustment's keys come beside it
// (keys, and filters for AdaFilter; None without an adjustment), for rows
// decided in parts whose keys are adjusted together (AdjustedRows).
struct DecidedTable {
  // The decided rows as a pandas DataFrame, with the adjustment's columns only when the adjustment
  // was made here.
  py::object frame;
  py::object keys = py::none();
  py::object filters = py::none();
};

// The line and column an input error names (0 where it names none).
std::pair<std::size_t, std::size_t> PlaceOf(const std::exception_ptr& failure) {
  // The failure is rethrown so its type can be inspected. Only an InputError carries a place; any
  // other failure gives (0, 0), which the exception translator reads as "no place".
  try {
    std::rethrow_exception(failure);
  } catch (const InputError& e) {
    return {e.line(), e.column()};
  } catch (...) {
    return {0, 0};
  }
}

// Copies the span into a fresh NumPy array, so the result does not depend on the TableAdjustment
// that holds the values.
py::array_t<double> ArrayOf(std::span<const double> values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Shared by apply_rows and _apply_rows_keyed. With adjustHere the adjustment is laid out and
// stored into the same frame; without it, the frame stops at the rows' own columns, and the keys
// are returned beside it.
DecidedTable DecideRows(const py::object& table, const api::ApplyRequest& request,
                        const api::DependenceRequest& model, bool adjustHere) {
  py::object pandas = py::module_::import("pandas");
  py::object id = py::none();
  py::object cells = table;
  // For a DataFrame, the index is kept for the result, and missing entries (NaN, None or pd.NA)
  // become NaN in a float64 array, which DecideTableRows treats as missing.
  if (py::isinstance(table, pandas.attr("DataFrame"))) {
    id = table.attr("index").attr("to_numpy")();
    cells = table.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = NaN);
  }
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cells);
  // A 1-D array or anything that cannot be converted to numbers fails here with pybind11's
  // ValueError.
  if (!values || values.ndim() != 2) throw py::value_error("table must be a 2-D NumPy array or a DataFrame");
  const auto rows = static_cast<std::size_t>(values.shape(0));
  const auto columns = static_cast<std::size_t>(values.shape(1));
  // The model goes to the library only when it names one (here only rho can). Otherwise the rows
  // get no model columns and the frame no dependence attrs.
  const std::optional<api::DependenceRequest> named =
      api::NamesModel(model) ? std::optional<api::DependenceRequest>(model) : std::nullopt;

  // The columns are laid out for the rows' kind before any is decided; a
  // model's description is the same for every row.
  const api::RowOutcome prototypeOutcome;
  // A default description stands in while laying out; its presence, not its values, decides which
  // model columns the rows have.
  const api::DependenceAnswer prototypeModel;
  FrameColumns out(rows);
  bindings::TableAdjustment adjustment(request, rows);
  // The rows' column count is returned, so that the adjustment's columns are numbered after them
  // in both the layout and the stores.
  const std::size_t rowColumns = bindings::LayOutFrame(
      api::RowReply{&request, 0, nullptr, &prototypeOutcome, named ? &prototypeModel : nullptr, std::nullopt}, out);
  if (adjustHere) adjustment.LayOut(out, rowColumns);
  std::optional<api::DependenceAnswer> dependence;
  {
    // The GIL is released for the whole decision. The callbacks below touch only the NumPy buffers
    // taken at layout, TextCells and TableAdjustment's vectors, never a Python object.
    py::gil_scoped_release unlocked;
    // values outlives the released block, so this pointer into its buffer stays valid while the
    // rows are read.
    const double* data = values.data();
    // Row-major lookup: with 3 columns, cell (2, 1) is data[2 * 3 + 1] = data[7].
    dependence = bindings::DecideTableRows(
        request, named, rows, columns, [data, columns](std::size_t r, std::size_t c) { return data[r * columns + c]; },
        [&](std::size_t r, const api::RowOutcome& outcome, std::optional<double> levelIndependent) {
          // line is the 1-based row number, matching the row numbers in TableValueError's
          // messages.
          const api::RowReply row{&request, r + 1, nullptr, &outcome, named ? &prototypeModel : nullptr,
                                  levelIndependent};
          bindings::StoreFrameRow(row, r, out);
          // Runs on the library's threads, each row once, so each call writes only its own row's
          // slots of the adjustment.
          adjustment.Keep(r, outcome);
        },
        [](std::size_t, const std::string&) {});
    // Stored before the GIL returns, since Store only writes into the column buffers; it needs
    // every row kept, which DecideTableRows has finished by now.
    if (adjustHere) adjustment.Store(out);
  }

  // Back under the GIL at the end of the block: the Python objects are made only now.
  py::dict frame = out.Columns();
  if (!id.is_none()) {
    // The identifiers follow the line numbers, as the companion's id column does.
    py::dict withId;
    // Rebuilds the dict so that id comes right after line. For columns line, k, kOpt, ... the
    // result reads line, id, k, kOpt, ...
    for (const auto& [name, column] : frame) {
      withId[name] = column;
      if (py::str(name).cast<std::string>() == api::key::Line) withId[py::str(std::string(api::key::Id))] = id;
    }
    frame = withId;
  }
  DecidedTable decided;
  decided.frame = DataFrame(frame);
  // The result is indexed by the input's own index, so out.loc["BRCA1"] finds the row that came
  // from genes.loc["BRCA1"].
  if (!id.is_none()) decided.frame.attr("index") = table.attr("index");
  if (dependence) decided.frame.attr("attrs")[py::str(std::string(api::key::Dependence))] = Dict(*dependence);
  // Keys are returned only when an adjustment was asked for and not made here. Otherwise keys and
  // filters stay None.
  if (!adjustHere && request.adjust) {
    decided.keys = ArrayOf(adjustment.keys());
    if (api::ReportsAdaFilter(request)) {
      decided.filters = ArrayOf(adjustment.filters());
    } else if (request.logP != PValueScale::P) {
      // On a log scale, for a method other than AdaFilter, the filters slot carries the small
      // rows' ln pcP, which AdjustedRows reads back as ln keys.
      decided.filters = ArrayOf(adjustment.lnKeys());
    }
  }
  return decided;
}

api::ApplyRequest RowsRequestOf(double alpha, std::int32_t kFixed, double alphaFixed, double precision,
                                std::int32_t replicated, const std::optional<std::string>& pcMethod,
                                const std::optional<std::string>& adjust, double target,
                                const std::optional<std::string>& logP) {
  // Rows have no replication profile, so profile is always false. The request is checked before
  // the table is read.
  return bindings::ApplyRequestOf(alpha, kFixed, alphaFixed, precision, replicated, pcMethod, false, adjust, target,
                                  logP);
}

// Rows take the equicorrelation model only: each row's count is its own k.
api::DependenceRequest RowsModelOf(std::optional<double> rho, bool twoSided) {
  // Only rho and two_sided reach the model. Correlation, meff, simulations and seed are left
  // unset, since each row's count of p-values is its own k.
  return ModelOf({rho, py::none(), std::nullopt, std::nullopt, twoSided, std::nullopt, py::none()});
}

py::object ApplyRows(const py::object& table, double alpha, std::int32_t kFixed, double alphaFixed, double precision,
                     std::int32_t replicated, const std::optional<std::string>& pcMethod,
                     const std::optional<std::string>& adjust, double target, std::optional<double> rho,
                     bool twoSided, const std::optional<std::string>& logP) {
  // The request is checked first, as the companion checks its options.
  const api::ApplyRequest request =
      RowsRequestOf(alpha, kFixed, alphaFixed, precision, replicated, pcMethod, adjust, target, logP);
  // One table with the adjustment made in place; the keys, which stay None here, are dropped.
  return DecideRows(table, request, RowsModelOf(rho, twoSided), true).frame;
}

py::tuple ApplyRowsKeyed(const py::object& table, double alpha, std::int32_t kFixed, double alphaFixed,
                         double precision, std::int32_t replicated, const std::optional<std::string>& pcMethod,
                         const std::optional<std::string>& adjust, double target, std::optional<double> rho,
                         bool twoSided, const std::optional<std::string>& logP) {
  const api::ApplyRequest request =
      RowsRequestOf(alpha, kFixed, alphaFixed, precision, replicated, pcMethod, adjust, target, logP);
  // The adjustment is left to _adjusted_rows, which receives the keys of every part in order.
  DecidedTable decided = DecideRows(table, request, RowsModelOf(rho, twoSided), false);
  return py::make_tuple(decided.frame, decided.keys, decided.filters);
}

// The adjustment's columns for every row of a table whose keys were kept in
// parts: the same vector functions on the same keys in the same order as
// apply_rows, so the same bits.
py::object AdjustedRows(const py::object& keys, const py::object& filters, const std::string& adjust, double target,
                        std::int32_t replicated, const std::optional<std::string>& logP) {
  // Only replicated, adjust, target and log_p matter to the adjustment. The other fields take the
  // request's defaults, which pass the request's checks.
  const api::ApplyRequest defaults;
  const api::ApplyRequest request = bindings::ApplyRequestOf(defaults.alpha, defaults.kFixed, defaults.alphaFixed,
                                                             defaults.precision, replicated, std::nullopt, false,
                                                             adjust, target, logP);
  const auto keyValues = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(keys);
  if (!keyValues || keyValues.ndim() != 1) throw py::value_error("keys must be a 1-D sequence of numbers");
  // Every key is a row, NaN included: a row without a key stays in the result with missing
  // adjustment cells.
  const auto rows = static_cast<std::size_t>(keyValues.size());
  const bool adaFilter = api::ReportsAdaFilter(request);
  // AdaFilter's filter p-values; on a log scale for another method, the small
  // rows' ln pcP (TableAdjustment::lnKeys), when the keyed rows gave them.
  const bool lnKeys = !adaFilter && request.logP != PValueScale::P && !filters.is_none();
  py::array_t<double, py::array::c_style | py::array::forcecast> filterValues;
  if (adaFilter || lnKeys) {
    filterValues = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(filters);
    // Filters must align one-to-one with the keys, since row r's filter or ln key is read at the
    // same index.
    if (!filterValues || filterValues.ndim() != 1 || static_cast<std::size_t>(filterValues.size()) != rows) {
      throw py::value_error("filters must be a 1-D sequence of numbers, one for each key");
    }
  }
  bindings::TableAdjustment adjustment(request, rows);
  for (std::size_t r = 0; r < rows; ++r) {
    // Outside AdaFilter the filter passed is NaN, and KeepKey ignores it; under adjust "none" or
    // None, KeepKey keeps nothing.
    adjustment.KeepKey(r, keyValues.data()[r], adaFilter ? filterValues.data()[r] : NaN);
    if (lnKeys) adjustment.KeepLnKey(r, filterValues.data()[r]);
  }
  FrameColumns out(rows);
  // Laid out from column 0, since this frame holds only the adjustment's columns.
  adjustment.LayOut(out, 0);
  adjustment.Store(out);
  return DataFrame(out.Columns());
}

}  // namespace

PYBIND11_MODULE(_parvolane, m) {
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

Replicability, keyword-only as well: replicated=u asks whether at least u
of the k effects are real rather than any; apply() and apply_rows() give
that null's partial-conjunction p-value (pc_method), apply() the
replication profile of every u (profile=True), and apply_rows() the error
control across the rows (adjust, target).

Errors: ValueError for a request that makes no sense or data that cannot be
used, ArithmeticError for the search's floating-point errors (for example
from 1030 tests on), each with the companion's message.

>>> import parvolane
>>> parvolane.search(alpha=0.05, tests=8)["kOpt"]
4
)doc";
  // The version string comes from the build; the #error above stops a build that does not define
  // it.
  m.attr("__version__") = PARVOLANE_VERSION;
  m.attr("__license__") = "MIT";

  // Every failure in C++ reaches Python with the library's message
  // (DescribeError) in a class of Python's own; pybind11's own exceptions
  // (a wrong argument type, a key not found) keep their meaning.
  py::register_exception_translator([](std::exception_ptr failure) {
    // A null exception_ptr is passed over. Otherwise the failure is rethrown so that its type
    // decides the Python class.
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const py::builtin_exception&) {
      // pybind11's own exceptions (a wrong argument type, a key not found) are rethrown, so
      // pybind11's translator maps them as it does anywhere.
      throw;
    } catch (...) {
      const UserMessage message = DescribeError(std::current_exception(), bindings::CallWording());
      // RuntimeError is kept for the Other and Internal kinds, which the switch leaves alone.
      PyObject* type = PyExc_RuntimeError;
      switch (message.kind) {
        case ErrorKind::Usage:
        case ErrorKind::Input: type = PyExc_ValueError; break;
        case ErrorKind::Arithmetic: type = PyExc_ArithmeticError; break;
        case ErrorKind::Memory: type = PyExc_MemoryError; break;
        case ErrorKind::Other:
        case ErrorKind::Internal: break;
      }
      const auto [line, column] = PlaceOf(failure);
      // Without a place, the exception is set from the message alone, with no line or column
      // attributes.
      if (line == 0) {
        PyErr_SetString(type, message.Joined().c_str());
        return;
      }
      // The place of a bad value is also kept as numbers (a table's row is
      // its line, as in the rows' line column), for a caller that decided a
      // part of a larger table and says where in the whole it lies.
      py::object error = py::reinterpret_borrow<py::object>(type)(message.Joined());
      error.attr("line") = line;
      error.attr("column") = column;
      // PyErr_SetObject raises the prepared instance, so Python code sees its line and column
      // attributes, e.g. err.line == 3 for a bad value in the third row.
      PyErr_SetObject(type, error.ptr());
    }
  });

  // A default-constructed request supplies the Python defaults, so search() called without
  // arguments asks what the library's defaults ask. py::kw_only makes replicated and the model's
  // arguments keyword-only.
  const api::SearchRequest search;
  m.def("search", &Search, py::arg("alpha") = search.alpha, py::arg("tests") = py::none(),
        py::arg("k_fixed") = search.kFixed, py::arg("alpha_fixed") = search.alphaFixed,
        py::arg("precision") = search.precision, py::kw_only(), py::arg("replicated") = search.replicated,
        py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("two_sided") = false,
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
(5, 0.12490000000000001, {'model': 'equicorrelation', 'rho': 0.3, 'sides': 1})

replicated: u, 1 <= u <= k: the rule tests replication, the null "fewer
than u of the k effects are real". Its level is the largest with u - 1 tests
significant for sure, so the rule is the one for the k - u + 1 other tests
with k' shifted by u - 1 (a fixed k' must lie in u .. k). Above 1, the keys
replicated (u) and hypothesis (the null in words) follow precis.

>>> u = parvolane.search(alpha=0.05, tests=10, replicated=3)
>>> u["kOpt"], u["alphaOpt"], u["hypothesis"]
(6, 0.19290000000000002, 'fewer than 3 of the 10 effects are real'))doc");

  // Rules' defaults come from api::RulesRequest the same way; effect, single_power and with_effect
  // stay positional.
  const api::RulesRequest rules;
  m.def("rules", &Rules, py::arg("alpha") = rules.alpha, py::arg("tests") = py::none(),
        py::arg("precision") = rules.precision, py::arg("effect") = py::none(),
        py::arg("single_power") = py::none(), py::arg("with_effect") = py::none(), py::kw_only(),
        py::arg("replicated") = rules.replicated, py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("two_sided") = false,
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
(0.1134, 0.19290000000000002, 0.13)

replicated: u, as for search(): the rules for "fewer than u of the k effects
are real", one row for each k' = u .. k, the power that of declaring
replication; attrs gains replicated and hypothesis.

>>> r = parvolane.rules(alpha=0.05, tests=10, replicated=3)
>>> list(r["kp"])[:3], r.attrs["replicated"]
([3, 4, 5], 3))doc");

  // One default request serves apply, _apply_rows_keyed and apply_rows, so the three share their
  // defaults for alpha, k_fixed, alpha_fixed, precision, replicated and target.
  const api::ApplyRequest apply;
  m.def("apply", &Apply, py::arg("pvalues"), py::arg("alpha") = apply.alpha, py::arg("k_fixed") = apply.kFixed,
        py::arg("alpha_fixed") = apply.alphaFixed, py::arg("precision") = apply.precision, py::kw_only(),
        py::arg("replicated") = apply.replicated, py::arg("pc_method") = py::none(),
        py::arg("profile") = apply.profile, py::arg("rho") = py::none(), py::arg("correlation") = py::none(), py::arg("meff") = py::none(),
        py::arg("meff_method") = py::none(), py::arg("two_sided") = false, py::arg("simulations") = py::none(),
        py::arg("seed") = py::none(), py::arg("log_p") = py::none(),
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
({'model': 'meff', 'method': 'nyholt', 'meff': 3}, 2, 0.3072)

replicated: u, 1 <= u <= k: decide "fewer than u of the k effects are real"
by the rule for it (see search()); wilkinsonP is that rule's p-value and
voteP the count's level under that null, and replicated and hypothesis
follow k. pc_method: the partial-conjunction p-value pcP of that null,
"rule" (the rule's own: wilkinsonP), "bonferroni", "simes", "fisher",
"stouffer" or "holm-min" (valid under any dependence); any but the rule's
decides by pcP <= alpha. With u > 1 or a method, pcMethod and pcP follow
voteP. profile=True (with u left at 1): pcP for every u = 1 .. k, by the
method (each u's own rule by default): pcMethod, profile (a list of dicts
u, pcP and pcPMonotone, the largest pcP up to u) and replicatedAtLeast (the
largest u whose pcPMonotone <= alpha: at least that many effects are real,
with confidence 1 - alpha).

>>> p = [0.001, 0.004, 0.01, 0.02, 0.03, 0.2, 0.35, 0.5, 0.7, 0.9]
>>> d = parvolane.apply(p, replicated=3, pc_method="simes")
>>> d["hypothesis"], d["pcP"], d["reject"]
('fewer than 3 of the 10 effects are real', 0.07999999999999999, False)
>>> f = parvolane.apply(p, profile=True, pc_method="simes")
>>> f["profile"][1], f["replicatedAtLeast"]
({'u': 2, 'pcP': 0.036000000000000004, 'pcPMonotone': 0.036000000000000004}, 2)

log_p: "log10" when pvalues hold -log10 p (Pan-UKB's neglog10 columns), "ln"
when they hold ln p. The rule decides on the p-values they round to, and
every p-value key X gains XLog10, its -log10, which stays exact where X
underflows binary64.

>>> d = parvolane.apply([3796, 400, 2.5, 0.3], log_p="log10", replicated=2, pc_method="fisher")
>>> d["pcP"], round(d["pcPLog10"], 4)
(0.0, 397.1655))doc");

  // For rows decided in parts (parvolane.dask): each part's rows with the
  // adjustment's keys beside them, and the adjustment of all the keys at
  // once; apply_rows is the two together on one table.
  m.def("_apply_rows_keyed", &ApplyRowsKeyed, py::arg("table"), py::arg("alpha") = apply.alpha,
        py::arg("k_fixed") = apply.kFixed, py::arg("alpha_fixed") = apply.alphaFixed,
        py::arg("precision") = apply.precision, py::kw_only(), py::arg("replicated") = apply.replicated,
        py::arg("pc_method") = py::none(), py::arg("adjust") = py::none(), py::arg("target") = apply.target,
        py::arg("rho") = py::none(), py::arg("two_sided") = false, py::arg("log_p") = py::none(),
        R"doc(apply_rows() without the adjustment's columns: (frame, keys, filters).

keys: each row's pcP (AdaFilter: its selection p-value, uncapped), NaN for a
row without one; filters: AdaFilter's filter p-values, uncapped, or with
log_p for another method each row's ln pcP where pcP lies below binary64's
normal range (NaN elsewhere), whose adjusted p-values' logs come from them.
Both None without an adjustment, filters None for another method without
log_p. _adjusted_rows() on
the keys of every part, in order, gives the columns apply_rows() would have
added to the whole table.)doc");
  // adjust comes after kw_only and has no default, so it must be named in every call. filters may
  // be left out, as _apply_rows_keyed returns None for it without AdaFilter or log_p.
  m.def("_adjusted_rows", &AdjustedRows, py::arg("keys"), py::arg("filters") = py::none(), py::kw_only(),
        py::arg("adjust"), py::arg("target") = apply.target, py::arg("replicated") = apply.replicated, py::arg("log_p") = py::none(),
        R"doc(The adjustment's columns (adjNumber, adjustedP, selected) for rows whose keys _apply_rows_keyed() gave.)doc");

  // Registered with the same arguments as _apply_rows_keyed, so a table split into parts and a
  // whole table take identical requests.
  m.def("apply_rows", &ApplyRows, py::arg("table"), py::arg("alpha") = apply.alpha,
        py::arg("k_fixed") = apply.kFixed, py::arg("alpha_fixed") = apply.alphaFixed,
        py::arg("precision") = apply.precision, py::kw_only(), py::arg("replicated") = apply.replicated,
        py::arg("pc_method") = py::none(), py::arg("adjust") = py::none(), py::arg("target") = apply.target,
        py::arg("rho") = py::none(), py::arg("two_sided") = false, py::arg("log_p") = py::none(),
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
EGFR   1  <NA>       NaN    <NA>

replicated, pc_method: as for apply(), for each row; a row with fewer than
replicated p-values has no decision. With replicated > 1 or a method the
column pcP follows note (NaN without a decision).

>>> parvolane.apply_rows(genes, replicated=2, pc_method="simes")[["k", "reject", "pcP", "note"]]
       k  reject    pcP                   note
BRCA1  3    True  0.004                   None
TP53   2   False  0.700                   None
EGFR   1    <NA>    NaN  fewer than 2 p-values

adjust, target: error control across the rows that have a pcP, as the
companion's --adjust and --target: "bonferroni", "holm", "bh" or "by" adjust
the rows' pcP as R's p.adjust does; "adafilter-bonferroni" and
"adafilter-bh" (replicated >= 2) adjust each row's selection p-value
(n - u + 1) p_(u), counting the rows whose filter p-value (n - u + 1)
p_(u-1) passes; None or "none" adjusts nothing. The columns adjustedP and
selected (adjustedP <= target, 0 < target < 1) come last, with adaFilter
also selectionP and filterP (capped at 1) after pcP and adjNumber (that
count) before adjustedP.

>>> out = parvolane.apply_rows(genes, replicated=2, pc_method="simes", adjust="bh", target=0.1)
>>> out[["pcP", "adjustedP", "selected"]]
         pcP  adjustedP  selected
BRCA1  0.004      0.008      True
TP53   0.700      0.700     False
EGFR     NaN        NaN      <NA>

log_p: "log10" or "ln", as for apply(): the table holds -log10 p or ln p,
and each p-value column X is followed by XLog10 (adjustedP is found from the
binary64 p-values; where pcP underflows, adjustedPLog10 comes from the logs
except under AdaFilter).)doc");
}
