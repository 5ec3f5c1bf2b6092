#include "core/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/charconv.h"
#include "core/search_tables.h"

namespace parvolane {

static_assert(LargestSearchTests == detail::LargestChainTests);

Extended ExtendedPower(Extended base, std::int32_t n) {
  if (n == 0) return 1;
  if (base == 0 && n > 0) return 0;
  // |INT32_MIN| does not fit in 32 bits; the exponent is walked unsigned.
  std::uint32_t e = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  Extended r = 1;
  Extended x = base;
  for (;;) {
    const bool bit = (e & 1u) != 0;
    e >>= 1;
    if (bit) {
      r = ExtMul(r, x);
      if (e == 0) break;
    }
    // The last square is never formed, so it cannot overflow on its own.
    x = ExtMul(x, x);
  }
  if (n < 0) r = ExtDiv(1, r);
  return r;
}

double BinomialTail(std::int32_t k, std::int32_t kp, double alphap) {
  double p = 0;
  const Extended oneMinus = ExtSub(1, alphap);  // kept in extended, never rounded to binary64
  for (std::int64_t i = kp; i <= k; ++i) {
    double coef = 1;
    for (std::int64_t j = 1; j <= i; ++j) {
      coef = Dbl(ExtDiv(ExtMul(static_cast<Extended>(k - j + 1), coef), static_cast<Extended>(j)));
    }
    const Extended a = ExtMul(ExtendedPower(alphap, static_cast<std::int32_t>(i)), coef);
    // k - i can exceed the 32-bit range for a very negative k'; the exponent
    // is a 32-bit count, so it wraps as the original integer arithmetic did.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(k - i)));
    const Extended b = ExtendedPower(oneMinus, n);
    p = Dbl(ExtAdd(ExtMul(b, a), p));
  }
  return p;
}

namespace {

using detail::CoefficientTable;
using detail::FastTail;
using detail::PowerTable;

// The grid point m: alpha' = dbl(ext(m precis)), rounded once in extended.
double GridPoint(std::int64_t m, double precis) { return Dbl(ExtMul(static_cast<Extended>(m), precis)); }

// The best pair so far: a later visit wins on an equal gap, as in the literal scan.
void Consider(SearchResult& best, std::int64_t kp, double alphap, double diff) {
  if (diff > 0 && diff <= best.bestDiff) {
    best.kOpt = static_cast<std::int32_t>(kp);
    best.alphaOpt = alphap;
    best.bestDiff = diff;
  }
}

// The literal steps, one BinomialTail per grid point. Kept for parameters no
// field can produce (an infinite or NaN number), where the tables' reasoning
// about finite values does not apply.
SearchResult LiteralScan(const SearchParams& params, std::int32_t kLow, std::int32_t kHigh, std::int32_t mLow,
                         std::int32_t mHigh) {
  SearchResult best;
  for (std::int64_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = mLow; m <= mHigh; ++m) {
      const double alphap = GridPoint(m, params.precis);
      const double p = BinomialTail(params.nmbTest, static_cast<std::int32_t>(kp), alphap);
      Consider(best, kp, alphap, Dbl(ExtSub(params.alpha, p)));
    }
  }
  return best;
}

// BinomialTail from the tables, raising what the literal tail raises at the
// same term and in the same order: the coefficient chain, alpha'^i, the
// product A, (1 - alpha')^(k - i), the product B A, the sum, its dbl().
double TableTail(std::int32_t k, std::int32_t kp, const CoefficientTable& coef, PowerTable& powA, PowerTable& powB) {
  double p = 0;
  for (std::int64_t i = kp; i <= k; ++i) {
    const double c = coef.ForTerm(i);
    const Extended a = ExtMul(powA.Power(static_cast<std::int32_t>(i)), c);
    // k - i wraps to a 32-bit exponent, as in the literal tail.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(k - i)));
    p = Dbl(ExtAdd(ExtMul(powB.Power(n), a), p));
  }
  return p;
}

// Every grid point in the literal order, so that the first error in visiting
// order is the one raised. Tables are shared: one coefficient chain for the
// call, powers rebuilt only when alpha' changes. Points where no step can
// raise (1 <= k' <= k <= 1029, 0 < alpha' < 1) take the fast tail.
SearchResult ExhaustiveScan(const SearchParams& params, std::int32_t kLow, std::int32_t kHigh, std::int32_t mLow,
                            std::int32_t mHigh) {
  SearchResult best;
  if (kHigh < kLow || mHigh < mLow) return best;
  const std::int32_t k = params.nmbTest;
  const CoefficientTable coef(k);
  const bool fastK = k >= 1 && k <= detail::LargestChainTests && coef.OverflowStep() > k;
  std::optional<FastTail> fast;
  if (fastK) fast.emplace(coef, k);
  PowerTable powA;
  PowerTable powB;
  bool havePowers = false;
  std::uint64_t powerBits = 0;
  for (std::int64_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = mLow; m <= mHigh; ++m) {
      const double alphap = GridPoint(m, params.precis);
      double p = 0;
      if (fastK && kp >= 1 && kp <= k && alphap > 0 && alphap < 1) {
        Extended first = 0;
        p = fast->Evaluate(static_cast<std::int32_t>(kp), alphap, &first);
      } else {
        if (!havePowers || portable::BitCast<std::uint64_t>(alphap) != powerBits) {
          powA.Reset(alphap);
          powB.Reset(ExtSub(1, alphap));
          powerBits = portable::BitCast<std::uint64_t>(alphap);
          havePowers = true;
        }
        p = TableTail(k, static_cast<std::int32_t>(kp), coef, powA, powB);
      }
      Consider(best, kp, alphap, Dbl(ExtSub(params.alpha, p)));
    }
  }
  return best;
}

