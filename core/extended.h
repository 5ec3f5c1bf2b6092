#pragma once

// The one home of the 64-bit-significand arithmetic the program is defined
// on. Every floating-point step of the search and of the number conversions
// goes through the checked operations below, so that each rounding happens
// exactly where the arithmetic is specified and each of the three errors is
// raised at the operation that causes it, before any infinity or NaN can be
// stored.
//
// Two backends give the same bits: the x87 unit itself (x86-64 with GCC or
// Clang, where long double is the 80-bit format) and SoftExtended, which
// computes that format with integers everywhere else, and also on x86-64
// when PARVOLANE_SOFT_EXTENDED is set. Either way: no -ffast-math, and
// -ffp-contract=off (a fused multiply-add would skip a rounding).
//
// Values enter as binary64 or integers (both exact) or through ExtPow2; a
// long double literal would mean another format off x86-64.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/errors.h"
#include "core/soft_extended.h"

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && \
    !(defined(PARVOLANE_SOFT_EXTENDED) && PARVOLANE_SOFT_EXTENDED)
#define PARVOLANE_HARDWARE_EXTENDED 1
#else
#define PARVOLANE_HARDWARE_EXTENDED 0
#endif

namespace parvolane {

static_assert(std::numeric_limits<double>::is_iec559, "Parvolane needs IEEE 754 binary64 doubles");

#if PARVOLANE_HARDWARE_EXTENDED
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384,
              "the hardware backend needs long double to be the x87 80-bit extended format");

// 2^n, for constants beyond binary64's range.
consteval Extended ExtPow2(int n) {
  Extended r = 1;
  for (; n > 0; --n) r *= 2;
  for (; n < 0; ++n) r /= 2;
  return r;
}
inline bool ExtIsInf(Extended x) { return std::isinf(x); }
inline Extended ExtFabs(Extended x) { return std::fabs(x); }
inline Extended ExtFloor(Extended x) { return std::floor(x); }
inline Extended ExtCeil(Extended x) { return std::ceil(x); }
// Nearest integer, ties to even (the guard's rounding mode).
inline Extended ExtRint(Extended x) { return std::rint(x); }
inline Extended ExtLdexp(Extended x, int n) { return std::ldexp(x, n); }
// log2 x for estimates and bounds that allow for its error, not for results.
inline Extended ExtLog2(Extended x) { return std::log2(x); }
inline constexpr Extended ExtInfinity() { return std::numeric_limits<Extended>::infinity(); }
#else
using Extended = SoftExtended;

consteval Extended ExtPow2(int n) { return SoftExtended::Pow2(n); }
inline bool ExtIsInf(Extended x) { return x.IsInf(); }
inline Extended ExtFabs(Extended x) { return x.Abs(); }
inline Extended ExtFloor(Extended x) { return SoftExtended::Floor(x); }
inline Extended ExtCeil(Extended x) { return SoftExtended::Ceil(x); }
inline Extended ExtRint(Extended x) { return SoftExtended::Rint(x); }
inline Extended ExtLdexp(Extended x, int n) { return SoftExtended::Ldexp(x, n); }
inline Extended ExtLog2(Extended x) { return SoftExtended::Log2Estimate(x); }
inline constexpr Extended ExtInfinity() { return SoftExtended::Infinity(); }
#endif

// Sets the x87 unit to round to nearest with a 64-bit significand for the
// lifetime of the guard and puts the caller's control word back afterwards,
// even when an error leaves the computation. Linux starts processes in this
// mode already; the guard makes the results independent of whatever a
// library may have changed.
class FpEnvironmentGuard {
 public:
  FpEnvironmentGuard() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    // Precision control 11 (64-bit significand), rounding control 00 (nearest);
    // the exception masks stay as they are: errors are detected explicitly.
    std::uint16_t wanted = static_cast<std::uint16_t>((saved_ & ~0x0F00u) | 0x0300u);
    __asm__ volatile("fldcw %0" : : "m"(wanted));
#endif
  }
  ~FpEnvironmentGuard() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(saved_));
#endif
  }
  FpEnvironmentGuard(const FpEnvironmentGuard&) = delete;
  FpEnvironmentGuard& operator=(const FpEnvironmentGuard&) = delete;

 private:
  [[maybe_unused]] std::uint16_t saved_ = 0;  // x87 only
};

[[noreturn]] inline void RaiseOverflow() { throw ArithmeticError(ArithmeticKind::Overflow); }
[[noreturn]] inline void RaiseDivisionByZero() { throw ArithmeticError(ArithmeticKind::DivisionByZero); }
[[noreturn]] inline void RaiseInvalidOperation() { throw ArithmeticError(ArithmeticKind::InvalidOperation); }

// ext(a op b): the exact result rounded once to extended. Operands are always
// finite, so an infinite result can only be an overflow of the extended range.
inline Extended ExtMul(Extended a, Extended b) {
  Extended r = a * b;
  if (ExtIsInf(r)) RaiseOverflow();
  return r;
}
inline Extended ExtAdd(Extended a, Extended b) {
  Extended r = a + b;
  if (ExtIsInf(r)) RaiseOverflow();
  return r;
}
inline Extended ExtSub(Extended a, Extended b) {
  Extended r = a - b;
  if (ExtIsInf(r)) RaiseOverflow();
  return r;
}
// Division by a zero of either sign is the division-by-zero error, whatever
// the dividend; the operands never include 0/0 with a meaning of its own.
inline Extended ExtDiv(Extended a, Extended b) {
  if (b == 0) RaiseDivisionByZero();
  Extended r = a / b;
  if (ExtIsInf(r)) RaiseOverflow();
  return r;
}

// dbl(x): an extended value rounded to the nearest binary64 (ties to even).
// A magnitude that rounds beyond the binary64 range is the overflow error;
// one below it becomes subnormal or zero silently.
inline double Dbl(Extended x) {
  double d = static_cast<double>(x);
  if (std::isinf(d)) RaiseOverflow();
  return d;
}

// T(q): q truncated toward zero to a signed 64-bit integer, of which the low
// 32 bits are kept as a two's-complement value. A truncation outside the
// 64-bit range is the invalid-operation error. Above 2^63 every extended
// value is an integer, so the range test needs no rounding of its own.
//   T(4999.99999999999976) -> 4999
//   T(2^32)                -> 0
//   T(2^63)                -> invalid-operation error
inline std::int32_t TruncateLow32(Extended q) {
  constexpr Extended Two63 = 0x1p63;
  if (!(q < Two63) || q < -Two63) RaiseInvalidOperation();
  auto wide = static_cast<std::int64_t>(q);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

}  // namespace parvolane
