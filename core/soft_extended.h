#pragma once

// The x87 80-bit extended format computed with integers, for targets whose
// long double is something else (ARM64, WebAssembly) and, on request, for
// x86-64 itself so that it can be checked against the hardware there.
//
// Values are stored exactly as the x87 stores them: a 64-bit significand
// with its integer bit explicit and a 16-bit word holding the sign and the
// 15-bit biased exponent. Every operation rounds its exact result once to
// nearest, ties to even, with the x87's gradual underflow (results below
// 2^-16382 keep the fixed exponent and lose significand bits, down to
// 2^-16445) and its default NaN, so that each result's bit pattern is the
// one the x87 unit gives with a 64-bit precision control and every
// exception masked. Only the encodings the x87 produces itself are
// supported as operands (no unnormals, pseudo-denormals or pseudo-NaNs).

#include <bit>
#include <concepts>
#include <cstdint>

#include "core/charconv.h"

namespace parvolane {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0

  // Exact: every binary64 and every 64-bit integer is an extended value.
  constexpr SoftExtended(double d) noexcept { *this = FromDouble(d); }  // NOLINT(google-explicit-constructor)
  template <std::integral I>
  constexpr SoftExtended(I n) noexcept {  // NOLINT(google-explicit-constructor)
    const bool negative = n < 0;
    // The magnitude of the most negative value, through unsigned arithmetic.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (magnitude == 0) return;
    const int shift = std::countl_zero(magnitude);
    sig_ = magnitude << shift;
    se_ = static_cast<std::uint16_t>((negative ? SignBit : 0) | (Bias + 63 - shift));
  }
  // A long double literal means a different format off x86-64: values
  // enter through binary64, integers or Pow2.
  SoftExtended(long double) = delete;

  static constexpr SoftExtended FromBits(std::uint16_t signExponent, std::uint64_t significand) noexcept {
    SoftExtended x;
    x.se_ = signExponent;
    x.sig_ = significand;
    return x;
  }
  // 2^n, exact for -16445 <= n <= 16383; 0 below, infinity above.
  static constexpr SoftExtended Pow2(int n) noexcept { return Ldexp(SoftExtended(1), n); }

  constexpr std::uint16_t SignExponent() const noexcept { return se_; }
  constexpr std::uint64_t Significand() const noexcept { return sig_; }

