#include "stats/model_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/errors.h"
#include "core/extended.h"

namespace parvolane {

const std::vector<double>& EquicorrelatedGrid::Tails(std::int64_t m, double alphap) {
  auto found = tails_.find(m);
  if (found == tails_.end()) found = tails_.emplace(m, EquicorrelatedTails(model_, alphap)).first;
  return found->second;
}

SimulatedGrid::SimulatedGrid(const SimulationPlan& plan, double precis, std::int64_t mLow, std::int64_t mHigh,
                             unsigned threads)
    : plan_(plan), mLow_(mLow), mHigh_(mHigh), tails_(static_cast<std::size_t>(plan.k) + 1, 0.0) {
  std::vector<double> levels;
  levels.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, mHigh - mLow + 1)));
  for (std::int64_t m = mLow; m <= mHigh; ++m) levels.push_back(ModelGridPoint(m, precis));
  counts_ = SimulateCounts(plan_, levels, {}, threads);
}

const std::vector<double>& SimulatedGrid::Tails(std::int64_t m, double /*alphap*/) {
  const auto n = static_cast<std::size_t>(mHigh_ - mLow_ + 1);
  const auto at = static_cast<std::size_t>(m - mLow_);
  tails_[0] = 1;
  for (std::int32_t kp = 1; kp <= plan_.k; ++kp) {
    tails_[static_cast<std::size_t>(kp)] =
        ShareOfDraws(counts_[static_cast<std::size_t>(kp - 1) * n + at], plan_.simulations).level;
  }
  return tails_;
}

std::optional<double> SimulatedGrid::StdError(std::int32_t kp, std::int64_t m) {
  if (kp < 1 || kp > plan_.k) return 0.0;
  const auto n = static_cast<std::size_t>(mHigh_ - mLow_ + 1);
  return ShareOfDraws(counts_[static_cast<std::size_t>(kp - 1) * n + static_cast<std::size_t>(m - mLow_)],
                      plan_.simulations)
      .stdError;
}

double ModelGridPoint(std::int64_t m, double precis) {
  FpEnvironmentGuard fpGuard;
  return Dbl(ExtMul(static_cast<Extended>(m), precis));
}

GridRange ModelGrid(const SearchParams& params) {
  if (!(params.alpha > 0 && params.alpha < 1)) {
    throw UsageError(Argument::Alpha, "must lie strictly between 0 and 1 under a dependence model");
  }
  if (!(std::isfinite(params.precis) && params.precis > 0)) {
    throw UsageError(Argument::Precision, "must be a positive number under a dependence model");
  }
  FpEnvironmentGuard fpGuard;
  GridRange grid;
  if (params.a1fix == 0) {
    // The search's own bound: the quotient truncated in extended.
    grid.mHigh = TruncateLow32(ExtDiv(0.5L, params.precis));
  } else {
    if (!std::isfinite(params.a1fix)) {
      throw UsageError(Argument::AlphaFixed, "must lie strictly between 0 and 1 under a dependence model");
    }
    grid.mLow = grid.mHigh = TruncateLow32(ExtDiv(params.a1fix, params.precis));
  }
  const double first = ModelGridPoint(grid.mLow, params.precis);
  const double last = ModelGridPoint(grid.mHigh, params.precis);
  if (grid.mHigh < grid.mLow || !(first > 0) || !(last < 1)) {
    throw UsageError(params.a1fix == 0 ? Argument::Precision : Argument::AlphaFixed,
                     "gives no partial level strictly between 0 and 1 under a dependence model");
  }
  return grid;
}

namespace {

// The brackets of every k' at once: lo_[k'] is the largest evaluated grid
// point whose level is below alpha (mLow - 1 before any), hi_[k'] the
// smallest whose level is not (mHigh + 1 before any).
class Brackets {
 public:
  Brackets(double alpha, double precis, const GridRange& grid, GridLevels& levels)
      : alpha_(alpha),
        precis_(precis),
        grid_(grid),
        levels_(levels),
        k_(levels.Tests()),
        lo_(static_cast<std::size_t>(k_) + 1, grid.mLow - 1),
        hi_(static_cast<std::size_t>(k_) + 1, grid.mHigh + 1) {}

  // Below alpha as the search decides it: a positive gap.
  bool Below(double level) const { return Gap(level) > 0; }
  double Gap(double level) const { return Dbl(ExtSub(alpha_, level)); }

  // The last grid point whose level for kp is below alpha, or none
  // (mLow - 1); requires 1 <= kp <= k. The next probe is where the level,
  // interpolated between the bracket's ends on log scales (it is close to a
  // power of alpha' there), crosses alpha; first, without two ends, where
  // the crossings of the previous k' point. A probe that does not halve the
  // bracket twice in a row is followed by a bisection step, so the search
  // stays within a few times log2 of the grid's size.
  std::int64_t Crossing(std::int32_t kp) {
    const auto at = static_cast<std::size_t>(kp);
    int slowSteps = 0;
    while (hi_[at] - lo_[at] > 1) {
      const std::int64_t lo = lo_[at];
      const std::int64_t hi = hi_[at];
      std::int64_t m = lo + (hi - lo) / 2;
      const double guess = slowSteps < 2 ? Guess(kp) : std::nan("");
      if (std::isfinite(guess)) {
        m = std::clamp(static_cast<std::int64_t>(std::floor(guess)), lo + 1, hi - 1);
      } else {
        slowSteps = 0;
      }
      Observe(m);
      slowSteps = 2 * (hi_[at] - lo_[at]) > hi - lo ? slowSteps + 1 : 0;
    }
    crossings_.push_back(lo_[at]);
    return lo_[at];
  }

