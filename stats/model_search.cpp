#include "stats/model_search.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <cmath>
#include <cstddef>

#include "core/errors.h"
#include "core/extended.h"
#include "core/parallel.h"
#include "stats/rules.h"

namespace parvolane {

const std::vector<double>& EquicorrelatedGrid::Tails(std::int64_t m, double alphap) {
  {
    const std::lock_guard lock(tailsMutex_);
    const auto found = tails_.find(m);
    if (found != tails_.end()) return found->second;
  }
  // Outside the lock, as the levels below; a map's elements stay in place.
  std::vector<double> tails = EquicorrelatedTails(model_, alphap);
  const std::lock_guard lock(tailsMutex_);
  return tails_.emplace(m, std::move(tails)).first->second;
}

double EquicorrelatedGrid::Level(std::int32_t kp, std::int64_t m, double alphap) {
  const std::pair key{kp, m};
  {
    const std::lock_guard lock(levelsMutex_);
    const auto found = levels_.find(key);
    if (found != levels_.end()) return found->second;
  }
  // Outside the lock: the quadrature is the slow part, and two threads that
  // both compute a level compute the same bits.
  const double level = EquicorrelatedLevel(model_, kp, alphap);
  const std::lock_guard lock(levelsMutex_);
  levels_.emplace(key, level);
  return level;
}

SimulatedGrid::SimulatedGrid(const SimulationPlan& plan, double precis, std::int64_t mLow, std::int64_t mHigh,
                             unsigned threads)
    : plan_(plan), threads_(threads), mLow_(mLow), mHigh_(mHigh), tails_(static_cast<std::size_t>(plan.k) + 1, 0.0) {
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

double SimulatedGrid::LevelOffGrid(std::int32_t kp, double alphap) {
  const double at[] = {alphap};
  const std::vector<std::int64_t> counts = SimulateCounts(plan_, at, {}, threads_);
  return ShareOfDraws(counts[static_cast<std::size_t>(kp - 1)], plan_.simulations).level;
}

LargestSimulatedGrid::LargestSimulatedGrid(std::vector<SimulationPlan> plans, double precis, std::int64_t mLow,
                                           std::int64_t mHigh, unsigned threads)
    : plans_(std::move(plans)), threads_(threads), mLow_(mLow), mHigh_(mHigh) {
  const std::int32_t k = plans_.front().k;
  tails_.assign(static_cast<std::size_t>(k) + 1, 0.0);
  std::vector<double> points;
  points.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, mHigh - mLow + 1)));
  for (std::int64_t m = mLow; m <= mHigh; ++m) points.push_back(ModelGridPoint(m, precis));
  levels_.assign(static_cast<std::size_t>(k) * points.size(), -1.0);
  stdErrors_.assign(levels_.size(), 0.0);
  for (const SimulationPlan& plan : plans_) {
    const std::vector<std::int64_t> counts = SimulateCounts(plan, points, {}, threads);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const SimulatedLevel share = ShareOfDraws(counts[i], plan.simulations);
      if (share.level > levels_[i]) {
        levels_[i] = share.level;
        stdErrors_[i] = share.stdError;
      }
    }
  }
}

const std::vector<double>& LargestSimulatedGrid::Tails(std::int64_t m, double /*alphap*/) {
  const auto n = static_cast<std::size_t>(mHigh_ - mLow_ + 1);
  const auto at = static_cast<std::size_t>(m - mLow_);
  tails_[0] = 1;
  for (std::size_t kp = 1; kp < tails_.size(); ++kp) tails_[kp] = levels_[(kp - 1) * n + at];
  return tails_;
}

std::optional<double> LargestSimulatedGrid::StdError(std::int32_t kp, std::int64_t m) {
  if (kp < 1 || kp > Tests()) return 0.0;
  const auto n = static_cast<std::size_t>(mHigh_ - mLow_ + 1);
  return stdErrors_[static_cast<std::size_t>(kp - 1) * n + static_cast<std::size_t>(m - mLow_)];
}

