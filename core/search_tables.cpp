#include "core/search_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/search.h"

namespace parvolane::detail {
namespace {

// Index of the top set bit of n >= 1: the last bit the power walk handles.
inline int TopBit(std::uint32_t n) { return std::bit_width(n) - 1; }

}  // namespace

CoefficientTable::CoefficientTable(std::int32_t k) {
  coef_.reserve(static_cast<std::size_t>(k > 0 ? std::min<std::int64_t>(k, LargestChainTests + 1) + 1 : 1));
  coef_.push_back(1);
  overflowStep_ = static_cast<std::int64_t>(k) + 1;
  for (std::int64_t j = 1; j <= k; ++j) {
    // ext((k - j + 1) coef) and its quotient by j stay far inside the
    // extended range (at most 2^31 DBL_MAX), so only the dbl() step can fail.
    const Extended step = ExtDiv(ExtMul(static_cast<Extended>(k - j + 1), coef_.back()), static_cast<Extended>(j));
    const double rounded = static_cast<double>(step);
    if (ExtIsInf(rounded)) {
      overflowStep_ = j;
      break;
    }
    coef_.push_back(rounded);
  }
}

void PowerTable::Reset(Extended base) {
  base_ = base;
  square_[0] = base;
  squareBad_[0] = false;
  squares_ = 1;
  power_.assign(1, Extended(1));
  bad_.assign(1, 0);
}

void PowerTable::Extend(std::uint32_t n) {
  for (auto e = static_cast<std::uint32_t>(power_.size()); e <= n; ++e) {
    const int top = TopBit(e);
    while (squares_ <= top) {
      // square[t] = ext(square[t-1]^2), formed by the walk of every exponent
      // whose top bit is t or more; an overflow here belongs to those only.
      const Extended previous = square_[squares_ - 1];
      bool bad = squareBad_[squares_ - 1];
      Extended next = 0;
      if (!bad) {
        next = previous * previous;
        bad = ExtIsInf(next);
      }
      square_[squares_] = bad ? 0 : next;
      squareBad_[squares_] = bad;
      ++squares_;
    }
    // power[e] = ext(power[e - 2^top] * square[top]): the walk's last product.
    const std::uint32_t lower = e - (1u << top);
    bool bad = bad_[lower] != 0 || squareBad_[top];
    Extended value = 0;
    if (!bad) {
      value = power_[lower] * square_[top];
      bad = ExtIsInf(value);
    }
    power_.push_back(bad ? 0 : value);
    bad_.push_back(bad ? 1 : 0);
  }
}

Extended PowerTable::Power(std::int32_t n) {
  // The two early answers of ExtendedPower come first, as there.
  if (n == 0) return 1;
  if (base_ == 0 && n > 0) return 0;
  const std::uint32_t e = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  if (e > PowerTableLimit) return ExtendedPower(base_, n);
  if (e >= power_.size()) Extend(e);
  if (bad_[e] != 0) RaiseOverflow();
  Extended r = power_[e];
  if (n < 0) r = ExtDiv(1, r);
  return r;
}

FastTail::FastTail(const CoefficientTable& coef, std::int32_t k) : coef_(coef.Data()), k_(k) {}

double FastTail::Evaluate(std::int32_t kp, double alphap, Extended* first) {
  const std::int32_t k = k_;
  const Extended a = alphap;
  // ext(1 - alphap), kept in extended as the literal tail keeps it.
  const Extended b = 1 - a;

  // The repeated squares of both bases. Bases in (0, 1) cannot overflow, so
  // forming a square that no walk needs is harmless here.
  const int squares = std::bit_width(static_cast<std::uint32_t>(k));
  Extended squareA[16];
  Extended squareB[16];
  squareA[0] = a;
  squareB[0] = b;
  for (int t = 1; t < squares; ++t) {
    squareA[t] = squareA[t - 1] * squareA[t - 1];
    squareB[t] = squareB[t - 1] * squareB[t - 1];
  }

  // The walk of n handles its bits lowest first, multiplying the running
  // product by the square of each set bit. Its result for the three lowest
  // bits is taken from a table of eight (formed here as the walk forms them);
  // each higher set bit then multiplies by its square. The high bits change
  // rarely from one term to the next, so the branches are cheap, and no
  // 80-bit value is stored per exponent.
  Extended lowA[8];
  Extended lowB[8];
  auto fillLow = [squares](Extended* low, const Extended* square) {
    low[0] = 1;
    low[1] = square[0];
    if (squares < 2) return;
    low[2] = square[1];
    low[3] = square[0] * square[1];
    if (squares < 3) return;
    low[4] = square[2];
    low[5] = square[0] * square[2];
    low[6] = square[1] * square[2];
    low[7] = low[3] * square[2];
  };
  fillLow(lowA, squareA);
  fillLow(lowB, squareB);
  auto powerA = [&](std::int32_t n) {
    Extended r = lowA[n & LowMask];
    for (int t = LowBits; t < squares; ++t) {
      if ((n >> t) & 1) r = r * squareA[t];
    }
    return r;
  };
  auto powerB = [&](std::int32_t n) {
    Extended r = lowB[n & LowMask];
    for (int t = LowBits; t < squares; ++t) {
      if ((n >> t) & 1) r = r * squareB[t];
    }
    return r;
  };

  // (k + 1) alphap is exact in extended: an 11-bit integer times 53 bits.
  const Extended turn = static_cast<Extended>(k + 1) * a;
  double p = 0;
  for (std::int32_t i = kp;; ++i) {
    // A = ext(alphap^i coef_i), term = ext(B A), then P rounded to
    // extended by the sum and to binary64 when stored.
    const Extended term = powerB(k - i) * (powerA(i) * coef_[i]);
    p = static_cast<double>(term + p);
    if (i == kp) *first = term;
    if (i == k) break;
    if (i + 1 >= turn && p > 0 && term * ExtPow2(66) <= p) break;
  }
  return p;
}

TailErrorBound TailError(std::int32_t k) {
  return {(Extended(4) * k + 64) * ExtPow2(-53), (static_cast<Extended>(k) + 2) * ExtPow2(-1072)};
}

TailErrorTable::TailErrorTable(const CoefficientTable& coef, std::int32_t k)
    : k_(k), coefficient_(static_cast<std::size_t>(k) + 2, 0) {
  const double* c = coef.Data();
  std::vector<Extended> bound(static_cast<std::size_t>(k) + 1, 0);
  Extended drift = 0;
  for (std::int32_t j = 1; j <= k; ++j) {
    const Extended rounded = static_cast<Extended>(c[j]) * static_cast<Extended>(j);
    const Extended exact = static_cast<Extended>(c[j - 1]) * static_cast<Extended>(k - j + 1);
    drift += rounded / exact - 1;
    bound[static_cast<std::size_t>(j)] = ExtFabs(drift) + static_cast<Extended>(j + 1) * ExtPow2(-63);
  }
  Extended worst = 0;
  for (std::int32_t kp = k; kp >= 1; --kp) {
    worst = std::max(worst, bound[static_cast<std::size_t>(kp)]);
    coefficient_[static_cast<std::size_t>(kp)] = worst;
  }
}

Extended TailErrorTable::Relative(std::int32_t kp, std::int32_t first, std::int32_t last, Extended stepError) const {
  constexpr Extended u = ExtPow2(-64);
  const auto k = static_cast<Extended>(k_);
  Extended e = coefficient_[static_cast<std::size_t>(kp)] + (3 * k + 4) * u +
               static_cast<Extended>(last - first + 1) * stepError;
  if (first > kp) e += k * ExtPow2(-72);
  if (last < k_) e += ExtPow2(-59) + 2 * k * u;
  return e * (1 + ExtPow2(-20));
}

std::int32_t LastTermThatMatters(std::int32_t k, std::int32_t kp, double x) {
  const Extended a = x;
  // Each ratio carries four roundings of 2^-64; the factor covers them and
  // the product's own.
  constexpr Extended kUp = 1 + ExtPow2(-58);
  const Extended oneMinus = (1 - a) * (1 - ExtPow2(-63));
  const auto j0 = std::max<std::int64_t>(kp, static_cast<std::int64_t>(ExtCeil(static_cast<Extended>(k) * a)));
  Extended product = 1;  // bounds T_S / T_{j0}
  for (std::int64_t s = j0; s < k; ++s) {
    const Extended r = static_cast<Extended>(k - s) * a / (static_cast<Extended>(s + 1) * oneMinus) * kUp;
    if (r < 1 && product * r / (1 - r) * kUp <= ExtPow2(-60)) return static_cast<std::int32_t>(s);
    product = product * r * kUp;
  }
  return k;
}

std::int32_t FirstTermThatMatters(std::int32_t k, std::int32_t kp, double x) {
  const Extended a = x;
  constexpr Extended kUp = 1 + ExtPow2(-58);
  const Extended oneMinus = (1 - a) * (1 + ExtPow2(-63));
  const auto j1 = std::max<std::int64_t>(kp, static_cast<std::int64_t>(ExtFloor(static_cast<Extended>(k) * a)));
  Extended product = 1;  // bounds T_j / T_{j1}
  for (std::int64_t j = j1 - 1; j >= kp; --j) {
    product = product * (static_cast<Extended>(j + 1) * oneMinus / (static_cast<Extended>(k - j) * a)) * kUp;
    const Extended q = static_cast<Extended>(j) * oneMinus / (static_cast<Extended>(k - j + 1) * a) * kUp;
    if (q < 1 && product / (1 - q) * kUp <= ExtPow2(-20)) return static_cast<std::int32_t>(j + 1);
  }
  return kp;
}

}  // namespace parvolane::detail