// One evaluated grid point of the k' at hand.
struct Probe {
  std::int64_t m;
  double p;
  Extended first;  // the term of i = k', for the slope of P
};

// Where the level of k' crosses alpha, as a continuous grid index, from one
// exact point by a Newton step on ln P against ln alpha': the exact slope is
// d ln P / d ln alpha' = k' C(k, k') alpha'^k' (1 - alpha')^(k - k') / P,
// whose numerator is the first term. Only a guess: NaN when the point gives
// no slope (an underflowed level or term).
double CrossingGuess(const Probe& probe, double alphap, std::int32_t kp, double alpha, double precis) {
  const auto first = static_cast<double>(probe.first);
  if (!(probe.p > 0) || !(first > 0)) return std::nan("");
  const double slope = kp * first / probe.p;
  const double logAlphap = std::log(alphap) + (std::log(alpha) - std::log(probe.p)) / slope;
  return std::exp(logAlphap) / precis;
}

// The scanned grid (1 <= m <= M, precis > 0, every alpha' in (0, 1)) with
// 1 <= kLow <= kHigh <= k <= 1029 and alpha > 0: no step can raise, so the
// visiting order matters only through the tie-break, and the result is the
// last visited of the points with the smallest positive gap (at most 1):
// the smallest k' holding such a point, and its largest m.
//
// For 1 <= k' <= k the exact level P(k', alpha') rises strictly with alpha',
// and alpha' with m. The computed level differs from the exact one by at most
// e P + d (e from TailErrorTable for the k' at hand, d from TailError), so
// each evaluated point fences off whole ranges:
// - above a point u whose computed level v has v (1 - 3e) - 3d >= alpha,
//   every computed level is at least alpha (its exact level exceeds
//   (v - d) / (1 + e)), so no gap there is positive;
// - below a point l with computed level v, every computed level is at most
//   Q = v (1 + 3e) + 3d, so every gap is at least dbl(ext(alpha - Q)) (both
//   roundings are monotone). Those points cannot matter when that bound
//   exceeds the best gap found so far, or reaches the smallest positive gap of
//   the evaluated window [l, u] of the same k', which a later visit holds.
//   Only levels below alpha give positive gaps, so Q is first lowered to the
//   binary64 value just below alpha.
// Per k' a safeguarded Newton search brackets the crossing of alpha, then the
// points next to it are evaluated, in both directions, until the fences
// close. Every point that can decide the result is evaluated exactly.
//
// The bound e is taken over the stretch a fence covers (the terms that can
// matter there, TailErrorTable), and a fence that cannot cover the rest of
// the row covers the next part of it. Near 1 a partial sum below 1 rounds
// by at most 2^-54. Two more facts keep the scan short where e P + d is
// as large as the room between alpha and the levels that matter (alpha
// within about 1e-13 of 1, or alpha below 3 d, about 6e-320 at k = 1029):
// - The computed level falls (weakly) as k' grows, at every grid point: the
//   tails of k' and k' + 1 add the same computed terms (a term does not
//   depend on k'), the first starts one term earlier from a sum at least as
//   large, and p -> dbl(ext(t + p)) is monotone in p. So a point whose level
//   is at least alpha for some k' is so for every smaller k' as well: the
//   points proven there (evaluated, or above an upper fence) are skipped by
//   every later k' (KnownAtLeastAlpha), and each grid point near 1 is
//   evaluated about once for the whole scan instead of once per k'.
// - Below a point l with (k + 1) alpha'_l <= k', every term i >= k' at every
//   alpha' <= alpha'_l is at most the first term of l times r^(i - k'), r =
//   (k - k') alpha'_l / ((k' + 1)(1 - alpha'_l)) < 1 (TinyTailBound). A
//   rounding to a subnormal sum adds at most 2^-1075, and only for terms
//   above 2^-1076 (a smaller term rounds back to the sum), so the absolute
//   part shrinks from d to a count of the few terms above 2^-1076; when there
//   are none, every level there is exactly 0.
// - A point can be skipped only by a proof; what no fence can prove is
//   evaluated. Within about 2e-13 of 1 the levels near 1 are noisy at the
//   bound's scale and every grid point near 1 is evaluated once (see
//   SearchOptimum in core/search.h for the cost).
class FastScan {
 public:
  FastScan(const SearchParams& params, std::int32_t mHigh)
      : alpha_(params.alpha),
        precis_(params.precis),
        k_(params.nmbTest),
        gridEnd_(mHigh),
        coef_(params.nmbTest),
        tail_(coef_, params.nmbTest),
        errors_(coef_, params.nmbTest) {
    belowAlpha_ = std::nextafter(alpha_, -std::numeric_limits<double>::infinity());
    absolute3_ = 3 * detail::TailError(k_).absolute;
    probes_.reserve(64);
  }

