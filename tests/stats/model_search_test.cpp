/*
 * Tests the search for a rule (k', alpha') over a model's levels: against a literal scan of the
 * same grid, against the plain search's rule when rho is 0, against itself with each k' fixed and
 * on several thread counts, and against the exact grid when the levels are simulated. The scan
 * walks k' from the number of tests down to 1, or only kfix, and alpha' over every grid point. It
 * keeps the point whose gap, alpha minus the level, is positive and no larger than the best so
 * far. Each compared search gets its own grid object.
 */
#include "stats/model_search.h"

#include <gtest/gtest.h>

#include "core/charconv.h"
#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "core/extended.h"
#include "core/search.h"

namespace parvolane {
namespace {

// The search's steps literally: every grid point in the visiting order, the
// gap and the update of SearchOptimum, with the model's levels.
SearchResult LiteralModelScan(const SearchParams& params, GridLevels& levels) {
  const GridRange grid = ModelGrid(params);
  std::int32_t kLow = 1;
  std::int32_t kHigh = levels.Tests();
  // A nonzero kfix narrows the k' range to that single value.
  if (params.kfix != 0) kLow = kHigh = params.kfix;
  SearchResult best;
  for (std::int32_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = grid.mLow; m <= grid.mHigh; ++m) {
      const double alphap = ModelGridPoint(m, params.precis);
      // A fixed k' above the number of tests, as with kfix 7 of 6 tests below, gets level 0, so
      // every grid point's gap is alpha itself.
      const double level = kp > levels.Tests() ? 0 : levels.Level(kp, m, alphap);
      const double diff = Dbl(ExtSub(params.alpha, level));
      // Because the test is `<=`, a later point with an equal gap replaces an earlier one. With k'
      // descending and m ascending, ties go to the smaller k' and, within it, to the larger
      // alpha'.
      if (diff > 0 && diff <= best.bestDiff) best = {kp, alphap, diff};
    }
  }
  return best;
}

void ExpectSameResult(const SearchResult& a, const SearchResult& b) {
  EXPECT_EQ(a.kOpt, b.kOpt);
  // Comparing bit patterns makes the check exact: a one-ulp difference in alpha' or in the gap
  // fails.
  EXPECT_EQ(portable::BitCast<std::uint64_t>(a.alphaOpt), portable::BitCast<std::uint64_t>(b.alphaOpt));
  EXPECT_EQ(portable::BitCast<std::uint64_t>(a.bestDiff), portable::BitCast<std::uint64_t>(b.bestDiff));
}

TEST(ModelSearchOptimum, IsTheLiteralScanWithTheModelsLevels) {
  const SearchParams cases[] = {
      {0.05, 6, 0, 0, 0.01}, {0.05, 6, 3, 0, 0.005}, {0.1, 9, 0, 0, 0.01}, {0.05, 6, 0, 0.2, 0.01},
      {0.05, 6, 7, 0, 0.01}, {0.01, 4, 0, 0, 0.002},
  };
  for (const SearchParams& params : cases) {
    for (const double rho : {0.2, 0.6}) {
      SCOPED_TRACE(testing::Message() << "alpha " << params.alpha << " k " << params.nmbTest << " kfix "
                                      << params.kfix << " a1fix " << params.a1fix << " rho " << rho);
      // Two separate grids of the same model: the fast search and the scan each query their own.
      EquicorrelatedGrid fast({params.nmbTest, rho, 1});
      EquicorrelatedGrid literal({params.nmbTest, rho, 1});
      ExpectSameResult(ModelSearchOptimum(params, fast), LiteralModelScan(params, literal));
    }
  }
}

TEST(ModelSearchOptimum, WithoutCorrelationFindsTheSearchsRule) {
  for (const std::int32_t k : {2, 5, 10, 30}) {
    const SearchParams params{0.05, k, 0, 0, 0.0001};
    EquicorrelatedGrid levels({k, 0, 1});
    const SearchResult model = ModelSearchOptimum(params, levels);
    const SearchResult search = SearchOptimum(params);
    EXPECT_EQ(model.kOpt, search.kOpt) << k;
    EXPECT_EQ(model.alphaOpt, search.alphaOpt) << k;
  }
}

TEST(ModelSearchOptimum, SixOfTenUnderCorrelationPointThreeNeedsASmallerAlphaPrime) {
  EquicorrelatedGrid levels({10, 0.3, 1});
  const SearchResult rule = ModelSearchOptimum({0.05, 10, 6, 0, 0.0001}, levels);
  EXPECT_EQ(rule.kOpt, 6);
  EXPECT_EQ(rule.alphaOpt, 0.1724);  // the critical alpha' is 0.17243...
}

TEST(ModelSearchEachKPrime, IsTheSearchWithEachKPrimeFixed) {
  EquicorrelatedGrid shared({8, 0.4, 2});
  const std::vector<SearchResult> rows = ModelSearchEachKPrime(0.05, 0.001, shared);
  // One row per k' from 1 to 8; row i holds the rule with k' fixed at i + 1.
  ASSERT_EQ(rows.size(), 8u);
  for (std::int32_t kp = 1; kp <= 8; ++kp) {
    EquicorrelatedGrid own({8, 0.4, 2});
    ExpectSameResult(rows[static_cast<std::size_t>(kp - 1)], ModelSearchOptimum({0.05, 8, kp, 0, 0.001}, own));
  }
}

TEST(ModelSearchEachKPrime, DoesNotDependOnTheThreads) {
  // Each thread searches its own stretch of k' from a cold start; the
  // crossings are decided on the levels alone.
  for (const int sides : {1, 2}) {
    EquicorrelatedGrid one({40, 0.3, sides});
    const std::vector<SearchResult> alone = ModelSearchEachKPrime(0.05, 0.001, one, 1);
    for (const unsigned threads : {2u, 3u}) {
      EquicorrelatedGrid shared({40, 0.3, sides});
      const std::vector<SearchResult> rows = ModelSearchEachKPrime(0.05, 0.001, shared, threads);
      ASSERT_EQ(rows.size(), alone.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sides " << sides << " threads " << threads << " k' " << i + 1);
        ExpectSameResult(rows[i], alone[i]);
      }
    }
    // The full search over every k', run on 2 threads, must also equal the single-threaded literal
    // scan.
    EquicorrelatedGrid fast({40, 0.3, sides});
    EquicorrelatedGrid literal({40, 0.3, sides});
    ExpectSameResult(ModelSearchOptimum({0.05, 40, 0, 0, 0.01}, fast, 2),
                     LiteralModelScan({0.05, 40, 0, 0, 0.01}, literal));
  }
}

TEST(ModelGrid, RefusesWhatTheModelCannotSearch) {
  EXPECT_THROW(ModelGrid({0, 5, 0, 0, 0.0001}), UsageError);
  EXPECT_THROW(ModelGrid({0.05, 5, 0, 0, 0}), UsageError);
  EXPECT_THROW(ModelGrid({0.05, 5, 0, 1.5, 0.0001}), UsageError);
  const GridRange grid = ModelGrid({0.05, 5, 0, 0, 0.0001});
  EXPECT_EQ(grid.mLow, 1);
  EXPECT_EQ(grid.mHigh, 4999);  // the search's truncated quotient
}

TEST(SimulatedGrid, SearchesTheSimulatedLevels) {
  // An equicorrelated matrix simulated: the rule lands near the exact one.
  const std::vector<double> matrix{1, 0.3, 0.3, 0.3, 1, 0.3, 0.3, 0.3, 1};
  const SimulationPlan plan = PlanSimulation(matrix, 3, 1, 100000, 1);
  SimulatedGrid simulated(plan, 0.001, 1, 500, 2);
  EquicorrelatedGrid exact({3, 0.3, 1});
  // Both searches fix k' at 2 of 3 tests, so only alpha' can differ, within 0.005 of the exact
  // grid's.
  const SearchResult a = ModelSearchOptimum({0.05, 3, 2, 0, 0.001}, simulated);
  const SearchResult b = ModelSearchOptimum({0.05, 3, 2, 0, 0.001}, exact);
  EXPECT_EQ(a.kOpt, 2);
  EXPECT_NEAR(a.alphaOpt, b.alphaOpt, 0.005);
  EXPECT_GT(*simulated.StdError(2, 100), 0);
}

}  // namespace
}  // namespace parvolane
