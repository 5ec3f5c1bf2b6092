// The rule table against the single searches and the functions it names.

#include <gtest/gtest.h>

#include "core/charconv.h"
#include <cstdint>
#include <vector>

#include "core/search.h"
#include "stats/critical.h"
#include "stats/rules.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double v) { return portable::BitCast<std::uint64_t>(v); }

struct TableCase {
  const char* name;
  double alpha;
  std::int32_t k;
  double precis;
};

const TableCase kTables[] = {
    {"TenTests", 0.05, 10, 0.0001},
    {"SomeKPrimeWithoutRule", 1e-6, 30, 0.05},
    {"AlphaAboveOneHasNoCriticalLevel", 1.5, 6, 0.01},
    {"LargestK", 0.01, 1029, 0.001},
};

class RuleTableCases : public testing::TestWithParam<TableCase> {};

// Each row is the search with k' fixed, its level the literal tail of that
// rule, and its critical level the one CriticalLevel gives.
TEST_P(RuleTableCases, RowsAreTheSearchWithKPrimeFixed) {
  const TableCase& c = GetParam();
  const std::vector<RuleRow> rows = RuleTable(c.alpha, c.k, c.precis);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.k));
  for (const RuleRow& row : rows) {
    SCOPED_TRACE(row.kp);
    const SearchResult one = SearchOptimum({c.alpha, c.k, row.kp, 0, c.precis});
    EXPECT_EQ(row.rule.kOpt, one.kOpt);
    EXPECT_EQ(Bits(row.rule.alphaOpt), Bits(one.alphaOpt));
    EXPECT_EQ(Bits(row.rule.bestDiff), Bits(one.bestDiff));
    if (one.kOpt == 0) {
      EXPECT_FALSE(row.level.has_value());
    } else if (c.k <= 60 || row.kp % 97 == 0) {  // the literal tail costs O(k^2)
      ASSERT_TRUE(row.level.has_value());
      EXPECT_EQ(Bits(*row.level), Bits(BinomialTail(c.k, one.kOpt, one.alphaOpt)));
      // The gap the search kept is alpha minus this level.
      EXPECT_LT(*row.level, c.alpha);
    }
    if (c.alpha > 0 && c.alpha < 1) {
      ASSERT_TRUE(row.alphaCritical.has_value());
      EXPECT_EQ(Bits(*row.alphaCritical), Bits(CriticalLevel(c.k, row.kp, c.alpha)));
    } else {
      EXPECT_FALSE(row.alphaCritical.has_value());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stats, RuleTableCases, testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuleTable, KPrimeWithoutRuleKeepsTheSearchsEmptyAnswer) {
  // With alpha 1e-6 and a coarse grid, 1 of 30 at 0.05 is far above alpha
  // and no grid point of k' = 1 lies below it.
  const std::vector<RuleRow> rows = RuleTable(1e-6, 30, 0.05);
  EXPECT_EQ(rows.front().rule.kOpt, 0);
  EXPECT_EQ(rows.front().rule.alphaOpt, 0);
  EXPECT_EQ(rows.front().rule.bestDiff, 1);
  EXPECT_GT(rows.back().rule.kOpt, 0);
}

TEST(RuleTable, NoTestsGiveNoRows) { EXPECT_TRUE(RuleTable(0.05, 0, 0.0001).empty()); }

}  // namespace
}  // namespace parvolane
