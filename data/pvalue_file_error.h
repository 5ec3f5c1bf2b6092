#pragma once

// The errors of the p-value reader. Each is a PValueFileError, an InputError
// whose kind and values say what is wrong with the file, so that a front end
// can word it its own way (the companion names its options); what() is a
// neutral sentence that names no option of any front end. The sentences are
// listed in data/pvalue_reader.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace parvolane {

// A token as a message shows it: quoted, cut after 40 UTF-8 characters
// ("..." added), control bytes written as \n, \r, \t or \xHH so that the
// message stays on one line.
//   "0,5" -> "\"0,5\"", "a\nb" -> "\"a\\nb\""
std::string ShownText(std::string_view token);

// Header names as a message lists them: each shown, ", " between them, at
// most 20, then ", ...".
//   {"a", "b"} -> "\"a\", \"b\""
std::string ShownNames(const std::vector<std::string>& names);

enum class PValueFileErrorKind {
  // A cell at a position (token):
  NotANumber,               // markHint says whether the other mark would read it
  BelowZero,
  AboveOne,
  NotFinite,
  NegativeLog10,            // a -log10 p below 0
  PositiveLn,               // an ln p above 0
  // A field at a position:
  UnclosedQuote,
  TextAfterQuote,
  // A record at a line (fieldCount, headerFieldCount):
  TooManyFields,
  // What was read (columns: the column, or none for the input as a whole):
  NoPValues,
  OnlyOnePValue,
  NoRecords,
  // Choosing a column (token: the column text as given, trimmed):
  NoColumnNamed,            // header
  NoColumnNumbered,         // header
  AmbiguousColumnName,      // columns: the first two it names
  NoPreferredColumn,        // header
  SeveralPreferredColumns,  // columns: the first two
  NoNumericColumn,          // header
  ColumnChosenTwice,        // columns: that column
  NoColumnsInPlainList,     // a column was asked of a plain list
};

// The decimal mark under which a cell that is no number would read as one.
enum class MarkHint { None, Comma, Point };

struct PValueFileErrorDetails {
  PValueFileErrorKind kind = PValueFileErrorKind::NotANumber;
  MarkHint markHint = MarkHint::None;
  std::string token;                 // the cell's text, or the column text
  std::size_t line = 0;              // 1-based; 0 when the error has no position
  std::size_t column = 0;            // the character column in a plain list, the field number in a table; 0: none
  std::vector<std::string> header;   // the table's names (empty for a plain list and inside the header)
  std::vector<std::size_t> columns;  // 1-based column numbers the error names
  std::size_t fieldCount = 0;        // TooManyFields
  std::size_t headerFieldCount = 0;  // TooManyFields
};

class PValueFileError : public InputError {
 public:
  explicit PValueFileError(PValueFileErrorDetails details);

  const PValueFileErrorDetails& details() const noexcept { return details_; }
  PValueFileErrorKind kind() const noexcept { return details_.kind; }

  // The position a message starts with: "line 2, column 3 (\"s2\")" in a
  // table, "line 2, column 5" in a plain list or the header, "line 3" for a
  // record, "" when there is none.
  std::string position() const;

 private:
  PValueFileErrorDetails details_;
};

}  // namespace parvolane
