#include "stats/power.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/search.h"
#include "stats/rules.h"

namespace {

using parvolane::BinomialTail;
using parvolane::DetectionProbability;
using parvolane::EffectForSinglePower;
using parvolane::EffectModel;
using parvolane::PowerOfRules;
using parvolane::RulePowers;
using parvolane::RulePower;
using parvolane::RuleRow;
using parvolane::SearchResult;
using parvolane::StoufferPower;

// The accuracy every probability promises: 1e-12 absolute.
constexpr double kAbsolute = 1e-12;

std::uint64_t Bits(double x) { return parvolane::portable::BitCast<std::uint64_t>(x); }

// z_0.95 as R gives it: qnorm(0.05, lower.tail = FALSE).
constexpr double kZ95 = 1.6448536269514726;

// The alphaOpt of every k' of the search for alpha 0.05, k 10, precision
// 0.0001 (SearchOptimum({0.05, 10, kp, 0, 0.0001})), as bit patterns: three of
// them differ from the decimal grid value by an ulp, and the references below
// were computed at exactly these values.
constexpr double kAlphaK10[10] = {
    0x1.4e3bcd35a8588p-8, 0x1.2ca57a786c227p-5, 0x1.652bd3c361134p-4, 0x1.3333333333333p-3, 0x1.c779a6b50b0f3p-3,
    0x1.36c8b43958106p-2, 0x1.92bd3c3611341p-2, 0x1.f8d4fdf3b645bp-2, 0x1.ffe5c91d14e3cp-2, 0x1.ffe5c91d14e3cp-2};

// Power of every k' of k = 10 at kAlphaK10, from R 4.2.2:
//   p1 <- pnorm(delta - qnorm(a, lower.tail = FALSE))
//   sum(dbinom(0:m, m, p1) * pbinom(kp - 0:m - 1, 10 - m, a, lower.tail = FALSE))
// printed with format(..., digits = 17).
constexpr double kPowerK10Delta05[10] = {0.17685602832050304, 0.25796763768553521, 0.3083242458299153,
                                         0.33929585656447508, 0.35651592143096961, 0.36293812619520199,
                                         0.3591641874145422,  0.34444692023717721, 0.13634468726251611,
                                         0.024953514867107906};  // m = 10, delta = 0.5
constexpr double kPowerK10Delta1[10] = {0.45172127986387406, 0.66683997658418281, 0.75966081180179834,
                                        0.80324593650916132, 0.82223534550406874, 0.82541312123611799,
                                        0.81433513228458687, 0.78556011249890578, 0.51263944099348491,
                                        0.17759336420969857};  // m = 10, delta = 1
constexpr double kPowerK10Half[10] = {0.63354754167257832, 0.76908273660435456, 0.78873249425016678,
                                      0.76416905981444616, 0.70540244494760929, 0.61568395768650852,
                                      0.5139396024069891,  0.41124608761155362, 0.1513270562623267,
                                      0.024153195972294955};  // m = 5, delta = kZ95 (single power 0.5)

struct PowerCase {
  const char* name;
  EffectModel model;
  std::int32_t kp;
  double alphaPrime;
  double expected;
};

// Rules checked one by one against references computed outside the program.
const PowerCase kPowerCases[] = {
    // R as above.
    {"AllWithEffectMiddleKPrime", {10, 10, 1}, 6, kAlphaK10[5], 0.82541312123611799},
    {"HalfWithEffectNullTestsCount", {10, 5, kZ95}, 3, kAlphaK10[2], 0.78873249425016678},
    {"OneWithEffectTwoNeeded", {10, 1, 2}, 2, kAlphaK10[1], 0.18362620874165064},
    // mpmath 1.3 at 60 digits, the same double sum over exact binomial terms.
    {"K1029AllWithEffect", {1029, 1029, 0.1}, 100, 0x1.5119ce075f6fdp-4, 0.5744687347185307267862381},
    {"K1029HalfWithEffect", {1029, 500, 0.2}, 300, 0.2, 2.21041662832596700163936e-6},
    {"K1029PowerNearOne", {1029, 1029, 2}, 300, 0.01, 0.9999999775365470735278017},
    {"K1029OneWithEffect", {1029, 1, 3}, 21, 0.01, 0.003842903875277912950094091},
};

class RulePowerReference : public testing::TestWithParam<PowerCase> {};

TEST_P(RulePowerReference, MatchesIndependentSum) {
  const PowerCase& c = GetParam();
  EXPECT_NEAR(RulePower(c.model, c.kp, c.alphaPrime), c.expected, kAbsolute);
}

INSTANTIATE_TEST_SUITE_P(Power, RulePowerReference, testing::ValuesIn(kPowerCases),
                         [](const testing::TestParamInfo<PowerCase>& info) { return info.param.name; });

TEST(RulePower, EveryKPrimeOfTenTestsMatchesR) {
  struct Table {
    EffectModel model;
    const double* expected;
  };
  const Table tables[] = {{{10, 10, 0.5}, kPowerK10Delta05}, {{10, 10, 1}, kPowerK10Delta1}, {{10, 5, kZ95}, kPowerK10Half}};
  for (const Table& t : tables) {
    for (std::int32_t kp = 1; kp <= 10; ++kp) {
      SCOPED_TRACE("delta " + std::to_string(t.model.delta) + ", m " + std::to_string(t.model.withEffect) +
                   ", kp " + std::to_string(kp));
      EXPECT_NEAR(RulePower(t.model, kp, kAlphaK10[kp - 1]), t.expected[kp - 1], kAbsolute);
    }
  }
}

// A power of 1e-118 is far below the absolute tolerance, so an absolute check
// would pass garbage; the sums walk from the mode and keep their relative
// accuracy. mpmath 1.3 at 60 digits.
TEST(RulePower, TinyPowerKeepsRelativeAccuracy) {
  const double power = RulePower({1029, 1029, 0.1}, 900, 0x1.ffe5c91d14e3cp-2);
  EXPECT_NEAR(power / 6.787389754329303486783622e-118, 1, 1e-12);
}

// With no effect every test is null, so the power is the rule's level, which
// the core computes by its own sum (BinomialTail), whatever m is.
TEST(RulePower, NoEffectGivesTheLevelOfTheRule) {
  struct Case {
    std::int32_t k;
    std::int32_t kp;
    double alphaPrime;
  };
  const Case cases[] = {{2, 1, 0.5}, {10, 3, kAlphaK10[2]}, {10, 10, kAlphaK10[9]}, {1029, 60, 0.05}, {1029, 1, 0.0001},
                        {1029, 800, 0.7}};
  for (const Case& c : cases) {
    for (std::int32_t m : {1, c.k / 2, c.k}) {
      SCOPED_TRACE("k " + std::to_string(c.k) + ", kp " + std::to_string(c.kp) + ", m " + std::to_string(m));
      EXPECT_NEAR(RulePower({c.k, m, 0}, c.kp, c.alphaPrime), BinomialTail(c.k, c.kp, c.alphaPrime), kAbsolute);
    }
  }
}

// kp = 1: rejects unless every test misses, 1 - (1 - pi)^m (1 - a)^(k - m);
// kp = k: every test must hit, pi^m a^(k - m). Hand formulas on pi.
TEST(RulePower, FirstAndLastKPrimeHaveClosedForms) {
  struct Case {
    const char* name;
    EffectModel model;
    double alphaPrime;
  };
  const Case cases[] = {
      {"AllWithEffect", {30, 30, 1.3}, 0.01},
      {"OneWithEffect", {30, 1, 1.3}, 0.01},
      {"SomeWithEffectLargeLevel", {30, 12, 0.7}, 0.6},
      {"SingleTest", {1, 1, 2.5}, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long double pi = DetectionProbability(c.model, c.alphaPrime);
    const long double a = c.alphaPrime;
    const std::int32_t m = c.model.withEffect;
    const std::int32_t n = c.model.k - m;
    const long double noneHit = std::pow(1 - pi, m) * std::pow(1 - a, n);
    const long double allHit = std::pow(pi, m) * std::pow(a, n);
    EXPECT_NEAR(RulePower(c.model, 1, c.alphaPrime), static_cast<double>(1 - noneHit), kAbsolute);
    EXPECT_NEAR(RulePower(c.model, c.model.k, c.alphaPrime), static_cast<double>(allHit), kAbsolute);
    EXPECT_NEAR(RulePower(c.model, c.model.k, c.alphaPrime) / static_cast<double>(allHit), 1, 1e-12);
  }
}

TEST(RulePower, KPrimeOutsideOneToKIsCertainOrImpossible) {
  const EffectModel model{10, 5, 1};
  for (std::int32_t kp : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(Bits(RulePower(model, kp, 0.3)), Bits(1.0)) << kp;
  }
  for (std::int32_t kp : {11, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(Bits(RulePower(model, kp, 0.3)), Bits(0.0)) << kp;
  }
}

// Levels 0 and 1: every test misses, every test hits (the quantile there is
// infinite, which Boost reports as an error).
TEST(RulePower, PartialLevelZeroOrOne) {
  const EffectModel model{10, 4, 1.5};
  EXPECT_EQ(Bits(RulePower(model, 1, 0)), Bits(0.0));
  EXPECT_EQ(Bits(RulePower(model, 10, 1)), Bits(1.0));
}

// With no effect pi(a) = Phi(-z_{1-a}) = a exactly, so the computed value
// shows the error of the quantile and the distribution function together; a
// level near 0 needs the upper quantile (1 - 1e-300 is 1 in binary64), a level
// near 1 the complement of the distribution.
TEST(DetectionProbability, NoEffectGivesTheLevel) {
  const double levels[] = {1e-300, 1e-20, 0.05, 0.5, 1 - 1e-9, 1 - 0x1p-53};
  for (double level : levels) {
    EXPECT_NEAR(DetectionProbability({1, 1, 0}, level) / level, 1, 1e-15) << level;
  }
}

TEST(DetectionProbability, Endpoints) {
  EXPECT_EQ(Bits(DetectionProbability({1, 1, 3}, 0)), Bits(0.0));
  EXPECT_EQ(Bits(DetectionProbability({1, 1, 3}, 1)), Bits(1.0));
}

// mpmath 1.3 at 60 digits: ncdf(10 - sqrt(2) erfinv(1 - 2e-20)).
TEST(DetectionProbability, TinyLevelLargeEffect) {
  EXPECT_NEAR(DetectionProbability({1, 1, 10}, 1e-20), 0.7696394302557986329772391, kAbsolute);
}

TEST(EffectForSinglePower, MatchesR) {
  struct Case {
    double alpha;
    double singlePower;
    double expected;  // R 4.2.2: qnorm(alpha, lower.tail = FALSE) + qnorm(P)
  };
  const Case cases[] = {{0.05, 0.5, 1.6448536269514726}, {0.025, 0.8, 2.8015852181129683},
                        {1e-6, 0.99, 7.0797721828637394}};
  for (const Case& c : cases) {
    EXPECT_NEAR(EffectForSinglePower(c.alpha, c.singlePower), c.expected, 1e-14) << c.alpha << " " << c.singlePower;
  }
}

// The effect is defined so that one test reaches the requested power: the
// round trip through DetectionProbability gives it back, and a power equal to the level
// means no effect.
TEST(EffectForSinglePower, SinglePowerGivesItBack) {
  for (double alpha : {1e-10, 0.05, 0.5}) {
    for (double power : {1e-8, 0.2, 0.5, 0.9, 0.999999}) {
      const EffectModel model{1, 1, EffectForSinglePower(alpha, power)};
      EXPECT_NEAR(DetectionProbability(model, alpha) / power, 1, 1e-13) << alpha << " " << power;
    }
    EXPECT_NEAR(EffectForSinglePower(alpha, alpha), 0, 1e-15) << alpha;
  }
}

TEST(StoufferPower, MatchesR) {
  // R 4.2.2: pnorm(m * delta / sqrt(k) - qnorm(0.05, lower.tail = FALSE)).
  EXPECT_NEAR(StoufferPower({10, 10, 0.5}, 0.05), 0.47459866124544448, kAbsolute);
  EXPECT_NEAR(StoufferPower({10, 10, 1}, 0.05), 0.93542017004774014, kAbsolute);
  EXPECT_NEAR(StoufferPower({10, 5, kZ95}, 0.05), 0.83043566779685563, kAbsolute);
}

// One test alone is its own combined test; with no effect the combined test
// has its level; m counts only the tests with the effect.
TEST(StoufferPower, ReducesToTheSingleTestAndTheLevel) {
  EXPECT_NEAR(StoufferPower({1, 1, 1.7}, 0.01), DetectionProbability({1, 1, 1.7}, 0.01), 1e-15);
  EXPECT_NEAR(StoufferPower({1029, 600, 0}, 1e-30) / 1e-30, 1, 1e-13);
  EXPECT_NEAR(StoufferPower({9, 1, 3}, 0.05), DetectionProbability({1, 1, 1}, 0.05), 1e-15);
}

TEST(DetectionProbability, OneTestAloneMatchesR) {
  // R 4.2.2: pnorm(delta - qnorm(0.05, lower.tail = FALSE)).
  EXPECT_NEAR(DetectionProbability({10, 10, 0.5}, 0.05), 0.12613489819343029, kAbsolute);
  EXPECT_NEAR(DetectionProbability({10, 3, 1}, 0.05), 0.25951102284144412, kAbsolute);
}

// The rows of k = 10 as the search with k' fixed gives them, each level the
// core's BinomialTail.
std::vector<RuleRow> RowsK10() {
  std::vector<RuleRow> rows;
  for (std::int32_t kp = 1; kp <= 10; ++kp) {
    RuleRow row;
    row.kp = kp;
    row.rule = {kp, kAlphaK10[kp - 1], 0};
    row.level = BinomialTail(10, kp, kAlphaK10[kp - 1]);
    rows.push_back(row);
  }
  return rows;
}

TEST(PowerOfRules, TenTestsMatchRAndRecommendTheLargest) {
  struct Case {
    const char* name;
    EffectModel model;
    const double* expected;
    double stouffer;  // R as in StoufferPower.MatchesR
    double single;    // R as in DetectionProbability.OneTestAloneMatchesR
  };
  const Case cases[] = {
      {"Delta05", {10, 10, 0.5}, kPowerK10Delta05, 0.47459866124544448, 0.12613489819343029},
      {"Delta1", {10, 10, 1}, kPowerK10Delta1, 0.93542017004774014, 0.25951102284144412},
      {"HalfWithEffect", {10, 5, kZ95}, kPowerK10Half, 0.83043566779685563, 0.5},
  };
  const std::vector<RuleRow> rows = RowsK10();
  // The plain search for alpha 0.05, k 10, precision 0.0001 keeps k' = 6.
  const SearchResult closest = rows[5].rule;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RulePowers table = PowerOfRules(rows, c.model, 0.05, closest);
    ASSERT_EQ(table.power.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      ASSERT_TRUE(table.power[i].has_value()) << i;
      EXPECT_NEAR(*table.power[i], c.expected[i], kAbsolute) << i;
    }
    const std::size_t best = static_cast<std::size_t>(std::max_element(c.expected, c.expected + 10) - c.expected);
    ASSERT_TRUE(table.recommended.has_value());
    EXPECT_EQ(table.recommended->kp, rows[best].kp);
    EXPECT_EQ(Bits(table.recommended->alphaOpt), Bits(rows[best].rule.alphaOpt));
    EXPECT_EQ(Bits(table.recommended->level), Bits(*rows[best].level));
    EXPECT_EQ(Bits(table.recommended->power), Bits(*table.power[best]));
    EXPECT_NEAR(table.stoufferPower, c.stouffer, kAbsolute);
    EXPECT_NEAR(table.singlePower, c.single, kAbsolute);
    ASSERT_TRUE(table.closestPower.has_value());
    EXPECT_NEAR(*table.closestPower, c.expected[5], kAbsolute);
  }
}

// An effect of 40 makes every rule certain: every power rounds to 1, and the
// smaller k' wins the tie, also when the rows come in another order or the
// smallest k' has no rule.
TEST(PowerOfRules, EqualPowersGoToTheSmallerKPrime) {
  const EffectModel certain{10, 10, 40};
  std::vector<RuleRow> rows = RowsK10();
  const RulePowers inOrder = PowerOfRules(rows, certain, 0.05, rows[5].rule);
  for (const auto& power : inOrder.power) EXPECT_EQ(Bits(power.value()), Bits(1.0));
  ASSERT_TRUE(inOrder.recommended.has_value());
  EXPECT_EQ(inOrder.recommended->kp, 1);

  std::reverse(rows.begin(), rows.end());
  const RulePowers reversed = PowerOfRules(rows, certain, 0.05, rows[4].rule);
  ASSERT_TRUE(reversed.recommended.has_value());
  EXPECT_EQ(reversed.recommended->kp, 1);

  std::reverse(rows.begin(), rows.end());
  rows[0].rule = {};
  rows[0].level.reset();
  const RulePowers noFirst = PowerOfRules(rows, certain, 0.05, rows[5].rule);
  EXPECT_FALSE(noFirst.power[0].has_value());
  ASSERT_TRUE(noFirst.recommended.has_value());
  EXPECT_EQ(noFirst.recommended->kp, 2);
  EXPECT_EQ(Bits(noFirst.recommended->alphaOpt), Bits(kAlphaK10[1]));
}

TEST(PowerOfRules, RowsWithoutARule) {
  std::vector<RuleRow> rows = RowsK10();
  for (RuleRow& row : rows) {
    row.rule = {};
    row.level.reset();
  }
  const RulePowers table = PowerOfRules(rows, {10, 10, 1}, 0.05, SearchResult{});
  ASSERT_EQ(table.power.size(), 10u);
  for (const auto& power : table.power) EXPECT_FALSE(power.has_value());
  EXPECT_FALSE(table.recommended.has_value());
  EXPECT_FALSE(table.closestPower.has_value());
  EXPECT_NEAR(table.stoufferPower, 0.93542017004774014, kAbsolute);  // R as in StoufferPower.MatchesR
}

// The examples written over each function in stats/power.h.
TEST(PowerCommentExamples, HeaderExamplesHold) {
  EXPECT_NEAR(EffectForSinglePower(0.05, 0.5), 1.6448536269514726, 1e-15);
  EXPECT_NEAR(EffectForSinglePower(0.05, 0.05), 0, 1e-15);
  EXPECT_NEAR(EffectForSinglePower(0.025, 0.8), 2.80158521811296, 1e-14);
  EXPECT_NEAR(DetectionProbability({1, 1, 0}, 0.05), 0.05, 1e-16);
  EXPECT_NEAR(DetectionProbability({1, 1, 1.6448536269514726}, 0.05), 0.5, 1e-15);
  EXPECT_NEAR(DetectionProbability({1, 1, 1}, 0.05), 0.259511022841444, 1e-15);
  EXPECT_NEAR(RulePower({2, 2, 0}, 1, 0.5), 0.75, 1e-16);
  EXPECT_NEAR(RulePower({1, 1, 1}, 1, 0.05), DetectionProbability({1, 1, 1}, 0.05), 1e-16);
  EXPECT_EQ(Bits(RulePower({10, 5, 1}, 0, 0.3)), Bits(1.0));
  EXPECT_EQ(Bits(RulePower({10, 5, 1}, 11, 0.3)), Bits(0.0));
  EXPECT_NEAR(StoufferPower({1, 1, 1}, 0.05), DetectionProbability({1, 1, 1}, 0.05), 1e-16);
  EXPECT_NEAR(StoufferPower({4, 2, 0}, 0.05), 0.05, 1e-16);
  EXPECT_NEAR(StoufferPower({4, 4, 1}, 0.05), 0.638760031312335, 1e-15);
  EXPECT_NEAR(DetectionProbability({10, 10, 0.5}, 0.05), 0.126134898193430, 1e-15);

  const std::vector<RuleRow> rows = {{1, {1, 0.0253, 0}, BinomialTail(2, 1, 0.0253), std::nullopt},
                                     {2, {2, 0.2236, 0}, BinomialTail(2, 2, 0.2236), std::nullopt}};
  const RulePowers table = PowerOfRules(rows, {2, 2, 0}, 0.05, rows[1].rule);
  ASSERT_EQ(table.power.size(), 2u);
  EXPECT_NEAR(table.power[0].value(), 0.049960, 1e-6);
  EXPECT_NEAR(table.power[1].value(), 0.049997, 1e-6);
  ASSERT_TRUE(table.recommended.has_value());
  EXPECT_EQ(table.recommended->kp, 2);
  EXPECT_NEAR(table.stoufferPower, 0.05, 1e-16);
  EXPECT_NEAR(table.singlePower, 0.05, 1e-16);
  EXPECT_NEAR(table.closestPower.value(), 0.049997, 1e-6);
}

}  // namespace
