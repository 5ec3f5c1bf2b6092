#pragma once

// What the Python module and the R package share beyond the library itself:
// their names for the quantities a usage error is about (their words in
// DescribeError's messages), the checks on p-values and correlation
// matrices that arrive as numbers rather than as a file (the companion's
// readers check their own), the loop that decides a table's rows and the
// adjustment across them (the answers' keys are the library's:
// api/fields.h). Both languages name the arguments alike (alpha, tests,
// k_fixed, rho, ...), so one table serves both. Header-only: the R package
// copies it as it is.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/dependence.h"
#include "api/log_figures.h"
#include "api/parvolane.h"
#include "api/replies.h"
#include "api/rows.h"
#include "bindings/frame.h"
#include "core/charconv.h"
#include "core/errors.h"
#include "core/parallel.h"
#include "data/correlation_reader.h"
#include "stats/adjust.h"
#include "stats/replicated.h"

namespace parvolane::bindings {

// The argument of search(), rules(), apply() and apply_rows() a usage error
// is about; the companion puts its option name in the same place.
inline std::string ArgumentNameInCall(Argument argument) {
  switch (argument) {
    case Argument::None: return "";
    case Argument::Alpha: return "alpha";
    case Argument::Tests: return "tests";
    case Argument::KFixed: return "k_fixed";
    case Argument::AlphaFixed: return "alpha_fixed";
    case Argument::Precision: return "precision";
    case Argument::Effect: return "effect";
    case Argument::SinglePower: return "single_power";
    case Argument::WithEffect: return "with_effect";
    case Argument::Rho: return "rho";
    case Argument::Correlation: return "correlation";
    case Argument::Simulations: return "simulations";
    case Argument::Seed: return "seed";
    case Argument::Meff: return "meff";
    case Argument::MeffMethod: return "meff_method";
    case Argument::TwoSided: return "two_sided";
    case Argument::Replicated: return "replicated";
    case Argument::PcMethod: return "pc_method";
    case Argument::Profile: return "profile";
    case Argument::Adjust: return "adjust";
    case Argument::Target: return "target";
    case Argument::LogP: return "log_p";
  }
  return "";
}

// pc_method's text as the library's method; a usage error names the six.
inline PcMethod PcMethodArgument(const std::string& text) { return api::PcMethodNamed(text); }

// The request of apply() and apply_rows() from their arguments (pcMethod and
// adjust: none when not given; apply has no adjustment, apply_rows no
// profile), checked as the companion checks its options, before any p-value
// is read.
inline api::ApplyRequest ApplyRequestOf(double alpha, std::int32_t kFixed, double alphaFixed, double precision,
                                        std::int32_t replicated = 1,
                                        const std::optional<std::string>& pcMethod = std::nullopt,
                                        bool profile = false,
                                        const std::optional<std::string>& adjust = std::nullopt,
                                        double target = api::ApplyRequest{}.target,
                                        const std::optional<std::string>& logP = std::nullopt) {
  api::ApplyRequest request;
  request.alpha = alpha;
  request.kFixed = kFixed;
  request.alphaFixed = alphaFixed;
  request.precision = precision;
  request.replicated = replicated;
  if (pcMethod) request.pcMethod = PcMethodArgument(*pcMethod);
  request.profile = profile;
  if (adjust) request.adjust = api::AdjustMethodNamed(*adjust);
  request.target = target;
  if (logP) request.logP = api::LogScaleNamed(*logP);
  api::CheckApplyRequest(request);
  return request;
}

// The words of both languages in a message (DescribeError): the argument's
// name for a usage error ("effect must be a finite number >= 0, got -1").
inline ErrorWording CallWording() {
  ErrorWording wording;
  wording.quantity = ArgumentNameInCall;
  return wording;
}

// Whether a value that is not NaN is a p-value given on scale: in [0, 1], a
// -log10 p >= 0 or an ln p <= 0 (the logs' infinities are p = 0).
inline bool IsPValueOn(double value, PValueScale scale) {
  switch (scale) {
    case PValueScale::NegLog10:
      return value >= 0;
    case PValueScale::Ln:
      return value <= 0;
    case PValueScale::P:
      break;
  }
  return value >= 0 && value <= 1;
}

// Why value cannot be a p-value given on scale, or "" when it can; NaN is a
// missing value and is dropped before this is asked. On a log scale an
// infinity of the log's sign is p = 0.
inline std::string NotAPValue(double value, PValueScale scale = PValueScale::P) {
  if (scale == PValueScale::NegLog10) return value >= 0 ? "" : "is not a -log10 p-value: it is negative";
  if (scale == PValueScale::Ln) return value <= 0 ? "" : "is not an ln p-value: it is positive";
  if (!std::isfinite(value)) return "is not a p-value: it is not a finite number";
  if (value < 0) return "is not a p-value: it is below 0";
  if (value > 1) return "is not a p-value: it is above 1";
  return "";
}

// A value as a message shows it: the shortest text that reads back to it.
inline std::string ShownValue(double value) {
  char buffer[32];
  const auto [end, ec] = portable::ToChars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  return std::string(buffer, end);
}

// The p-values of one set, missing ones (NaN) dropped. Raises InputError for
// a value outside [0, 1] (naming its position in `name`, counted from
// firstIndex as the language counts) and for fewer than 2 p-values, as the
// companion's reader does for a file.
//   CheckedPValues({0.01, NaN, 0.3}, "p", 1) -> {0.01, 0.3}
//   CheckedPValues({0.01, 2}, "p", 1)        -> "p[2] = 2 is not a p-value: it is above 1"
inline std::vector<double> CheckedPValues(std::span<const double> values, const std::string& name,
                                          std::size_t firstIndex, PValueScale scale = PValueScale::P) {
  std::vector<double> kept;
  kept.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    const std::string problem = NotAPValue(values[i], scale);
    if (!problem.empty()) {
      throw InputError(name + "[" + std::to_string(i + firstIndex) + "] = " + ShownValue(values[i]) + " " + problem);
    }
    kept.push_back(values[i]);
  }
  if (kept.empty()) throw InputError(name + " holds no p-values");
  if (kept.size() == 1) throw InputError(name + " holds only 1 p-value; at least 2 are needed");
  return kept;
}