  double Level(std::int32_t kp, std::int64_t m) {
    return levels_.Tails(m, ModelGridPoint(m, precis_))[static_cast<std::size_t>(kp)];
  }

 private:
  // The continuous grid index where the level of kp crosses alpha, from the
  // bracket's evaluated ends; NaN when there is no such pair.
  double Guess(std::int32_t kp) {
    const auto at = static_cast<std::size_t>(kp);
    const bool haveLo = lo_[at] >= grid_.mLow;
    const bool haveHi = hi_[at] <= grid_.mHigh;
    if (haveLo && haveHi) {
      const double levelLo = Level(kp, lo_[at]);
      const double levelHi = Level(kp, hi_[at]);
      if (!(levelLo > 0) || !(levelHi > levelLo)) return std::nan("");
      const double xLo = std::log(static_cast<double>(lo_[at]));
      const double xHi = std::log(static_cast<double>(hi_[at]));
      const double t = (std::log(alpha_) - std::log(levelLo)) / (std::log(levelHi) - std::log(levelLo));
      return std::exp(xLo + t * (xHi - xLo));
    }
    // The crossings fall with k': extrapolate the last two.
    const std::size_t n = crossings_.size();
    if (n >= 2) return static_cast<double>(2 * crossings_[n - 1] - crossings_[n - 2]) + 0.5;
    if (n == 1) return static_cast<double>(crossings_[0]) * kp / (kp + 1) + 0.5;
    return std::nan("");
  }

  void Observe(std::int64_t m) {
    const std::vector<double>& tails = levels_.Tails(m, ModelGridPoint(m, precis_));
    for (std::int32_t kp = 1; kp <= k_; ++kp) {
      const auto at = static_cast<std::size_t>(kp);
      if (Below(tails[at])) {
        lo_[at] = std::max(lo_[at], m);
      } else {
        hi_[at] = std::min(hi_[at], m);
      }
    }
  }

  double alpha_;
  double precis_;
  GridRange grid_;
  GridLevels& levels_;
  std::int32_t k_;
  std::vector<std::int64_t> lo_;
  std::vector<std::int64_t> hi_;
  std::vector<std::int64_t> crossings_;  // of the k' searched so far, in order
};

// The best point of one k' (the last grid point below alpha), considered as
// the search's update does.
void ConsiderKPrime(Brackets& brackets, const GridRange& grid, double alpha, double precis, std::int32_t k,
                    std::int32_t kp, SearchResult& best) {
  std::int64_t m = grid.mLow - 1;
  double level = 0;
  if (kp > k) {
    // An empty sum: every level is 0 and the last grid point wins the tie.
    m = grid.mHigh;
  } else if (kp >= 1) {
    m = brackets.Crossing(kp);
    if (m >= grid.mLow) level = brackets.Level(kp, m);
  }
  // k' <= 0 makes every level 1, never below alpha.
  if (m < grid.mLow) return;
  FpEnvironmentGuard fpGuard;
  const double diff = Dbl(ExtSub(alpha, level));
  if (diff > 0 && diff <= best.bestDiff) {
    best.kOpt = kp;
    best.alphaOpt = ModelGridPoint(m, precis);
    best.bestDiff = diff;
  }
}

}  // namespace

SearchResult ModelSearchOptimum(const SearchParams& params, GridLevels& levels) {
  const GridRange grid = ModelGrid(params);
  const std::int32_t k = levels.Tests();
  std::int32_t kLow = 1;
  std::int32_t kHigh = k;
  if (params.kfix != 0) kLow = kHigh = params.kfix;
  Brackets brackets(params.alpha, params.precis, grid, levels);
  SearchResult best;
  for (std::int32_t kp = kHigh; kp >= kLow; --kp) {
    ConsiderKPrime(brackets, grid, params.alpha, params.precis, k, kp, best);
  }
  return best;
}

std::vector<SearchResult> ModelSearchEachKPrime(double alpha, double precis, GridLevels& levels) {
  const std::int32_t k = levels.Tests();
  const GridRange grid = ModelGrid(SearchParams{alpha, k, 0, 0, precis});
  Brackets brackets(alpha, precis, grid, levels);
  std::vector<SearchResult> results(static_cast<std::size_t>(std::max(k, 0)));
  for (std::int32_t kp = k; kp >= 1; --kp) {
    ConsiderKPrime(brackets, grid, alpha, precis, k, kp, results[static_cast<std::size_t>(kp - 1)]);
  }
  return results;
}

}  // namespace parvolane