  // The nearest binary64, ties to even, with binary64's subnormals; a
  // magnitude that rounds beyond its range becomes infinity.
  constexpr explicit operator double() const noexcept;
  // Truncated toward zero; requires the truncation to fit the type.
  constexpr explicit operator std::int64_t() const noexcept {
    const std::uint64_t magnitude = TruncatedMagnitude();
    return IsNegative() ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  constexpr explicit operator std::uint64_t() const noexcept { return TruncatedMagnitude(); }

  constexpr SoftExtended operator-() const noexcept { return FromBits(se_ ^ SignBit, sig_); }
  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) noexcept { return Add(a, b, false); }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) noexcept { return Add(a, b, true); }
  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) noexcept { return Multiply(a, b); }
  friend SoftExtended operator/(SoftExtended a, SoftExtended b) noexcept { return Divide(a, b); }
  constexpr SoftExtended& operator+=(SoftExtended b) noexcept { return *this = *this + b; }
  constexpr SoftExtended& operator-=(SoftExtended b) noexcept { return *this = *this - b; }
  constexpr SoftExtended& operator*=(SoftExtended b) noexcept { return *this = *this * b; }
  SoftExtended& operator/=(SoftExtended b) noexcept { return *this = *this / b; }

  // IEEE comparisons: a NaN is unordered (only != holds), and -0 == +0.
  friend constexpr bool operator==(SoftExtended a, SoftExtended b) noexcept { return Compare(a, b) == Order::Equal; }
  friend constexpr bool operator<(SoftExtended a, SoftExtended b) noexcept { return Compare(a, b) == Order::Less; }
  friend constexpr bool operator>(SoftExtended a, SoftExtended b) noexcept { return Compare(b, a) == Order::Less; }
  friend constexpr bool operator<=(SoftExtended a, SoftExtended b) noexcept {
    const Order o = Compare(a, b);
    return o == Order::Less || o == Order::Equal;
  }
  friend constexpr bool operator>=(SoftExtended a, SoftExtended b) noexcept { return b <= a; }

  constexpr bool IsNaN() const noexcept { return Exponent() == MaxExponent && (sig_ << 1) != 0; }
  constexpr bool IsInf() const noexcept { return Exponent() == MaxExponent && (sig_ << 1) == 0; }
  constexpr bool IsNegative() const noexcept { return (se_ & SignBit) != 0; }
  constexpr SoftExtended Abs() const noexcept { return FromBits(se_ & ~SignBit, sig_); }
  static constexpr SoftExtended Infinity() noexcept { return FromBits(MaxExponent, TopBit); }

  // x 2^n rounded once (to a subnormal or to infinity when it leaves the range).
  static constexpr SoftExtended Ldexp(SoftExtended x, int n) noexcept;
  // The nearest integer, ties to even; the integer below, above x.
  static constexpr SoftExtended Rint(SoftExtended x) noexcept { return ToInteger(x, Rounding::NearestEven); }
  static constexpr SoftExtended Floor(SoftExtended x) noexcept { return ToInteger(x, Rounding::Down); }
  static constexpr SoftExtended Ceil(SoftExtended x) noexcept { return ToInteger(x, Rounding::Up); }
  // log2|x| to about binary64's accuracy (not correctly rounded), for
  // estimates only; requires a finite nonzero x.
  static double Log2Estimate(SoftExtended x) noexcept;

 private:
  static constexpr std::uint16_t SignBit = 0x8000;
  static constexpr std::int32_t MaxExponent = 0x7FFF;
  static constexpr std::int32_t Bias = 16383;
  static constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;
  // GCC and Clang have it on every 64-bit target and on WebAssembly.
  __extension__ typedef unsigned __int128 Wide;

  enum class Order { Less, Equal, Greater, Unordered };
  enum class Rounding { NearestEven, Down, Up };

  // An operand taken apart: value = sig 2^(exponent - Bias - 63), with sig's
  // top bit set also for subnormals (their exponent is then below 1).
  struct Unpacked {
    std::int32_t exponent;
    std::uint64_t sig;
  };

  constexpr std::int32_t Exponent() const noexcept { return se_ & MaxExponent; }
  constexpr bool IsZero() const noexcept { return sig_ == 0 && Exponent() == 0; }
  constexpr Unpacked Normalized() const noexcept {
    if (Exponent() != 0) return {Exponent(), sig_};
    const int shift = std::countl_zero(sig_);
    return {1 - shift, sig_ << shift};
  }
  // The x87's default NaN (the "real indefinite"): negative, quiet.
  static constexpr SoftExtended DefaultNaN() noexcept { return FromBits(0xFFFF, 0xC000000000000000u); }
  // A NaN operand comes back quiet, the larger significand first as the
  // x87 chooses it; callers have checked that one of a and b is a NaN (a
  // single operand is passed twice).
  static constexpr SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) noexcept;

  // Rounds sig.extra 2^(exponent - Bias - 63), sig's top bit set, to the
  // format once: the bits of extra below sig are the part rounded away.
  static constexpr SoftExtended RoundPack(bool negative, std::int32_t exponent, std::uint64_t sig,
                                          std::uint64_t extra) noexcept;

  static constexpr SoftExtended FromDouble(double d) noexcept;
  static constexpr SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract) noexcept;
  static constexpr SoftExtended Multiply(SoftExtended a, SoftExtended b) noexcept;
  // Specials, subnormals, and results near the ends of the range.
  static constexpr SoftExtended MultiplyRare(SoftExtended a, SoftExtended b) noexcept;
  static SoftExtended Divide(SoftExtended a, SoftExtended b) noexcept;
  static constexpr Order Compare(SoftExtended a, SoftExtended b) noexcept;
  static constexpr SoftExtended ToInteger(SoftExtended x, Rounding rounding) noexcept;
  constexpr std::uint64_t TruncatedMagnitude() const noexcept {
    const std::int32_t e = Exponent() - Bias;  // value = sig 2^(e - 63)
    if (e < 0) return 0;
    return e >= 63 ? sig_ : sig_ >> (63 - e);
  }

  std::uint64_t sig_ = 0;
  std::uint16_t se_ = 0;
};

