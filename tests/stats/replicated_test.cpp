// Replicability: the partial-conjunction p-values against mpmath, the
// count of sure-effect choices, and the replicated rule as the plain rule
// of the nulls, shifted, to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "stats/apply.h"
#include "stats/model_search.h"
#include "stats/replicated.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double v) { return portable::BitCast<std::uint64_t>(v); }

struct PcReference {
  const char* set;
  PcMethod method;
  std::int32_t u;
  double expected;
};

constexpr PcReference PcReferences[] = {
#include "replicated_reference.inc"
};

TEST(PartialConjunctionP, AgreesWithMpmath) {
  const std::map<std::string, std::vector<double>> sets = {
      {"ten", {0.001, 0.002, 0.003, 0.01, 0.04, 0.2, 0.3, 0.5, 0.7, 0.9}},
      {"tiny", {1e-300, 3e-200, 1e-50, 0.02, 0.5, 0.99}},
      {"ties", {0.01, 0.01, 0.01, 0.2}},
  };
  for (const PcReference& r : PcReferences) {
    const std::vector<double>& sorted = sets.at(r.set);
    const double got = PartialConjunctionP(r.method, sorted, r.u);
    // Products of two doubles round once (and Simes' quotient once more);
    // Boost's long-double tails are far inside the bound.
    const double tolerance = r.method == PcMethod::Fisher || r.method == PcMethod::Stouffer ? 1e-14 : 4e-16;
    EXPECT_NEAR(got, r.expected, std::max(tolerance * r.expected, 0x1p-1074))
        << r.set << " " << PcMethodName(r.method) << " u = " << r.u;
  }
}

TEST(PartialConjunctionP, ExactZerosAndOnes) {
  // An exact 0 among the combined p-values rejects at every level; the
  // 0 below p_(u) is not combined.
  const std::vector<double> zero = {0, 0.3, 0.6};
  EXPECT_EQ(PartialConjunctionP(PcMethod::Fisher, zero, 1), 0);
  EXPECT_EQ(PartialConjunctionP(PcMethod::Stouffer, zero, 1), 0);
  EXPECT_GT(PartialConjunctionP(PcMethod::Fisher, zero, 2), 0);
  const std::vector<double> zeroAndOne = {0, 0.5, 1};
  EXPECT_EQ(PartialConjunctionP(PcMethod::Stouffer, zeroAndOne, 1), 0);
  EXPECT_EQ(PartialConjunctionP(PcMethod::Stouffer, zeroAndOne, 2), 1);
  EXPECT_EQ(PartialConjunctionP(PcMethod::Fisher, zeroAndOne, 3), 1);
  const std::vector<double> ones = {1, 1};
  for (const PcMethod m : {PcMethod::Bonferroni, PcMethod::Simes, PcMethod::HolmMin}) {
    EXPECT_EQ(PartialConjunctionP(m, ones, 2), 1) << PcMethodName(m);
  }
}

TEST(PartialConjunctionP, NamesRoundTrip) {
  for (const PcMethod m : {PcMethod::Rule, PcMethod::Bonferroni, PcMethod::Simes, PcMethod::Fisher,
                           PcMethod::Stouffer, PcMethod::HolmMin}) {
    EXPECT_EQ(ParsePcMethod(PcMethodName(m)), m);
  }
  EXPECT_FALSE(ParsePcMethod("holm"));
  EXPECT_FALSE(ParsePcMethod(""));
}

TEST(SureEffectChoices, BinomialCoefficients) {
  EXPECT_EQ(SureEffectChoices(10, 1), 1u);
  EXPECT_EQ(SureEffectChoices(10, 3), 45u);
  EXPECT_EQ(SureEffectChoices(10, 10), 10u);
  EXPECT_EQ(SureEffectChoices(15, 5), 1365u);
  EXPECT_EQ(SureEffectChoices(60, 31), 118264581564861424u);  // C(60, 30), Python's math.comb
  EXPECT_EQ(SureEffectChoices(1000, 501), std::numeric_limits<std::uint64_t>::max());
}

