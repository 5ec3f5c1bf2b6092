#pragma once

// The library's only way to take a double's bits and to turn doubles into
// texts and back without the locale: std::bit_cast, std::to_chars and
// std::from_chars wherever the standard library has them, and elsewhere
// (libc++ 13 of the WebAssembly build has neither the cast nor the
// floating-point conversions) the compiler's builtin cast, {fmt} for the
// texts and fast_float for the reading, both header-only, adjusted so that
// every text and every reading is the standard's to the byte. The tests
// (tests/core/charconv_test.cpp) hold both routes to one table of cases.
//
// Defining PARVOLANE_PORTABLE_CHARCONV before the include takes the
// libraries' route where the standard one exists too (the tests do, to check
// it natively). The two routes live in namespaces of their own, so a program
// may hold both.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <version>

#if defined(__cpp_lib_bit_cast)
#include <bit>
#endif

#if !defined(__cpp_lib_to_chars) || defined(PARVOLANE_PORTABLE_CHARCONV)
#define PARVOLANE_CHARCONV_BY_LIBRARIES 1
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#else
#define PARVOLANE_CHARCONV_BY_LIBRARIES 0
#endif

namespace parvolane::portable {

// std::bit_cast: the compilers' builtin is the same operation.
template <typename To, typename From>
constexpr To BitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "BitCast needs types of one size");
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

#if PARVOLANE_CHARCONV_BY_LIBRARIES

inline namespace by_libraries {

namespace detail {

inline std::to_chars_result Copied(char* first, char* last, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(last - first)) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// The shortest digits that read back to value (not 0, finite) and the
// decimal exponent of the first, from {fmt}'s shortest text, whose layout
// (fixed or scientific) is not the standard's.
inline void ShortestDigits(double value, std::string& digits, int& exponent) {
  const std::string text = fmt::format("{}", std::fabs(value));
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  int power = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const std::size_t point = mantissa.find('.');
  const int integerDigits = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
  digits.clear();
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The position of the first digit before the leading zeros are dropped.
  const std::size_t first = digits.find_first_not_of('0');
  power += integerDigits - 1 - static_cast<int>(first);
  digits.erase(0, first);
  digits.erase(digits.find_last_not_of('0') + 1);
  exponent = power;
}

}  // namespace detail

// std::to_chars(first, last, value): the shortest text that reads back to
// value, fixed or scientific whichever is shorter, fixed on a tie.
inline std::to_chars_result ToChars(char* first, char* last, double value) {
  if (value == 0 || !std::isfinite(value)) return detail::Copied(first, last, fmt::format("{}", value));
  std::string digits;
  int exponent = 0;
  detail::ShortestDigits(value, digits, exponent);
  const int n = static_cast<int>(digits.size());
  std::string scientific = digits.substr(0, 1);
  if (n > 1) scientific += "." + digits.substr(1);
  const int magnitude = exponent < 0 ? -exponent : exponent;
  scientific += exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) scientific += '0';
  scientific += std::to_string(magnitude);
  std::string fixed;
  if (exponent < 0) {
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (exponent + 1 >= n) {
    fixed = digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
  } else {
    fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  if (scientific.size() < fixed.size()) return detail::Copied(first, last, (value < 0 ? "-" : "") + scientific);
  // A whole number beyond the shortest digits is written exactly, as the
  // standard library writes it (123456789012345683968, not ...680000): as
  // many bytes, other digits.
  if (exponent + 1 > n) return detail::Copied(first, last, fmt::format("{:.0f}", value));
  return detail::Copied(first, last, (value < 0 ? "-" : "") + fixed);
}

// std::to_chars(first, last, value, format, precision): what printf's %.*g,
// %.*f and %.*e write in the C locale.
inline std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                                    int precision) {
  std::string text;
  switch (format) {
    case std::chars_format::fixed: text = fmt::format("{:.{}f}", value, precision); break;
    case std::chars_format::scientific: text = fmt::format("{:.{}e}", value, precision); break;
    case std::chars_format::general:
    default: text = fmt::format("{:.{}g}", value, std::max(precision, 1)); break;
  }
  return detail::Copied(first, last, text);
}

// std::from_chars(first, last, value) in the general format: no leading
// "+", no blanks. A number beyond binary64's range (above its largest
// finite value, or nonzero below half its smallest subnormal) is
// result_out_of_range and leaves value as it was, as the standard says;
// fast_float would give the infinity or the zero.
inline std::from_chars_result FromChars(const char* first, const char* last, double& value) {
  double read = 0;
  const fast_float::from_chars_result result = fast_float::from_chars(first, last, read);
  if (result.ec != std::errc()) return {result.ptr, result.ec};
  const char* p = first;
  if (p != result.ptr && *p == '-') ++p;
  const bool digitFirst = p != result.ptr && ((*p >= '0' && *p <= '9') || *p == '.');
  if (digitFirst) {
    bool nonzero = false;
    for (const char* q = p; q != result.ptr && *q != 'e' && *q != 'E'; ++q) nonzero = nonzero || (*q >= '1' && *q <= '9');
    if (std::isinf(read) || (read == 0 && nonzero)) return {result.ptr, std::errc::result_out_of_range};
  }
  value = read;
  return {result.ptr, std::errc()};
}

}  // namespace by_libraries

#else

inline namespace by_standard {

inline std::to_chars_result ToChars(char* first, char* last, double value) {
  return std::to_chars(first, last, value);
}

inline std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                                    int precision) {
  return std::to_chars(first, last, value, format, precision);
}

inline std::from_chars_result FromChars(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value, std::chars_format::general);
}

}  // namespace by_standard

#endif

}  // namespace parvolane::portable