  SearchResult Run(std::int32_t kLow, std::int32_t kHigh) {
    SearchResult best;
    for (std::int32_t kp = kHigh; kp >= kLow; --kp) {
      const Candidate c = ScanKPrime(kp, best.bestDiff);
      // Later k' are visited later: an equal gap replaces the best one.
      if (c.m != 0 && c.diff <= best.bestDiff) {
        best.kOpt = kp;
        best.alphaOpt = GridPoint(c.m, precis_);
        best.bestDiff = c.diff;
      }
    }
    return best;
  }

 private:
  struct Candidate {
    std::int64_t m = 0;
    double diff = 0;
  };

  Probe Evaluate(std::int32_t kp, std::int64_t m) {
    Probe probe{m, 0, 0};
    probe.p = tail_.Evaluate(kp, GridPoint(m, precis_), &probe.first);
    return probe;
  }

  // The computed level at m, from the bracketing probes when one holds it.
  Probe ProbeAt(std::int32_t kp, std::int64_t m) {
    for (const Probe& probe : probes_) {
      if (probe.m == m) return probe;
    }
    return Evaluate(kp, m);
  }

  // The points whose level is proven at least alpha for a larger k', hence
  // for this one: a union-find over the grid (next_[m] leads to the first
  // unproven index at or above m; gridEnd_ + 1 is never proven), plus the
  // proven suffix from knownEnd_ on. Most searches prove a few points only:
  // those are kept in a short sorted list, and the grid-wide table is built
  // when the list fills.
  std::int64_t NextUnknown(std::int64_t m) {
    if (next_.empty()) {
      for (auto it = std::lower_bound(pending_.begin(), pending_.end(), m); it != pending_.end() && *it == m; ++it) ++m;
      return m;
    }
    auto i = static_cast<std::size_t>(m);
    while (next_[i] != static_cast<std::int32_t>(i)) {
      next_[i] = next_[static_cast<std::size_t>(next_[i])];
      i = static_cast<std::size_t>(next_[i]);
    }
    return static_cast<std::int64_t>(i);
  }
  bool KnownAtLeastAlpha(std::int64_t m) { return m >= knownEnd_ || NextUnknown(m) != m; }
  void MarkAtLeastAlpha(std::int64_t m) {
    if (next_.empty()) {
      if (pending_.size() < 2048) {
        const auto it = std::lower_bound(pending_.begin(), pending_.end(), m);
        if (it == pending_.end() || *it != m) pending_.insert(it, m);
        return;
      }
      next_.resize(static_cast<std::size_t>(gridEnd_) + 2);
      for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = static_cast<std::int32_t>(i);
      for (const std::int64_t known : pending_) next_[static_cast<std::size_t>(known)] = static_cast<std::int32_t>(known + 1);
    }
    next_[static_cast<std::size_t>(m)] = static_cast<std::int32_t>(m + 1);
  }

