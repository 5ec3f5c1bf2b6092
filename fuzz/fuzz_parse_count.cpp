// Fuzz target for ParseCount. Input: one byte choosing the decimal mark,
// then the text. Properties:
// - the outcome is a 32-bit count, the conversion error quoting the whole
//   text, or the invalid-operation error with its message; nothing else
//   escapes;
// - validity agrees with an independent reading of the grammar; a text
//   whose value lies beyond the extended range is a conversion error;
// - the count is the low 32 bits of the extended value truncated toward
//   zero, and the invalid-operation error comes exactly when that
//   truncation leaves the signed 64-bit range: bit for bit where the
//   extended reading is a single rounding (the C library's strtold gives
//   the same extended value), otherwise within the truncations of every
//   value the reading's rounding bound allows;
// - where ParseDecimal also reads the text, is below 2^31 in magnitude and
//   both binary64 neighbours of its result truncate alike, the count is that
//   truncation (the extended value lies within half a binary64 step of it);
// - bytes after the text do not change the outcome, nor does the caller's
//   x87 precision or rounding control, which the call leaves as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace parvolane;
using namespace parvolane::fuzz;

constexpr long double Two63 = 9223372036854775808.0L;

std::uint64_t CountBits(std::int32_t count) { return static_cast<std::uint32_t>(count); }

std::int64_t Truncate(long double value) { return static_cast<std::int64_t>(std::trunc(value)); }

bool InRange(long double value) { return value < Two63 && value >= -Two63; }

std::string DescribeCount(const Outcome& outcome) {
  if (outcome.kind != Kind::Value) return KindName(outcome.kind);
  return "count " + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(outcome.bits)));
}

void CheckAgainstReference(std::string_view input, std::string_view text, const Outcome& got) {
  const Reading reading = ReadReference(text, decimalMark);
  if (!CheckValidity(input, reading, got, DescribeCount)) return;
  if (got.kind != Kind::Value && got.kind != Kind::InvalidOperation) {
    Violation("ParseCount raised the " + DescribeCount(got), input);
  }
  if (reading.significant.empty()) {
    if (got != Outcome{Kind::Value, 0}) Violation("a zero text gave " + DescribeCount(got), input);
    return;
  }
  if (reading.Order() == 4932) return;

  const long double extended = StrToExtended(reading.Canonical());
  if (reading.ExactInExtended()) {
    const Outcome want = InRange(extended) ? Outcome{Kind::Value, CountBits(static_cast<std::int32_t>(
                                                                      static_cast<std::uint32_t>(Truncate(extended))))}
                                           : Outcome{Kind::InvalidOperation, 0};
    if (got != want) {
      Violation("exact reading: expected " + DescribeCount(want) + ", got " + DescribeCount(got), input);
    }
    return;
  }
  if (reading.digitCount > MaxDigitsForBound) return;

  // The program's extended value lies within a relative 2^-54 of the true
  // value; 2^-48 leaves a wide margin and is still far below one unit for
  // every count that fits 64 bits but the largest.
  const long double margin = std::fabs(extended) * 0x1p-48L;
  const long double low = extended - margin;
  const long double high = extended + margin;
  const bool lowIn = InRange(low);
  const bool highIn = InRange(high);
  if (!lowIn && !highIn && (low >= Two63) == (high >= Two63)) {
    if (got.kind != Kind::InvalidOperation) {
      Violation("truncation beyond 64 bits gave " + DescribeCount(got) + " for " + reading.Canonical(), input);
    }
    return;
  }
  if (got.kind == Kind::InvalidOperation) {
    if (lowIn && highIn) Violation("truncation inside 64 bits raised the invalid-operation error", input);
    return;
  }
  // The truncations of the allowed interval, clipped to the 64-bit range,
  // form a run of integers; the count must be the low bits of one of them.
  const std::int64_t first = lowIn ? Truncate(low) : std::numeric_limits<std::int64_t>::min();
  const std::int64_t last = highIn ? Truncate(high) : std::numeric_limits<std::int64_t>::max();
  const std::uint64_t width = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  if (width >= (std::uint64_t{1} << 32)) return;
  const std::uint32_t offset = static_cast<std::uint32_t>(got.bits) - static_cast<std::uint32_t>(first);
  if (offset > width) {
    Violation("count " + DescribeCount(got) + " is not the truncation of " + reading.Canonical() + " (between " +
                  std::to_string(first) + " and " + std::to_string(last) + ")",
              input);
  }
}

// ParseDecimal's result d is the extended value rounded once to binary64,
// so the extended value lies between the two neighbours of d.
void CheckAgainstDecimal(std::string_view input, std::string_view text, const Outcome& got) {
  if (got.kind != Kind::Value) return;
  double value;
  try {
    value = ParseDecimal(text);
  } catch (const Error&) {
    Violation("ParseDecimal failed where ParseCount read " + DescribeCount(got), input);
  }
  if (!(std::fabs(value) < 2147483648.0)) return;
  const double below = std::nextafter(value, -std::numeric_limits<double>::infinity());
  const double above = std::nextafter(value, std::numeric_limits<double>::infinity());
  if (std::trunc(below) != std::trunc(above)) return;
  const auto expected = static_cast<std::int32_t>(std::trunc(value));
  if (got.bits != CountBits(expected)) {
    Violation("count " + DescribeCount(got) + " differs from the truncation of ParseDecimal's " +
                  std::to_string(expected),
              input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzOneParse(
      data, size, [](std::string_view t) { return CountBits(ParseCount(t)); },
      [](std::string_view input, std::string_view text, const Outcome& got) {
        CheckAgainstReference(input, text, got);
        CheckAgainstDecimal(input, text, got);
      },
      DescribeCount);
}
