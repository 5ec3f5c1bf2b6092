// Differential fuzz target for SoftExtended against the x87 unit. Input: a
// sequence of 29-byte records, each one operation: a byte choosing the
// operation (low bits) and how b is made (high bits), two operands of ten
// bytes (significand, then sign and exponent, little-endian, made canonical)
// and eight bytes for the operation's other input (a binary64's or an
// integer's bits, or a scale). Property: every result, conversion and
// comparison has the x87's bit pattern. With a high bit set, b is a's
// neighbour (its significand's low bits and its sign changed), which gives
// the cancellations and halfway cases random bits rarely meet.
//
// The number of operations checked is printed when the process ends, so a
// long run states its size (tools/fuzz.sh).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/core/extended_differential.h"

namespace {

using namespace parvolane;
using namespace parvolane::differential;

std::uint64_t operations = 0;

void ReportCount() { std::fprintf(stderr, "fuzz_soft_extended: %llu operations compared\n", static_cast<unsigned long long>(operations)); }

template <typename T>
T Take(const std::uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(ReportCount);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if PARVOLANE_TEST_HAS_X87
  constexpr std::size_t Record = 29;
  for (std::size_t at = 0; at + Record <= size; at += Record) {
    const std::uint8_t* r = data + at;
    const auto op = static_cast<ExtOp>(r[0] % static_cast<std::uint8_t>(ExtOp::Count));
    const SoftExtended a = Canonical(Take<std::uint16_t>(r + 9), Take<std::uint64_t>(r + 1));
    SoftExtended b = Canonical(Take<std::uint16_t>(r + 19), Take<std::uint64_t>(r + 11));
    if ((r[0] & 0x80) != 0) {
      const std::uint16_t flip = (r[0] & 0x40) != 0 ? 0x8000 : 0;
      b = Canonical(a.SignExponent() ^ flip, a.Significand() ^ (Take<std::uint64_t>(r + 11) & 0xFF));
    }
    const auto raw = Take<std::uint64_t>(r + 21);
    ++operations;
    if (const auto difference = CompareWithX87(op, a, b, raw)) {
      std::fprintf(stderr, "fuzz_soft_extended: %s\n", difference->c_str());
      std::abort();
    }
  }
#else
  (void)data;
  (void)size;
#endif
  return 0;
}