// The error for a value of a table that is no p-value; row and column are
// 1-based, as the rows' `line` column is.
inline InputError TableValueError(std::size_t row, std::size_t column, double value,
                                  PValueScale scale = PValueScale::P) {
  return InputError("row " + std::to_string(row) + ", column " + std::to_string(column) + ": " +
                        ShownValue(value) + " " + NotAPValue(value, scale),
                    row, column);
}

// ------------------------------------------------------ dependence models

// meff_method's text as the library's method; a usage error names the four.
inline MeffMethod MeffMethodArgument(const std::string& text) {
  const std::optional<MeffMethod> method = ParseMeffMethod(text);
  if (!method) throw UsageError(Argument::MeffMethod, "must be nyholt, liji, gao or galwey, got '" + text + "'");
  return *method;
}

// The usage error of a seed outside what the draws take; shown is the value
// as the language writes it.
inline UsageError SeedRangeError(const std::string& shown) {
  return UsageError(Argument::Seed, "must be a whole number from 0 to 18446744073709551615, got " + shown);
}

// A seed that arrives as a double (R has no 64-bit integers): every whole
// double in [0, 2^64) is a seed.
inline std::uint64_t SeedArgument(double value) {
  if (!(value >= 0 && value < 18446744073709551616.0) || value != std::floor(value)) {
    throw SeedRangeError(ShownValue(value));
  }
  return static_cast<std::uint64_t>(value);
}

// The correlation argument, row-major, with the checks of the companion's
// matrix reader; its messages name the argument as the p-values' do
// ("correlation: row 2, column 1: 0.4 differs from row 1, column 2 (0.3):
// the matrix must be symmetric.").
inline CorrelationMatrix CorrelationArgument(std::span<const double> rowMajor, std::size_t rows,
                                             std::size_t columns) {
  try {
    return CheckedCorrelationMatrix(rowMajor, rows, columns);
  } catch (const InputError& e) {
    throw InputError(ArgumentNameInCall(Argument::Correlation) + ": " + e.what(), e.line(), e.column());
  }
}

// ------------------------------------------------------------ table rows

