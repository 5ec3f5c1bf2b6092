#include "core/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/charconv.h"
#include "core/errors.h"
#include "core/extended.h"

namespace parvolane {

char decimalMark = '.';

namespace {

// 10^4932 is the largest power of ten below the extended maximum (about
// 1.19E4932); a scaling by more is done in several steps of at most this.
constexpr int MaxPowerOfTen = 4932;

// Returns the table of 10^0 ... 10^4932, each rounded once to the nearest
// extended (ties to even). Up to 10^27 the powers are exact (5^27 < 2^64);
// above, a product of rounded table entries would round more than once, so
// each power is taken from the exact integer 5^n instead: 10^n = 5^n * 2^n,
// and only the 64 leading bits of 5^n need rounding.
std::vector<Extended> BuildPowersOfTen() {
  std::vector<Extended> powers(MaxPowerOfTen + 1);
  std::vector<std::uint32_t> five{1};  // 5^n, little-endian 32-bit words
  for (int n = 0; n <= MaxPowerOfTen; ++n) {
    if (n > 0) {
      std::uint64_t carry = 0;
      for (auto& word : five) {
        const std::uint64_t product = std::uint64_t{word} * 5u + carry;
        word = static_cast<std::uint32_t>(product);
        carry = product >> 32;
      }
      if (carry != 0) five.push_back(static_cast<std::uint32_t>(carry));
    }
    const int top = static_cast<int>(five.size()) * 32 - std::countl_zero(five.back());  // bit length
    auto bit = [&five](int i) { return (five[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u; };
    const int low = top > 64 ? top - 64 : 0;  // bits below this index are rounded away
    std::uint64_t significand = 0;
    for (int i = top - 1; i >= low; --i) significand = (significand << 1) | bit(i);
    int shift = low;
    if (low > 0) {
      const bool half = bit(low - 1) != 0;
      bool sticky = false;
      for (int i = 0; i < low - 1 && !sticky; ++i) sticky = bit(i) != 0;
      if (half && (sticky || (significand & 1u) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of 64 bits: 2^64
          significand = std::uint64_t{1} << 63;
          ++shift;
        }
      }
    }
    // Both steps are exact: a 64-bit integer is an extended value, and the
    // scaling by a power of two stays inside the normal range.
    powers[static_cast<std::size_t>(n)] = ExtLdexp(static_cast<Extended>(significand), shift + n);
  }
  return powers;
}

// Returns 10^n nearest in extended; requires 0 <= n <= MaxPowerOfTen.
//   PowerOfTen(3) -> 1000 (exact)     PowerOfTen(28) -> 10^28 rounded to 64 bits
Extended PowerOfTen(int n) {
  static const std::vector<Extended> powers = BuildPowersOfTen();
  return powers[static_cast<std::size_t>(n)];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the value of text in extended (ParseDecimal's reading, each rounding
// as the comments below state);
// raises ConversionError(text) for a text that is no number or whose value
// lies beyond the extended range. Must run under an FpEnvironmentGuard.
Extended ReadDecimal(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  auto at = [&](char c) { return i < size && text[i] == c; };

  // Leading spaces, then one optional sign.
  while (at(' ')) ++i;
  bool negative = false;
  if (at('+') || at('-')) negative = text[i++] == '-';

  try {
    // The digits: every digit goes into one value, before and after the
    // mark alike. Each digit rounds twice, value := ext(ext(value * 10) +
    // digit), as when the digits are built one at a time; up to 19 digits the
    // value is still exact. An overflow here is a value beyond the extended
    // range, so the text is invalid (caught below).
    Extended value = 0;
    bool tookSomething = false;
    std::int64_t fractionDigits = 0;
    while (i < size && IsDigit(text[i])) {
      value = ExtAdd(ExtMul(value, 10), text[i++] - '0');
      tookSomething = true;
    }
    if (at(decimalMark)) {
      ++i;
      tookSomething = true;
      while (i < size && IsDigit(text[i])) {
        value = ExtAdd(ExtMul(value, 10), text[i++] - '0');
        ++fractionDigits;
      }
    }
    // A lone sign, an empty text or an exponent alone is no number.
    if (!tookSomething) throw ConversionError(text);

    // The exponent. Taking digits stops once it reaches 500, which bounds
    // it at 4999; a digit left over is then text after the number, which fails.
    std::int64_t exponent = 0;
    if (at('E') || at('e')) {
      ++i;
      bool exponentNegative = false;
      if (at('+') || at('-')) exponentNegative = text[i++] == '-';
      while (i < size && IsDigit(text[i]) && exponent < 500) exponent = exponent * 10 + (text[i++] - '0');
      if (exponentNegative) exponent = -exponent;
    }

    // Trailing spaces, then nothing else.
    while (at(' ')) ++i;
    if (i != size) throw ConversionError(text);

    // The scale: one rounding, a single product or quotient by the nearest
    // extended power of ten; dividing by an exact 10^k rather than
    // multiplying by an inexact 10^-k keeps 0.05 and 0.0001 one rounding
    // away from their true values. A power beyond the extended range is
    // applied in steps (each rounding once): a large value with many
    // fraction digits still reads, and a tiny one underflows silently.
    std::int64_t scale = exponent - fractionDigits;
    while (scale > 0 && value != 0) {
      const int step = static_cast<int>(std::min<std::int64_t>(scale, MaxPowerOfTen));
      value = ExtMul(value, PowerOfTen(step));  // an overflow is caught below
      scale -= step;
    }
    while (scale < 0 && value != 0) {
      const int step = static_cast<int>(std::min<std::int64_t>(-scale, MaxPowerOfTen));
      value = ExtDiv(value, PowerOfTen(step));
      scale += step;
    }
    // The sign is applied last, so "-0" and "-." give a negative zero.
    return negative ? -value : value;
  } catch (const ArithmeticError&) {
    // A value beyond the extended range is a text that is no number.
    throw ConversionError(text);
  }
}

}  // namespace

char ReadRegionalDecimalMark() {
  // A locale object of its own, so the process's C locale (which the
  // window's toolkit sets) is neither read nor changed here.
  locale_t regional = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (regional == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, regional);
  // A multibyte UTF-8 separator is longer than one character of a
  // single-byte text and falls back to the point as well.
  const char mark = radix != nullptr && std::strlen(radix) == 1 ? radix[0] : '.';
  freelocale(regional);
  return mark;
}

double ParseDecimal(std::string_view text) {
  FpEnvironmentGuard fpGuard;
  // The one rounding to binary64, at the end: beyond its range is the
  // overflow error, below it a subnormal or zero without error.
  return Dbl(ReadDecimal(text));
}

std::int32_t ParseCount(std::string_view text) {
  FpEnvironmentGuard fpGuard;
  // Truncated from extended directly: "2.99999999999999999" lies below 3
  // there, while a binary64 rounding first would make it 3.
  return TruncateLow32(ReadDecimal(text));
}

std::string FormatDecimal(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Zero of either sign.
  if (value == 0) return "0";

  FpEnvironmentGuard fpGuard;
  const Extended magnitude = ExtFabs(static_cast<Extended>(value));

  // |v| scaled to an 18-digit integer n with |v| ~ n * 10^(X-17).
  // Two roundings: the product or quotient by the nearest extended power of
  // ten rounds to 64 bits, then the rounding to an integer (nearest, ties to
  // even, in the guard's mode). Every binary64 needs a power between 10^-291
  // and 10^341, all inside the extended range, so one operation suffices even
  // for subnormals and the largest double.
  constexpr Extended Low = 1e17;   // exact: below 2^64
  constexpr Extended High = 1e18;  // exact
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  auto scaled = [&magnitude](int x) {
    const int k = 17 - x;
    const Extended product = k >= 0 ? ExtMul(magnitude, PowerOfTen(k)) : ExtDiv(magnitude, PowerOfTen(-k));
    return ExtRint(product);
  };
  Extended n = scaled(exponent);
  // log10 of a binary64 may miss the decimal exponent by one near a power of
  // ten, and the rounding may reach 10^18; at most one correction each way.
  if (n >= High) {
    ++exponent;
    n = scaled(exponent);
    if (n < Low) n = Low;  // |v| rounds to exactly 10^(X): the digits are 1000...
  } else if (n < Low) {
    --exponent;
    n = scaled(exponent);
    if (n >= High) {
      ++exponent;
      n = Low;
    }
  }
  const auto digits18 = static_cast<std::uint64_t>(n);

  // Fifteen significant digits: the 16th digit of n alone decides. n was already rounded to 18
  // digits, so true digits ...4|99|7 become ...5|00 in n and round up: the
  // second rounding belongs to the display format and is kept.
  std::uint64_t digits15 = digits18 / 1000;
  if ((digits18 / 100) % 10 >= 5) {
    ++digits15;
    if (digits15 == 1'000'000'000'000'000) {  // carry out of d1: a single 1, one decade up
      digits15 = 100'000'000'000'000;
      ++exponent;
    }
  }

  // The digits without their trailing zeros.
  std::string d = std::to_string(digits15);  // 15 digits, locale-independent
  while (d.size() > 1 && d.back() == '0') d.pop_back();

  std::string out;
  // The sign, then the digits in one of the two forms.
  if (value < 0) out += '-';
  if (exponent >= -4 && exponent <= 14) {
    // Positional from 1E-4 to below 1E15.
    if (exponent >= 0) {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      if (d.size() <= intDigits) {
        out += d;
        out.append(intDigits - d.size(), '0');
      } else {
        out.append(d, 0, intDigits);
        out += decimalMark;
        out.append(d, intDigits);
      }
    } else {
      out += '0';
      out += decimalMark;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += d;
    }
  } else {
    // Scientific elsewhere.
    out += d[0];
    if (d.size() > 1) {
      out += decimalMark;
      out.append(d, 1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return out;
}

std::string FormatInteger(std::int64_t value) { return std::to_string(value); }

std::string Ordinal(std::int64_t value) {
  const std::int64_t lastTwo = value % 100;
  const std::int64_t last = value % 10;
  const char* suffix = "th";
  if (lastTwo < 11 || lastTwo > 13) {
    if (last == 1) suffix = "st";
    if (last == 2) suffix = "nd";
    if (last == 3) suffix = "rd";
  }
  return FormatInteger(value) + suffix;
}

void AppendShortest(std::string& text, double value) {
  if (value == 0) {
    text += std::signbit(value) ? "-0.0" : "0";
    return;
  }
  char buffer[32];
  const auto [end, ec] = portable::ToChars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  text.append(buffer, end);
}

std::string Shortest(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

std::string Readable(double value, int digits) {
  // to_chars never consults the locale, unlike printf's %g.
  char buffer[64];
  const auto [end, ec] = portable::ToChars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  (void)ec;
  return std::string(buffer, end);
}

}  // namespace parvolane
