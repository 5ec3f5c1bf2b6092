// Applying a rule to observed p-values: the count decides, the two p-values
// agree with it, and the rule is the search's.
//
// Reference values: R 4.2.2, pbeta(p, kOpt, k - kOpt + 1) for the Wilkinson
// p-value and pbinom(s - 1, k, alphaOpt, lower.tail = FALSE) for the vote
// count; tolerance 1e-12 relative.

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/search.h"
#include "stats/apply.h"
#include "stats/critical.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double v) { return portable::BitCast<std::uint64_t>(v); }

struct WorkedExample {
  const char* name;
  std::vector<double> pValues;
  ApplyParams params;
  std::int32_t kOpt;
  double alphaOpt;
  std::int32_t significant;
  bool reject;
  double wilkinsonP;  // R: pbeta
  double voteP;       // R: pbinom(..., lower.tail = FALSE)
};

const WorkedExample kExamples[] = {
    // Searched rule 3 of 3 at 0.3684: two p-values below it, no rejection;
    // the 3rd smallest p is 0.5 and I_0.5(3, 1) = 0.125 exactly.
    {"ThreeTestsNotRejected", {0.01, 0.02, 0.5}, {0.05, 0, 0, 0.0001}, 3, 0.3684, 2, false, 0.125,
     0.30715824499200006},
    // k' fixed at 2: the rule 2 of 3 at 0.1353 rejects; s = kOpt, so the
    // vote p-value is the rule's level.
    {"KPrimeFixedRejects", {0.001, 0.002, 0.5}, {0.05, 2, 0, 0.0001}, 2, 0.1353, 2, true, 1.1984000000000002e-05,
     0.049964642046000006},
    // Ten p-values, the searched rule 6 of 10 at 0.3035; the 6th smallest is
    // 0.2, pbeta(0.2, 6, 5) = 0.0063693824.
    {"TenTestsRejected", {0.01, 0.002, 0.5, 0.3, 0.04, 0.2, 0.7, 0.03, 0.9, 0.11}, {0.05, 0, 0, 0.0001}, 6, 0.3035,
     7, true, 0.0063693823999999982, 0.011347695404720677},
};

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, MatchTheReference) {
  const WorkedExample& e = GetParam();
  const Decision d = ApplyRule(e.params, e.pValues);
  EXPECT_EQ(d.k, static_cast<std::int32_t>(e.pValues.size()));
  EXPECT_EQ(d.rule.kOpt, e.kOpt);
  EXPECT_EQ(d.rule.alphaOpt, e.alphaOpt);
  EXPECT_EQ(d.significant, e.significant);
  EXPECT_EQ(d.reject, e.reject);
  EXPECT_NEAR(d.wilkinsonP, e.wilkinsonP, 1e-12 * e.wilkinsonP);
  EXPECT_NEAR(d.voteP, e.voteP, 1e-12 * e.voteP);
  // On the grid everything is the search's own arithmetic, to the bit.
  const SearchResult search = SearchOptimum({e.params.alpha, d.k, e.params.kfix, e.params.a1fix, e.params.precis});
  EXPECT_EQ(Bits(d.rule.alphaOpt), Bits(search.alphaOpt));
  EXPECT_EQ(Bits(d.level), Bits(BinomialTail(d.k, d.rule.kOpt, d.rule.alphaOpt)));
  EXPECT_EQ(Bits(d.voteP), Bits(BinomialTail(d.k, d.significant, d.rule.alphaOpt)));
  ASSERT_TRUE(d.alphaCritical.has_value());
  EXPECT_EQ(Bits(*d.alphaCritical), Bits(CriticalLevel(d.k, d.rule.kOpt, e.params.alpha)));
}

