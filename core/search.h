#pragma once

// The binomial combination search.
//
// A combined test over k independent partial tests rejects when at least k'
// of them are significant at the partial level alpha'. Under the combined
// null the overall level of that rule is the binomial upper tail
//
//   P(k', alpha') = sum_{i=k'}^{k} C(k, i) alpha'^i (1 - alpha')^(k - i).
//
// SearchOptimum scans k' (descending) and the grid alpha' = m * precis
// (ascending) and keeps the pair whose level lies strictly below alpha and
// closest to it. Which pair wins, the gap, and even the bounds of the grid
// depend on the exact rounding of each step, so every step is defined in
// 64-bit-significand arithmetic (see core/extended.h) and reproduced bit for
// bit.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/extended.h"

namespace parvolane {

// The largest number of tests the search computes: from k = 1030 on the
// coefficient chain of the term i = k leaves the binary64 range, and every
// search with 1 <= k' <= k raises the overflow error.
inline constexpr std::int32_t LargestSearchTests = 1029;

struct SearchParams {
  double alpha = 0;          // desired overall level; P must stay strictly below it
  std::int32_t nmbTest = 0;  // k, the number of partial tests
  std::int32_t kfix = 0;     // 0: scan k' from 1 to k; otherwise the one k' used
  double a1fix = 0;          // 0 (either sign): scan alpha'; otherwise the fixed alpha'
  double precis = 0;         // step of the alpha' grid
};

struct SearchResult {
  std::int32_t kOpt = 0;  // 0 is the one sign that no pair was found
  double alphaOpt = 0;
  double bestDiff = 1;
};

// Returns b^n in extended by binary exponentiation over |n|, lowest bit
// first, then ext(1 / r) for a negative n. The order of the roundings is part
// of the definition: b^5 is r := b, x := b^2, x := b^4, r := ext(b * b^4).
// n = 0 gives 1 (also for b = 0); b = 0 with n > 0 gives 0.
// Raises: division by zero when the product is 0 and n < 0; overflow.
//   ExtendedPower(2, 10)  -> 1024
//   ExtendedPower(0, 0)   -> 1
//   ExtendedPower(0, -1)  -> division-by-zero error
Extended ExtendedPower(Extended base, std::int32_t n);

// Returns the binomial tail P(kp, alphap) for k tests, summed from i = kp
// upwards and rounded to binary64 after every term; the coefficient of each
// term is rebuilt from 1 by coef := dbl(ext(ext((k - j + 1) coef) / j)).
// An empty sum (kp > k) gives 0.
// Raises: overflow (k >= 1030 reaches it for any 1 <= kp <= k); division by
// zero only for alphap = 0 with kp < 0.
//   BinomialTail(2, 1, 0.5)  -> 0.75
//   BinomialTail(2, 3, 0.5)  -> 0
double BinomialTail(std::int32_t k, std::int32_t kp, double alphap);

// BinomialTail(k, kp, alphap) for one k and many (kp, alphap), bit for bit
// and error for error: where no step can raise (1 <= kp <= k <= 1029, 0 <
// alphap < 1) from the search's shared coefficient chain and its tail that
// stops once the remaining terms cannot change the sum (O(k) per call instead
// of O(k^2)); elsewhere by BinomialTail itself.
//   BinomialTailTable(2).Tail(1, 0.5) -> 0.75
class BinomialTailTable {
 public:
  explicit BinomialTailTable(std::int32_t k);
  ~BinomialTailTable();
  BinomialTailTable(const BinomialTailTable&) = delete;
  BinomialTailTable& operator=(const BinomialTailTable&) = delete;

  double Tail(std::int32_t kp, double alphap);

 private:
  struct Tables;
  std::int32_t k_;
  std::unique_ptr<Tables> tables_;  // null when no k' can take the fast tail
};

// Returns the best rule for params: the last visited grid point (k' from
// kHigh down, alpha' index m up) whose gap alpha - P is positive and no larger
// than any gap seen before. kOpt = 0, alphaOpt = 0, bestDiff = 1 when there is
// none. Requires nothing of params: every combination has a defined outcome.
//
// Cost. With alpha' scanned and 1 <= k' <= k <= 1029 only the grid points
// near each k''s crossing of alpha are evaluated, each in O(k), so a search
// takes milliseconds (k = 1029, alpha = 0.05: 3 ms at any precision). The
// crossings are fenced with a proven bound on the computed level's rounding
// error, e P + d, with e a few 1e-14 over a short stretch of alpha' (at most
// about 1.2e-13 at k = 1029) and d about 2e-320. Where that bound is as large
// as the room between alpha and the levels that can decide the result, the
// points inside it must be evaluated one by one:
// - alpha within about 2e-13 of 1 (a couple of thousand binary64 steps below
//   1, and 1 itself): the computed levels near 1 are noisy at the bound's
//   scale, and the points whose level lies within the bound of alpha are
//   evaluated. The scan of all k' evaluates each of them about once (the
//   levels fall with k', so a point at least alpha for one k' is skipped for
//   every smaller k'). The cost grows linearly with the grid: at k = 1029
//   with alpha' scanned, alpha = 1 - 1e-13 or closer takes 0.4 s at
//   precision 1e-5 and about 3 s at 1e-6 (1 - 2e-13: 1.6 s); with k' fixed
//   at 1, alpha = 1 takes 0.3 s at 1e-5 and 3 s at 1e-6. alpha = 1 with k'
//   scanned takes 0.4 s at 1e-6. Memory stays one 32-bit index per grid
//   point.
// - alpha below about 6e-320: fenced with a count of the few terms above
//   2^-1076 instead of d; 1e-320 takes 5 ms at 1e-4, 26 ms at 1e-5 and
//   0.24 s at 1e-6.
// Farther from 1 the fences close: alpha = 1 - 5e-13 takes 19 ms at 1e-4,
// 92 ms at 1e-5 and 0.73 s at 1e-6. (CPU time of one core of the 2-core
// test machine.)
// Raises: division by zero (precis 0), invalid operation (grid quotient
// beyond the signed 64-bit range), overflow.
//   {0.05, 2, 1, 0, 0.0001} -> {1, 0.0253, ~4.009e-5}
//   {0.05, 2, 0, 0, 0.0001} -> {2, 0.2236, ~3.04e-6}
//   {0.05, 2, 3, 0, 0.0001} -> {3, 0.4999, 0.05}
SearchResult SearchOptimum(SearchParams params);

// Returns, for k' = 1 .. k in that order, SearchOptimum({alpha, k, k', 0,
// precis}) bit for bit: the best scanned alpha' of every k' at once. Where the
// fast scan applies, its coefficient chain and tail are built once for all k'
// (the per-k' scans do not depend on each other: each starts from no best
// rule, so its fences and its winner are those of the single search). An
// empty result for k < 1.
// Raises what SearchOptimum raises for the first k' that raises, visiting k'
// from k down as the plain search does.
//   SearchEachKPrime(0.05, 2, 0.0001) -> {{1, 0.0253, ~4.009e-5}, {2, 0.2236, ~3.04e-6}}
std::vector<SearchResult> SearchEachKPrime(double alpha, std::int32_t k, double precis);

}  // namespace parvolane
