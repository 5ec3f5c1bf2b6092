// The critical level and Wilkinson's combined p-value against independently
// computed values.
//
// Reference: mpmath 1.3 at 50 significant digits (betainc(a, b, 0, x,
// regularized=True), inverted by 400 bisection steps), for the binary64
// inputs written here. R 4.2's qbeta / pbeta agree with every value within
// 1e-13 relative (R's own error reaches 9e-15 at qbeta(1e-300, 5, 1)). The
// grid of critical_reference.h is written by make_critical_reference.py
// beside this file (mpmath at 50 digits, its method in the script). The
// bound is 1e-12 relative; a result below the normal range can only be the
// nearest subnormal, so there it is one step of 2^-1074.

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>

#include "stats/critical.h"
#include "tests/stats/critical_reference.h"

namespace parvolane {
namespace {

constexpr double Tolerance = 1e-12;  // relative
constexpr double SmallestNormal = std::numeric_limits<double>::min();
constexpr double SmallestSubnormal = std::numeric_limits<double>::denorm_min();

std::uint64_t Bits(double x) { return portable::BitCast<std::uint64_t>(x); }

// 1e-12 relative, or one subnormal step where the expected value (rounded to
// a double, as the function's result is) lies below the normal range.
double Allowed(double expected) { return std::max(Tolerance * expected, SmallestSubnormal); }

struct LevelCase {
  const char* name;
  std::int32_t k;
  std::int32_t kp;
  double input;
  double expected;
};

const LevelCase kCriticalCases[] = {
    {"OneTestIsAlpha", 1, 1, 0.05, 0.050000000000000002776},
    {"AllOfTwoIsTheSquareRoot", 2, 2, 0.05, 0.22360679774997897585},
    {"OneOfTwo", 2, 1, 0.05, 0.02532056551910361074},
    {"ThreeOfTen", 10, 3, 0.05, 0.087264433914150308287},
    {"OneOf1029", 1029, 1, 0.05, 0.000049846468398581943603},
    {"AllOf1029", 1029, 1029, 0.05, 0.99709292929256328413},
    {"HalfOf1029", 1029, 515, 0.05, 0.47438474013139226563},
    {"TinyAlphaTenOf50", 50, 10, 1e-300, 9.9731723167214308833e-32},
    {"TinyAlphaThreeOf1029", 1029, 3, 1e-300, 1.7676275933784228642e-103},
    {"TinyAlphaAllOfFive", 5, 5, 1e-300, 1.000000000000000005e-60},
    {"AlphaNearOne", 20, 20, 0.999, 0.9999499762345511058},
    // Boost's inverse gives up on these: a tiny level, and the median of
    // Beta(5, 5).
    {"TinyAlphaThreeOfFive", 5, 3, 1e-300, 4.641588833612779e-101},
    {"MedianOfNine", 9, 5, 0.5, 0.5},
};

const LevelCase kWilkinsonCases[] = {
    {"ThreeOfTen", 10, 3, 0.01, 0.00011384911790577964698},
    {"MedianOfSymmetricBeta", 1029, 515, 0.5, 0.5},
    {"TwoOf1029SmallP", 1029, 2, 1e-6, 5.2854401498125277524e-7},
    {"AllOfThirtyIsPToThe30", 30, 30, 0.2, 1.0737418240000017881e-21},
    {"SmallestOfHundredTinyP", 100, 1, 1e-300, 1.0000000000000000251e-298},
    {"AllOf1029NearOne", 1029, 1029, 0.99, 0.000032256351342728735176},
    {"FourOfSeven", 7, 4, 0.0253, 0.000013487530644943148452},
};

class CriticalLevelCases : public testing::TestWithParam<LevelCase> {};
class WilkinsonCases : public testing::TestWithParam<LevelCase> {};

TEST_P(CriticalLevelCases, MatchesTheReference) {
  const LevelCase& c = GetParam();
  EXPECT_NEAR(CriticalLevel(c.k, c.kp, c.input), c.expected, Tolerance * c.expected);
}

TEST_P(WilkinsonCases, MatchesTheReference) {
  const LevelCase& c = GetParam();
  EXPECT_NEAR(WilkinsonPValue(c.k, c.kp, c.input), c.expected, Tolerance * c.expected);
}

INSTANTIATE_TEST_SUITE_P(Stats, CriticalLevelCases, testing::ValuesIn(kCriticalCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Stats, WilkinsonCases, testing::ValuesIn(kWilkinsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every k' of seven k up to 10 and seven k' of 57, 300 and 1029, at levels
// from the largest double below 1 down to subnormal ones.
TEST(CriticalLevel, MatchesTheReferenceOverTheGrid) {
  for (const reference::BetaRow& r : reference::kCriticalLevels) {
    EXPECT_NEAR(CriticalLevel(r.k, r.kp, r.input), r.expected, Allowed(r.expected))
        << "k " << r.k << ", k' " << r.kp << ", alpha " << r.input;
  }
}

TEST(WilkinsonPValue, MatchesTheReferenceOverTheGrid) {
  for (const reference::BetaRow& r : reference::kWilkinsonPValues) {
    EXPECT_NEAR(WilkinsonPValue(r.k, r.kp, r.input), r.expected, Allowed(r.expected))
        << "k " << r.k << ", k' " << r.kp << ", p " << r.input;
  }
}

// Up to k = 66 the tail is summed in long double and rounded once: within
// one ulp of the reference on every row of the grid (normal results), the
// nearest subnormal below. Measured worst: 1.37e-16 relative, one ulp (k 57,
// k' 56, p 1e-5); Boost's incomplete beta, which k > 66 keeps, reaches
// 2.2e-16 on the same rows.
TEST(WilkinsonPValue, SummedTailIsWithinAnUlp) {
  for (const reference::BetaRow& r : reference::kWilkinsonPValues) {
    if (r.k > 66) continue;
    const double got = WilkinsonPValue(r.k, r.kp, r.input);
    const double ulp = std::nextafter(r.expected, 2.0) - r.expected;
    EXPECT_LE(std::fabs(got - r.expected), std::max(ulp, SmallestSubnormal))
        << std::hexfloat << "k " << r.k << ", k' " << r.kp << ", p " << r.input << ", got " << got;
  }
}

// The ends of [0, 1] map to themselves, as R's qbeta has them.
TEST(CriticalLevel, KeepsTheEnds) {
  for (std::int32_t k : {1, 9, 1029}) {
    for (std::int32_t kp : {1, (k + 1) / 2, k}) {
      EXPECT_EQ(Bits(CriticalLevel(k, kp, 0.0)), Bits(0.0)) << k << " " << kp;
      EXPECT_EQ(Bits(CriticalLevel(k, kp, 1.0)), Bits(1.0)) << k << " " << kp;
    }
  }
}

// Below the normal range the result is the nearest subnormal, or 0.
struct SubnormalCase {
  const char* name;
  std::int32_t k;
  std::int32_t kp;
  double alpha;
  double expected;
};

TEST(CriticalLevel, BelowTheNormalRangeGivesTheNearestSubnormal) {
  const SubnormalCase cases[] = {
      // I_x(1, 1) = x.
      {"OneTestSmallestSubnormal", 1, 1, SmallestSubnormal, SmallestSubnormal},
      {"OneTestSubnormal", 1, 1, 1e-310, 1e-310},
      // 1 - sqrt(1 - alpha) = alpha / 2 (1 + alpha / 4 + ...): exactly half.
      {"OneOfTwoHalvesTheSmallestNormal", 2, 1, SmallestNormal, SmallestNormal / 2},
      // About alpha / 1029, below half the smallest subnormal.
      {"OneOf1029RoundsToZero", 1029, 1, SmallestSubnormal, 0.0},
  };
  for (const SubnormalCase& c : cases) {
    EXPECT_EQ(Bits(CriticalLevel(c.k, c.kp, c.alpha)), Bits(c.expected)) << c.name;
  }
}

// The two functions invert each other over the whole range the companion
// uses (every k' of small k, a seventh of them for the largest k, levels down
// to the smallest normal double, where Boost's inverse alone gives up at
// some k' of every k here but 2), and the ends of [0, 1] are exact.
TEST(CriticalLevel, InvertsWilkinsonAndKeepsTheEnds) {
  for (std::int32_t k : {2, 5, 6, 11, 17, 1029}) {
    for (std::int32_t kp = 1; kp <= k; kp += (k > 100 ? 7 : 1)) {
      for (double alpha : {SmallestNormal, 1e-300, 1e-253, 1e-200, 1e-176, 1e-99, 1e-8, 0.05, 0.5, 0.95}) {
        const double a = CriticalLevel(k, kp, alpha);
        EXPECT_NEAR(WilkinsonPValue(k, kp, a), alpha, 1e-12 * alpha) << k << " " << kp << " " << alpha;
      }
    }
    EXPECT_EQ(WilkinsonPValue(k, 1, 0.0), 0.0);
    EXPECT_EQ(WilkinsonPValue(k, k, 1.0), 1.0);
  }
}

}  // namespace
}  // namespace parvolane