// Decides every row of a table of numbers, each row its own set of
// p-values, as apply_rows does in both languages: cell(r, c) is the value at
// 0-based row r and column c (NaN: missing). store(r, outcome,
// levelIndependent) takes row r's outcome, with, under a model, the binomial
// level of its rule (none without a model or without a decision); it runs
// on the library's threads, once for each row, as soon as the row is
// decided, so it may write the row's numbers where they were set aside but
// must touch no object of the language. note(r, text) runs on the calling
// thread for each row without a decision, in row order. Rows go to
// the library a batch at a time, which bounds the outcomes held at once. A
// value outside [0, 1] is an InputError naming its 1-based row and column.
// Returns the model as applied, if any.
template <typename Cell, typename Store, typename Note>
std::optional<api::DependenceAnswer> DecideTableRows(const api::ApplyRequest& request,
                                                     const std::optional<api::DependenceRequest>& model,
                                                     std::size_t rows, std::size_t columns, Cell cell, Store store,
                                                     Note note) {
  constexpr unsigned Threads = 2;
  api::TableApplier applier(request, model, Threads);
  constexpr std::size_t BatchRows = 65536;
  std::size_t begin = 0;  // the batch's first row
  std::size_t end = 0;
  const auto next = [&](std::vector<PValueRow>& batch) {
    begin = end;
    end = std::min(rows, begin + BatchRows);
    batch.resize(end - begin);
    // The rows are gathered on both threads as well; the value reported is
    // still the first bad one in row order, the failure DecideInParallel
    // raises.
    DecideInParallel(end - begin, Threads, 4096, [&](std::size_t first, std::size_t last) {
      for (std::size_t r = begin + first; r < begin + last; ++r) {
        PValueRow& row = batch[r - begin];
        row.line = r + 1;
        row.pValues.clear();
        row.pValues.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
          const double value = cell(r, c);
          if (std::isnan(value)) continue;
          if (!IsPValueOn(value, request.logP)) throw TableValueError(r + 1, c + 1, value, request.logP);
          row.pValues.push_back(value);
        }
      }
    });
    return batch.size();
  };
  const auto stored = [&](std::span<const PValueRow>, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) store(begin + i, applier.outcome(i), applier.levelIndependent(i));
  };
  const auto noted = [&](std::span<const PValueRow> batch) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (!applier.outcome(i).decision) note(begin + i, applier.outcome(i).note);
    }
  };
  api::DecideInBatches(applier, BatchRows, next, stored, noted);
  return applier.dependence();
}

// ---------------------------------------------- error control across rows

// The figures of a table's rows that need every row's (ApplyRequest::adjust),
// for a front end that holds the whole table: each row's key is kept as the
// row is decided (its pcP, or AdaFilter's selection and filter p-values
// uncapped, as the procedure reads them and the frame no longer holds
// them), and the rows are adjusted at once by the vector functions, which
// give the companion's streamed adjustment to the bit. The columns are the
// RowAdjustment's, after the row's own. Nothing is kept, laid out or stored
// without an adjustment.
//   TableAdjustment adjustment(request, rows);
//   adjustment.LayOut(frame, LayOutFrame(rowPrototype, frame));
//   DecideTableRows(..., store: StoreFrameRow(row, r, frame); adjustment.Keep(r, outcome); ...);
//   adjustment.Store(frame);
class TableAdjustment {
 public:
  TableAdjustment(const api::ApplyRequest& request, std::size_t rows) : request_(request) {
    if (!request.adjust) return;
    keys_.assign(rows, std::numeric_limits<double>::quiet_NaN());
    if (api::ReportsAdaFilter(request)) filters_.assign(rows, std::numeric_limits<double>::quiet_NaN());
    if (LnSmall()) lnKeys_.assign(rows, std::numeric_limits<double>::quiet_NaN());
  }

  // Lays out the adjustment's columns after the firstColumn ones laid out
  // before them.
  template <typename Layout>
  void LayOut(Layout& layout, std::size_t firstColumn) {
    firstColumn_ = firstColumn;
    if (request_.adjust) LayOutFrame(api::RowAdjustment{&request_, {}, {}, {}}, layout);
  }

  // Keeps row r's key (NaN: the row has none and is not counted); for
  // DecideTableRows' store, so different rows may be kept on different
  // threads.
  void Keep(std::size_t r, const api::RowOutcome& outcome) {
    if (!request_.adjust) return;
    if (api::ReportsAdaFilter(request_)) {
      if (outcome.selectionP) KeepKey(r, *outcome.selectionP, *outcome.filterP);
    } else if (outcome.pcP) {
      KeepKey(r, *outcome.pcP);
      if (LnSmall() && *outcome.pcP < std::numeric_limits<double>::min() && outcome.log10 && outcome.log10->pcP) {
        lnKeys_[r] = -*outcome.log10->pcP * std::numbers::ln10;
      }
    }
  }

  // Keeps row r's ln pcP, for a pcP below binary64's normal range on a log
  // scale (lnKeys()).
  void KeepLnKey(std::size_t r, double lnKey) {
    if (LnSmall()) lnKeys_[r] = lnKey;
  }

