/*
 * Rewords the p-value reader's errors by kind into sentences that name the companion's options.
 * Any other InputError, a kind without a sentence here, and a NotANumber with no hint for the
 * decimal mark all keep e.what().
 */
#include "cli/input_messages.h"

#include "data/pvalue_file_error.h"

namespace parvolane::cli {

std::string InputErrorMessage(const parvolane::InputError& e) {
  // A null result means e is not the reader's own error, so its text is kept unchanged.
  const auto* file = dynamic_cast<const PValueFileError*>(&e);
  if (file == nullptr) return e.what();
  const PValueFileErrorDetails& d = file->details();
  switch (d.kind) {
    case PValueFileErrorKind::NotANumber:
      // The hint tells which decimal mark the bad token seems to use, so the sentence can point to
      // the option that fits it.
      switch (d.markHint) {
        case MarkHint::Comma:
          return file->position() + ": " + ShownText(d.token) +
                 " is not a number (for \",\" as the decimal mark use --decimal-comma).";
        case MarkHint::Point:
          return file->position() + ": " + ShownText(d.token) +
                 " is not a number (with --decimal-comma the decimal mark is \",\").";
        case MarkHint::None:
          break;
      }
      break;
    case PValueFileErrorKind::NoPreferredColumn:
      return "the table has several columns and none is named p, pvalue, p.value, p_value or pval; choose one with "
             "--column (the header has: " +
             ShownNames(d.header) + ").";
    case PValueFileErrorKind::SeveralPreferredColumns:
      // d.columns holds 1-based column numbers, so each is lowered by one to index the header.
      // at() raises std::out_of_range when fewer than two columns are listed.
      return "columns " + std::to_string(d.columns.at(0)) + " (" + ShownText(d.header.at(d.columns[0] - 1)) +
             ") and " + std::to_string(d.columns.at(1)) + " (" + ShownText(d.header.at(d.columns[1] - 1)) +
             ") both look like p-values; choose one with --column.";
    case PValueFileErrorKind::NoNumericColumn:
      return "no column holds only numbers; choose the p-value columns with --columns (the header has: " +
             ShownNames(d.header) + ").";
    case PValueFileErrorKind::NoColumnsInPlainList:
      return "the input is a plain list without a header row, so it has no columns to choose from (--column, "
             "--columns and --id need a table).";
    default:
      break;
  }
  return e.what();
}

}  // namespace parvolane::cli
