#pragma once

// Tables that let the search reuse work between terms, grid points and k'
// while every value keeps the bits the literal steps of BinomialTail and
// ExtendedPower give. Internal to core; the tests use them to prove that
// each reuse is exact.
//
// Why the reuse is exact:
// - The coefficient after step j, coef_j = dbl(ext(ext((k - j + 1) coef_{j-1}) / j)),
//   depends on k and j only, never on the term i that rebuilds it; the chain
//   of term i is the first i steps of one chain per k. It overflows at its
//   first step beyond the binary64 range, so term i raises exactly when
//   i reaches that step.
// - ExtendedPower walks the bits of n lowest first. Its running product after
//   the top bit t of n is ext(r * x_t), where r is the running product for n
//   with bit t cleared (the walk over the lower bits is the same) and x_t the
//   t-th repeated square b^(2^t) as the walk forms it. Hence
//   power[n] = ext(power[n - 2^t] * square[t]), power[0] = 1 and
//   ext(1 * x) = x, one rounded product per exponent. The walk for n forms the
//   squares 1 .. t only, so a square or product beyond the extended range
//   raises only for the exponents whose walk forms it.

#include <cstdint>
#include <vector>

#include "core/extended.h"

namespace parvolane::detail {

// The largest k whose coefficient chain stays inside the binary64 range up
// to j = k; from 1030 on the chain of the term i = k overflows.
inline constexpr std::int32_t LargestChainTests = 1029;

// Exponents up to this bound are served from a PowerTable; beyond it (only
// reachable with a huge negative k') the literal walk is used directly.
inline constexpr std::uint32_t PowerTableLimit = 1u << 16;

// The coefficient chain of one k, kept up to the step before its overflow.
class CoefficientTable {
 public:
  // Requires nothing of k; k <= 0 has no positive term and an empty chain.
  explicit CoefficientTable(std::int32_t k);

  // The first step j >= 1 whose dbl() leaves the binary64 range, or
  // k + 1 when the chain never leaves it.
  std::int64_t OverflowStep() const { return overflowStep_; }

  // The coefficient term i uses: 1 for i <= 0, else coef_i. Raises the
  // overflow error exactly when the chain rebuilt for term i would.
  double ForTerm(std::int64_t i) const {
    if (i <= 0) return 1;
    if (i >= overflowStep_) RaiseOverflow();
    return coef_[static_cast<std::size_t>(i)];
  }

  // Unchecked access for 0 <= i < OverflowStep(), i <= k.
  const double* Data() const { return coef_.data(); }

 private:
  std::vector<double> coef_;
  std::int64_t overflowStep_ = 0;
};

// ExtendedPower(base, n) for one base and any n, bit for bit and error for
// error, computing each power from a shorter one with one rounded product.
// Entries are formed on demand; an entry whose walk overflows is marked and
// raises only when asked for.
class PowerTable {
 public:
  PowerTable() = default;
  void Reset(Extended base);
  // Returns ExtendedPower(base, n); raises exactly what it raises.
  Extended Power(std::int32_t n);

 private:
  void Extend(std::uint32_t n);

  Extended base_ = 0;
  Extended square_[33] = {};
  bool squareBad_[33] = {};
  int squares_ = 0;  // square_[0 .. squares_ - 1] are formed
  std::vector<Extended> power_;
  std::vector<std::uint8_t> bad_;
};

// The binomial tail for 1 <= kp <= k <= LargestChainTests and 0 < alphap < 1,
// where no step can raise: both bases lie in (0, 1], every coefficient is
// finite, and every term and partial sum stays below k + 2. Returns the bits
// of BinomialTail(k, kp, alphap) and sets *first to the first term
// ext(B * A) of i = kp.
//
// It stops adding once the remaining terms cannot change the sum: when the
// exact terms no longer grow ((k + 1) alphap <= i + 1, from the ratio
// t_{i+1} / t_i = (k - i) alphap / ((i + 1)(1 - alphap))) and the computed
// term is at most 2^-66 times the binary64 partial sum p. Every later
// computed term then lies within a relative 2^-40 of its exact value (see
// TailErrorBound) plus a tiny absolute part, so it stays at or below half an
// extended ulp of p; ext(t + p) rounds back to p (a binary64 value is even in
// extended, so a tie also gives p) and dbl(p) = p.
class FastTail {
 public:
  explicit FastTail(const CoefficientTable& coef, std::int32_t k);
  double Evaluate(std::int32_t kp, double alphap, Extended* first);