constexpr SoftExtended SoftExtended::RoundPack(bool negative, std::int32_t exponent, std::uint64_t sig,
                                               std::uint64_t extra) noexcept {
  const std::uint16_t sign = negative ? SignBit : 0;
  if (exponent <= 0) {
    // Below the normal range: shift to the fixed exponent 1, keeping every
    // bit shifted out as a sticky bit, then round once.
    const std::int32_t shift = 1 - exponent;
    if (shift < 64) {
      const std::uint64_t out = extra << (64 - shift);
      extra = (sig << (64 - shift)) | (extra >> shift) | (out != 0 ? 1 : 0);
      sig >>= shift;
    } else if (shift < 128) {
      const int s = shift - 64;
      const std::uint64_t out = s == 0 ? 0 : sig << (64 - s);
      extra = (s == 0 ? sig : sig >> s) | ((out | extra) != 0 ? 1 : 0);
      sig = 0;
    } else {
      extra = (sig | extra) != 0 ? 1 : 0;
      sig = 0;
    }
    if (extra > TopBit || (extra == TopBit && (sig & 1) != 0)) ++sig;
    // A carry into the top bit makes the smallest normal number.
    return FromBits(static_cast<std::uint16_t>(sign | (sig >> 63)), sig);
  }
  if (extra > TopBit || (extra == TopBit && (sig & 1) != 0)) {
    if (++sig == 0) {
      sig = TopBit;
      ++exponent;
    }
  }
  if (exponent >= MaxExponent) return FromBits(sign | MaxExponent, TopBit);
  return FromBits(static_cast<std::uint16_t>(sign | exponent), sig);
}

constexpr SoftExtended SoftExtended::PropagateNaN(SoftExtended a, SoftExtended b) noexcept {
  constexpr std::uint64_t Quiet = std::uint64_t{1} << 62;
  if (a.IsNaN() && b.IsNaN()) {
    // A quiet NaN wins over a signalling one; of two alike, the larger
    // significand, and of two equal ones the positive NaN.
    const bool quietA = (a.sig_ & Quiet) != 0;
    const bool quietB = (b.sig_ & Quiet) != 0;
    if (quietA != quietB) return quietA ? a : b;
    const std::uint64_t sa = a.sig_ | Quiet;
    const std::uint64_t sb = b.sig_ | Quiet;
    if (sa == sb) return FromBits(a.se_ & b.se_, sa);
    return sa > sb ? FromBits(a.se_, sa) : FromBits(b.se_, sb);
  }
  const SoftExtended& nan = a.IsNaN() ? a : b;
  return FromBits(nan.se_, nan.sig_ | Quiet);
}

constexpr SoftExtended SoftExtended::FromDouble(double d) noexcept {
  const auto bits = portable::BitCast<std::uint64_t>(d);
  const auto sign = static_cast<std::uint16_t>((bits >> 48) & SignBit);
  const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    // Infinity, or a NaN with its payload (quiet, as the conversion makes it).
    return fraction == 0 ? FromBits(sign | MaxExponent, TopBit)
                         : FromBits(sign | MaxExponent, TopBit | (std::uint64_t{1} << 62) | (fraction << 11));
  }
  if (biased == 0) {
    if (fraction == 0) return FromBits(sign, 0);
    const int shift = std::countl_zero(fraction);  // the top bit of 2^-1074 units
    return FromBits(static_cast<std::uint16_t>(sign | (Bias - 1074 + 63 - shift)), fraction << shift);
  }
  return FromBits(static_cast<std::uint16_t>(sign | (biased - 1023 + Bias)), TopBit | (fraction << 11));
}

constexpr SoftExtended::operator double() const noexcept {
  const std::uint64_t sign = static_cast<std::uint64_t>(se_ & SignBit) << 48;
  if (Exponent() == MaxExponent) {
    if ((sig_ << 1) == 0) return portable::BitCast<double>(sign | 0x7FF0000000000000u);
    return portable::BitCast<double>(sign | 0x7FF8000000000000u | ((sig_ << 1) >> 12));
  }
  // An extended subnormal lies far below half of binary64's least
  // subnormal: it rounds to zero like zero itself.
  if (Exponent() == 0) return portable::BitCast<double>(sign);
  const std::int32_t e = Exponent() - Bias;  // value = sig 2^(e - 63)
  if (e > 1023) return portable::BitCast<double>(sign | 0x7FF0000000000000u);
  // The number of low bits rounded away: 11 in the normal range, more for
  // a subnormal result (whose unit is 2^-1074).
  const std::int32_t drop = e >= -1022 ? 11 : 11 + (-1022 - e);
  if (drop > 64) return portable::BitCast<double>(sign);  // below 2^-1075
  const Wide wide = static_cast<Wide>(sig_) << 64 >> drop;
  std::uint64_t kept = static_cast<std::uint64_t>(wide >> 64);
  const auto rest = static_cast<std::uint64_t>(wide);
  if (rest > TopBit || (rest == TopBit && (kept & 1) != 0)) ++kept;
  if (e < -1022) {
    // A carry to 2^52 is the least normal number, as the bits read.
    return portable::BitCast<double>(sign | kept);
  }
  std::uint64_t biased = static_cast<std::uint64_t>(e + 1023);
  if (kept == (std::uint64_t{1} << 53)) {
    kept >>= 1;
    ++biased;
    if (biased == 0x7FF) return portable::BitCast<double>(sign | 0x7FF0000000000000u);
  }
  return portable::BitCast<double>(sign | (biased << 52) | (kept & ((std::uint64_t{1} << 52) - 1)));
}