  // An upper bound on every computed level at grid points m <= l of k', from
  // the probe at l, when (k + 1) alpha'_l <= k'; +infinity otherwise. With
  // the exact terms T_i below F r^(i - k') (see the class comment), F =
  // first / (1 - e) covering the term's own rounding, each computed term is
  // at most F (1 + e) r^(i - k') + 2^-15000 (a power that underflows
  // extended belongs to a term below that). A step p -> dbl(ext(t + p)) with
  // a normal result is off by a relative v; with a subnormal one it is off by
  // at most 2^-1075, and not at all when t <= 2^-1076 (ext(t + p) < p +
  // 2^-1075 rounds back to p). With N terms above 2^-1076 the level is at
  // most (1 + 3e)(F (1 + e) / (1 - r) + (N + 1) 2^-1075) + k 2^-15000, and
  // exactly 0 when N = 0 (the sum starts at 0 and every step rounds to 0).
  Extended TinyTailBound(std::int32_t kp, const Probe& probe) const {
    constexpr Extended kInf = ExtInfinity();
    const Extended x = GridPoint(probe.m, precis_);
    if (static_cast<Extended>(k_ + 1) * x > static_cast<Extended>(kp)) return kInf;
    const Extended e = relative_;
    constexpr Extended slop = ExtPow2(-15000);
    const Extended f = (probe.first / (1 - e) + slop) * (1 + ExtPow2(-60));
    // Four roundings of 2^-64 each: the factor covers them.
    const Extended r = static_cast<Extended>(k_ - kp) * x / (static_cast<Extended>(kp + 1) * (1 - x)) * (1 + ExtPow2(-60));
    if (!(r < 1)) return kInf;
    const Extended top = f * (1 + e);
    if (top + slop <= ExtPow2(-1076)) return 0;
    Extended count = 1;
    if (r > 0) {
      // The terms above 2^-1076 are among the first 1 + log(top / 2^-1077) /
      // log(1 / r); one more covers the rounding of the logarithms.
      count = 2 + ExtFloor(ExtLog2(top / ExtPow2(-1077)) / -ExtLog2(r));
    }
    if (!(count < Extended(1e6))) return kInf;
    return (1 + 3 * e) * (top / (1 - r) * (1 + ExtPow2(-60)) + (count + 1) * ExtPow2(-1075)) +
           static_cast<Extended>(k_) * slop;
  }

  double NextHint() const {
    if (hintCount_ >= 3) return 3 * hints_[0] - 3 * hints_[1] + hints_[2];
    if (hintCount_ == 2) return 2 * hints_[0] - hints_[1];
    if (hintCount_ == 1) return hints_[0];
    return std::nan("");
  }

