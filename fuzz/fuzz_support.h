#pragma once

// What the fuzz targets share: how a property violation is reported, the x87
// control word around a call, the classification of a call's outcome with
// the exact error messages, and an independent reading of the number
// grammar against which the conversions are judged.
//
// The reading here is deliberately a second implementation written from the
// grammar, not from core/number_text.cpp: it decides validity on its own and
// leaves the value to the C library's correctly rounded strtod/strtold, so a
// shared misunderstanding would have to be made twice.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/errors.h"
#include "core/number_text.h"

namespace parvolane::fuzz {

// Prints what failed and the input in hex, then stops the process the way
// libFuzzer records as a crash (the input is saved as an artifact).
[[noreturn]] inline void Violation(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "\nPROPERTY VIOLATED: %s\ninput (%zu bytes):", what.c_str(), input.size());
  for (const char c : input) std::fprintf(stderr, " %02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  __builtin_trap();
}

inline std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

inline std::string Hex64(std::uint64_t bits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(bits));
  return buffer;
}

inline std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline std::uint16_t ReadControlWord() {
  std::uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void WriteControlWord(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// A caller's control word with other precision and rounding controls (the
// exception masks untouched): the conversions set their own mode, so their
// results must not change under any of these. 'seed' picks one of the
// eleven variants that differ from round-to-nearest with 64-bit precision.
inline std::uint16_t PerturbedControlWord(std::uint16_t base, unsigned seed) {
  static constexpr std::uint16_t Variants[] = {
      0x0000, 0x0200,          // nearest, 24 / 53 bits
      0x0400, 0x0600, 0x0700,  // down, 24 / 53 / 64 bits
      0x0800, 0x0A00, 0x0B00,  // up
      0x0C00, 0x0E00, 0x0F00,  // toward zero
  };
  return static_cast<std::uint16_t>((base & ~0x0F00u) | Variants[seed % (sizeof Variants / sizeof Variants[0])]);
}

// The first input byte chooses the decimal mark. The two readable choices
// are taken literally so that seed files stay legible; any other byte picks
// by its lowest bit, so random bytes try both marks equally often.
inline char MarkFromByte(unsigned char byte) {
  if (byte == '.' || byte == ',') return static_cast<char>(byte);
  return (byte & 1u) != 0 ? ',' : '.';
}

enum class Kind { Value, Conversion, DivisionByZero, InvalidOperation, Overflow };

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Value:
      return "value";
    case Kind::Conversion:
      return "conversion error";
    case Kind::DivisionByZero:
      return "division-by-zero error";
    case Kind::InvalidOperation:
      return "invalid-operation error";
    case Kind::Overflow:
      return "overflow error";
  }
  return "?";
}

// What one call did: a value (its bits) or which error it raised.
struct Outcome {
  Kind kind = Kind::Value;
  std::uint64_t bits = 0;

  bool operator==(const Outcome&) const = default;
};

inline std::string Describe(const Outcome& outcome) {
  if (outcome.kind != Kind::Value) return KindName(outcome.kind);
  return "value " + Hex64(outcome.bits);
}

