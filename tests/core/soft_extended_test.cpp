// SoftExtended against the x87 unit: a table of the hard cases, whose
// expected bits are the x87's (checked against the hardware itself wherever
// it exists, and against SoftExtended on every target), and a seeded run
// of random operands biased toward the edges of both formats.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/extended.h"
#include "tests/core/extended_differential.h"

namespace parvolane::differential {
namespace {

struct HardCase {
  ExtOp op;
  Outcome a;  // operands as sign-and-exponent word and significand
  Outcome b;
  // The non-extended input: the binary64 bits for FromDouble, the integer for FromInt64 and
  // FromUint64, and for Ldexp the exponent as a 32-bit two's-complement value, so 0xffffbfc2 is
  // -16446 and 0x4000 is 16384.
  std::uint64_t raw;
  Outcome expected;
  // Given to SCOPED_TRACE, so a failing row is named in the report.
  const char* what;
};

// clang-format off
const HardCase kHardCases[] = {
    {ExtOp::Add, {0x3fff, 0x8000000000000000}, {0x3fbf, 0x8000000000000000}, 0x0, {0x3fff, 0x8000000000000000}, "1 + 2^-64: a tie, to the even 1"},
    {ExtOp::Add, {0x3fff, 0x8000000000000001}, {0x3fbf, 0x8000000000000000}, 0x0, {0x3fff, 0x8000000000000002}, "(1 + 2^-63) + 2^-64: a tie, up to even"},
    {ExtOp::Add, {0x3fff, 0xffffffffffffffff}, {0x3fbf, 0x8000000000000000}, 0x0, {0x4000, 0x8000000000000000}, "(2 - 2^-63) + 2^-64: the tie carries into the exponent"},
    {ExtOp::Add, {0x3fff, 0xffffffffffffffff}, {0x3fbe, 0x8000000000000000}, 0x0, {0x3fff, 0xffffffffffffffff}, "(2 - 2^-63) + 2^-65: below the tie"},
    {ExtOp::Subtract, {0x3fff, 0x8000000000000000}, {0x3fbe, 0x8000000000000000}, 0x0, {0x3fff, 0x8000000000000000}, "1 - 2^-65: a tie below a power of two"},
    {ExtOp::Subtract, {0x3fff, 0x8000000000000000}, {0x3fbe, 0x8000000000000001}, 0x0, {0x3ffe, 0xffffffffffffffff}, "1 - (2^-65 + 2^-128): just past the tie"},
    {ExtOp::Subtract, {0x4000, 0x8000000000000000}, {0x3fff, 0xffffffffffffffff}, 0x0, {0x3fc0, 0x8000000000000000}, "2 - (2 - 2^-63): total cancellation but one bit"},
    {ExtOp::Subtract, {0x3fff, 0x8000000000000001}, {0x3fff, 0x8000000000000001}, 0x0, {0x0000, 0x0000000000000000}, "x - x is +0"},
    {ExtOp::Subtract, {0xbfff, 0x8000000000000001}, {0xbfff, 0x8000000000000001}, 0x0, {0x0000, 0x0000000000000000}, "(-x) - (-x) is +0"},
    {ExtOp::Add, {0x8000, 0x0000000000000000}, {0x8000, 0x0000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0 + -0 is -0"},
    {ExtOp::Add, {0x0000, 0x0000000000000000}, {0x8000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "+0 + -0 is +0"},
    {ExtOp::Subtract, {0x8000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0 - +0 is -0"},
    {ExtOp::Multiply, {0x8000, 0x0000000000000000}, {0x4001, 0xa000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0 * 5 is -0"},
    {ExtOp::Divide, {0x0000, 0x0000000000000000}, {0xc000, 0xc000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "0 / -3 is -0"},
    {ExtOp::Multiply, {0x7ffe, 0xffffffffffffffff}, {0x4000, 0x8000000000000000}, 0x0, {0x7fff, 0x8000000000000000}, "largest * 2 overflows"},
    {ExtOp::Add, {0x7ffe, 0xffffffffffffffff}, {0x7fbe, 0x8000000000000000}, 0x0, {0x7fff, 0x8000000000000000}, "largest + half its step: a tie, to infinity"},
    {ExtOp::Add, {0x7ffe, 0xffffffffffffffff}, {0x7fbd, 0xffffffffffffffff}, 0x0, {0x7ffe, 0xffffffffffffffff}, "largest + just under half its step"},
    {ExtOp::Multiply, {0x5fff, 0x8000000000000000}, {0x5ffe, 0x8000000000000000}, 0x0, {0x7ffe, 0x8000000000000000}, "2^8192 * 2^8191 = 2^16383, the top binade"},
    {ExtOp::Multiply, {0x5fff, 0x8000000000000000}, {0x5fff, 0x8000000000000000}, 0x0, {0x7fff, 0x8000000000000000}, "2^8192 * 2^8192 overflows"},
    {ExtOp::Multiply, {0x0001, 0x8000000000000000}, {0x3ffe, 0x8000000000000000}, 0x0, {0x0000, 0x4000000000000000}, "least normal / 2: subnormal, exact"},
    {ExtOp::Divide, {0x0000, 0x0000000000000001}, {0x4000, 0x8000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "least subnormal / 2: a tie, to 0"},
    {ExtOp::Multiply, {0x0000, 0x0000000000000003}, {0x3ffe, 0x8000000000000000}, 0x0, {0x0000, 0x0000000000000002}, "3 units / 2: a tie, to 2 units"},
    {ExtOp::Multiply, {0x0000, 0x0000000000000001}, {0x3fff, 0xc000000000000001}, 0x0, {0x0000, 0x0000000000000002}, "least subnormal * (1.5 + 2^-63): 2 units"},
    {ExtOp::Subtract, {0x0001, 0x8000000000000000}, {0x0000, 0x0000000000000001}, 0x0, {0x0000, 0x7fffffffffffffff}, "least normal - least subnormal: the largest subnormal"},
    {ExtOp::Add, {0x0000, 0x7fffffffffffffff}, {0x0000, 0x0000000000000001}, 0x0, {0x0001, 0x8000000000000000}, "largest subnormal + least subnormal: the least normal"},
    {ExtOp::Multiply, {0x3ffe, 0xffffffffffffffff}, {0x0001, 0x8000000000000000}, 0x0, {0x0001, 0x8000000000000000}, "(1 - 2^-64) * least normal: a subnormal tie rounds up to normal"},
    {ExtOp::Multiply, {0x3fff, 0x8000000000000001}, {0x0000, 0x0000200000000000}, 0x0, {0x0000, 0x0000200000000000}, "(1 + 2^-63) * 2^-16400: the low bits fall off"},
    {ExtOp::Divide, {0x0001, 0x8000000000000000}, {0x4000, 0xc000000000000000}, 0x0, {0x0000, 0x2aaaaaaaaaaaaaab}, "least normal / 3: a subnormal with a remainder"},
    {ExtOp::Divide, {0x3fff, 0x8000000000000000}, {0x4000, 0xc000000000000000}, 0x0, {0x3ffd, 0xaaaaaaaaaaaaaaab}, "1 / 3"},
    {ExtOp::Divide, {0x7ffe, 0xffffffffffffffff}, {0x3ffe, 0x8000000000000000}, 0x0, {0x7fff, 0x8000000000000000}, "largest / 0.5 overflows"},
    {ExtOp::ToDouble, {0x3fff, 0x8000000000000400}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x3ff0000000000000}, "1 + 2^-53: a tie, to 1"},
    {ExtOp::ToDouble, {0x3fff, 0x8000000000000401}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x3ff0000000000001}, "1 + 2^-53 + 2^-63: up"},
    {ExtOp::ToDouble, {0x3fff, 0x8000000000000c00}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x3ff0000000000002}, "1 + 3 2^-53: a tie, up to even"},
    {ExtOp::ToDouble, {0x43fe, 0xfffffffffffffc00}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x7ff0000000000000}, "largest binary64 + half its step: a tie, to infinity"},
    {ExtOp::ToDouble, {0x43fe, 0xfffffffffffffbff}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x7fefffffffffffff}, "largest binary64 + just under half its step"},
    {ExtOp::ToDouble, {0x3bcc, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "2^-1075: a tie, to 0"},
    {ExtOp::ToDouble, {0x3bcc, 0x8000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000001}, "just above 2^-1075: the least subnormal"},
    {ExtOp::ToDouble, {0xbbcb, 0xc000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x8000000000000000}, "-3 2^-1076: minus the least subnormal"},
    {ExtOp::ToDouble, {0x3c00, 0xfffffffffffffff0}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0010000000000000}, "just under 2^-1022: rounds up to the least normal"},
    {ExtOp::ToDouble, {0x3bc7, 0xc000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "1.5 2^-1080: to 0"},
    {ExtOp::ToDouble, {0x0000, 0x0000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "an extended subnormal: to 0"},
    {ExtOp::ToDouble, {0x8000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x8000000000000000}, "-0 stays -0"},
    {ExtOp::FromDouble, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x1, {0x3bcd, 0x8000000000000000}, "the least subnormal binary64"},
    {ExtOp::FromDouble, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x800fffffffffffff, {0xbc00, 0xfffffffffffff000}, "minus the largest subnormal binary64"},
    {ExtOp::FromDouble, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x8000000000000000, {0x8000, 0x0000000000000000}, "-0"},
    {ExtOp::FromDouble, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x7fefffffffffffff, {0x43fe, 0xfffffffffffff800}, "the largest binary64"},
    {ExtOp::FromDouble, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0xfff0000000000000, {0xffff, 0x8000000000000000}, "-infinity"},
    {ExtOp::FromInt64, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x8000000000000000, {0xc03e, 0x8000000000000000}, "the least int64"},
    {ExtOp::FromInt64, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0xffffffffffffffff, {0xbfff, 0x8000000000000000}, "-1"},
    {ExtOp::FromUint64, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0xffffffffffffffff, {0x403e, 0xffffffffffffffff}, "2^64 - 1"},
    {ExtOp::FromUint64, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x3, {0x4000, 0xc000000000000000}, "3"},
    {ExtOp::Truncate, {0xc03e, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x8000000000000000}, "-2^63"},
    {ExtOp::Truncate, {0x403d, 0xffffffffffffffff}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x7fffffffffffffff}, "2^63 - 1"},
    {ExtOp::Truncate, {0xbffe, 0xffffffffffffffff}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "-(1 - 2^-64): toward zero"},
    {ExtOp::Truncate, {0x403e, 0xffffffffffffffff}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0xffffffffffffffff}, "2^64 - 1 unsigned"},
    {ExtOp::Rint, {0x3ffe, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "0.5: to 0"},
    {ExtOp::Rint, {0x3fff, 0xc000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x4000, 0x8000000000000000}, "1.5: to 2"},
    {ExtOp::Rint, {0x4000, 0xa000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x4000, 0x8000000000000000}, "2.5: to 2"},
    {ExtOp::Rint, {0xbffe, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0.5: to -0"},
    {ExtOp::Rint, {0x3ffe, 0x8000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x3fff, 0x8000000000000000}, "just above 0.5: to 1"},
    {ExtOp::Rint, {0x403d, 0x8000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x403d, 0x8000000000000000}, "2^62 + 0.5: to 2^62"},
    {ExtOp::Rint, {0x403d, 0x8000000000000003}, {0x0000, 0x0000000000000000}, 0x0, {0x403d, 0x8000000000000004}, "2^62 + 1.5: to 2^62 + 2"},
    {ExtOp::Rint, {0x403e, 0xffffffffffffffff}, {0x0000, 0x0000000000000000}, 0x0, {0x403e, 0xffffffffffffffff}, "2^64 - 1: already an integer"},
    {ExtOp::Floor, {0xbffe, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0xbfff, 0x8000000000000000}, "-0.5: to -1"},
    {ExtOp::Floor, {0x8000, 0x0000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0xbfff, 0x8000000000000000}, "minus the least subnormal: to -1"},
    {ExtOp::Floor, {0x3ffe, 0xb333333333333333}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000000}, "0.7: to +0"},
    {ExtOp::Floor, {0x8000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0 stays -0"},
    {ExtOp::Ceil, {0xbffc, 0xcccccccccccccccd}, {0x0000, 0x0000000000000000}, 0x0, {0x8000, 0x0000000000000000}, "-0.2: to -0"},
    {ExtOp::Ceil, {0x403d, 0x8000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x403d, 0x8000000000000002}, "2^62 + 0.5: to 2^62 + 1"},
    {ExtOp::Ldexp, {0x3fff, 0xc000000000000000}, {0x0000, 0x0000000000000000}, 0xffffbfc2, {0x0000, 0x0000000000000001}, "1.5 2^-16446, three quarters of the least subnormal: up to it"},
    {ExtOp::Ldexp, {0x3fff, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0xffffbfc2, {0x0000, 0x0000000000000000}, "2^-16446: a tie, to 0"},
    {ExtOp::Ldexp, {0x3fff, 0x8000000000000000}, {0x0000, 0x0000000000000000}, 0x4000, {0x7fff, 0x8000000000000000}, "2^16384: overflows"},
    {ExtOp::Compare, {0x0000, 0x0000000000000000}, {0x8000, 0x0000000000000000}, 0x0, {0x0000, 0x000000000000000e}, "+0 and -0 are equal"},
    {ExtOp::Compare, {0x0000, 0x7fffffffffffffff}, {0x0001, 0x8000000000000000}, 0x0, {0x0000, 0x0000000000000023}, "the largest subnormal lies below the least normal"},
    {ExtOp::Compare, {0x8000, 0x0000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x0000, 0x0000000000000023}, "minus the least subnormal lies below +0"},
    {ExtOp::Compare, {0x7fff, 0xc000000000000000}, {0x3fff, 0x8000000000000000}, 0x0, {0x0000, 0x0000000000000020}, "a NaN is unordered"},
    {ExtOp::Add, {0xffff, 0xc000000000000001}, {0x7fff, 0xbfffffffffffffff}, 0x0, {0xffff, 0xc000000000000001}, "a quiet NaN wins over a signalling one with a larger significand"},
    {ExtOp::Multiply, {0xffff, 0xc000000000000005}, {0x7fff, 0xc000000000000005}, 0x0, {0x7fff, 0xc000000000000005}, "of two equal NaNs, the positive one"},
    {ExtOp::Rint, {0x7fff, 0x8000000000000001}, {0x0000, 0x0000000000000000}, 0x0, {0x7fff, 0xc000000000000001}, "a signalling NaN comes back quiet"},
};
// clang-format on

SoftExtended Operand(const Outcome& o) { return SoftExtended::FromBits(o.signExponent, o.value); }

// Each row goes through the generic Apply on SoftExtended and, where the target has an x87, on
// long double too, so one set of expected bits holds the software and the hardware to the same
// answer.
TEST(SoftExtended, GivesTheX87sBitsOnTheHardCases) {
  for (const HardCase& c : kHardCases) {
    SCOPED_TRACE(c.what);
    // Comparing Hex strings rather than values prints both sides as sign-exponent and significand
    // in hexadecimal when they differ, and keeps NaN payloads and the sign of zero, which a
    // floating comparison would lose.
    EXPECT_EQ(Hex(Apply<SoftExtended>(c.op, Operand(c.a), Operand(c.b), c.raw)), Hex(c.expected));
#if PARVOLANE_TEST_HAS_X87
    // ToX87 turns the operands into the hardware's long double, and the same raw input goes with
    // them.
    EXPECT_EQ(Hex(Apply<long double>(c.op, ToX87(Operand(c.a)), ToX87(Operand(c.b)), c.raw)), Hex(c.expected));
#endif
  }
}

#if PARVOLANE_TEST_HAS_X87
// An operand from random bits, its exponent drawn mostly near the places
// where rounding changes character: the subnormal range and its edge, the
// top of the range, around 1, and binary64's own limits.
SoftExtended RandomOperand(std::mt19937_64& random) {
  // r decides the shape: its low three bits pick the exponent region, bits 8 to 11 whether the
  // significand is forced to a single bit, and bit 16 the sign; these three fields do not overlap,
  // so the choices are independent.
  const std::uint64_t r = random();
  // Random bits, later reshaped by the default case and by the one-in-sixteen override below.
  std::uint64_t sig = random();
  std::int32_t exponent = 0;
  switch (r % 8) {
    // Any exponent field from 0 to 0x7FFE, the whole finite range at equal odds.
    case 0: exponent = static_cast<std::int32_t>(random() % 0x7FFF); break;
    // An exponent field of 0: zero or an extended subnormal, depending on the significand.
    case 1: exponent = 0; break;
    // Fields 1 to 70, the least normals just above the subnormal range.
    case 2: exponent = 1 + static_cast<std::int32_t>(random() % 70); break;
    // Fields 0x7FFE down to 0x7FB9, the top 70 binades, where sums and products overflow.
    case 3: exponent = 0x7FFE - static_cast<std::int32_t>(random() % 70); break;
    // With the bias 0x3FFF these are unbiased exponents -1100 to -981, spanning binary64's
    // subnormals from 2^-1074 up to its least normal 2^-1022.
    case 4: exponent = 0x3FFF - 1100 + static_cast<std::int32_t>(random() % 120); break;  // binary64's subnormals
    case 5: exponent = 0x3FFF + 1000 + static_cast<std::int32_t>(random() % 40); break;   // its overflow
    case 6: exponent = r % 64 == 0 ? 0x7FFF : 0x3FFF - 70 + static_cast<std::int32_t>(random() % 140); break;
    default:
      // Long runs of ones or zeros at the bottom: the halfway cases.
      exponent = 0x3FFF - 10 + static_cast<std::int32_t>(random() % 20);
      // Either clears or sets the lowest k bits, k drawn from 0 to 63; with k = 5 the mask is
      // 0x1f, so the bottom five bits become all zeros or all ones, the exact and just-off-halfway
      // shapes rounding must get right, and k = 0 leaves sig unchanged.
      sig = (random() % 2 == 0) ? sig & ~((std::uint64_t{1} << (random() % 64)) - 1) : sig | ((std::uint64_t{1} << (random() % 64)) - 1);
      break;
  }
  // One draw in sixteen makes the significand a single bit: 0 when the exponent field is 0, giving
  // a zero, and otherwise the integer bit alone, giving an exact power of two.
  if ((r >> 8) % 16 == 0) sig = exponent == 0 ? 0 : std::uint64_t{1} << 63;
  // Bit 16 of r becomes the sign at bit 15 of the sign-and-exponent word; the exponent is at most
  // 0x7FFF here, so the OR never touches the sign bit.
  return Canonical(static_cast<std::uint16_t>(((r >> 16) & 1) << 15 | exponent), sig);
}
#endif

TEST(SoftExtended, MatchesTheX87OnRandomOperands) {
#if PARVOLANE_TEST_HAS_X87
  // A fixed seed makes every run draw the same operands, so a reported difference can be found
  // again.
  std::mt19937_64 random(20261217);
  // The loop stops after ten differences, so one systematic mismatch does not flood the log with
  // thousands of failures.
  int differences = 0;
  for (int i = 0; i < 2'000'000 && differences < 10; ++i) {
    const SoftExtended a = RandomOperand(random);
    SoftExtended b = RandomOperand(random);
    // Every fourth pair replaces b with a near copy of a: the sign flips half the time and the low
    // eight significand bits are xored with 0 to 255, so b can equal a or -a exactly, and a - b or
    // a + b cancels nearly every bit.
    if (i % 4 == 0) {
      // a's neighbour, for cancellations and ties.
      b = Canonical(a.SignExponent() ^ static_cast<std::uint16_t>((random() & 1) << 15), a.Significand() ^ (random() % 256));
    }
    // The operation cycles through every ExtOp below Count, so each is tried once in every Count
    // iterations.
    const auto op = static_cast<ExtOp>(i % static_cast<int>(ExtOp::Count));
    std::uint64_t raw = random();
    // Two times in three, Ldexp gets a scale from -16500 to 16499 stored as the low 32 bits of its
    // two's complement, as in the table; that spans the whole extended exponent range, so results
    // reach both subnormals and overflow.
    if (op == ExtOp::Ldexp && i % 3 != 0) raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(random() % 33000) - 16500);
    // The mask keeps only the sign and the 52 fraction bits and clears the exponent field, so the
    // binary64 is a subnormal or a zero.
    if (op == ExtOp::FromDouble && i % 3 == 0) raw &= 0x800FFFFFFFFFFFFFu;  // binary64 subnormals
    // A non-empty result is streamed into the failure message and counted toward the limit of ten.
    if (const auto difference = CompareWithX87(op, a, b, raw)) {
      ADD_FAILURE() << *difference;
      ++differences;
    }
  }
#else
  // Skipping rather than passing shows in the report that nothing was compared on this target.
  GTEST_SKIP() << "no x87 unit on this target";
#endif
}

// The core's Extended, whichever backend it is, keeps the format's limits.
TEST(SoftExtended, ExtendedHasTheX87Range) {
  // 2^-16445 is the least extended subnormal: the least normal is 2^-16382 and the significand has
  // 63 bits below the integer bit, so the unit is 2^(-16382-63), an exponent field of 0 and a
  // significand of 1.
  EXPECT_EQ(Hex(Bits(ExtPow2(-16445))), "0000:0000000000000001");
  // 2^16383 lies in the top binade, exponent field 0x7FFE, with only the integer bit set.
  EXPECT_EQ(Hex(Bits(ExtPow2(16383))), "7ffe:8000000000000000");
  // Doubling it with the plain operator overflows to infinity rather than throwing.
  EXPECT_TRUE(ExtIsInf(ExtPow2(16383) * 2));
  // The sum is exact in the extended format; 2^-1076 is a quarter of binary64's least subnormal,
  // below the halfway point, so Dbl rounds it down to 2^-1074.
  EXPECT_EQ(Dbl(ExtPow2(-1074) + ExtPow2(-1076)), 0x1p-1074);
  // ExtMul is the checked multiply: the same overflow that gives infinity above throws
  // ArithmeticError here.
  EXPECT_THROW(ExtMul(ExtPow2(16383), 2), ArithmeticError);
  // 2^32 + 7 is exact with a 64-bit significand, and TruncateLow32 keeps the low 32 bits of the
  // integer, dropping the 2^32.
  EXPECT_EQ(TruncateLow32(ExtPow2(32) + 7), 7);
}

}  // namespace
}  // namespace parvolane::differential