  void PushHint(double x) {
    if (!std::isfinite(x)) {
      hintCount_ = 0;
      return;
    }
    hints_[2] = hints_[1];
    hints_[1] = hints_[0];
    hints_[0] = x;
    hintCount_ = std::min(hintCount_ + 1, 3);
  }

  Candidate ScanKPrime(std::int32_t kp, double bestDiff) {
    probes_.clear();
    // The bound over every term, for TinyTailBound; the fences take the
    // bound of the terms that matter over their stretch (Terms).
    relative_ = errors_.Relative(kp, kp, k_);
    // Bracket: lo is the last probe below alpha (0 before the grid), hi the
    // first at or above it (M + 1 after the grid).
    std::int64_t lo = 0;
    std::int64_t hi = std::min(static_cast<std::int64_t>(gridEnd_) + 1, knownEnd_);
    double guess = NextHint();
    if (!std::isfinite(guess)) guess = (static_cast<double>(kp) / (k_ + 1)) / precis_;
    int slowSteps = 0;
    while (hi - lo > 1) {
      std::int64_t m = lo + (hi - lo) / 2;
      if (std::isfinite(guess) && slowSteps < 2) {
        const double f = std::floor(guess);
        if (f <= static_cast<double>(lo)) {
          m = lo + 1;
        } else if (f >= static_cast<double>(hi)) {
          m = hi - 1;
        } else {
          m = static_cast<std::int64_t>(f);
        }
      } else {
        slowSteps = 0;
      }
      const std::int64_t width = hi - lo;
      if (KnownAtLeastAlpha(m)) {
        hi = m;
        slowSteps = 2;  // no slope here: bisect next
        continue;
      }
      const Probe probe = Evaluate(kp, m);
      probes_.push_back(probe);
      if (probe.p < alpha_) {
        lo = m;
      } else {
        hi = m;
        MarkAtLeastAlpha(m);
      }
      // A Newton step that does not halve the bracket counts as slow; after
      // two of them one bisection step follows, so the search stays within
      // a few times log2(M) evaluations.
      slowSteps = 2 * (hi - lo) > width ? slowSteps + 1 : 0;
      guess = CrossingGuess(probe, GridPoint(m, precis_), kp, alpha_, precis_);
    }
    PushHint(std::isfinite(guess) ? guess : static_cast<double>(lo) + 0.5);

    Candidate best;
    double windowDiff = std::numeric_limits<double>::infinity();
    auto consider = [&](std::int64_t m, double p) {
      // The gap alpha - alpha', rounded exactly as the literal scan rounds it.
      const double diff = Dbl(ExtSub(alpha_, p));
      if (!(diff > 0)) return;
      windowDiff = std::min(windowDiff, diff);
      if (diff <= 1 && (best.m == 0 || diff < best.diff || (diff == best.diff && m > best.m))) {
        best.m = m;
        best.diff = diff;
      }
    };
    // The points beyond upEnd are proven already, so an upper fence needs to
    // hold up to upEnd only; where it cannot over the whole stretch it may
    // still over the next quarter of the indices, which are then proven and
    // skipped.
    const std::int64_t upEnd = std::min(static_cast<std::int64_t>(gridEnd_), knownEnd_ - 1);
    std::int32_t lastAtUpEnd = -1;  // LastTerm(kp, upEnd), formed when first needed
    int upperTries = 0;
    int lowerTries = 0;
    // lo + 1 is the bracket's probe at or above alpha (already evaluated),
    // whose level may close the fence at once.
    for (std::int64_t u = lo + 1; u <= upEnd; u = NextUnknown(u + 1)) {
      const double p = ProbeAt(kp, u).p;
      consider(u, p);
      if (!(p >= alpha_)) continue;
      MarkAtLeastAlpha(u);
      if (u == upEnd) {
        knownEnd_ = std::min(knownEnd_, u);
        break;
      }
      // The bound over every term first: it needs no walk over the terms.
      if (p * (1 - 3 * relative_) - absolute3_ >= alpha_) {
        knownEnd_ = std::min(knownEnd_, u);
        break;
      }
      // The finer bounds cost a walk over the terms: only where the plain
      // fence has failed a few times.
      if (++upperTries < 4 || !AboveFenceCanHold(kp, p)) continue;
      const std::int32_t firstAtU = FirstTerm(kp, u);
      if (lastAtUpEnd < 0) lastAtUpEnd = LastTerm(kp, upEnd);
      if (AboveFence(kp, Terms{firstAtU, lastAtUpEnd}, p)) {
        // Every point from u on is at least alpha here and for smaller k'.
        knownEnd_ = std::min(knownEnd_, u);
        break;
      }
      for (const std::int64_t part : {4, 16, 64}) {
        const std::int64_t stretch = std::min(upEnd, u + 1 + u / part);
        if (AboveFence(kp, Terms{firstAtU, LastTerm(kp, stretch)}, p)) {
          for (std::int64_t m = NextUnknown(u + 1); m <= stretch; m = NextUnknown(m + 1)) MarkAtLeastAlpha(m);
          u = stretch;
          break;
        }
      }
    }
    // Below l, the same: the whole rest first, else the next quarter.
    for (std::int64_t l = lo; l >= 1; --l) {
      if (KnownAtLeastAlpha(l)) continue;
      const Probe probe = ProbeAt(kp, l);
      const double p = probe.p;
      consider(l, p);
      if (p >= alpha_) MarkAtLeastAlpha(l);
      if (!BelowFenceCanHold(p, bestDiff, windowDiff)) continue;
      if (BelowFence(kp, probe, relative_, bestDiff, windowDiff)) break;
      if (++lowerTries < 4) continue;
      const std::int32_t lastAtL = LastTerm(kp, l);
      if (BelowFence(kp, probe, Terms{FirstTerm(kp, 1), lastAtL}, bestDiff, windowDiff)) break;
      for (const std::int64_t part : {4, 16, 64}) {
        const std::int64_t stretch = std::max<std::int64_t>(1, l - 1 - l / part);
        if (stretch < l - 1 && BelowFence(kp, probe, Terms{FirstTerm(kp, stretch), lastAtL}, bestDiff, windowDiff)) {
          l = stretch;
          break;
        }
      }
    }
    return best;
  }

