// Fuzz target for FormatDecimal and its round trip through ParseDecimal.
// Input: one byte choosing the decimal mark, then eight bytes taken as a
// binary64 bit pattern (little-endian); any further bytes are ignored.
// Properties:
// - FormatDecimal never throws; infinities and NaN give "INF", "-INF",
//   "NAN"; zero of either sign gives "0";
// - the text has the display grammar: an optional "-" exactly for negative
//   values, at most 15 significant digits without superfluous zeros, the
//   mark only between digits, positional notation exactly when the rounded
//   value lies in [1E-4, 1E15), otherwise d[.ddd]E[-]x;
// - the digits are those of the exact value (printed by the C library to 60
//   digits) rounded to 15 by the 16th digit; only where the 16th to 18th
//   digits are 499 or 500, so that the program's 18-digit intermediate may
//   tip the rounding, is the other neighbour accepted as well;
// - ParseDecimal reads the text back to a finite value that formats to the
//   same text, or raises the overflow error exactly when the text's value
//   lies beyond the binary64 range (the 15-digit texts just above the
//   largest double);
// - the caller's x87 precision or rounding control changes nothing, and
//   the calls leave it as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace parvolane;
using namespace parvolane::fuzz;

std::string Shown(const std::string& text) { return "\"" + text + "\""; }

// Writes 15-digit decimal digits 'digits' (10^14 <= digits < 10^15) times
// 10^(exponent - 14) in the display notation.
std::string Compose(bool negative, std::uint64_t digits, int exponent, char mark) {
  std::string d = std::to_string(digits);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent <= 14) {
    if (exponent < 0) {
      out += "0";
      out += mark;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += d;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (d.size() <= whole) {
        out += d;
        out.append(whole - d.size(), '0');
      } else {
        out += d.substr(0, whole);
        out += mark;
        out += d.substr(whole);
      }
    }
  } else {
    out += d[0];
    if (d.size() > 1) {
      out += mark;
      out += d.substr(1);
    }
    out += "E";
    out += std::to_string(exponent);
  }
  return out;
}

// The expected text for a finite nonzero value, rounding up or down by
// 'roundUp' after the 15th digit of the exact decimal expansion.
std::string Expected(double value, char mark, bool roundUp) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.59e", std::fabs(value));
  // buffer: d.ddd...(59 digits)e[+-]X
  std::uint64_t digits = static_cast<std::uint64_t>(buffer[0] - '0');
  for (int i = 2; i < 16; ++i) digits = digits * 10 + static_cast<std::uint64_t>(buffer[i] - '0');
  int exponent = std::atoi(buffer + 62);
  if (roundUp) ++digits;
  if (digits == 1'000'000'000'000'000) {
    digits = 100'000'000'000'000;
    ++exponent;
  }
  return Compose(std::signbit(value), digits, exponent, mark);
}

// The three digits after the 15th in the exact expansion.
int DigitsAfterFifteenth(double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.59e", std::fabs(value));
  return (buffer[16] - '0') * 100 + (buffer[17] - '0') * 10 + (buffer[18] - '0');
}

// Checks the display grammar on its own and returns the decimal exponent of
// the leading digit the text shows.
int CheckGrammar(std::string_view input, const std::string& text, char mark) {
  auto fail = [&](const char* what) { Violation(std::string(what) + " in " + Shown(text), input); };
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t start = i;
  auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  std::string whole;
  while (isDigit(i)) whole += text[i++];
  std::string fraction;
  bool hasMark = false;
  if (i < text.size() && text[i] == mark) {
    hasMark = true;
    ++i;
    while (isDigit(i)) fraction += text[i++];
    if (fraction.empty()) fail("mark without digits after it");
    if (fraction.back() == '0') fail("trailing zero after the mark");
  }
  if (whole.empty()) fail("no digit before the mark");
  if (whole.size() > 1 && whole[0] == '0') fail("leading zero");
  if (i == text.size()) {
    // Positional.
    int order;
    std::string significant = whole + fraction;
    if (whole != "0") {
      order = static_cast<int>(whole.size()) - 1;
    } else {
      const std::size_t firstNonZero = fraction.find_first_not_of('0');
      if (firstNonZero == std::string::npos) {
        if (hasMark) fail("zero with a fraction");
        if (start != 0) fail("negative zero");
        return 0;
      }
      order = -static_cast<int>(firstNonZero) - 1;
    }
    significant.erase(0, significant.find_first_not_of('0'));
    significant.erase(significant.find_last_not_of('0') + 1);
    if (significant.size() > 15) fail("more than 15 significant digits");
    if (order < -4 || order > 14) fail("positional notation outside [1E-4, 1E15)");
    return order;
  }
  if (text[i] != 'E') fail("unexpected character");
  if (whole.size() != 1 || whole[0] == '0') fail("scientific notation without a single leading digit 1-9");
  if (1 + fraction.size() > 15) fail("more than 15 significant digits");
  ++i;
  bool negativeExponent = false;
  if (i < text.size() && text[i] == '-') {
    negativeExponent = true;
    ++i;
  }
  std::string exponentDigits;
  while (isDigit(i)) exponentDigits += text[i++];
  if (i != text.size()) fail("characters after the exponent");
  if (exponentDigits.empty() || exponentDigits[0] == '0') fail("exponent empty or with a leading zero");
  if (exponentDigits.size() > 3) fail("exponent of more than three digits");
  const int order = (negativeExponent ? -1 : 1) * std::stoi(exponentDigits);
  if (order >= -4 && order <= 14) fail("scientific notation inside [1E-4, 1E15)");
  return order;
}