  // Keeps row r's key and, for AdaFilter, its filter p-value as Keep takes
  // them from an outcome: for rows decided in parts elsewhere (keys()), whose
  // keys are gathered here to be adjusted as one table.
  void KeepKey(std::size_t r, double key, double filter = std::numeric_limits<double>::quiet_NaN()) {
    if (!request_.adjust) return;
    keys_[r] = key;
    if (api::ReportsAdaFilter(request_)) filters_[r] = filter;
  }

  // The keys kept, one a row (NaN: none), and AdaFilter's filter p-values
  // (empty for another method), uncapped; empty without an adjustment.
  std::span<const double> keys() const { return keys_; }
  std::span<const double> filters() const { return filters_; }
  // On a log scale (not AdaFilter): each row's ln pcP where pcP lies below
  // binary64's normal range, NaN elsewhere; their adjusted p-values' -log10
  // come from the logs (LnAdjustedSmall). Empty otherwise.
  std::span<const double> lnKeys() const { return lnKeys_; }

  // Once every row is kept: writer(column, row, value) for each cell of
  // each row's adjustment (StoreFrameRow), a row without a key missing.
  template <typename Writer>
  void Store(Writer& writer) const {
    if (!request_.adjust) return;
    const auto store = [&](std::size_t r, std::optional<double> adjusted, std::optional<std::int64_t> number) {
      std::optional<double> log10;
      if (adjusted && request_.logP != PValueScale::P) log10 = api::Log10Figure(*adjusted, std::nullopt);
      StoreFrameRow(api::RowAdjustment{&request_, adjusted, number, log10}, r, writer, firstColumn_);
    };
    if (api::ReportsAdaFilter(request_)) {
      const AdaFilterAdjusted adjusted = AdaFilterAdjust(keys_, filters_, *request_.adjust);
      for (std::size_t r = 0; r < keys_.size(); ++r) {
        if (std::isnan(keys_[r])) {
          store(r, std::nullopt, std::nullopt);
        } else {
          store(r, adjusted.adjusted[r], adjusted.number[r]);
        }
      }
    } else {
      const std::vector<double> adjusted = AdjustPValues(keys_, *request_.adjust);
      const std::vector<std::optional<long double>> lnAdjusted = LnAdjustedOfSmall(adjusted);
      for (std::size_t r = 0; r < keys_.size(); ++r) {
        if (std::isnan(keys_[r])) {
          store(r, std::nullopt, std::nullopt);
        } else if (lnAdjusted.empty() || !lnAdjusted[r]) {
          store(r, adjusted[r], std::nullopt);
        } else {
          StoreFrameRow(api::RowAdjustment{&request_, adjusted[r], std::nullopt,
                                           api::Log10Figure(adjusted[r], lnAdjusted[r])},
                        r, writer, firstColumn_);
        }
      }
    }
  }

 private:
  bool LnSmall() const {
    return request_.adjust && request_.logP != PValueScale::P && !api::ReportsAdaFilter(request_);
  }

  // The logs of the small rows' adjusted p-values, by row (none elsewhere);
  // empty without small rows. adjusted: every row's, for the bound at the
  // next rank.
  std::vector<std::optional<long double>> LnAdjustedOfSmall(const std::vector<double>& adjusted) const {
    std::vector<std::size_t> rows;
    std::vector<double> lns;
    std::size_t counted = 0;
    double smallestNormal = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> lnNext;
    for (std::size_t r = 0; r < lnKeys_.size(); ++r) {
      if (std::isnan(keys_[r])) continue;
      ++counted;
      if (!std::isnan(lnKeys_[r])) {
        rows.push_back(r);
        lns.push_back(lnKeys_[r]);
      } else if (keys_[r] >= std::numeric_limits<double>::min() && !(keys_[r] >= smallestNormal)) {
        smallestNormal = keys_[r];
        lnNext = std::log(adjusted[r]);
      }
    }
    if (rows.empty()) return {};
    const std::vector<long double> ln = LnAdjustedSmall(*request_.adjust, lns, counted, lnNext);
    std::vector<std::optional<long double>> byRow(keys_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) byRow[rows[i]] = ln[i];
    return byRow;
  }

  const api::ApplyRequest& request_;
  std::vector<double> keys_;     // pcP, or AdaFilter's selection p-value; NaN: none
  std::vector<double> filters_;  // AdaFilter's filter p-values
  std::vector<double> lnKeys_;   // on a log scale, ln pcP of a small pcP (lnKeys())
  std::size_t firstColumn_ = 0;
};

}  // namespace parvolane::bindings