  // The first and the last term that matter for k' at every grid point of
  // a stretch (FirstTermThatMatters at its lowest point, LastTermThatMatters
  // at its highest).
  struct Terms {
    std::int32_t first;
    std::int32_t last;
  };
  std::int32_t FirstTerm(std::int32_t kp, std::int64_t m) const {
    return detail::FirstTermThatMatters(k_, kp, GridPoint(m, precis_));
  }
  std::int32_t LastTerm(std::int32_t kp, std::int64_t m) const {
    return detail::LastTermThatMatters(k_, kp, GridPoint(m, precis_));
  }

  // The absolute rounding of the sum's steps between the terms that matter
  // when every partial sum stays below 1: a binary64 rounding below 1 is off
  // by at most 2^-54, and ext() by 2^-64.
  static Extended StepsBelowOne(Terms terms) {
    const auto first = std::min(terms.first, terms.last);
    return static_cast<Extended>(terms.last - first + 1) * (ExtPow2(-54) + ExtPow2(-64)) * (1 + ExtPow2(-20));
  }
  Extended Relative(std::int32_t kp, Terms terms, Extended stepError = detail::StepRounding) const {
    return errors_.Relative(kp, std::min(terms.first, terms.last), terms.last, stepError);
  }

  // Whether every computed level over a stretch from u up is at least alpha,
  // from the level p at u (see the class comment; e over that stretch). Near
  // 1, where the fence is tight: a level whose partial sums reach 1 is at
  // least 1 >= alpha, and otherwise its steps are off by the absolute bound
  // of StepsBelowOne, about half of the relative v per step.
  bool AboveFence(std::int32_t kp, Terms terms, double p) const {
    const Extended e = Relative(kp, terms);
    if (p * (1 - 3 * e) - absolute3_ >= alpha_) return true;
    if (!(alpha_ <= 1) || !(p > 0.5)) return false;
    const Extended d = absolute3_ / 3;
    const Extended exactAtU = (p - d) / (1 + e) * (1 - ExtPow2(-60));  // P(u) >= this, and P rises
    const Extended lowest = exactAtU * (1 - Relative(kp, terms, 0)) - StepsBelowOne(terms) - d;
    return lowest * (1 - ExtPow2(-60)) >= alpha_;
  }
  // False when no stretch can pass AboveFence: every e there is at least
  // the one of a single term.
  bool AboveFenceCanHold(std::int32_t kp, double p) const {
    return p * (1 - errors_.Relative(kp, kp, kp, 0)) - absolute3_ / 3 >= alpha_;
  }