double LargestSimulatedGrid::LevelOffGrid(std::int32_t kp, double alphap) {
  const double at[] = {alphap};
  double largest = 0;
  for (const SimulationPlan& plan : plans_) {
    const std::vector<std::int64_t> counts = SimulateCounts(plan, at, {}, threads_);
    largest = std::max(largest, ShareOfDraws(counts[static_cast<std::size_t>(kp - 1)], plan.simulations).level);
  }
  return largest;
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
    grid.mHigh = TruncateLow32(ExtDiv(0.5, params.precis));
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
  // followed on log scales (it is close to a power of alpha' there), crosses
  // alpha; first, without two levels, where the crossings of the previous
  // k' point. A probe that does not halve the bracket twice in a row is
  // followed by a bisection step, so the search stays within a few times
  // log2 of the grid's size.
  std::int64_t Crossing(std::int32_t kp) {
    const auto at = static_cast<std::size_t>(kp);
    const bool shared = levels_.SharesKPrimes();
    seen_.clear();
    int slowSteps = 0;
    while (hi_[at] - lo_[at] > 1) {
      const std::int64_t lo = lo_[at];
      const std::int64_t hi = hi_[at];
      std::int64_t m = lo + (hi - lo) / 2;
      const double guess = slowSteps >= 2 ? std::nan("") : shared ? SharedGuess(kp) : OwnGuess(kp);
      if (std::isfinite(guess)) {
        m = std::clamp(static_cast<std::int64_t>(std::floor(guess)), lo + 1, hi - 1);
      } else {
        slowSteps = 0;
      }
      if (shared) {
        ObserveAll(m);
      } else {
        ObserveOwn(kp, m);
      }
      slowSteps = 2 * (hi_[at] - lo_[at]) > hi - lo ? slowSteps + 1 : 0;
    }
    // How steeply the level rose for this k', a first step for the next,
    // and where between grid points it crossed alpha.
    double where = std::nan("");
    if (seen_.size() >= 2) {
      const auto [x1, y1] = seen_[seen_.size() - 2];
      const auto [x2, y2] = seen_.back();
      if (x2 != x1) slope_ = (y2 - y1) / (x2 - x1);
      if (y2 != y1) where = std::exp(x2 + (std::log(alpha_) - y2) * (x2 - x1) / (y2 - y1));
    }
    // Only a crossing inside the bracket it was found in is a fair point to
    // extrapolate from.
    const double lo = static_cast<double>(lo_[at]);
    where_.push_back(where >= lo && where <= lo + 1 ? where : lo + 0.5);
    crossings_.push_back(lo_[at]);
    return lo_[at];
  }

  double Level(std::int32_t kp, std::int64_t m) { return levels_.Level(kp, m, ModelGridPoint(m, precis_)); }

 private:
  // The continuous grid index where the level of kp crosses alpha, from the
  // bracket's evaluated ends; NaN when there is no such pair.
  double SharedGuess(std::int32_t kp) {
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
    return FromCrossings(kp);
  }

  // The same from this k''s own levels: a secant through its last two, or
  // from its last one with the previous k''s slope.
  double OwnGuess(std::int32_t kp) {
    const double target = std::log(alpha_);
    if (seen_.size() >= 2) {
      const auto [x1, y1] = seen_[seen_.size() - 2];
      const auto [x2, y2] = seen_.back();
      if (y2 != y1) return std::exp(x2 + (target - y2) * (x2 - x1) / (y2 - y1));
    }
    if (seen_.size() == 1 && slope_ > 0) return std::exp(seen_[0].first + (target - seen_[0].second) / slope_);
    return FromCrossings(kp);
  }

  // The crossings fall with k': extrapolate the last two.
  double FromCrossings(std::int32_t kp) const {
    const std::size_t n = where_.size();
    if (n >= 3) return 3 * where_[n - 1] - 3 * where_[n - 2] + where_[n - 3];
    if (n == 2) return 2 * where_[n - 1] - where_[n - 2];
    if (n == 1) return where_[0] * kp / (kp + 1);
    return std::nan("");
  }

  void ObserveAll(std::int64_t m) {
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

  // One k''s level; as L falls with k', a level below alpha is below for
  // every larger k' and one that is not is not for every smaller k'.
  void ObserveOwn(std::int32_t kp, std::int64_t m) {
    const double level = Level(kp, m);
    if (level > 0) seen_.emplace_back(std::log(static_cast<double>(m)), std::log(level));
    const auto at = static_cast<std::size_t>(kp);
    if (Below(level)) {
      for (std::size_t j = at; j < lo_.size(); ++j) lo_[j] = std::max(lo_[j], m);
    } else {
      for (std::size_t j = 1; j <= at; ++j) hi_[j] = std::min(hi_[j], m);
    }
  }

  double alpha_;
  double precis_;
  GridRange grid_;
  GridLevels& levels_;
  std::int32_t k_;
  std::vector<std::int64_t> lo_;
  std::vector<std::int64_t> hi_;
  std::vector<std::int64_t> crossings_;           // of the k' searched so far, in order
  std::vector<double> where_;                     // their continuous grid index
  std::vector<std::pair<double, double>> seen_;  // (log m, log level) of the k' being searched
  double slope_ = std::nan("");                   // d log level / d log m at the last crossing
};

// The last grid point below alpha of each k' in kLow .. kHigh (mLow - 1 for
// none), searched from kHigh down. Models that search each k' on its own get
// up to `threads` threads, each with a stretch of k' and brackets of its own:
// the crossings are decided on the levels alone, so they do not depend on
// the stretches.
std::vector<std::int64_t> Crossings(double alpha, double precis, const GridRange& grid, GridLevels& levels,
                                    std::int32_t kLow, std::int32_t kHigh, unsigned threads) {
  std::vector<std::int64_t> crossings(static_cast<std::size_t>(kHigh - kLow + 1), grid.mLow - 1);
  const auto search = [&](std::int32_t low, std::int32_t high) {
    Brackets brackets(alpha, precis, grid, levels);
    for (std::int32_t kp = high; kp >= low; --kp) {
      crossings[static_cast<std::size_t>(kp - kLow)] = brackets.Crossing(kp);
    }
  };
  // A stretch shorter than this costs more in its cold start than it saves.
  constexpr std::int32_t FewestPerThread = 8;
  const std::int32_t count = kHigh - kLow + 1;
  const std::int64_t wanted = std::min<std::int64_t>(threads, count / FewestPerThread);
  const auto parts = static_cast<std::int32_t>(levels.SharesKPrimes() ? 1 : std::clamp<std::int64_t>(wanted, 1, 64));
  if (parts <= 1) {
    search(kLow, kHigh);
    return crossings;
  }
  const std::int32_t step = (count + parts - 1) / parts;
  RunInParts(static_cast<std::size_t>(parts), [&](std::size_t p) {
    const std::int32_t high = kHigh - static_cast<std::int32_t>(p) * step;
    search(std::max(kLow, high - step + 1), high);
  });
  return crossings;
}

// The best point of one k' (the last grid point below alpha, m), considered
// as the search's update does.
void ConsiderKPrime(GridLevels& levels, const GridRange& grid, double alpha, double precis, std::int32_t k,
                    std::int32_t kp, std::int64_t m, SearchResult& best) {
  double level = 0;
  if (kp > k) {
    // An empty sum: every level is 0 and the last grid point wins the tie.
    m = grid.mHigh;
  } else if (kp >= 1) {
    if (m >= grid.mLow) level = levels.Level(kp, m, ModelGridPoint(m, precis));
  } else {
    // k' <= 0 makes every level 1, never below alpha.
    m = grid.mLow - 1;
  }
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

SearchResult ModelSearchOptimum(const SearchParams& params, GridLevels& levels, unsigned threads) {
  const GridRange grid = ModelGrid(params);
  const std::int32_t k = levels.Tests();
  std::int32_t kLow = 1;
  std::int32_t kHigh = k;
  if (params.kfix != 0) kLow = kHigh = params.kfix;
  // Only the k' of the model have levels to search.
  const std::int32_t searchLow = std::max(kLow, 1);
  const std::int32_t searchHigh = std::min(kHigh, k);
  std::vector<std::int64_t> crossings;
  if (searchLow <= searchHigh) {
    crossings = Crossings(params.alpha, params.precis, grid, levels, searchLow, searchHigh, threads);
  }
  SearchResult best;
  for (std::int32_t kp = kHigh; kp >= kLow; --kp) {
    const std::int64_t m = kp >= searchLow && kp <= searchHigh ? crossings[static_cast<std::size_t>(kp - searchLow)]
                                                               : grid.mLow - 1;
    ConsiderKPrime(levels, grid, params.alpha, params.precis, k, kp, m, best);
  }
  return best;
}

std::vector<SearchResult> ModelSearchEachKPrime(double alpha, double precis, GridLevels& levels, unsigned threads) {
  const std::int32_t k = levels.Tests();
  const GridRange grid = ModelGrid(SearchParams{alpha, k, 0, 0, precis});
  std::vector<SearchResult> results(static_cast<std::size_t>(std::max(k, 0)));
  if (k < 1) return results;
  const std::vector<std::int64_t> crossings = Crossings(alpha, precis, grid, levels, 1, k, threads);
  for (std::int32_t kp = k; kp >= 1; --kp) {
    ConsiderKPrime(levels, grid, alpha, precis, k, kp, crossings[static_cast<std::size_t>(kp - 1)],
                   results[static_cast<std::size_t>(kp - 1)]);
  }
  return results;
}

std::int64_t GridIndex(double alphap, double precis) {
  auto m = static_cast<std::int64_t>(std::llround(alphap / precis));
  for (const std::int64_t near : {m, m - 1, m + 1}) {
    if (ModelGridPoint(near, precis) == alphap) return near;
  }
  return m;
}

double GridPointLevel(GridLevels& levels, std::int32_t kp, double alphap, double precis) {
  if (kp <= 0) return 1;
  if (kp > levels.Tests()) return 0;
  return levels.Level(kp, GridIndex(alphap, precis), alphap);
}

std::optional<double> ModelCriticalLevel(GridLevels& levels, std::int32_t kp, double alpha, double alphaOpt,
                                         double precis) {
  if (!levels.HasCriticalLevel()) return std::nullopt;
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  if (alphaOpt == 0) return levels.CriticalLevel(kp, alpha, 0, 1, unknown, unknown);
  // The rule's grid point is the last below alpha, so the crossing lies
  // before the next one, whose level the search has taken too.
  const double above = ModelGridPoint(GridIndex(alphaOpt, precis) + 1, precis);
  if (!(above < 1)) return levels.CriticalLevel(kp, alpha, alphaOpt, above, unknown, unknown);
  return levels.CriticalLevel(kp, alpha, alphaOpt, above, GridPointLevel(levels, kp, alphaOpt, precis),
                              GridPointLevel(levels, kp, above, precis));
}

ModelRule ModelRuleFor(const SearchParams& params, GridLevels& levels, unsigned threads) {
  ModelRule out;
  out.rule = ModelSearchOptimum(params, levels, threads);
  const std::int32_t kOpt = out.rule.kOpt;
  if (kOpt == 0) return out;
  const std::int32_t k = levels.Tests();
  out.m = GridIndex(out.rule.alphaOpt, params.precis);
  out.level = GridPointLevel(levels, kOpt, out.rule.alphaOpt, params.precis);
  if (kOpt > k) {
    out.levelIndependent = 0;
    return out;
  }
  out.levelStdError = levels.StdError(kOpt, out.m);
  out.levelIndependent = RuleLevel(k, out.rule);
  out.alphaCritical = ModelCriticalLevel(levels, kOpt, params.alpha, out.rule.alphaOpt, params.precis);
  return out;
}

std::vector<ModelRuleRow> ModelRuleTable(double alpha, double precis, GridLevels& levels,
                                         std::span<const double> otherAlphaOpt, unsigned threads) {
  const std::int32_t k = levels.Tests();
  const std::vector<SearchResult> rules = ModelSearchEachKPrime(alpha, precis, levels, threads);
  assert(otherAlphaOpt.size() == rules.size());
  std::vector<ModelRuleRow> rows(rules.size());
  BinomialTailTable tails(k);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    ModelRule& row = rows[i].model;
    row.rule = rules[i];
    if (row.rule.kOpt == 0) continue;
    const auto kp = static_cast<std::int32_t>(i + 1);
    row.m = GridIndex(row.rule.alphaOpt, precis);
    row.levelStdError = levels.StdError(kp, row.m);
    row.levelIndependent = tails.Tail(kp, row.rule.alphaOpt);
  }
  // The model's figures of each row are its own, so the rows are shared
  // among threads where the levels may be taken from several at once.
  const unsigned rowThreads = levels.SharesKPrimes() ? 1 : threads;
  DecideInParallel(rows.size(), rowThreads, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto kp = static_cast<std::int32_t>(i + 1);
      ModelRule& row = rows[i].model;
      if (row.rule.kOpt != 0) row.level = GridPointLevel(levels, kp, row.rule.alphaOpt, precis);
      row.alphaCritical =
          ModelCriticalLevel(levels, kp, alpha, row.rule.kOpt != 0 ? row.rule.alphaOpt : 0, precis);
      if (otherAlphaOpt[i] != 0) rows[i].levelOfOther = GridPointLevel(levels, kp, otherAlphaOpt[i], precis);
    }
  });
  return rows;
}

double ModelCountLevels::VoteP(std::int32_t s) const {
  if (s == rule_.rule.kOpt) return *rule_.level;
  return levels_.Tails(rule_.m, rule_.rule.alphaOpt)[static_cast<std::size_t>(s)];
}

}  // namespace parvolane
