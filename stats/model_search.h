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
//
// ModelRuleFor and ModelRuleTable give the rules found with every figure an
// answer reports beside them (level, standard error, binomial level, exact
// critical level), and ModelCountLevels what the count rule needs to apply
// one: the grid's arithmetic stays here.

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/search.h"
#include "stats/apply.h"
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
  // P(S(alphap) >= kp) for 1 <= kp <= k at any alpha' in [0, 1], on the grid
  // or off it: the Wilkinson p-value of a kp-th smallest p-value alphap.
  virtual double LevelOffGrid(std::int32_t kp, double alphap) = 0;
  // Whether the model has an exact critical level (CriticalLevel).
  virtual bool HasCriticalLevel() const { return false; }
  // The alpha' at which L(kp, alpha') = alpha, from the bracket below <
  // alpha' < above with the levels at its ends (NaN: not known); requires
  // HasCriticalLevel(), as EquicorrelatedCriticalLevel.
  virtual double CriticalLevel(std::int32_t /*kp*/, double /*alpha*/, double /*below*/, double /*above*/,
                               double /*levelBelow*/, double /*levelAbove*/) {
    return std::nan("");
  }
};

// Equicorrelation: EquicorrelatedTails and EquicorrelatedLevel at each grid
// point asked for, kept. Tails, Level and LevelOffGrid may be called from
// several threads at once.
class EquicorrelatedGrid : public GridLevels {
 public:
  explicit EquicorrelatedGrid(const Equicorrelation& model) : model_(model) {}
  std::int32_t Tests() const override { return model_.k; }
  const std::vector<double>& Tails(std::int64_t m, double alphap) override;
  double Level(std::int32_t kp, std::int64_t m, double alphap) override;
  bool SharesKPrimes() const override { return false; }
  double LevelOffGrid(std::int32_t kp, double alphap) override { return EquicorrelatedLevel(model_, kp, alphap); }
  bool HasCriticalLevel() const override { return true; }
  double CriticalLevel(std::int32_t kp, double alpha, double below, double above, double levelBelow,
                       double levelAbove) override {
    return EquicorrelatedCriticalLevel(model_, kp, alpha, below, above, levelBelow, levelAbove);
  }

 private:
  Equicorrelation model_;
  std::mutex tailsMutex_;
  std::map<std::int64_t, std::vector<double>> tails_;
  std::mutex levelsMutex_;
  std::map<std::pair<std::int32_t, std::int64_t>, double> levels_;
};

// A simulated model: one run of draws counts every k' at every grid point
// m = mLow .. mHigh at once; a level off the grid takes a run of its own
// with the same draws. One thread at a time.
class SimulatedGrid : public GridLevels {
 public:
  SimulatedGrid(const SimulationPlan& plan, double precis, std::int64_t mLow, std::int64_t mHigh, unsigned threads);
  std::int32_t Tests() const override { return plan_.k; }
  const std::vector<double>& Tails(std::int64_t m, double alphap) override;
  std::optional<double> StdError(std::int32_t kp, std::int64_t m) override;
  double LevelOffGrid(std::int32_t kp, double alphap) override;

 private:
  SimulationPlan plan_;
  unsigned threads_;
  std::int64_t mLow_;
  std::int64_t mHigh_;
  std::vector<std::int64_t> counts_;
  std::vector<double> tails_;
};

// The largest level over several simulated models of the same number of
// tests, at each grid point and for each k': the level of H0^{u/k} under a
// correlation matrix, whose sup runs over the choices of the u - 1 sure
// effects (each plan the matrix of the nulls left). The draws of one plan
// are counted at a time and folded into the maxima, so memory is one
// plan's counts; a level off the grid runs every plan again. One thread at
// a time.
class LargestSimulatedGrid : public GridLevels {
 public:
  // Requires at least one plan, all of the same k.
  LargestSimulatedGrid(std::vector<SimulationPlan> plans, double precis, std::int64_t mLow, std::int64_t mHigh,
                       unsigned threads);
  std::int32_t Tests() const override { return plans_.front().k; }
  const std::vector<double>& Tails(std::int64_t m, double alphap) override;
  // The standard error of the plan whose level is the largest.
  std::optional<double> StdError(std::int32_t kp, std::int64_t m) override;
  double LevelOffGrid(std::int32_t kp, double alphap) override;

