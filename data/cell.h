#pragma once

// One cell of a p-value file read as a p-value: the "cell" rule of the
// grammar in data/pvalue_reader.h, and the judgement of its value. A cell
// reaches here trimmed of blanks and with its quotes removed; the lexer
// neither allocates per cell nor looks at the locale.

#include <optional>
#include <string>
#include <string_view>

namespace parvolane {

// What a cell is by the grammar alone.
enum class CellShape { Number, Missing, NonFinite, Text };

// Returns the shape of trimmed cell t under the decimal mark ('.' or ',').
//   "1e-3" -> Number, "NA" -> Missing, "" -> Missing, "-Inf" -> NonFinite,
//   "0x1p3" -> Text, "0,5" with '.' -> Text
CellShape ShapeOfCell(std::string_view t, char mark);

enum class CellStatus { Value, Missing, NotANumber, BelowZero, AboveOne, NonFinite, NegativeLog10, PositiveLn };

// How a file gives its p-values: as p, as -log10 p (Pan-UKB's neglog10
// columns) or as ln p, the last two so that p-values far below binary64's
// range keep their meaning.
enum class PValueScale { P, NegLog10, Ln };

struct CellReading {
  CellStatus status = CellStatus::Missing;
  double value = 0;  // the value when status is Value (p, -log10 p or ln p by the scale), else 0
};

// Reads trimmed cells as p-values under one decimal mark and scale.
class CellReader {
 public:
  explicit CellReader(char mark, PValueScale scale = PValueScale::P) : mark_(mark), scale_(scale) {}
  char mark() const { return mark_; }

  // Returns the cell's value (the binary64 nearest to its text, +0 for "-0"
  // and for an underflow) or why it is none.
  //   "0.25" -> {Value, 0.25}, "NA" -> {Missing}, "-1e-400" -> {BelowZero},
  //   "1e400" -> {AboveOne}, "nan" -> {NonFinite}, "x" -> {NotANumber}
  // As -log10 p any number >= 0 reads, and "Inf" or one beyond binary64's
  // range is +inf (p = 0, as R's -log10(0)); a negative one is
  // NegativeLog10. As ln p any number <= 0 reads, "-Inf" or one beyond the
  // range is -inf; a positive one is PositiveLn.
  //   NegLog10: "3796" -> {Value, 3796}, "-2" -> {NegativeLog10}
  //   Ln:       "-8740.6" -> {Value, -8740.6}, "0.5" -> {PositiveLn}
  CellReading Read(std::string_view t);

 private:
  CellReading ReadLog(std::string_view t);
  // The binary64 nearest to a cell the grammar calls a Number (its sign
  // "+" or none); none beyond binary64's range.
  std::optional<double> NumberOf(std::string_view t);

  char mark_;
  PValueScale scale_;
  std::string scratch_;  // a cell with ',' mapped to '.', reused from cell to cell
};

// True when a cell that is no number under mark would read as one under the
// other mark, so that a message can say which mark the file seems to use.
//   ("0,5", '.') -> true, ("0.5", ',') -> true, ("0,5x", '.') -> false
bool ReadsUnderOtherMark(std::string_view t, char mark);

// ASCII letters compared without case, as the grammar's words ("nan",
// "Infinity") and the preferred column names are; other bytes exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace parvolane
