#pragma once

// One operation of the extended arithmetic done by SoftExtended and, where
// the x87 unit exists (x86-64 with GCC or Clang: PARVOLANE_TEST_HAS_X87),
// by the hardware too, with the outcomes compared bit for bit. Shared by the
// unit tests and the differential fuzz target.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/charconv.h"
#include "core/soft_extended.h"

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
#define PARVOLANE_TEST_HAS_X87 1
#else
#define PARVOLANE_TEST_HAS_X87 0
#endif

namespace parvolane::differential {

enum class ExtOp : std::uint8_t {
  Add, Subtract, Multiply, Divide,
  ToDouble, FromDouble, FromInt64, FromUint64, Truncate,
  Rint, Floor, Ceil, Ldexp, Compare,
  Count
};

// The operand encoding the x87 produces itself from any sign, exponent and
// significand: the integer bit is set for normal numbers, infinities and
// NaNs and clear for zero and subnormals (no unnormals, pseudo-denormals or
// pseudo-NaNs, which the unit refuses as operands).
inline SoftExtended Canonical(std::uint16_t signExponent, std::uint64_t significand) {
  constexpr std::uint64_t Top = std::uint64_t{1} << 63;
  const bool subnormalOrZero = (signExponent & 0x7FFF) == 0;
  return SoftExtended::FromBits(signExponent, subnormalOrZero ? significand & ~Top : significand | Top);
}

// An operation's outcome as bits: an extended result's sign-and-exponent
// word and significand, or for the operations that give no extended value
// (to binary64, to an integer, a comparison) the bits in value alone.
struct Outcome {
  std::uint16_t signExponent = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline std::string Hex(std::uint16_t signExponent, std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", signExponent, static_cast<unsigned long long>(value));
  return text;
}
inline std::string Hex(SoftExtended x) { return Hex(x.SignExponent(), x.Significand()); }
inline std::string Hex(const Outcome& o) { return Hex(o.signExponent, o.value); }

inline SoftExtended Bits(SoftExtended x) { return x; }
inline SoftExtended RintOf(SoftExtended x) { return SoftExtended::Rint(x); }
inline SoftExtended FloorOf(SoftExtended x) { return SoftExtended::Floor(x); }
inline SoftExtended CeilOf(SoftExtended x) { return SoftExtended::Ceil(x); }
inline SoftExtended LdexpOf(SoftExtended x, int n) { return SoftExtended::Ldexp(x, n); }

#if PARVOLANE_TEST_HAS_X87
inline long double ToX87(SoftExtended x) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t sig = x.Significand();
  const std::uint16_t se = x.SignExponent();
  std::memcpy(bytes, &sig, 8);
  std::memcpy(bytes + 8, &se, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
inline SoftExtended Bits(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t sig;
  std::uint16_t se;
  std::memcpy(&sig, bytes, 8);
  std::memcpy(&se, bytes + 8, 2);
  return SoftExtended::FromBits(se, sig);
}
// The hardware's own operations, in the x87's default mode (nearest,
// 64-bit precision) in which processes start.
inline long double RintOf(long double x) { return std::rint(x); }
inline long double FloorOf(long double x) { return std::floor(x); }
inline long double CeilOf(long double x) { return std::ceil(x); }
inline long double LdexpOf(long double x, int n) { return std::ldexp(x, n); }
#endif

// Applies op to a and b in the extended type T (SoftExtended, or the x87's
// long double), raw being the operation's other input: a binary64's or an
// integer's bits, or a scale in its low 32 bits. Truncation is defined only
// where it fits: to int64 from -2^63 up to 2^63, to uint64 up to 2^64,
// else 0.
template <typename T>
Outcome Apply(ExtOp op, T a, T b, std::uint64_t raw) {
  auto extended = [](T x) { return Outcome{Bits(x).SignExponent(), Bits(x).Significand()}; };
  switch (op) {
    case ExtOp::Add: return extended(a + b);
    case ExtOp::Subtract: return extended(a - b);
    case ExtOp::Multiply: return extended(a * b);
    case ExtOp::Divide: return extended(a / b);
    case ExtOp::ToDouble: return {0, portable::BitCast<std::uint64_t>(static_cast<double>(a))};
    case ExtOp::FromDouble: return extended(static_cast<T>(portable::BitCast<double>(raw)));
    case ExtOp::FromInt64: return extended(static_cast<T>(static_cast<std::int64_t>(raw)));
    case ExtOp::FromUint64: return extended(static_cast<T>(raw));
    case ExtOp::Truncate:
      if (a >= T(-0x1p63) && a < T(0x1p63)) return {0, static_cast<std::uint64_t>(static_cast<std::int64_t>(a))};
      if (a >= T(0x1p63) && a < T(0x1p64)) return {0, static_cast<std::uint64_t>(a)};
      return {};
    case ExtOp::Rint: return extended(RintOf(a));
    case ExtOp::Floor: return extended(FloorOf(a));
    case ExtOp::Ceil: return extended(CeilOf(a));
    case ExtOp::Ldexp: return extended(LdexpOf(a, static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))));
    case ExtOp::Compare:
      return {0, std::uint64_t{a < b} | std::uint64_t{a <= b} << 1 | std::uint64_t{a == b} << 2 |
                     std::uint64_t{a >= b} << 3 | std::uint64_t{a > b} << 4 | std::uint64_t{a != b} << 5};
    case ExtOp::Count: break;
  }
  return {};
}

#if PARVOLANE_TEST_HAS_X87
// The difference between the backends on one operation, or nothing when
// their bits agree.
inline std::optional<std::string> CompareWithX87(ExtOp op, SoftExtended a, SoftExtended b, std::uint64_t raw) {
  const Outcome soft = Apply<SoftExtended>(op, a, b, raw);
  const Outcome hard = Apply<long double>(op, ToX87(a), ToX87(b), raw);
  if (soft == hard) return std::nullopt;
  return "operation " + std::to_string(static_cast<int>(op)) + " on " + Hex(a) + ", " + Hex(b) + ", raw " +
         std::to_string(raw) + ": soft " + Hex(soft) + ", x87 " + Hex(hard);
}
#endif

}  // namespace parvolane::differential
