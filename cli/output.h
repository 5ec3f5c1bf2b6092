#pragma once

// How the companion writes numbers: TSV cells and JSON values read back to
// the same double whatever the locale, and a missing value is NA in a table
// (R's and pandas' default missing marker) and null in JSON.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace parvolane::cli {

using Json = nlohmann::ordered_json;

// Shortest text that reads back to the same double, with "."; a negative zero
// is written "-0.0" so readers that turn "-0" into an integer keep its sign.
//   Shortest(0.0253) -> "0.0253"   Shortest(-0.0) -> "-0.0"   Shortest(1) -> "1"
std::string Shortest(double value);

// Shortest(*value), or "NA" when there is none.
std::string TsvCell(const std::optional<double>& value);

// The value, or null when there is none (JSON has no NaN or infinity: those
// are written null as well).
Json JsonNumber(const std::optional<double>& value);

// Text for a TSV cell: tabs and line breaks, which would split the cell or the
// row, become spaces.
std::string TsvText(std::string text);

// One JSON value on one line; text that is not valid UTF-8 (an identifier
// echoed from a file) has its bad bytes replaced rather than failing.
std::string JsonLine(const Json& value);

// A number for a report a person reads: significant digits enough for a
// p-value ("0.0499", "1.234e-08"), "." as the decimal point.
std::string Readable(double value, int digits = 4);

}  // namespace parvolane::cli