constexpr SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b, bool subtract) noexcept {
  // A NaN passes through a subtraction with its own sign.
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  if (subtract) b.se_ ^= SignBit;
  if (a.Exponent() == MaxExponent || b.Exponent() == MaxExponent) {
    if (a.IsInf() && b.IsInf() && a.IsNegative() != b.IsNegative()) return DefaultNaN();
    return a.IsInf() ? a : b;
  }
  if (b.IsZero()) {
    // (-0) + (-0) is -0 and any other sum of zeros +0, to nearest.
    if (a.IsZero()) return FromBits(a.se_ & b.se_ & SignBit, 0);
    return a;
  }
  if (a.IsZero()) return b;

  Unpacked x = a.Normalized();
  Unpacked y = b.Normalized();
  bool negative = a.IsNegative();
  if (a.IsNegative() == b.IsNegative()) {
    if (x.exponent < y.exponent) {
      const Unpacked t = x;
      x = y;
      y = t;
    }
    // Both significands one bit below the top of 128 bits, so that the sum
    // cannot carry out; bits shifted out of the smaller one stay sticky.
    const std::int32_t d = x.exponent - y.exponent;
    const Wide big = static_cast<Wide>(x.sig) << 63;
    Wide small = static_cast<Wide>(y.sig) << 63;
    if (d >= 127) {
      small = 1;
    } else if (d > 0) {
      const Wide lost = small << (128 - d);
      small = (small >> d) | (lost != 0 ? 1 : 0);
    }
    const Wide sum = big + small;
    if ((sum >> 127) != 0) {
      return RoundPack(negative, x.exponent + 1, static_cast<std::uint64_t>(sum >> 64), static_cast<std::uint64_t>(sum));
    }
    return RoundPack(negative, x.exponent, static_cast<std::uint64_t>(sum >> 63), static_cast<std::uint64_t>(sum << 1));
  }

  // Opposite signs: the larger magnitude minus the smaller, with the larger's
  // sign. An exact cancellation is +0.
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.sig < y.sig)) {
    const Unpacked t = x;
    x = y;
    y = t;
    negative = !negative;
  } else if (x.exponent == y.exponent && x.sig == y.sig) {
    return SoftExtended();
  }
  const std::int32_t d = x.exponent - y.exponent;
  const Wide big = static_cast<Wide>(x.sig) << 64;
  Wide small = static_cast<Wide>(y.sig) << 64;
  if (d >= 128) {
    small = 1;
  } else if (d > 0) {
    const Wide lost = small << (128 - d);
    small = (small >> d) | (lost != 0 ? 1 : 0);
  }
  Wide difference = big - small;
  // Cancellation of more than one bit only happens for d <= 1, where the
  // difference is exact; normalising keeps the sticky bit far below the
  // rounding point otherwise.
  const auto high = static_cast<std::uint64_t>(difference >> 64);
  const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(difference));
  difference <<= shift;
  return RoundPack(negative, x.exponent - shift, static_cast<std::uint64_t>(difference >> 64),
                   static_cast<std::uint64_t>(difference));
}

constexpr SoftExtended SoftExtended::Multiply(SoftExtended a, SoftExtended b) noexcept {
  // The common case inline: two normal operands whose product stays normal
  // even when its rounding carries into the exponent.
  const std::int32_t ea = a.Exponent();
  const std::int32_t eb = b.Exponent();
  if (static_cast<std::uint32_t>(ea - 1) < MaxExponent - 1 && static_cast<std::uint32_t>(eb - 1) < MaxExponent - 1) {
    const Wide product = static_cast<Wide>(a.sig_) * b.sig_;
    std::uint64_t sig = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t extra = static_cast<std::uint64_t>(product);
    std::int32_t exponent = ea + eb - Bias;
    if ((sig >> 63) != 0) {
      ++exponent;
    } else {
      sig = sig << 1 | extra >> 63;
      extra <<= 1;
    }
    if (static_cast<std::uint32_t>(exponent - 1) < MaxExponent - 2) {
      if (extra > TopBit || (extra == TopBit && (sig & 1) != 0)) {
        if (++sig == 0) {
          sig = TopBit;
          ++exponent;
        }
      }
      return FromBits(static_cast<std::uint16_t>(((a.se_ ^ b.se_) & SignBit) | exponent), sig);
    }
  }
  return MultiplyRare(a, b);
}