 private:
  std::vector<SimulationPlan> plans_;
  unsigned threads_;
  std::int64_t mLow_;
  std::int64_t mHigh_;
  std::vector<double> levels_;     // (kp - 1) * points + (m - mLow)
  std::vector<double> stdErrors_;  // the same layout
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

// The grid index m of a grid point alpha' = ModelGridPoint(m, precis).
//   GridIndex(ModelGridPoint(1724, 0.0001), 0.0001) -> 1724
std::int64_t GridIndex(double alphap, double precis);

// Returns L(kp, alphap) at a grid point: 1 for kp <= 0, 0 for kp > k,
// levels.Level otherwise (the level the search compared with alpha).
double GridPointLevel(GridLevels& levels, std::int32_t kp, double alphap, double precis);

// Returns the exact alpha' at which L(kp, alpha') = alpha, or none for a
// model without one (simulated). alphaOpt is kp's rule, whose grid point
// and the next bracket the crossing with levels the search has already
// taken; alphaOpt 0 (no rule) searches the whole of (0, 1). Requires
// 0 < alpha < 1 and 1 <= kp <= k.
std::optional<double> ModelCriticalLevel(GridLevels& levels, std::int32_t kp, double alpha, double alphaOpt,
                                         double precis);

// A rule under a model with the figures an answer reports beside it.
struct ModelRule {
  SearchResult rule;                        // kOpt 0: no rule below alpha
  std::int64_t m = 0;                       // alphaOpt's grid index
  std::optional<double> level;              // GridPointLevel(kOpt, alphaOpt); none without a rule
  std::optional<double> levelStdError;      // a simulated level's; for 1 <= kOpt <= k
  std::optional<double> levelIndependent;   // the binomial level of the same rule; 0 for kOpt > k
  std::optional<double> alphaCritical;      // ModelCriticalLevel of kOpt; for 1 <= kOpt <= k
};

// Returns ModelSearchOptimum(params, levels, threads) with its figures:
// the search under a model from the request to the rule's numbers.
//   ModelRuleFor({0.05, 10, 0, 0, 0.0001}, EquicorrelatedGrid({10, 0.3, 1}))
//     -> rule {6, 0.1724, ...}, level ~0.049980, alphaCritical ~0.17240
ModelRule ModelRuleFor(const SearchParams& params, GridLevels& levels, unsigned threads = 1);

// One row per k' = 1 .. k: ModelSearchEachKPrime's rule with its figures
// (a row without a rule has only its critical level, kOpt 0), and, when
// otherAlphaOpt[k' - 1] is not 0, the model's level of the rule (k',
// otherAlphaOpt[k' - 1]) in levelOfOther. The rows' levels are taken on up
// to `threads` threads where the model allows it; the figures do not depend
// on their number.
struct ModelRuleRow {
  ModelRule model;
  std::optional<double> levelOfOther;
};
std::vector<ModelRuleRow> ModelRuleTable(double alpha, double precis, GridLevels& levels,
                                         std::span<const double> otherAlphaOpt, unsigned threads = 1);

// The count rule's levels under a model (stats/apply.h), from the grid its
// rule was searched on: the Wilkinson p-value is the model's level of kOpt
// at the kOpt-th smallest p-value, the vote p-value of s the model's tail
// P(S(alphaOpt) >= s), the rule's own level for s = kOpt. Safe from several
// threads at once when levels' Tails and LevelOffGrid are.
class ModelCountLevels final : public CountLevels {
 public:
  // Requires rule.rule.kOpt >= 1 and levels alive as long as this.
  ModelCountLevels(GridLevels& levels, const ModelRule& rule) : levels_(levels), rule_(rule) {}
  double LevelAt(double p) const override { return levels_.LevelOffGrid(rule_.rule.kOpt, p); }
  double VoteP(std::int32_t s) const override;

 private:
  GridLevels& levels_;
  ModelRule rule_;
};

}  // namespace parvolane
