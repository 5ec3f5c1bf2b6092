// Fuzz target for the p-value reader. Input: one byte choosing the options,
// then the text. The option byte: bit 0 the decimal comma; bits 1-2 the
// column of a single set (none, "p", "2", "1"); bit 3 an id column "1" for
// the rows; bit 4 the study columns {"2", "3"} for the rows instead of the
// default; bits 5-7 how many bytes (1 to 8) a read call of the streaming
// reader gives, which is also its block size. Properties:
// - nothing escapes but PValueFileError, whose message is one line ending
//   in "." that names no option (holds no "--" that the input does not),
//   and starts with "line L" exactly when it carries a line L;
// - every value returned is finite, in [0, 1] and not -0;
// - the rows' lines are increasing and within the text;
// - a single set and the rows of the same column agree: the same values in
//   the same order, or the same error (the single set alone may also fail
//   for holding fewer than 2 values); for a plain list the rows of every
//   line together are the single set;
// - PValueRowReader fed a few bytes at a time reads as ReadPValueRows of the
//   whole text: the same columns and rows, or the same error (the inputs are
//   far shorter than the look-ahead, so that holds for every input);
// - a single set written back as a plain list, one "%.17g" per line (the
//   mark mapped), reads back to the same bits.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "data/pvalue_file_error.h"
#include "data/pvalue_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace parvolane;
using namespace parvolane::fuzz;

struct Failure {
  std::string message;
};

template <typename Result>
using Outcome = std::variant<Result, Failure>;

// Runs read(); an error must be exactly PValueFileError with a well-formed message.
template <typename Read>
auto Run(std::string_view input, Read read) -> Outcome<decltype(read())> {
  try {
    return read();
  } catch (const InputError& e) {
    if (typeid(e) != typeid(PValueFileError)) Violation("error of another type than PValueFileError", input);
    const std::string message = e.what();
    if (message.find("--") != std::string::npos && input.find("--") == std::string_view::npos) {
      Violation("message names an option: " + message, input);
    }
    if (message.empty() || message.back() != '.') Violation("message does not end in '.': " + message, input);
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos) {
      Violation("message spans lines: " + message, input);
    }
    const bool positioned = message.rfind("line ", 0) == 0;
    if (positioned != (e.line() != 0)) Violation("message and line() disagree: " + message, input);
    if (positioned && message.rfind("line " + std::to_string(e.line()), 0) != 0) {
      Violation("message names another line than line(): " + message, input);
    }
    return Failure{message};
  } catch (const std::exception& e) {
    Violation("unexpected exception " + std::string(typeid(e).name()) + ": " + e.what(), input);
  } catch (...) {
    Violation("unexpected exception of a non-standard type", input);
  }
}

void CheckValues(std::string_view input, const std::vector<double>& values) {
  for (const double v : values) {
    if (!std::isfinite(v) || v < 0 || v > 1 || std::signbit(v)) Violation("value " + Hex64(Bits(v)), input);
  }
}

std::vector<double> Concatenated(const PValueRows& rows) {
  std::vector<double> all;
  for (const PValueRow& row : rows.rows) all.insert(all.end(), row.pValues.begin(), row.pValues.end());
  return all;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Bits(a[i]) != Bits(b[i])) return false;
  }
  return true;
}

bool IsCountFailure(const std::string& message) {
  return message.find(" holds no p-values.") != std::string::npos ||
         message.find(" holds only 1 p-value; at least 2 are needed.") != std::string::npos;
}