std::string Format(std::string_view input, double value, std::uint16_t controlWord) {
  const std::uint16_t saved = ReadControlWord();
  WriteControlWord(controlWord);
  std::string text;
  try {
    text = FormatDecimal(value);
  } catch (...) {
    WriteControlWord(saved);
    Violation("FormatDecimal threw", input);
  }
  const std::uint16_t after = ReadControlWord();
  WriteControlWord(saved);
  if (after != controlWord) Violation("FormatDecimal changed the x87 control word", input);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), 9);
  const char mark = MarkFromByte(data[0]);
  decimalMark = mark;
  std::uint64_t bits = 0;
  for (int i = 8; i >= 1; --i) bits = (bits << 8) | data[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);

  const std::uint16_t normal = ReadControlWord();
  const std::string text = Format(input, value, normal);
  const std::uint16_t other = PerturbedControlWord(normal, data[0]);
  const std::string again = Format(input, value, other);
  if (again != text) {
    Violation("caller's x87 control word " + Hex64(other) + " changed " + Shown(text) + " into " + Shown(again), input);
  }

  if (std::isnan(value)) {
    if (text != "NAN") Violation("NaN gave " + Shown(text), input);
    return 0;
  }
  if (std::isinf(value)) {
    if (text != (value < 0 ? "-INF" : "INF")) Violation("an infinity gave " + Shown(text), input);
    return 0;
  }
  if (value == 0) {
    if (text != "0") Violation("zero gave " + Shown(text), input);
  } else {
    CheckGrammar(input, text, mark);
    if ((text[0] == '-') != (value < 0)) Violation("sign of " + Shown(text), input);
    const int tail = DigitsAfterFifteenth(value);
    const std::string nearest = Expected(value, mark, tail >= 500);
    if (text != nearest) {
      const bool tipping = tail == 499 || tail == 500;
      if (!tipping || text != Expected(value, mark, tail < 500)) {
        Violation("expected " + Shown(nearest) + ", got " + Shown(text), input);
      }
    }
  }

  // The round trip.
  const std::string_view view(text);
  const Outcome back = RunConversion(input, view, normal, [&] { return Bits(ParseDecimal(view)); });
  Reading reading = ReadReference(text, mark);
  if (!reading.valid) Violation("the reference grammar rejects " + Shown(text), input);
  const bool beyond = std::isinf(StrToDouble(reading.Canonical()));
  if (back.kind == Kind::Overflow) {
    if (!beyond) Violation("ParseDecimal overflowed on " + Shown(text), input);
    return 0;
  }
  if (back.kind != Kind::Value) Violation("ParseDecimal of " + Shown(text) + " gave " + Describe(back), input);
  if (beyond) Violation("ParseDecimal read " + Shown(text) + " beyond the binary64 range", input);
  double read;
  std::memcpy(&read, &back.bits, sizeof read);
  if (!std::isfinite(read)) Violation("ParseDecimal returned " + Hex64(back.bits), input);
  const std::string again2 = Format(input, read, normal);
  if (again2 != text) Violation(Shown(text) + " read back formats as " + Shown(again2), input);
  return 0;
}
