#pragma once

// The search over the grid when the k tests are dependent: the same grid,
// the same visiting order (k' descending, alpha' ascending), the same gap
// dbl(ext(alpha - L)) and the same update (a positive gap no larger than the
// best so far wins, so a later visit wins a tie) as SearchOptimum, with the
// model's level L(k', alpha') in place of the binomial tail.
//
// L rises with alpha' and falls with k' (a larger alpha' or a smaller k'
// only adds outcomes to the event S >= k'), so for each k' the last visited
// point with the smallest positive gap is the last grid point whose level is
// below alpha. It is found by a safeguarded secant on log scales. When one
// evaluation gives the levels of every k' at once (a simulated model), each
// evaluated grid point narrows the brackets of every k'; otherwise (the
// equicorrelation's quadrature, far cheaper for one k' than for all) each
// k' is searched with its own levels, every decision "below alpha" is taken
// on the level itself, and the k' are shared among threads, the answer not
// depending on how.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/search.h"
#include "stats/dependence.h"

namespace parvolane {

// The levels of a model on the grid alpha'_m = dbl(ext(m precis)).
class GridLevels {
 public:
  virtual ~GridLevels() = default;
  virtual std::int32_t Tests() const = 0;
  // P(S(alpha'_m) >= j) for j = 0 .. k at the grid point m.
  virtual const std::vector<double>& Tails(std::int64_t m, double alphap) = 0;
  // P(S(alpha'_m) >= kp) for 1 <= kp <= k, the level the search compares
  // and reports: Tails(m, alphap)[kp] unless the model has its own.
  virtual double Level(std::int32_t kp, std::int64_t m, double alphap) {
    return Tails(m, alphap)[static_cast<std::size_t>(kp)];
  }
  // Whether Tails gives every k' at about the cost of one Level; when not,
  // Level must be safe to call from several threads at once.
  virtual bool SharesKPrimes() const { return true; }
  // The standard error of a level, for a simulated model; none when exact.
  virtual std::optional<double> StdError(std::int32_t /*kp*/, std::int64_t /*m*/) { return std::nullopt; }
};

// Equicorrelation: EquicorrelatedTails and EquicorrelatedLevel at each grid
// point asked for, kept (Level from several threads at once).
class EquicorrelatedGrid : public GridLevels {
 public:
  explicit EquicorrelatedGrid(const Equicorrelation& model) : model_(model) {}
  std::int32_t Tests() const override { return model_.k; }
  const std::vector<double>& Tails(std::int64_t m, double alphap) override;
  double Level(std::int32_t kp, std::int64_t m, double alphap) override;
  bool SharesKPrimes() const override { return false; }

 private:
  Equicorrelation model_;
  std::map<std::int64_t, std::vector<double>> tails_;
  std::mutex levelsMutex_;
  std::map<std::pair<std::int32_t, std::int64_t>, double> levels_;
};

// A simulated model: one run of draws counts every k' at every grid point
// m = mLow .. mHigh at once.
class SimulatedGrid : public GridLevels {
 public:
  SimulatedGrid(const SimulationPlan& plan, double precis, std::int64_t mLow, std::int64_t mHigh, unsigned threads);
  std::int32_t Tests() const override { return plan_.k; }
  const std::vector<double>& Tails(std::int64_t m, double alphap) override;
  std::optional<double> StdError(std::int32_t kp, std::int64_t m) override;

 private:
  SimulationPlan plan_;
  std::int64_t mLow_;
  std::int64_t mHigh_;
  std::vector<std::int64_t> counts_;
  std::vector<double> tails_;
};

// The grid of params as SearchOptimum reads it: 1 .. T(ext(0.5 / precis)), or
// the one point T(ext(a1fix / precis)).
struct GridRange {
  std::int64_t mLow = 1;
  std::int64_t mHigh = 0;
};

// Returns the grid of params; raises UsageError when the model cannot search
// it: alpha not in (0, 1), a precision that is not a positive number, a grid
// point outside (0, 1).
GridRange ModelGrid(const SearchParams& params);

// alpha'_m = dbl(ext(m precis)), the search's grid point.
double ModelGridPoint(std::int64_t m, double precis);

// SearchOptimum(params) with the model's levels; levels.Tests() is k.
// Uses up to `threads` threads when the model's k' are searched one by one.
SearchResult ModelSearchOptimum(const SearchParams& params, GridLevels& levels, unsigned threads = 1);

// ModelSearchOptimum({alpha, k, k', 0, precis}) for k' = 1 .. k.
std::vector<SearchResult> ModelSearchEachKPrime(double alpha, double precis, GridLevels& levels,
                                                unsigned threads = 1);

}  // namespace parvolane