  // The gap every level at most Q leaves at least: dbl(ext(alpha - Q)), Q
  // first lowered to the binary64 value just below alpha (only a level below
  // alpha gives a positive gap).
  double GapAbove(Extended upper) const {
    double upperRounded = static_cast<double>(upper);
    if (static_cast<Extended>(upperRounded) < upper) {
      upperRounded = std::nextafter(upperRounded, std::numeric_limits<double>::infinity());
    }
    upperRounded = std::min(upperRounded, belowAlpha_);
    return Dbl(ExtSub(alpha_, upperRounded));
  }

  // Whether no grid point of a stretch below the probe at l can decide the
  // result: every level there is at most Q, so every gap at least
  // GapAbove(Q). When Q < 1 the partial sums there stay below 1 and Q is
  // redone with StepsBelowOne, as for AboveFence.
  bool BelowFence(std::int32_t kp, const Probe& probe, Extended e, double bestDiff, double windowDiff) const {
    const Extended upper = std::min(probe.p * (1 + 3 * e) + absolute3_, TinyTailBound(kp, probe));
    return GapAbove(upper) > bestDiff || GapAbove(upper) >= windowDiff;
  }
  bool BelowFence(std::int32_t kp, const Probe& probe, Terms terms, double bestDiff, double windowDiff) const {
    const Extended e = Relative(kp, terms);
    Extended upper = std::min(probe.p * (1 + 3 * e) + absolute3_, TinyTailBound(kp, probe));
    if (upper < 1) {
      const Extended d = absolute3_ / 3;
      const Extended exactAtL = (probe.p + d) / (1 - e) * (1 + ExtPow2(-60));  // P(l) <= this, and P rises
      const Extended highest = exactAtL * (1 + Relative(kp, terms, 0)) + StepsBelowOne(terms) + d;
      upper = std::min(upper, highest * (1 + ExtPow2(-60)));
    }
    const double gapBelow = GapAbove(upper);
    return gapBelow > bestDiff || gapBelow >= windowDiff;
  }
  // False when no stretch can pass BelowFence: every Q is at least the level
  // at l itself.
  bool BelowFenceCanHold(double p, double bestDiff, double windowDiff) const {
    const double gapBelow = GapAbove(p);
    return gapBelow > bestDiff || gapBelow >= windowDiff;
  }

  double alpha_;
  double precis_;
  std::int32_t k_;
  std::int32_t gridEnd_;
  CoefficientTable coef_;
  FastTail tail_;
  detail::TailErrorTable errors_;
  double belowAlpha_ = 0;
  Extended relative_ = 0;
  Extended absolute3_ = 0;
  std::vector<std::int32_t> next_;
  std::vector<std::int64_t> pending_;
  std::int64_t knownEnd_ = std::numeric_limits<std::int64_t>::max();
  std::vector<Probe> probes_;
  double hints_[3] = {0, 0, 0};
  int hintCount_ = 0;
};

}  // namespace

