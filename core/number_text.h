#pragma once

// Conversions between the run parameters and the texts of fields and
// messages. Every number read from or written into a field or a message
// passes through these four functions. Reading computes in extended
// precision (core/extended.h); the decimal separator is the one process-wide
// decimalMark. There is no digit grouping in either direction, and the only
// blank is the space character.

#include <cstdint>
#include <string>
#include <string_view>

namespace parvolane {

// The character between integer part and fraction, both when reading and
// when writing. Starts as '.'; the programs set it from the user's regional
// settings at start-up (ReadRegionalDecimalMark). Used on one thread only.
extern char decimalMark;

// Returns the user's regional decimal separator (LC_ALL / LC_NUMERIC /
// LANG), or '.' when the setting cannot be read or is longer than one byte.
// Reads the environment without touching the process's C locale.
char ReadRegionalDecimalMark();

// Returns the binary64 nearest to the decimal number in text (read in
// extended, rounded once at the end). Accepts leading and trailing spaces,
// an optional sign, digits with at most one decimalMark (at least one digit
// or the mark), and an optional exponent "E"/"e" with optional sign and
// optional digits. "-0" gives a negative zero.
// Raises: ConversionError for any other text; overflow beyond the binary64
// range. Never returns an infinity or a NaN.
//   " 0.05 " -> 0.05        "." -> 0           "5E" -> 5
//   "1E-400" -> 0           "1E400" -> overflow error
//   "1,5" -> conversion error (with decimalMark '.')
double ParseDecimal(std::string_view text);

// Returns the number in text, read in extended as ParseDecimal does,
// truncated toward zero to a signed 64-bit integer whose low 32 bits are kept
// as a two's-complement value.
// Raises: ConversionError; invalid operation when the truncation lies
// outside the signed 64-bit range.
//   "7.9" -> 7     "2147483648" -> -2147483648     "4294967298" -> 2
//   "2.99999999999999999" -> 2     "9.3E18" -> invalid-operation error
std::int32_t ParseCount(std::string_view text);

// Returns the general display text of value: at most 15 significant
// digits, positional for decimal exponents -4 to 14, otherwise scientific
// ("1E-5", "1.5E-7", "1E15"), with decimalMark. Zero of either sign is "0".
//   0.05 -> "0.05"    1.0/3 -> "0.333333333333333"    999999999999999.6 -> "1E15"
std::string FormatDecimal(double value);

// Returns value in decimal, "-" first when negative; no grouping or padding.
//   0 -> "0"     -5 -> "-5"     -2147483648 -> "-2147483648"
std::string FormatInteger(std::int64_t value);

// Returns value with its English ordinal suffix, for reports and pictures.
//   1 -> "1st"   2 -> "2nd"   11 -> "11th"   23 -> "23rd"   112 -> "112th"
std::string Ordinal(std::int64_t value);

// The texts of numbers that scripts read back (tables, messages naming a
// value): they never depend on the regional settings.

// Returns the shortest text that reads back to the same double, with ".";
// a negative zero is "-0.0", so that readers that turn "-0" into an integer
// keep its sign.
//   Shortest(0.0253) -> "0.0253"   Shortest(-0.0) -> "-0.0"   Shortest(1) -> "1"
std::string Shortest(double value);

// Appends Shortest(value) to text without a temporary string (a table of
// millions of rows writes every cell this way).
void AppendShortest(std::string& text, double value);

// Returns value with `digits` significant digits for a report a person
// reads, "." as the decimal point.
//   Readable(0.0499869, 4) -> "0.04999"   Readable(1.234e-08) -> "1.234e-08"
std::string Readable(double value, int digits = 4);

}  // namespace parvolane