// The replicated rule is the plain rule of the n = k - u + 1 nulls, shifted
// by the u - 1 sure effects: every bit of the rule and its level.
TEST(ReplicatedRuleForCount, IsTheNullsRuleShifted) {
  for (const double alpha : {0.05, 0.01}) {
    for (const std::int32_t k : {2, 5, 10, 40}) {
      for (std::int32_t u = 2; u <= k; u += std::max(1, k / 4)) {
        const ApplyParams params{alpha, 0, 0, 0.0001};
        const std::int32_t n = k - u + 1;
        const CountRule plain = RuleForCount(params, n);
        const ReplicatedCountRule r = ReplicatedRuleForCount(params, k, u);
        EXPECT_EQ(r.rule.k, k);
        EXPECT_EQ(r.rule.rule.kOpt, plain.rule.kOpt + u - 1) << k << " " << u;
        EXPECT_EQ(Bits(r.rule.rule.alphaOpt), Bits(plain.rule.alphaOpt));
        EXPECT_EQ(Bits(r.rule.level), Bits(plain.level));
        EXPECT_EQ(Bits(r.rule.level), Bits(BinomialTail(n, plain.rule.kOpt, plain.rule.alphaOpt)));
      }
    }
  }
  // A fixed k' counts the sure effects: it is shifted too, and below u it
  // cannot test replication.
  const ReplicatedCountRule fixed = ReplicatedRuleForCount({0.05, 6, 0, 0.0001}, 10, 3);
  EXPECT_EQ(fixed.rule.rule.kOpt, 6);
  EXPECT_EQ(Bits(fixed.rule.rule.alphaOpt), Bits(RuleForCount({0.05, 4, 0, 0.0001}, 8).rule.alphaOpt));
  EXPECT_THROW(ReplicatedRuleForCount({0.05, 2, 0, 0.0001}, 10, 3), NoRuleError);
  EXPECT_THROW(ReplicatedRuleForCount({0.05, 11, 0, 0.0001}, 10, 3), NoRuleError);
}

// The decision under H0^{u/k}: the nulls' Wilkinson p-value at the
// shifted kOpt-th smallest p-value, and the count's vote p-value less the
// sure effects.
TEST(SureEffectsLevels, DecidesWithTheNullsLevels) {
  const std::vector<double> p = {0.001, 0.002, 0.003, 0.01, 0.04, 0.2, 0.3, 0.5, 0.7, 0.9};
  const ReplicatedCountRule r = ReplicatedRuleForCount({0.05, 0, 0, 0.0001}, 10, 3);
  const BinomialCountLevels nulls(r.nulls);
  const Decision d = DecideByCount(r.rule, SureEffectsLevels(nulls, 2), p);
  ASSERT_EQ(d.rule.kOpt, 6);
  EXPECT_EQ(d.significant, 5);  // p <= 0.1929
  EXPECT_FALSE(d.reject);
  // I_0.2(4, 5) of the 8 nulls: P(Bin(8, 0.2) >= 4), summed exactly.
  double tail = 0;
  for (int j = 4; j <= 8; ++j) {
    double c = 1;
    for (int i = 1; i <= j; ++i) c = c * (8 - i + 1) / i;
    tail += c * std::pow(0.2, j) * std::pow(0.8, 8 - j);
  }
  EXPECT_NEAR(d.wilkinsonP, tail, 1e-15);
  EXPECT_EQ(Bits(d.voteP), Bits(BinomialTail(8, 3, d.rule.alphaOpt)));
  EXPECT_EQ(SureEffectsLevels(nulls, 2).VoteP(2), 1);
}

// Under a correlation matrix the level of H0^{u/k} is the largest over the
// choices of the sure effects: each grid point's level is some plan's.
TEST(LargestSimulatedGrid, TakesEachPointsLargestLevel) {
  const std::vector<double> strong = {1, 0.8, 0.8, 1};
  const std::vector<double> weak = {1, 0.1, 0.1, 1};
  const double precis = 0.01;
  std::vector<SimulationPlan> plans = {PlanSimulation(strong, 2, 1, 20000, 7), PlanSimulation(weak, 2, 1, 20000, 7)};
  LargestSimulatedGrid largest(plans, precis, 1, 50, 1);
  SimulatedGrid first(plans[0], precis, 1, 50, 1);
  SimulatedGrid second(plans[1], precis, 1, 50, 1);
  bool eachWins[2] = {false, false};
  for (std::int64_t m = 1; m <= 50; ++m) {
    const double alphap = ModelGridPoint(m, precis);
    for (std::int32_t kp = 1; kp <= 2; ++kp) {
      const double a = first.Tails(m, alphap)[kp];
      const double b = second.Tails(m, alphap)[kp];
      EXPECT_EQ(Bits(largest.Tails(m, alphap)[kp]), Bits(std::max(a, b))) << m << " " << kp;
      if (a > b) eachWins[0] = true;
      if (b > a) eachWins[1] = true;
    }
  }
  // With two tests, the strong correlation has more chance of both and
  // less of either: each plan gives some of the maxima.
  EXPECT_TRUE(eachWins[0] && eachWins[1]);
  EXPECT_EQ(Bits(largest.LevelOffGrid(2, 0.123)),
            Bits(std::max(first.LevelOffGrid(2, 0.123), second.LevelOffGrid(2, 0.123))));
}

}  // namespace
}  // namespace parvolane