// Runs call() with the x87 control word set to 'controlWord' and returns its
// outcome. Checks on the way that the call leaves that control word as it
// found it, also when it throws, and that an error is of exactly one of the
// program's error types with exactly its message; 'text' is the text whose
// conversion error must quote it whole. 'input' is only for the report.
template <typename Call>
Outcome RunConversion(std::string_view input, std::string_view text, std::uint16_t controlWord, Call call) {
  const std::uint16_t saved = ReadControlWord();
  WriteControlWord(controlWord);
  auto checkControlWord = [&] {
    const std::uint16_t after = ReadControlWord();
    WriteControlWord(saved);
    if (after != controlWord) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "x87 control word changed by the call: %04x before, %04x after", controlWord,
                    after);
      Violation(buffer, input);
    }
  };
  try {
    const std::uint64_t bits = call();
    checkControlWord();
    return {Kind::Value, bits};
  } catch (const ConversionError& e) {
    checkControlWord();
    if (typeid(e) != typeid(ConversionError)) Violation("conversion error of a derived type", input);
    const std::string expected = Quoted(text) + " n'est pas une valeur en virgule flottante correcte";
    // what() is a C string: a text with a NUL byte shows only up to it.
    if (std::strcmp(e.what(), expected.c_str()) != 0) {
      Violation("conversion error message is \"" + std::string(e.what()) + "\"", input);
    }
    return {Kind::Conversion, 0};
  } catch (const ArithmeticError& e) {
    checkControlWord();
    if (typeid(e) != typeid(ArithmeticError)) Violation("arithmetic error of a derived type", input);
    Kind kind = Kind::Overflow;
    const char* expected = "Débordement en virgule flottante";
    switch (e.kind()) {
      case ArithmeticKind::DivisionByZero:
        kind = Kind::DivisionByZero;
        expected = "Division par zéro en virgule flottante";
        break;
      case ArithmeticKind::InvalidOperation:
        kind = Kind::InvalidOperation;
        expected = "Opération en virgule flottante incorrecte";
        break;
      case ArithmeticKind::Overflow:
        break;
    }
    if (std::strcmp(e.what(), expected) != 0) {
      Violation(std::string(KindName(kind)) + " message is \"" + e.what() + "\"", input);
    }
    return {kind, 0};
  } catch (const std::exception& e) {
    checkControlWord();
    Violation("unexpected exception " + std::string(typeid(e).name()) + ": " + e.what(), input);
  } catch (...) {
    checkControlWord();
    Violation("unexpected exception of a non-standard type", input);
  }
}

// The conversion run on a second buffer that holds the same text followed by
// bytes a reader overrunning the view would happily take (digits, both
// marks, an exponent, a space), under the same control word.
template <typename Convert>
Outcome RunWithTrailingGarbage(std::string_view input, std::string_view text, std::uint16_t controlWord,
                               Convert convert) {
  static constexpr std::string_view Garbage[] = {"7", "9,5.5E+9 ", "e-7", " x", ".", ","};
  const std::string_view garbage = Garbage[text.size() % (sizeof Garbage / sizeof Garbage[0])];
  std::string padded(text);
  padded.append(garbage);
  const std::string_view view(padded.data(), text.size());
  return RunConversion(input, view, controlWord, [&] { return convert(view); });
}

// The checks both parse targets make on one fuzzer input. The first byte
// chooses the decimal mark and the rest is the text, copied into a heap block
// of exactly its length so that any read past it is caught. parse(text)
// returns the result's bits; check(input, text, got) adds the target's own
// judgement of the outcome; describe(outcome) names an outcome in a report.
// The same text must give the same outcome with bytes after it and under
// another caller's x87 control word.
template <typename Parse, typename Check, typename DescribeOutcome>
int FuzzOneParse(const std::uint8_t* data, std::size_t size, Parse parse, Check check, DescribeOutcome describe) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  decimalMark = MarkFromByte(data[0]);

  const std::size_t length = size - 1;
  const std::unique_ptr<char[]> copy(new char[length]);
  if (length != 0) std::memcpy(copy.get(), data + 1, length);
  const std::string_view text(copy.get(), length);

  const std::uint16_t normal = ReadControlWord();
  const Outcome got = RunConversion(input, text, normal, [&] { return parse(text); });
  check(input, text, got);

  const Outcome padded = RunWithTrailingGarbage(input, text, normal, parse);
  if (padded != got) Violation("bytes after the text changed " + describe(got) + " into " + describe(padded), input);

  const std::uint16_t other = PerturbedControlWord(normal, static_cast<unsigned>(size));
  const Outcome perturbed = RunConversion(input, text, other, [&] { return parse(text); });
  if (perturbed != got) {
    Violation("caller's x87 control word " + Hex64(other) + " changed " + describe(got) + " into " +
                  describe(perturbed),
              input);
  }
  return 0;
}