INSTANTIATE_TEST_SUITE_P(Stats, WorkedExamples, testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

// The decision is the count; wilkinsonP <= level must say the same even when
// the kOpt-th smallest p sits on alphaOpt or one ulp either side of it, where
// the search's tail and the incomplete beta round differently.
TEST(ApplyRule, WilkinsonAgreesWithTheCountAroundAlphaPrime) {
  for (std::int32_t k : {3, 10, 57, 400, 1029}) {
    const SearchResult rule = SearchOptimum({0.05, k, 0, 0, 0.0001});
    ASSERT_GT(rule.kOpt, 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double pKth : {std::nextafter(std::nextafter(rule.alphaOpt, 0.0), 0.0), std::nextafter(rule.alphaOpt, 0.0),
                        rule.alphaOpt, std::nextafter(rule.alphaOpt, inf),
                        std::nextafter(std::nextafter(rule.alphaOpt, inf), inf)}) {
      // kOpt - 1 p-values far below, the kOpt-th at pKth, the rest at 1.
      std::vector<double> p(static_cast<std::size_t>(k), 1.0);
      for (std::int32_t i = 0; i + 1 < rule.kOpt; ++i) p[static_cast<std::size_t>(i)] = 1e-9;
      p[static_cast<std::size_t>(rule.kOpt - 1)] = pKth;
      const Decision d = ApplyRule({0.05, 0, 0, 0.0001}, p);
      SCOPED_TRACE(testing::Message() << "k " << k << ", p - alphaOpt " << pKth - rule.alphaOpt);
      EXPECT_EQ(d.reject, pKth <= rule.alphaOpt);
      EXPECT_EQ(d.reject, d.wilkinsonP <= d.level);
      if (pKth == rule.alphaOpt) {
        EXPECT_EQ(Bits(d.wilkinsonP), Bits(d.level));
      }
      // Moved only within rounding: the incomplete beta itself is that close.
      const double beta = WilkinsonPValue(k, rule.kOpt, pKth);
      EXPECT_NEAR(d.wilkinsonP, beta, 1e-13 * beta);
    }
  }
}

TEST(ApplyRule, NoSignificantTestGivesAVotePOfExactlyOne) {
  const Decision d = ApplyRule({0.05, 0, 0, 0.0001}, std::vector<double>{0.9, 0.8, 0.95});
  EXPECT_EQ(d.significant, 0);
  EXPECT_FALSE(d.reject);
  EXPECT_EQ(d.voteP, 1.0);
}

struct RefusedCase {
  const char* name;
  ApplyParams params;
  const char* message;
};

TEST(ApplyRule, RefusesRulesThatCannotBeApplied) {
  const RefusedCase cases[] = {
      // 1 of 3 at 0.5 has the level 0.875.
      {"FixedRuleAboveAlpha", {0.05, 1, 0.5, 0.0001}, "the fixed rule has no level below alpha"},
      {"NoRuleBelowAlpha", {0.0, 0, 0, 0.0001}, "the search found no rule with a level below alpha"},
      {"KPrimeAboveK", {0.05, 4, 0, 0.0001}, "k' = 4 cannot be applied to 3 p-values: it must lie between 1 and their count"},
      {"NegativeKPrime", {0.05, -1, 0, 0.0001}, "k' = -1 cannot be applied to 3 p-values: it must lie between 1 and their count"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError<NoRuleError>([&] { ApplyRule(c.params, std::vector<double>{0.01, 0.02, 0.5}); }, c.message);
  }
}

TEST(ApplyRule, FromThe1030thTestTheSearchOverflows) {
  const std::vector<double> p(1030, 0.5);
  const auto e = ExpectError<ArithmeticError>([&] { ApplyRule({0.05, 0, 0, 0.0001}, p); },
                                              "Débordement en virgule flottante");
  if (e) {
    EXPECT_EQ(e->kind(), ArithmeticKind::Overflow);
  }
}

// The selection answers what a full sort answers, on both sides of the
// 16 values the sorting network holds, with ties, zeros, ones and
// subnormals among random values.
TEST(KthSmallest, IsTheSortedSetsKthValue) {
  std::mt19937_64 engine(20261216);
  std::uniform_real_distribution<double> uniform(0, 1);
  const double specials[] = {0.0, 1.0, 0.5, 4.9406564584124654e-324, 0.05};
  for (std::size_t n = 1; n <= 40; ++n) {
    for (int draw = 0; draw < 20; ++draw) {
      std::vector<double> values(n);
      for (double& v : values) {
        // One value in four is a special one, so ties are common.
        v = engine() % 4 == 0 ? specials[engine() % std::size(specials)] : uniform(engine);
      }
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t k = 1; k <= n; ++k) {
        SCOPED_TRACE(testing::Message() << "n = " << n << ", draw " << draw << ", k = " << k);
        EXPECT_EQ(portable::BitCast<std::uint64_t>(KthSmallest(values, static_cast<std::int32_t>(k))),
                  portable::BitCast<std::uint64_t>(sorted[k - 1]));
      }
    }
  }
}

// The count rule under any model: a provider whose level at the kOpt-th
// smallest p-value lands on the wrong side of the rule's level (or on it)
// still gives a wilkinsonP on reject's side, and one on the right side is
// kept as it is.
class FixedLevels final : public CountLevels {
 public:
  explicit FixedLevels(double levelAt) : levelAt_(levelAt) {}
  double LevelAt(double /*p*/) const override { return levelAt_; }
  double VoteP(std::int32_t c) const override { return 0.5 / c; }

 private:
  double levelAt_;
};

TEST(DecideByCount, KeepsWilkinsonOnRejectsSideWhateverTheProviderGives) {
  CountRule rule;
  rule.k = 4;
  rule.rule = {2, 0.2, 0.01};
  rule.level = 0.04;
  const double inf = std::numeric_limits<double>::infinity();
  const double below = std::nextafter(rule.rule.alphaOpt, 0.0);
  const double above = std::nextafter(rule.rule.alphaOpt, inf);
  const double levelDown = std::nextafter(rule.level, 0.0);
  const double levelUp = std::nextafter(rule.level, inf);
  const struct Case {
    const char* name;
    double pKth;
    double levelAt;
    double wilkinsonP;
  } cases[] = {
      {"AboveAlphaPrimeLevelOnTheRulesLevel", above, rule.level, levelUp},
      {"AboveAlphaPrimeLevelBelowTheRulesLevel", above, levelDown, levelUp},
      {"AboveAlphaPrimeLevelWellAbove", 0.5, 0.3, 0.3},
      {"BelowAlphaPrimeLevelAboveTheRulesLevel", below, levelUp, rule.level},
      {"BelowAlphaPrimeLevelWellBelow", 0.01, 0.001, 0.001},
      {"OnAlphaPrimeTheRulesLevel", rule.rule.alphaOpt, 0.3, rule.level},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> p{1e-9, c.pKth, 0.9, 1};
    const Decision d = DecideByCount(rule, FixedLevels(c.levelAt), p);
    EXPECT_EQ(d.reject, c.pKth <= rule.rule.alphaOpt);
    EXPECT_EQ(d.reject, d.wilkinsonP <= d.level);
    EXPECT_EQ(Bits(d.wilkinsonP), Bits(c.wilkinsonP));
    EXPECT_EQ(Bits(d.kthSmallest), Bits(c.pKth));
    EXPECT_EQ(Bits(d.voteP), Bits(d.significant == 0 ? 1.0 : 0.5 / d.significant));
  }
}

// poolr's rescaled count: 3 of 6 p-values at most alphaOpt make
// round(3 * 4 / 6) = 2 of m = 4 effective tests; 1 makes round(2/3) = 1.
// The decision is the rescaled count's, the vote p-value its binomial tail
// of m tests, and there is no Wilkinson p-value.
TEST(DecideByCount, AnEffectiveNumberDecidesOnTheRescaledCount) {
  const CountRule rule = RuleForCount({0.05, 2, 0, 0.0001}, 4);
  const double a = rule.rule.alphaOpt;
  const EffectiveCountLevels levels(rule, 6);
  const Decision three = DecideByCount(rule, levels, std::vector<double>{a / 2, a / 3, a, 0.9, 0.95, 1});
  EXPECT_EQ(three.significant, 3);
  EXPECT_TRUE(three.reject);
  EXPECT_EQ(Bits(three.voteP), Bits(BinomialTail(4, 2, a)));
  EXPECT_EQ(Bits(three.wilkinsonP), Bits(0.0));
  const Decision one = DecideByCount(rule, levels, std::vector<double>{a / 2, 0.8, 0.85, 0.9, 0.95, 1});
  EXPECT_EQ(levels.DecidingCount(one.significant), 1);
  EXPECT_FALSE(one.reject);
  EXPECT_EQ(Bits(one.voteP), Bits(BinomialTail(4, 1, a)));
}

}  // namespace
}  // namespace parvolane
