// Fuzz target for ParseDecimal. Input: one byte choosing the decimal mark,
// then the text. Properties:
// - the outcome is a finite binary64 whose sign is the text's sign, the
//   conversion error quoting the whole text, or the overflow error with its
//   message; nothing else escapes;
// - validity agrees with an independent reading of the grammar; a text
//   whose value lies beyond the extended range is a conversion error;
// - the value is the correctly rounded extended value rounded to binary64
//   where the extended reading is a single rounding, and otherwise at most
//   one binary64 step from the correctly rounded binary64 (an overflow
//   counting as the step beyond the largest double);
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

// Position of a binary64 magnitude on the line of representable values, with
// the overflow error one step beyond the largest finite double.
std::uint64_t Ordinal(const Outcome& outcome) {
  if (outcome.kind == Kind::Overflow) return Bits(std::numeric_limits<double>::infinity());
  return outcome.bits & ~(std::uint64_t{1} << 63);
}

void CheckAgainstReference(std::string_view input, std::string_view text, const Outcome& got) {
  const Reading reading = ReadReference(text, decimalMark);
  if (!CheckValidity(input, reading, got, [](const Outcome& o) { return Describe(o); })) return;
  if (got.kind != Kind::Value && got.kind != Kind::Overflow) Violation("ParseDecimal raised the " + Describe(got), input);
  if (got.kind == Kind::Value) {
    double value;
    std::memcpy(&value, &got.bits, sizeof value);
    if (!std::isfinite(value)) Violation("ParseDecimal returned " + Hex64(got.bits), input);
    if (std::signbit(value) != reading.negative) Violation("sign of the result differs from the text's", input);
  }
  if (reading.significant.empty()) {
    if (got.kind != Kind::Value || (got.bits & ~(std::uint64_t{1} << 63)) != 0) {
      Violation("a zero text gave " + Describe(got), input);
    }
    return;
  }
  if (reading.Order() == 4932) return;  // at the extended maximum either outcome may be right

  if (reading.ExactInExtended()) {
    // The extended value is the correctly rounded one; its one rounding to
    // binary64 is what the program must deliver, bit for bit.
    const long double extended = StrToExtended(reading.Canonical());
    const double expected = static_cast<double>(extended);
    const Outcome want = std::isinf(expected) ? Outcome{Kind::Overflow, 0} : Outcome{Kind::Value, Bits(expected)};
    if (got != want) Violation("exact reading: expected " + Describe(want) + ", got " + Describe(got), input);
    return;
  }
  if (reading.digitCount > MaxDigitsForBound) return;
  const double nearest = StrToDouble(reading.Canonical());
  const std::uint64_t want = Ordinal({std::isinf(nearest) ? Kind::Overflow : Kind::Value, Bits(nearest)});
  const std::uint64_t have = Ordinal(got);
  if ((have > want ? have - want : want - have) > 1) {
    Violation("more than one binary64 step from the nearest value " + Hex64(Bits(nearest)) + ": got " +
                  Describe(got),
              input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzOneParse(
      data, size, [](std::string_view t) { return Bits(ParseDecimal(t)); }, CheckAgainstReference,
      [](const Outcome& o) { return Describe(o); });
}