 private:
  static constexpr int LowBits = 3;
  static constexpr std::int32_t LowMask = (1 << LowBits) - 1;
  const double* coef_;
  std::int32_t k_;
};

// A relative bound e and an absolute bound d on the rounding error of the
// computed tail P^ against the exact tail P at the same binary64 alphap, under
// the conditions of FastTail: |P^ - P| <= e P + d. With u = 2^-64 (one
// extended rounding), v = 2^-53 (one binary64 rounding) and n = k - kp + 1:
// - coef_i: 3 i roundings, relative i (v + 2u);
// - alphap^i: the walk's roundings enter with total weight below 2i, relative
//   2 i u; (1 - alphap)^(k - i): the same plus k - i times the rounding of
//   ext(1 - alphap), relative 3 (k - i) u; A and B * A: 2u;
// - the sum of n nonnegative terms, each partial sum rounded twice:
//   relative n (u + v), absolute n 2^-1075 once partial sums are subnormal;
// - a power that underflows extended belongs to a term below 2^-15000.
// Total: 2 k v + (5 k + 2) u plus second-order terms, below (2.01 k + 1) v;
// e = (4 k + 64) v and d = (k + 2) 2^-1072 leave a margin of two.
struct TailErrorBound {
  Extended relative;
  Extended absolute;
};
TailErrorBound TailError(std::int32_t k);

// The relative bound of TailError per k', tightened where it is loosest:
// - the coefficient's i (v + 2u) is replaced by the chain's actual error.
//   Step j rounds by a relative rho_j = ext(coef_j j) / ext(coef_{j-1}
//   (k - j + 1)) - 1, both products exact (53 + 11 bits), the quotient off
//   by at most 2^-64; coef_i / C(k, i) = prod (1 + rho_j), so |coef_i /
//   C(k, i) - 1| <= |sum rho_j| + (i + 1) 2^-63 (the squares of rho add less
//   than 2^-90);
// - the sum of n = k - k' + 1 terms keeps its n (u + v), with n per k'.
// - where every term beyond a last index S adds at most 2^-60 P (see
//   LastTermThatMatters), only the S - k' + 1 steps up to S can round by a
//   relative v: a later step rounds ext(t + p) to the binary64 value nearest
//   to it, and p itself is a candidate, so it is off by at most t plus the
//   2^-64 of ext(); those steps add at most 2^-59 P + 2 k u P.
// - where the exact terms before a first index J add at most 2^-20 P (see
//   FirstTermThatMatters), the partial sums before J are at most 2^-19 P
//   and their k roundings add at most k 2^-72 P.
// e(k', J, S) = (max_{i >= k'} coefficient bound + (3 k + 4) u + (S - J + 1)
// (u + v) [+ k 2^-72 when J > k'] [+ 2^-59 + 2 k u when S < k]) (1 +
// 2^-20), the last factor for the second-order terms. At k = 1029, J = k'
// and S = k it is about 1.14e-13 for k' = 1 (against TailError's 4.6e-13);
// over a short stretch of alpha' (S - J about 16 standard deviations of the
// binomial) it is a few 1e-14. Requires 1 <= k <= LargestChainTests with the
// whole chain finite.
// u + v: the relative rounding of one step of the sum (to extended, then
// to binary64).
inline constexpr Extended StepRounding = ExtPow2(-64) + ExtPow2(-53);

class TailErrorTable {
 public:
  TailErrorTable(const CoefficientTable& coef, std::int32_t k);
  // 1 <= kp <= first <= last <= k. stepError replaces u + v, the relative
  // rounding of one step of the sum; 0 leaves the steps out (the caller
  // bounds them itself).
  Extended Relative(std::int32_t kp, std::int32_t first, std::int32_t last, Extended stepError = StepRounding) const;

 private:
  std::int32_t k_;
  std::vector<Extended> coefficient_;  // max over i >= k' of the chain's bound
};

// The smallest S >= k' such that, at every alpha' <= x, the exact terms
// beyond S add at most 2^-60 P(k', alpha'); k when there is none. With j0 =
// max(k', ceil(k x)) and r_i(a) = (k - i) a / ((i + 1)(1 - a)), the ratio
// T_{i+1} / T_i, falling in i and rising in a: P >= T_{j0}, T_S / T_{j0} =
// prod_{j0 <= i < S} r_i, and sum_{j > S} T_j <= T_S r_S / (1 - r_S) for
// r_S < 1, all at most their values at x. Requires 1 <= k' <= k, 0 < x < 1.
std::int32_t LastTermThatMatters(std::int32_t k, std::int32_t kp, double x);

// The largest J >= k' such that, at every alpha' >= x, the exact terms k' <=
// i < J add at most 2^-20 P(k', alpha'); k' when there is none. With j1 =
// max(k', floor(k x)) and q_i(a) = i (1 - a) / ((k - i + 1) a) = T_{i-1} /
// T_i, rising in i and below 1 up to j1: P >= T_{j1} and sum_{k' <= i <= j}
// T_i <= T_j / (1 - q_j), T_j / T_{j1} = prod_{j < i <= j1} q_i, bounding the
// share of those terms at x. The binomial law has a monotone likelihood
// ratio in alpha', and so has its part at or above k': that share, the
// probability of X <= j given X >= k', does not rise with alpha'. Requires
// 1 <= k' <= k, 0 < x < 1.
std::int32_t FirstTermThatMatters(std::int32_t k, std::int32_t kp, double x);

}  // namespace parvolane::detail
