/*
 * Checks tick generation as tables of cases: NiceNumber, linear and logarithmic tick sets, log
 * labels and number formatting. Labels and MinorCount split an AxisTicks into its labelled and
 * unlabelled ticks. ExpectConsistent checks the invariants that every tick set from LinearTicks
 * and LogTicks must keep.
 */
#include "plot/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace parvolane::plot {
namespace {

// The expected ticks are worked by hand from Heckbert's rules (Graphics Gems,
// "Nice numbers for graph labels"): range = nice(hi - lo, false), step =
// nice(range / (n - 1), true), ticks from floor(lo / step) to ceil(hi / step).

std::vector<std::string> Labels(const AxisTicks& ticks) {
  // Only labelled ticks are kept, and minor ticks are skipped.
  std::vector<std::string> labels;
  for (const Tick& tick : ticks.ticks) {
    if (!tick.label.empty()) labels.push_back(tick.label);
  }
  return labels;
}

// A tick with an empty label counts as minor.
int MinorCount(const AxisTicks& ticks) {
  int n = 0;
  for (const Tick& tick : ticks.ticks) n += tick.label.empty() ? 1 : 0;
  return n;
}

// Every tick's value is the decimal its label reads, ticks ascend, and the
// axis runs from the first tick to the last.
void ExpectConsistent(const AxisTicks& ticks) {
  // A failed ASSERT returns only from this helper, and the calling test goes on.
  ASSERT_FALSE(ticks.ticks.empty());
  for (std::size_t i = 0; i < ticks.ticks.size(); ++i) {
    const Tick& tick = ticks.ticks[i];
    if (!tick.label.empty()) {
      // Equality is exact: a tick labelled "0.3" must hold the double that "0.3" parses to, not a
      // computed 3 * 0.1.
      EXPECT_EQ(tick.value, std::stod(tick.label)) << tick.label;
    }
    if (i > 0) {
      EXPECT_LT(ticks.ticks[i - 1].value, tick.value);
    }
  }
  // The axis bounds must equal the first and last tick exactly.
  EXPECT_EQ(ticks.lo, ticks.ticks.front().value);
  EXPECT_EQ(ticks.hi, ticks.ticks.back().value);
}

struct NiceCase {
  const char* name;
  double x;
  bool round;
  double expected;
};

// With round true, the leading digit goes to 1, 2, 5 or 10, switching at 1.5, 3 and 7. With round
// false, it takes the smallest of those at or above the value. For example, 1400 has fraction 1.4:
// rounding gives 1 and so 1000, while the ceiling gives 2 and so 2000.
TEST(NiceNumber, Table) {
  const NiceCase cases[] = {
      {"HeaderExampleRoundUp", 0.37, true, 0.5},
      {"HeaderExampleCeiling", 0.37, false, 0.5},
      {"HeaderExampleRoundDown", 1400, true, 1000},
      {"HeaderExampleCeilingToTwo", 1400, false, 2000},
      {"RoundBoundaryOneAndAHalfGoesUp", 1.5, true, 2},
      {"RoundJustBelowOneAndAHalf", 1.49, true, 1},
      {"RoundBoundaryThreeGoesToFive", 3, true, 5},
      {"RoundBoundarySevenGoesToTen", 7, true, 10},
      {"RoundJustBelowSeven", 6.99, true, 5},
      {"ExactPowerOfTenStays", 1000, false, 1000},
      {"SmallExactPowerOfTenStays", 0.001, false, 0.001},
      {"CeilingJustAboveFive", 5.01, false, 10},
  };
  for (const NiceCase& c : cases) {
    // The result is a small integer times a power of ten from std::pow: equal
    // to the literal within one rounding.
    EXPECT_NEAR(NiceNumber(c.x, c.round), c.expected, c.expected * 1e-15) << c.name;
  }
}

struct LinearCase {
  const char* name;
  double lo, hi;
  int count;
  // minStep raises the computed step to at least this value. For example, 1 to 2 with count 5
  // would step 0.2, but is raised to 1.
  double minStep;
  double axisLo, axisHi;
  std::vector<std::string> labels;
};

TEST(LinearTicks, Table) {
  // Worked example for 0.13 to 0.92 with count 5: range = nice(0.79) = 1, step = nice(0.25, round)
  // = 0.2, floor(0.65) = 0 and ceil(4.6) = 5, giving ticks 0 to 1. The number of decimals in the
  // labels follows the step.
  const LinearCase cases[] = {
      {"HeaderExampleUnitRange", 0, 1, 5, 0, 0, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"HeaderExampleLooseCoversInner", 0.13, 0.92, 5, 0, 0, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"HeaderExampleCountsStepAtLeastOne", 1, 2, 5, 1, 1, 2, {"1", "2"}},
      // 0.3 / 0.1 is 2.9999999999999996 in binary: the bound is still a tick.
      {"BoundOnTickDespiteRounding", 0.3, 0.7, 5, 0, 0.3, 0.7, {"0.3", "0.4", "0.5", "0.6", "0.7"}},
      {"CountsAroundHalves", 0.5, 2.5, 8, 1, 0, 3, {"0", "1", "2", "3"}},
      {"ThousandTests", 0.5, 1029.5, 8, 1, 0, 1200, {"0", "200", "400", "600", "800", "1000", "1200"}},
      {"DegenerateWidened", 3, 3, 5, 0, 2, 4, {"2.0", "2.5", "3.0", "3.5", "4.0"}},
      {"NegativeRange", -7.7, -3.2, 5, 0, -8, -3, {"-8", "-7", "-6", "-5", "-4", "-3"}},
      {"SmallStepDecimals", 0.0012, 0.0047, 5, 0, 0.001, 0.005, {"0.001", "0.002", "0.003", "0.004", "0.005"}},
      {"AcrossZero", -1, 1, 5, 0, -1, 1, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For 0.5 to 1029.5 with count 8: range = nice(1029) = 2000, step = nice(285.7, round) = 200,
    // and ceil(5.1475) = 6 gives the top tick 1200.
    const AxisTicks ticks = LinearTicks(c.lo, c.hi, c.count, c.minStep);
    EXPECT_EQ(Labels(ticks), c.labels);
    EXPECT_EQ(ticks.lo, c.axisLo);
    EXPECT_EQ(ticks.hi, c.axisHi);
    // Linear axes never have unlabelled ticks.
    EXPECT_EQ(MinorCount(ticks), 0);
    ExpectConsistent(ticks);
  }
}

struct LogCase {
  const char* name;
  double lo, hi;
  double axisLo, axisHi;
  std::vector<std::string> labels;
  int minor;
};

TEST(LogTicks, Table) {
  // A span under two decades gets 1, 2 and 5 ticks in each decade. A span of two or more decades
  // gets one tick per decade, with 2 to 9 times each decade as minor ticks.
  const LogCase cases[] = {
      // Four decades: 2 .. 9 of each as minor ticks, 4 * 8 of them.
      {"HeaderExamplePrecisionToOne", 1e-4, 1, 1e-4, 1, {"1e-4", "0.001", "0.01", "0.1", "1"}, 32},
      {"HeaderExampleUnderTwoDecadesGetsTwoAndFive", 0.02, 0.3, 0.02, 0.5, {"0.02", "0.05", "0.1", "0.2", "0.5"}, 0},
      {"LowBoundOffPowerWidensToDecade", 5e-4, 1, 1e-4, 1, {"1e-4", "0.001", "0.01", "0.1", "1"}, 32},
      {"BoundsOnTwoAndFiveTicks", 0.05, 1, 0.05, 1, {"0.05", "0.1", "0.2", "0.5", "1"}, 0},
      {"BoundJustAboveTick", 0.0501, 0.99, 0.05, 1, {"0.05", "0.1", "0.2", "0.5", "1"}, 0},
      {"ExactlyTwoDecadesUsesDecades", 0.01, 1, 0.01, 1, {"0.01", "0.1", "1"}, 16},
      {"PowerOfTenBoundsExact", 0.1, 100, 0.1, 100, {"0.1", "1", "10", "100"}, 24},
      {"LargeValuesExponentForm", 3, 2e5, 1, 1e6, {"1", "10", "100", "1000", "1e4", "1e5", "1e6"}, 48},
      // Ten decades after widening to even exponents: every other decade
      // labelled, the others minor.
      {"NineDecadesEveryOther", 1e-9, 1, 1e-10, 1, {"1e-10", "1e-8", "1e-6", "1e-4", "0.01", "1"}, 5},
      {"ThreeHundredDecades",
       1e-300,
       1,
       1e-300,
       1,
       {"1e-300", "1e-250", "1e-200", "1e-150", "1e-100", "1e-50", "1"},
       0},
      {"DegenerateWidenedToDecade", 0.05, 0.05, 0.01, 0.1, {"0.01", "0.02", "0.05", "0.1"}, 0},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AxisTicks ticks = LogTicks(c.lo, c.hi);
    EXPECT_EQ(Labels(ticks), c.labels);
    EXPECT_EQ(ticks.lo, c.axisLo);
    EXPECT_EQ(ticks.hi, c.axisHi);
    EXPECT_EQ(MinorCount(ticks), c.minor);
    // The widened axis must still cover the requested range.
    EXPECT_LE(ticks.lo, c.lo);
    EXPECT_GE(ticks.hi, c.hi);
    ExpectConsistent(ticks);
  }
}

TEST(LogTicks, MinorTicksAreTwoToNineTimesEachDecade) {
  // From 0.01 to 10 is three decades, so there are 3 * 8 minor ticks in ascending order. Index 7
  // is the last of the first decade, and index 8 is the first of the second.
  const AxisTicks ticks = LogTicks(0.01, 10);
  std::vector<double> minor;
  for (const Tick& tick : ticks.ticks) {
    if (tick.label.empty()) minor.push_back(tick.value);
  }
  ASSERT_EQ(minor.size(), 24u);
  // The tolerances scale with the decade, because each minor tick is a multiple times a power of
  // ten and is not exact.
  EXPECT_NEAR(minor.front(), 0.02, 1e-17);
  EXPECT_NEAR(minor[7], 0.09, 1e-17);
  EXPECT_NEAR(minor[8], 0.2, 1e-16);
  EXPECT_NEAR(minor.back(), 9, 1e-14);
}

struct LabelCase {
  int mantissa, exponent;
  const char* expected;
};

TEST(LogLabel, PositionalFromThousandthToThousandOtherwiseExponent) {
  // Exponents from -3 to 3 are written positionally and the rest in e form, with no '+' and no
  // leading zeros.
  const LabelCase cases[] = {
      {1, -4, "1e-4"}, {1, -3, "0.001"}, {2, -3, "0.002"}, {5, -1, "0.5"}, {1, 0, "1"},
      {5, 0, "5"},     {2, 3, "2000"},   {1, 4, "1e4"},    {2, 4, "2e4"},  {5, -10, "5e-10"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(LogLabel(c.mantissa, c.exponent), c.expected);
}

struct FormatCase {
  const char* name;
  double value;
  int significant;
  const char* expected;
};

TEST(FormatNumber, Table) {
  // Rounding to the significant digits happens before the form is chosen: 9.996e-4 becomes 0.001,
  // written positionally, and 99999.7 becomes 1e5, written in exponent form. The positional form
  // keeps every whole digit, as 12345 shows at three digits. Fifteen digits strip binary noise
  // from grid values.
  const FormatCase cases[] = {
      {"HeaderExampleThreeDigits", 0.0493196, 3, "0.0493"},
      {"HeaderExampleExponentShortened", 1.5e-7, 3, "1.5e-7"},
      {"HeaderExampleTenThousandthInExponentForm", 0.0001, 3, "1e-4"},
      {"HeaderExampleGridValueNoiseDropped", 0.18900000000000003, 15, "0.189"},
      {"GridValueFromSearch", 0.22360000000000002, 15, "0.2236"},
      {"RoundingCrossesIntoPositional", 9.996e-4, 3, "0.001"},
      {"RoundingCrossesIntoExponent", 99999.7, 3, "1e5"},
      {"WholeDigitsKept", 12345, 3, "12345"},
      {"LargeExponentForm", 123456, 3, "1.23e5"},
      {"TrailingZerosDropped", 0.5, 3, "0.5"},
      {"Negative", -0.25, 2, "-0.25"},
      {"Zero", 0, 3, "0"},
      {"One", 1, 3, "1"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(FormatNumber(c.value, c.significant), c.expected) << c.name;
}

}  // namespace
}  // namespace parvolane::plot