std::size_t LineCount(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

void CheckRows(std::string_view input, std::string_view text, const PValueRows& rows, bool withId) {
  std::size_t previous = 0;
  for (const PValueRow& row : rows.rows) {
    if (row.line <= previous || row.line > LineCount(text)) {
      Violation("row line " + std::to_string(row.line) + " after " + std::to_string(previous), input);
    }
    previous = row.line;
    if (row.id.has_value() != withId) Violation("id present without --id or missing with it", input);
    CheckValues(input, row.pValues);
  }
}

// The single set and the rows of the same choice must tell the same story.
void CheckAgreement(std::string_view input, const Outcome<std::vector<double>>& single,
                    const Outcome<PValueRows>& rows) {
  if (const auto* failure = std::get_if<Failure>(&rows)) {
    const auto* singleFailure = std::get_if<Failure>(&single);
    if (singleFailure == nullptr) Violation("rows failed, the single set did not: " + failure->message, input);
    if (singleFailure->message != failure->message) {
      Violation("different errors: \"" + singleFailure->message + "\" and \"" + failure->message + "\"", input);
    }
    return;
  }
  const std::vector<double> all = Concatenated(std::get<PValueRows>(rows));
  if (const auto* failure = std::get_if<Failure>(&single)) {
    if (!IsCountFailure(failure->message) || all.size() >= 2) {
      Violation("the single set failed, the rows did not: " + failure->message, input);
    }
    return;
  }
  if (!SameBits(all, std::get<std::vector<double>>(single))) Violation("rows and single set differ", input);
}

// The streamed rows against those of the whole text.
void CheckStreamed(std::string_view input, std::string_view text, const PValueReadOptions& options,
                   std::size_t perCall, const Outcome<PValueRows>& whole) {
  const auto streamed = Run(input, [&] {
    std::size_t at = 0;
    PValueRowReader reader(
        [&](char* buffer, std::size_t capacity) {
          const std::size_t n = std::min({perCall, capacity, text.size() - at});
          std::memcpy(buffer, text.data() + at, n);
          at += n;
          return n;
        },
        options, {}, perCall);
    PValueRows rows;
    rows.columnNames = reader.columnNames();
    PValueRow row;
    while (reader.Next(row)) rows.rows.push_back(row);
    return rows;
  });
  if (const auto* failure = std::get_if<Failure>(&whole)) {
    const auto* streamedFailure = std::get_if<Failure>(&streamed);
    if (streamedFailure == nullptr) Violation("the whole text failed, the stream did not: " + failure->message, input);
    if (streamedFailure->message != failure->message) {
      Violation("different errors: \"" + failure->message + "\" and \"" + streamedFailure->message + "\"", input);
    }
    return;
  }
  const auto* rows = std::get_if<PValueRows>(&streamed);
  if (rows == nullptr) Violation("the stream failed, the whole text did not: " + std::get<Failure>(streamed).message, input);
  const PValueRows& expected = std::get<PValueRows>(whole);
  bool same = rows->columnNames == expected.columnNames && rows->rows.size() == expected.rows.size();
  for (std::size_t i = 0; same && i < rows->rows.size(); ++i) {
    same = rows->rows[i].line == expected.rows[i].line && rows->rows[i].id == expected.rows[i].id &&
           SameBits(rows->rows[i].pValues, expected.rows[i].pValues);
  }
  if (!same) Violation("the stream and the whole text give different rows", input);
}

void CheckRoundTrip(std::string_view input, const std::vector<double>& values, bool decimalComma) {
  std::string written;
  for (const double v : values) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g\n", v);
    written += buffer;
  }
  if (decimalComma) {
    for (char& c : written) {
      if (c == '.') c = ',';
    }
  }
  PValueReadOptions options;
  options.decimalComma = decimalComma;
  const auto again = Run(input, [&] { return ReadPValues(written, options); });
  const auto* reread = std::get_if<std::vector<double>>(&again);
  if (reread == nullptr) Violation("written list failed: " + std::get<Failure>(again).message, input);
  if (!SameBits(*reread, values)) Violation("written list read back differently", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view text = input.substr(1);
  const unsigned choice = data[0];
  static const char* const Columns[] = {nullptr, "p", "2", "1"};

  PValueReadOptions single;
  single.decimalComma = (choice & 1u) != 0;
  if (const char* column = Columns[(choice >> 1) & 3u]) single.column = column;

  const auto set = Run(input, [&] { return ReadPValues(text, single); });
  if (const auto* values = std::get_if<std::vector<double>>(&set)) {
    if (values->size() < 2) Violation("fewer than 2 values returned", input);
    CheckValues(input, *values);
    CheckRoundTrip(input, *values, single.decimalComma);
  }

  // The rows of the single set's own choice: its column, or every line of a
  // plain list (a table's default column has no rows counterpart).
  PValueReadOptions same;
  same.decimalComma = single.decimalComma;
  if (single.column) same.columns = {*single.column};
  const auto sameRows = Run(input, [&] { return ReadPValueRows(text, same); });
  if (const auto* rows = std::get_if<PValueRows>(&sameRows)) CheckRows(input, text, *rows, false);
  const bool plain = std::holds_alternative<PValueRows>(sameRows) && std::get<PValueRows>(sameRows).columnNames.empty();
  if (single.column || plain) CheckAgreement(input, set, sameRows);
  const std::size_t perCall = 1 + (choice >> 5);
  CheckStreamed(input, text, same, perCall, sameRows);

  PValueReadOptions other;
  other.decimalComma = single.decimalComma;
  if ((choice & 8u) != 0) other.id = "1";
  if ((choice & 16u) != 0) other.columns = {"2", "3"};
  const auto rows = Run(input, [&] { return ReadPValueRows(text, other); });
  if (const auto* r = std::get_if<PValueRows>(&rows)) CheckRows(input, text, *r, other.id.has_value());
  CheckStreamed(input, text, other, perCall, rows);
  return 0;
}