// The grammar of a decimal number, read independently: leading spaces, an
// optional sign, digits, an optional mark with digits (at least one digit or
// the mark), an optional exponent "E"/"e" with optional sign and digits
// taken while the exponent is below 500, trailing spaces, end.
struct Reading {
  bool valid = false;
  bool negative = false;
  std::string significant;     // the digits without leading zeros; empty for zero
  std::int64_t scale = 0;      // value = significant * 10^scale
  std::size_t digitCount = 0;  // every digit taken before the exponent

  // The decimal exponent of the leading digit: value in [10^X, 10^(X+1)).
  std::int64_t Order() const { return static_cast<std::int64_t>(significant.size()) - 1 + scale; }

  // The same number in the C library's syntax.
  std::string Canonical() const {
    return std::string(negative ? "-" : "") + (significant.empty() ? "0" : significant) + "e" + std::to_string(scale);
  }

  // True when the reading in extended precision is a single correctly
  // rounded operation: the digits form an integer below 2^64 (so building
  // it is exact) and the power of ten is exact (10^27 < 2^64 * 2^27).
  bool ExactInExtended() const {
    if (significant.size() > 20) return false;
    if (significant.size() == 20 && significant > "18446744073709551615") return false;
    return scale >= -27 && scale <= 27;
  }
};

inline Reading ReadReference(std::string_view text, char mark) {
  Reading r;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto isDigit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  auto takeDigit = [&] {
    if (!r.significant.empty() || text[i] != '0') r.significant += text[i];
    ++r.digitCount;
    ++i;
  };
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
  bool took = false;
  while (isDigit(i)) {
    takeDigit();
    took = true;
  }
  std::int64_t fraction = 0;
  if (i < n && text[i] == mark) {
    ++i;
    took = true;
    while (isDigit(i)) {
      takeDigit();
      ++fraction;
    }
  }
  if (!took) return r;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    while (isDigit(i) && exponent < 500) exponent = exponent * 10 + (text[i++] - '0');
    if (exponentNegative) exponent = -exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return r;
  r.valid = true;
  r.scale = exponent - fraction;
  return r;
}

// The judgement both parse targets share on whether a text may fail: an
// invalid text must give the conversion error, and a valid one only when its
// value lies beyond the extended maximum (about 1.19E4932). Returns true when
// the outcome is a value or an arithmetic error, for the target to judge
// further.
template <typename DescribeOutcome>
bool CheckValidity(std::string_view input, const Reading& reading, const Outcome& got, DescribeOutcome describe) {
  if (!reading.valid) {
    if (got.kind != Kind::Conversion) Violation("invalid text gave " + describe(got), input);
    return false;
  }
  if (got.kind == Kind::Conversion) {
    if (reading.significant.empty() || reading.Order() <= 4931) {
      Violation("valid text " + reading.Canonical() + " gave the conversion error", input);
    }
    return false;
  }
  if (!reading.significant.empty() && reading.Order() >= 4933) {
    Violation("text beyond the extended range gave " + describe(got), input);
  }
  return true;
}

// Correctly rounded conversions of a canonical text by the C library.
inline double StrToDouble(const std::string& canonical) {
  errno = 0;
  return std::strtod(canonical.c_str(), nullptr);
}

inline long double StrToExtended(const std::string& canonical) {
  errno = 0;
  return std::strtold(canonical.c_str(), nullptr);
}

// How far the extended reading of a text may lie from its true value, as a
// relative bound: every digit taken costs at most two roundings of 2^-64
// (value * 10, then + digit) and the scaling a few more. Used with a wide
// margin; only texts short enough for the bound to stay far below the
// binary64 half-ulp (2^-54) are judged by it.
constexpr std::size_t MaxDigitsForBound = 400;

}  // namespace parvolane::fuzz
