/*
 * Turns a PValueFileErrorDetails into a one-line message: Position gives the optional "line,
 * column (name)" prefix and Sentence the wording for the kind, and Message joins them with ": ".
 * The constructor builds what() once from the details before keeping them, and position() rebuilds
 * the prefix from the stored copy on demand. ShownText and ShownNames quote every token and header
 * name the sentences show.
 */
#include "data/pvalue_file_error.h"

#include <cstdio>
#include <utility>

namespace parvolane {
namespace {

constexpr std::size_t MaxTokenShown = 40;
constexpr std::size_t MaxNamesShown = 20;

using Kind = PValueFileErrorKind;

std::string Position(const PValueFileErrorDetails& d) {
  if (d.line == 0) return {};
  std::string text = "line " + std::to_string(d.line);
  if (d.column == 0) return text;
  text += ", column " + std::to_string(d.column);
  if (d.column <= d.header.size()) text += " (" + ShownText(d.header[d.column - 1]) + ")";
  return text;
}

// Reads columns[i] and its name through at(), so a column number past the header throws
// std::out_of_range instead of reading outside it. With columns {2} and header {"g", "p"} this
// gives column 2 ("p").
std::string Label(const PValueFileErrorDetails& d, std::size_t i) {
  const std::size_t column = d.columns.at(i);
  return "column " + std::to_string(column) + " (" + ShownText(d.header.at(column - 1)) + ")";
}

// The sentence after the position.
std::string Sentence(const PValueFileErrorDetails& d) {
  switch (d.kind) {
    case Kind::NotANumber:
      // The hint matters only for this kind; every other kind ignores markHint.
      switch (d.markHint) {
        case MarkHint::Comma:
          return ShownText(d.token) + " is not a number (\",\" is not the decimal mark here).";
        case MarkHint::Point:
          return ShownText(d.token) + " is not a number (the decimal mark here is \",\").";
        case MarkHint::None:
          break;
      }
      return ShownText(d.token) + " is not a number.";
    case Kind::BelowZero:
      return ShownText(d.token) + " is not a p-value: it is below 0.";
    case Kind::AboveOne:
      return ShownText(d.token) + " is not a p-value: it is above 1.";
    case Kind::NotFinite:
      return ShownText(d.token) + " is not a p-value: it is not a finite number.";
    case Kind::NegativeLog10:
      return ShownText(d.token) + " is not a -log10 p-value: it is negative.";
    case Kind::PositiveLn:
      return ShownText(d.token) + " is not an ln p-value: it is positive.";
    case Kind::UnclosedQuote:
      return "the quoted field is not closed before the end of the input.";
    case Kind::TextAfterQuote:
      return "unexpected text after the closing quote.";
    case Kind::TooManyFields:
      return "the record has " + std::to_string(d.fieldCount) + " fields, but the header has " +
             std::to_string(d.headerFieldCount) + ".";
    case Kind::NoPValues:
      // No columns stands for the input as a whole, such as a plain list.
      return (d.columns.empty() ? std::string("the input") : Label(d, 0)) + " holds no p-values.";
    case Kind::OnlyOnePValue:
      return (d.columns.empty() ? std::string("the input") : Label(d, 0)) +
             " holds only 1 p-value; at least 2 are needed.";
    case Kind::NoRecords:
      return "the table has a header but no records.";
    case Kind::NoColumnNamed:
      return "there is no column named " + ShownText(d.token) + "; the header has: " + ShownNames(d.header) + ".";
    case Kind::NoColumnNumbered:
      // The number is shown as given, unquoted; a one-column header takes the singular "column: ".
      return "there is no column " + d.token + "; the header has " + std::to_string(d.header.size()) +
             (d.header.size() == 1 ? " column: " : " columns: ") + ShownNames(d.header) + ".";
    case Kind::AmbiguousColumnName:
      return "the column name " + ShownText(d.token) + " is ambiguous: it names columns " +
             std::to_string(d.columns.at(0)) + " and " + std::to_string(d.columns.at(1)) + ".";
    case Kind::NoPreferredColumn:
      return "the table has several columns and none is named p, pvalue, p.value, p_value or pval, so the p-value "
             "column must be chosen (the header has: " +
             ShownNames(d.header) + ").";
    case Kind::SeveralPreferredColumns:
      return "columns " + std::to_string(d.columns.at(0)) + " (" + ShownText(d.header.at(d.columns[0] - 1)) +
             ") and " + std::to_string(d.columns.at(1)) + " (" + ShownText(d.header.at(d.columns[1] - 1)) +
             ") both look like p-values, so one must be chosen.";
    case Kind::NoNumericColumn:
      return "no column holds only numbers, so the p-value columns must be chosen (the header has: " +
             ShownNames(d.header) + ").";
    case Kind::ColumnChosenTwice:
      return Label(d, 0) + " is chosen twice.";
    case Kind::NoColumnsInPlainList:
      return "the input is a plain list without a header row, so it has no columns to choose from.";
  }
  // Reached only by a value outside the listed kinds.
  return {};
}

std::string Message(const PValueFileErrorDetails& d) {
  const std::string position = Position(d);
  // Without a position the sentence stands alone, with no leading ": ".
  return position.empty() ? Sentence(d) : position + ": " + Sentence(d);
}

}  // namespace

std::string ShownText(std::string_view token) {
  std::string out = "\"";
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < token.size(); ++i) {
    const auto byte = static_cast<unsigned char>(token[i]);
    // Bytes other than 10xxxxxx start a UTF-8 character. Stopping at the 41st start keeps every
    // continuation byte of the 40th character, so a 45-letter token shows 40 letters and "...".
    if ((byte & 0xC0) != 0x80) {
      if (characters == MaxTokenShown) break;
      ++characters;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  // Only a break leaves i short of the end, so "..." marks a cut token.
  if (i < token.size()) out += "...";
  out += '"';
  return out;
}

std::string ShownNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With 25 names the first 20 are shown, then ", ...".
    if (i == MaxNamesShown) return out + ", ...";
    if (i != 0) out += ", ";
    out += ShownText(names[i]);
  }
  return out;
}

// Message reads details in the base initializer, which runs before details_ is moved from it.
PValueFileError::PValueFileError(PValueFileErrorDetails details)
    : InputError(Message(details), details.line, details.column), details_(std::move(details)) {}

std::string PValueFileError::position() const { return Position(details_); }

}  // namespace parvolane