SearchResult SearchOptimum(SearchParams params) {
  FpEnvironmentGuard fpGuard;

  std::int32_t kLow = 1;
  std::int32_t kHigh = params.nmbTest;
  if (params.kfix != 0) kLow = kHigh = params.kfix;

  // The grid bounds. The quotient is truncated in extended: 0.5 /
  // 0.0001 is 4999.99999999999976 there and gives 4999 grid points, where a
  // binary64 quotient would have given 5000.
  std::int32_t mLow = 1;
  std::int32_t mHigh = 0;
  if (params.a1fix == 0) {
    mHigh = TruncateLow32(ExtDiv(0.5, params.precis));
  } else {
    mLow = mHigh = TruncateLow32(ExtDiv(params.a1fix, params.precis));
  }

  if (!std::isfinite(params.alpha) || !std::isfinite(params.a1fix) || !std::isfinite(params.precis)) {
    return LiteralScan(params, kLow, kHigh, mLow, mHigh);
  }
  const std::int32_t k = params.nmbTest;
  // The scanned grid of a positive step: every alpha' = dbl(ext(m precis))
  // with 1 <= m <= T(ext(0.5 / precis)) lies in (0, 1) (at most 0.5 plus a
  // rounding), and no grid point can raise.
  if (params.a1fix == 0 && params.precis > 0 && kLow <= kHigh && mLow <= mHigh &&
      GridPoint(mHigh, params.precis) < 1) {
    if (kLow > k) {
      // k' fixed above k: every sum is empty, every gap is alpha itself, and
      // the last grid point wins every tie.
      SearchResult best;
      Consider(best, kLow, GridPoint(mHigh, params.precis), Dbl(ExtSub(params.alpha, 0)));
      return best;
    }
    if (kLow >= 1 && kHigh <= k && k <= detail::LargestChainTests) {
      // Every level is at least 0, so alpha <= 0 leaves no positive gap.
      if (!(params.alpha > 0)) return SearchResult{};
      return FastScan(params, mHigh).Run(kLow, kHigh);
    }
  }
  return ExhaustiveScan(params, kLow, kHigh, mLow, mHigh);
}

struct BinomialTailTable::Tables {
  explicit Tables(std::int32_t k) : coef(k), fast(coef, k) {}
  CoefficientTable coef;
  FastTail fast;
};

BinomialTailTable::BinomialTailTable(std::int32_t k) : k_(k) {
  if (k >= 1 && k <= detail::LargestChainTests) {
    tables_ = std::make_unique<Tables>(k);
    if (tables_->coef.OverflowStep() <= k) tables_.reset();
  }
}

BinomialTailTable::~BinomialTailTable() = default;

double BinomialTailTable::Tail(std::int32_t kp, double alphap) {
  FpEnvironmentGuard fpGuard;
  if (tables_ && kp >= 1 && kp <= k_ && alphap > 0 && alphap < 1) {
    Extended first = 0;
    return tables_->fast.Evaluate(kp, alphap, &first);
  }
  return BinomialTail(k_, kp, alphap);
}

std::vector<SearchResult> SearchEachKPrime(double alpha, std::int32_t k, double precis) {
  std::vector<SearchResult> results(k > 0 ? static_cast<std::size_t>(k) : 0);
  if (k < 1) return results;
  {
    FpEnvironmentGuard fpGuard;
    // The same conditions as the fast path of SearchOptimum with k' fixed.
    if (std::isfinite(alpha) && std::isfinite(precis) && precis > 0 && k <= detail::LargestChainTests) {
      const std::int32_t mHigh = TruncateLow32(ExtDiv(0.5, precis));
      if (mHigh >= 1 && GridPoint(mHigh, precis) < 1) {
        if (!(alpha > 0)) return results;
        FastScan scan(SearchParams{alpha, k, 0, 0, precis}, mHigh);
        for (std::int32_t kp = k; kp >= 1; --kp) results[static_cast<std::size_t>(kp - 1)] = scan.Run(kp, kp);
        return results;
      }
    }
  }
  for (std::int32_t kp = k; kp >= 1; --kp) {
    results[static_cast<std::size_t>(kp - 1)] = SearchOptimum(SearchParams{alpha, k, kp, 0, precis});
  }
  return results;
}

}  // namespace parvolane
