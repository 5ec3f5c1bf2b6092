#include "core/soft_extended.h"

#include <cmath>

namespace parvolane {

SoftExtended SoftExtended::Divide(SoftExtended a, SoftExtended b) noexcept {
  const bool negative = a.IsNegative() != b.IsNegative();
  const std::uint16_t sign = negative ? SignBit : 0;
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  if (a.IsInf()) return b.IsInf() ? DefaultNaN() : FromBits(sign | MaxExponent, TopBit);
  if (b.IsInf()) return FromBits(sign, 0);
  if (b.IsZero()) return a.IsZero() ? DefaultNaN() : FromBits(sign | MaxExponent, TopBit);
  if (a.IsZero()) return FromBits(sign, 0);

  const Unpacked x = a.Normalized();
  const Unpacked y = b.Normalized();
  std::int32_t exponent = x.exponent - y.exponent + Bias;
  // The dividend placed so that the quotient has exactly 64 bits.
  Wide dividend = static_cast<Wide>(x.sig) << 63;
  if (x.sig < y.sig) {
    dividend <<= 1;
    --exponent;
  }
  const auto quotient = static_cast<std::uint64_t>(dividend / y.sig);
  const auto remainder = static_cast<std::uint64_t>(dividend % y.sig);
  // 64 more quotient bits decide the rounding; a remainder left after them
  // is sticky.
  const Wide next = static_cast<Wide>(remainder) << 64;
  auto extra = static_cast<std::uint64_t>(next / y.sig);
  if (next % y.sig != 0) extra |= 1;
  return RoundPack(negative, exponent, quotient, extra);
}

double SoftExtended::Log2Estimate(SoftExtended x) noexcept {
  const Unpacked u = x.Normalized();
  // sig / 2^63 in [1, 2) as a binary64 (rounded), then the exponent added.
  const double fraction = static_cast<double>(u.sig) * 0x1p-63;
  return static_cast<double>(u.exponent - Bias) + std::log2(fraction);
}

}  // namespace parvolane