constexpr SoftExtended SoftExtended::MultiplyRare(SoftExtended a, SoftExtended b) noexcept {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.Exponent() == MaxExponent || b.Exponent() == MaxExponent) {
    if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
    if (a.IsZero() || b.IsZero()) return DefaultNaN();  // infinity times zero
    return FromBits(static_cast<std::uint16_t>((negative ? SignBit : 0) | MaxExponent), TopBit);
  }
  if (a.IsZero() || b.IsZero()) return FromBits(negative ? SignBit : 0, 0);
  const Unpacked x = a.Normalized();
  const Unpacked y = b.Normalized();
  const Wide product = static_cast<Wide>(x.sig) * y.sig;  // in [2^126, 2^128)
  const std::int32_t exponent = x.exponent + y.exponent - Bias;
  if ((product >> 127) != 0) {
    return RoundPack(negative, exponent + 1, static_cast<std::uint64_t>(product >> 64),
                     static_cast<std::uint64_t>(product));
  }
  return RoundPack(negative, exponent, static_cast<std::uint64_t>(product >> 63),
                   static_cast<std::uint64_t>(product << 1));
}

constexpr SoftExtended::Order SoftExtended::Compare(SoftExtended a, SoftExtended b) noexcept {
  if (a.IsNaN() || b.IsNaN()) return Order::Unordered;
  if (a.IsZero() && b.IsZero()) return Order::Equal;
  if (a.IsNegative() != b.IsNegative()) return a.IsNegative() ? Order::Less : Order::Greater;
  // Same sign: the encodings order the magnitudes, subnormals included.
  const Wide ma = (static_cast<Wide>(a.Exponent()) << 64) | a.sig_;
  const Wide mb = (static_cast<Wide>(b.Exponent()) << 64) | b.sig_;
  if (ma == mb) return Order::Equal;
  return (ma < mb) != a.IsNegative() ? Order::Less : Order::Greater;
}

constexpr SoftExtended SoftExtended::Ldexp(SoftExtended x, int n) noexcept {
  if (x.IsNaN()) return PropagateNaN(x, x);
  if (x.IsZero() || x.IsInf()) return x;
  const Unpacked u = x.Normalized();
  // Any scale beyond the whole range under- or overflows alike.
  const std::int32_t step = n > 40000 ? 40000 : (n < -40000 ? -40000 : n);
  return RoundPack(x.IsNegative(), u.exponent + step, u.sig, 0);
}

constexpr SoftExtended SoftExtended::ToInteger(SoftExtended x, Rounding rounding) noexcept {
  if (x.IsNaN()) return PropagateNaN(x, x);
  if (x.IsZero() || x.IsInf()) return x;
  const std::int32_t e = x.Exponent() - Bias;  // value = sig 2^(e - 63)
  if (e >= 63) return x;                       // already an integer
  const bool negative = x.IsNegative();
  std::uint64_t magnitude = 0;
  bool up = false;  // whether the magnitude moves away from zero
  if (e < 0) {
    // |x| < 1 (extended subnormals included).
    switch (rounding) {
      case Rounding::NearestEven: up = e == -1 && x.sig_ > TopBit; break;
      case Rounding::Down: up = negative; break;
      case Rounding::Up: up = !negative; break;
    }
  } else {
    const int fractionBits = 63 - e;
    magnitude = x.sig_ >> fractionBits;
    const std::uint64_t fraction = x.sig_ & ((std::uint64_t{1} << fractionBits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (fractionBits - 1);
    switch (rounding) {
      case Rounding::NearestEven: up = fraction > half || (fraction == half && (magnitude & 1) != 0); break;
      case Rounding::Down: up = negative && fraction != 0; break;
      case Rounding::Up: up = !negative && fraction != 0; break;
    }
  }
  if (up) ++magnitude;  // at most 2^63: no overflow
  if (magnitude == 0) return FromBits(negative ? SignBit : 0, 0);
  const SoftExtended result(magnitude);
  return negative ? -result : result;
}

}  // namespace parvolane
