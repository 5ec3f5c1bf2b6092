/*
 * Checks the three picture builders, which turn level curves, binomial rules and observed p-values
 * into figures, along with the helpers that choose which k′ get a curve and where the level axis
 * stops. Inputs for the level curves come from Curves over Answer or NoRule. The other builders
 * get hand-filled data, so every expected title, mark and axis end can be traced by hand. Doubles
 * are compared through Bits, so a value that differs only in its last place still fails.
 * LevelCurvesLargest builds its k = 1029 figure once and shares it across its tests.
 */
#include "plot/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/reports.h"
#include "core/search.h"
#include "stats/dependence.h"
#include "tests/plot/answers.h"

namespace parvolane::plot {
namespace {

// Equal only when all 64 bits match, so even one unit of rounding difference fails. Two NaNs with
// the same payload also compare equal here, which == would not do.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Inclusive at both ends, so Range(3, 11) gives the nine values 3 to 11. If from > to, the result
// is empty.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Concatenates the parts in order and neither sorts nor removes duplicates: Join({{1}, Range(3,
// 11), {13}}) gives 1, 3, …, 11, 13.
std::vector<std::int32_t> Join(std::vector<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> v;
  for (const auto& part : parts) v.insert(v.end(), part.begin(), part.end());
  return v;
}

// If there is no newline, find returns npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---------------------------------------------------------------------------
// Which k' get a curve.

struct KPrimeCase {
  const char* name;
  // kOpt 0 stands for "no rule". Its expected list matches kOpt 1, since both centre on k′ = 1.
  std::int32_t k, kOpt;
  std::vector<std::int32_t> expected;
};

TEST(LevelCurveKPrimes, Table) {
  // The table's pattern: while k is at most 12, every k′ is drawn. Above that, the list is 1, kOpt
  // − 4 to kOpt + 4 clipped to [1, k], then k. For k = 13 and kOpt = 7 that gives 1, 3 to 11, and
  // 13. For k = 200 and kOpt = 3, the window −1 to 7 clips to 1 to 7, which takes in the 1.
  const KPrimeCase cases[] = {
      {"OneTest", 1, 1, {1}},
      {"HeaderExampleAllUpToTwelve", 10, 3, Range(1, 10)},
      {"TwelveStillAll", 12, 5, Range(1, 12)},
      {"ThirteenNeighboursOnly", 13, 7, Join({{1}, Range(3, 11), {13}})},
      {"HeaderExampleLowOptimumMergesWithOne", 200, 3, Join({Range(1, 7), {200}})},
      {"OptimumAtOne", 200, 1, Join({Range(1, 5), {200}})},
      {"OptimumAtK", 200, 200, Join({{1}, Range(196, 200)})},
      {"OptimumNextToK", 200, 199, Join({{1}, Range(195, 200)})},
      {"NoRuleCentresOnOne", 200, 0, Join({Range(1, 5), {200}})},
      {"NeighboursJustReachTwo", 200, 6, Join({Range(1, 10), {200}})},
      {"HeaderExampleLargest", 1029, 152, Join({{1}, Range(148, 156), {1029}})},
  };
  for (const KPrimeCase& c : cases) EXPECT_EQ(api::LevelCurveKPrimes(c.k, c.kOpt), c.expected) << c.name;
  // A call with no tests at all is refused rather than answered with an empty list.
  EXPECT_THROW(api::LevelCurveKPrimes(0, 0), PictureDataError);
}

TEST(LevelFloor, FourDecadesBelowAlphasDecade) {
  struct Case {
    double alpha, expected;
  };
  // The floor is the power of ten at alpha's decade, divided by 1e4. For 0.0999 the decade is
  // 1e-2, giving 1e-6. For 0.1 the decade is 1e-1, giving 1e-5.
  const Case cases[] = {{0.05, 1e-6}, {0.01, 1e-6}, {0.0999, 1e-6}, {0.1, 1e-5}, {1e-8, 1e-12}};
  for (const Case& c : cases) EXPECT_EQ(Bits(api::LevelFloor(c.alpha)), Bits(c.expected)) << c.alpha;
  // Both ends of the open interval (0, 1) are refused.
  EXPECT_THROW(api::LevelFloor(0), PictureDataError);
  EXPECT_THROW(api::LevelFloor(1), PictureDataError);
}

// ---------------------------------------------------------------------------
// The level curves.

// Two tests, where the curves have closed forms: P(1, a) = 1 - (1 - a)^2 and
// P(2, a) = a^2. The search's answers are core/search.h's examples:
// {0.05, 2, 1, 0, 1e-4} -> alpha' 0.0253 and {0.05, 2, 0, 0, 1e-4} -> (2, 0.2236).
class LevelCurvesTwoTests : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so data exists before figure is built from it.
  // Both are rebuilt for each test.
  LevelCurvesData data = Curves(Answer(0.05, 2, 0.0001));
  Figure figure = LevelCurvesFigure(data);
};

TEST_F(LevelCurvesTwoTests, OnePanelTwoNamedCurvesOnLogAxes) {
  ASSERT_EQ(data.kOpt, 2);
  ASSERT_NEAR(data.alphaOpt, 0.2236, 1e-15);
  ASSERT_EQ(figure.panels.size(), 1u);
  const Panel& panel = figure.panels[0];
  ASSERT_EQ(panel.series.size(), 2u);
  EXPECT_EQ(panel.series[0].name, "k′ = 1");
  EXPECT_EQ(panel.series[1].name, "k′ = 2");
  EXPECT_EQ(panel.x.scale, AxisScale::Log);
  EXPECT_EQ(panel.y.scale, AxisScale::Log);
  // The x range runs from the grid step 1e-4 to 1. The y range runs from LevelFloor(0.05) = 1e-6
  // to 1.
  EXPECT_EQ(panel.x.lo, 1e-4);
  EXPECT_EQ(panel.x.hi, 1);
  EXPECT_EQ(panel.y.lo, 1e-6);
  EXPECT_EQ(panel.y.hi, 1);
  ASSERT_EQ(panel.referenceLines.size(), 1u);
  EXPECT_EQ(panel.referenceLines[0].orientation, Orientation::Horizontal);
  // The horizontal line at the requested alpha itself, not at the level reached.
  EXPECT_EQ(panel.referenceLines[0].value, 0.05);
  EXPECT_EQ(panel.referenceLines[0].label, "α = 0.05");
}

TEST_F(LevelCurvesTwoTests, CurvePointsAreTheCoresTailAndTheClosedForm) {
  for (std::size_t i = 0; i < 2; ++i) {
    const auto kp = static_cast<std::int32_t>(i + 1);
    const std::vector<Point>& line = figure.panels[0].series[i].line;
    // Asks for a sampled curve, not just a few endpoints.
    ASSERT_GT(line.size(), 20u);
    for (std::size_t j = 0; j < line.size(); ++j) {
      const double a = line[j].x;
      // Each y must be exactly the core's tail at that x, bit for bit. The closed form is only
      // required to agree to a relative 1e-12.
      EXPECT_EQ(Bits(line[j].y), Bits(BinomialTail(2, kp, a))) << "k' " << kp << " alpha' " << a;
      const double exact = kp == 1 ? 1 - (1 - a) * (1 - a) : a * a;
      EXPECT_NEAR(line[j].y, exact, exact * 1e-12);
      // The x values must rise strictly, so no point is repeated, and each curve must end at α′ =
      // 1.
      if (j > 0) {
        EXPECT_GT(a, line[j - 1].x);
      }
    }
    EXPECT_EQ(line.back().x, 1);
  }
}

TEST_F(LevelCurvesTwoTests, CurveBelowTheFloorStartsWhereItReachesIt) {
  // P(1, 1e-4) = 2e-4 - 1e-8 lies above the floor 1e-6: the curve starts at
  // the grid's first point. P(2, a) = a^2 reaches 1e-6 at a = 0.001.
  EXPECT_EQ(figure.panels[0].series[0].line.front().x, 1e-4);
  const Point start = figure.panels[0].series[1].line.front();
  // The tolerance is relative, 1e-9 in absolute terms. The start may sit at or just above the
  // floor, never below it.
  EXPECT_NEAR(start.x, 0.001, 0.001 * 1e-6);
  EXPECT_GE(start.y, 1e-6);
}

TEST_F(LevelCurvesTwoTests, EachCurveMarkedAtItsGridRuleAndTheOptimumHighlighted) {
  const Panel& panel = figure.panels[0];
  ASSERT_EQ(panel.series[0].marks.size(), 1u);
  ASSERT_EQ(panel.series[1].marks.size(), 1u);
  // One mark per curve, at that k′'s best grid α′: 0.0253 for k′ = 1, and the overall optimum
  // 0.2236 for k′ = 2.
  EXPECT_NEAR(panel.series[0].marks[0].x, 0.0253, 1e-15);
  EXPECT_NEAR(panel.series[1].marks[0].x, 0.2236, 1e-15);
  EXPECT_EQ(Bits(panel.series[1].marks[0].y), Bits(BinomialTail(2, 2, panel.series[1].marks[0].x)));
  ASSERT_EQ(panel.highlights.size(), 1u);
  // The answer's rule and level: the grid point alpha'_m and the search's tail there.
  EXPECT_EQ(Bits(panel.highlights[0].at.x), Bits(data.alphaOpt));
  EXPECT_EQ(Bits(panel.highlights[0].at.y), Bits(BinomialTail(2, 2, data.alphaOpt)));
  EXPECT_EQ(panel.highlights[0].label, "k′ = 2, α′ = 0.2236");
}

TEST_F(LevelCurvesTwoTests, TitleNamesTheRuleAndALevelThatReadsBelowAlpha) {
  // 0.2236^2 = 0.04999696: three or four digits would print "0.05".
  EXPECT_EQ(figure.title,
            "Overall level of “reject when at least k′ of 2 tests are significant at α′”\n"
            "Best rule below α = 0.05 on the grid of step 1e-4: k′ = 2, α′ = 0.2236, level 0.049997");
}

TEST(LevelCurves, NoRuleMeansNoHighlightAndTheTitleSaysSo) {
  // With no rule there is nothing to highlight, and the title says so instead of naming a rule.
  const Figure figure = LevelCurvesFigure(Curves(NoRule(0.05, 2, 0.0001)));
  EXPECT_TRUE(figure.panels[0].highlights.empty());
  EXPECT_NE(figure.title.find("No rule on the grid of step 1e-4 has a level below α = 0.05"), std::string::npos);
}

TEST(LevelCurves, TenTestsOnePanelTenCurves) {
  // With k = 10, the first branch of the table applies and all ten k′ get a curve.
  const Figure figure = LevelCurvesFigure(Curves(Answer(0.05, 10, 0.0001)));
  ASSERT_EQ(figure.panels.size(), 1u);
  EXPECT_EQ(figure.panels[0].series.size(), 10u);
  EXPECT_EQ(figure.panels[0].series[9].name, "k′ = 10");
}

TEST(LevelCurves, GivenKPrimesAreDrawnAndOthersRefused) {
  // An explicit k′ list replaces the default choice. k′ = 11 exceeds k = 10 and is refused when
  // the data is built, before any figure.
  const Figure figure = LevelCurvesFigure(Curves(NoRule(0.05, 10, 0.0001), {2, 7}));
  ASSERT_EQ(figure.panels[0].series.size(), 2u);
  EXPECT_EQ(figure.panels[0].series[1].name, "k′ = 7");
  EXPECT_THROW(Curves(NoRule(0.05, 10, 0.0001), {11}), PictureDataError);
}

TEST(LevelCurves, OutOfRangeInputsAreRefused) {
  // Refused in turn: no tests, one more than the largest accepted k of 1029, a zero grid step, and
  // alpha above 1. An empty LevelCurvesData is refused by the figure builder itself.
  EXPECT_THROW(Curves(NoRule(0.05, 0, 0.0001)), PictureDataError);
  EXPECT_THROW(Curves(NoRule(0.05, 1030, 0.0001)), PictureDataError);
  EXPECT_THROW(Curves(NoRule(0.05, 10, 0)), PictureDataError);
  EXPECT_THROW(Curves(NoRule(1.5, 10, 0.0001)), PictureDataError);
  EXPECT_THROW(LevelCurvesFigure(LevelCurvesData{}), PictureDataError);
}

// The largest k: eleven curves, and a second panel where the optimum's
// neighbours, which climb within a few hundredths of alpha' of each other,
// stand apart.
class LevelCurvesLargest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. data_ and figure_ are then shared by every test, so
  // no test may change them.
  static void SetUpTestSuite() {
    data_ = Curves(Answer(0.05, 1029, 0.0001));
    figure_ = LevelCurvesFigure(data_);
  }
  static LevelCurvesData data_;
  static Figure figure_;
};
// Static data members declared in the class need one definition outside it.
LevelCurvesData LevelCurvesLargest::data_;
Figure LevelCurvesLargest::figure_;

TEST_F(LevelCurvesLargest, ElevenCurvesAndADetailPanelAroundTheOptimum) {
  // Eleven curves are 1, the nine k′ around the optimum, and 1029, as in the table's largest case.
  ASSERT_EQ(figure_.panels.size(), 2u);
  const Panel& detail = figure_.panels[1];
  EXPECT_EQ(figure_.panels[0].series.size(), 11u);
  EXPECT_EQ(detail.series.size(), 11u);
  EXPECT_EQ(detail.x.scale, AxisScale::Linear);
  EXPECT_LT(detail.x.lo, data_.alphaOpt);
  EXPECT_GT(detail.x.hi, data_.alphaOpt);
  // The detail panel's x range must lie within [precis, 1], contain the optimum, and be narrower
  // than 0.5 in α′.
  EXPECT_GE(detail.x.lo, data_.precis);
  EXPECT_LE(detail.x.hi, 1);
  EXPECT_LT(detail.x.hi - detail.x.lo, 0.5);
  ASSERT_EQ(detail.highlights.size(), 1u);
  EXPECT_EQ(detail.highlights[0].label, figure_.panels[0].highlights[0].label);
}

TEST_F(LevelCurvesLargest, OneTestAtATimeHasNoGridRuleBelowAlpha) {
  // P(1, 1e-4) = 1 - (1 - 1e-4)^1029 = 0.0978 > 0.05 already at the grid's
  // first point, so k' = 1 has no rule and no mark.
  EXPECT_EQ(figure_.panels[0].series[0].name, "k′ = 1");
  EXPECT_TRUE(figure_.panels[0].series[0].marks.empty());
  // The expm1 and log1p form keeps 1 − (1 − 1e-4)^1029 accurate without cancellation.
  EXPECT_NEAR(figure_.panels[0].series[0].line.front().y, -std::expm1(1029 * std::log1p(-1e-4)), 1e-12);
}

TEST_F(LevelCurvesLargest, SegmentsAreShortOnTheAxes) {
  // The sampler's promise: no drawn segment spans more than 2.5 % of the
  // axes (in axis fractions, on the log axes), so steep climbs are smooth.
  const Panel& panel = figure_.panels[0];
  // Spans are measured in decades: 4 for x (1e-4 to 1), and 6 for y at alpha 0.05 (1e-6 to 1).
  // Every y is at or above the floor, so the log ratios are finite.
  const double xSpan = std::log10(panel.x.hi / panel.x.lo);
  const double ySpan = std::log10(panel.y.hi / panel.y.lo);
  for (const Series& series : panel.series) {
    for (std::size_t j = 1; j < series.line.size(); ++j) {
      const double dx = std::log10(series.line[j].x / series.line[j - 1].x) / xSpan;
      const double dy = std::log10(series.line[j].y / series.line[j - 1].y) / ySpan;
      // The 1e-9 allows for rounding in the log computations on a segment of exactly 2.5 %.
      EXPECT_LE(std::hypot(dx, dy), 0.025 + 1e-9) << series.name << " at alpha' " << series.line[j].x;
    }
  }
}

// Under a common correlation the curves and their marks are the model's
// levels, the optimum the answer's.
TEST(LevelCurves, UnderACommonCorrelationTheModelsLevels) {
  // Only the test count and rho are set; the search call's other fields keep their defaults.
  api::SearchCall call;
  call.tests = 10;
  call.dependence.rho = 0.3;
  const api::SearchReply answer = api::AnswerSearch(call);
  const LevelCurvesData data = api::LevelCurvesOf(answer, call.dependence, DetailAlphaRange);
  // Built from the same 10 tests and rho 0.3 as the call, so the levels can be recomputed
  // independently.
  const Equicorrelation equi{10, 0.3, 1};
  ASSERT_EQ(data.curves.size(), 10u);
  for (const api::LevelCurve& curve : data.curves) {
    ASSERT_FALSE(curve.points.empty());
    for (const api::CurvePoint& point : curve.points) {
      EXPECT_EQ(Bits(point.level), Bits(EquicorrelatedLevel(equi, curve.kp, point.alphap))) << curve.kp;
    }
    // Under this correlation, every k′ from 1 to 10 must have a grid rule.
    ASSERT_TRUE(curve.gridRule.has_value()) << curve.kp;
    EXPECT_EQ(Bits(curve.gridRule->level), Bits(EquicorrelatedLevel(equi, curve.kp, curve.gridRule->alphap)));
  }
  EXPECT_EQ(data.kOpt, answer.answer.rule.kOpt);
  EXPECT_EQ(Bits(data.level), Bits(*answer.answer.level));
  const Figure figure = LevelCurvesFigure(data);
  // The title's last line is the dependence line the search reported.
  EXPECT_EQ(figure.title.substr(figure.title.rfind('\n') + 1), api::DependenceLine(*answer.dependence));
}

// ---------------------------------------------------------------------------
// The rules.

RulesData TenRules(bool withPower) {
  // Ten rows with α′ = 0.01·k′, except that k′ = 10 has no rule. The critical α′ sits 0.00005
  // above, up to 0.10005. Power is 0.1·k′ − 0.005·k′², which gives 0.32 at the recommended k′ = 4.
  RulesData data;
  data.alpha = 0.05;
  data.k = 10;
  for (std::int32_t kp = 1; kp <= 10; ++kp) {
    RuleLine row;
    row.kp = kp;
    if (kp != 10) row.alphaOpt = 0.01 * kp;  // k' = 10: no rule below alpha
    row.alphaCritical = 0.01 * kp + 0.00005;
    if (withPower) row.power = 0.1 * kp - 0.01 * kp * kp / 2;
    data.rows.push_back(row);
  }
  if (withPower) {
    data.delta = 0.5;
    data.withEffect = 10;
    data.stoufferPower = 0.935;
    data.singlePower = 0.126;
    data.recommendedKp = 4;
    data.closestKp = 6;
  }
  return data;
}

TEST(RulesFigure, WithoutPowerOnePanelOfAlphaPrimePerKPrime) {
  const Figure figure = RulesFigure(TenRules(false));
  ASSERT_EQ(figure.panels.size(), 1u);
  const Panel& panel = figure.panels[0];
  // The axis extends half a step beyond 1 and 10, so the end rules are not drawn on the frame.
  EXPECT_EQ(panel.x.lo, 0.5);
  EXPECT_EQ(panel.x.hi, 10.5);
  // k′ is a count, so only whole-number ticks are allowed.
  for (const Tick& tick : panel.x.ticks) EXPECT_EQ(tick.value, std::round(tick.value)) << tick.label;
  EXPECT_EQ(panel.y.scale, AxisScale::Log);
  EXPECT_LE(panel.y.lo, 0.01);
  // 0.10005 is k′ = 10's critical α′, the largest value to be plotted.
  EXPECT_GE(panel.y.hi, 0.10005);
  ASSERT_EQ(panel.series.size(), 2u);
  // Ten rows, of which k' = 10 has no rule: nine marks, ten line points.
  EXPECT_EQ(panel.series[0].marks.size(), 9u);
  // Series 0 marks only the nine rows with a rule, while series 1 has a point for every row.
  EXPECT_EQ(panel.series[1].line.size(), 10u);
  EXPECT_EQ(figure.title, "Binomial rules “at least k′ of 10 tests significant at α′” with overall level α = 0.05");
}

TEST(RulesFigure, ManyRulesDrawnAsALineBrokenWhereNoRuleExists) {
  RulesData data;
  data.k = 100;
  for (std::int32_t kp = 1; kp <= 100; ++kp) {
    RuleLine row;
    row.kp = kp;
    if (kp != 1) row.alphaOpt = kp / 200.0;
    row.alphaCritical = kp / 200.0;
    data.rows.push_back(row);
  }
  // With 100 rows the rules become a line instead of marks.
  const Panel panel = RulesFigure(data).panels[0];
  EXPECT_TRUE(panel.series[0].marks.empty());
  ASSERT_EQ(panel.series[0].line.size(), 100u);
  // k′ = 1 has no rule, so its point is NaN, which breaks the line. The next point is 2 / 200 =
  // 0.01.
  EXPECT_TRUE(std::isnan(panel.series[0].line[0].y));
  EXPECT_EQ(panel.series[0].line[1].y, 0.01);
}

TEST(RulesFigure, WithPowerASecondPanelWithReferencesAndTheRecommendedRule) {
  const Figure figure = RulesFigure(TenRules(true));
  ASSERT_EQ(figure.panels.size(), 2u);
  const Panel& power = figure.panels[1];
  // Only the lower panel carries the x label.
  EXPECT_TRUE(figure.panels[0].x.label.empty());
  EXPECT_FALSE(power.x.label.empty());
  EXPECT_EQ(power.y.lo, 0);
  EXPECT_EQ(power.y.hi, 1);
  ASSERT_EQ(power.referenceLines.size(), 2u);
  // The references come in order: Stouffer's combined power first, then the single test's.
  EXPECT_EQ(power.referenceLines[0].value, 0.935);
  EXPECT_EQ(power.referenceLines[0].label, "combined z-test (Stouffer): 0.935");
  EXPECT_EQ(power.referenceLines[1].value, 0.126);
  ASSERT_EQ(power.highlights.size(), 1u);
  // power(4) = 0.4 - 0.08 = 0.32
  EXPECT_EQ(power.highlights[0].at.x, 4);
  EXPECT_NEAR(power.highlights[0].at.y, 0.32, 1e-15);
  EXPECT_EQ(power.highlights[0].label, "recommended: k′ = 4, power 0.32");
  ASSERT_EQ(power.series.size(), 2u);
  ASSERT_EQ(power.series[1].marks.size(), 1u);
  // The closest k′ = 6 is marked on the power curve, separately from the recommended k′ = 4
  // highlight.
  EXPECT_EQ(power.series[1].marks[0].x, 6);
  EXPECT_EQ(FirstLine(figure.title) + "|" + figure.title.substr(figure.title.find('\n') + 1),
            "Binomial rules “at least k′ of 10 tests significant at α′” with overall level α = 0.05|"
            "Power of one-sided z-tests when 10 of 10 tests have the effect δ = 0.5");
}

TEST(RulesFigure, NoRowsIsRefused) {
  // Rows stay empty, so the figure has nothing to draw.
  RulesData data;
  data.k = 3;
  EXPECT_THROW(RulesFigure(data), PictureDataError);
}

// ---------------------------------------------------------------------------
// The p-values.

PValuesData Observed(std::vector<double> sorted, std::int32_t kOpt, double alphaOpt, bool reject) {
  PValuesData data;
  data.sorted = std::move(sorted);
  data.alpha = 0.05;
  data.kOpt = kOpt;
  data.alphaOpt = alphaOpt;
  data.level = 0.0449;
  // Counts p ≤ α′, so a p-value equal to α′ is significant.
  data.significant = static_cast<std::int32_t>(
      std::count_if(data.sorted.begin(), data.sorted.end(), [&](double p) { return p <= alphaOpt; }));
  // kthSmallest is set only when kOpt is a valid rank. Otherwise it stays default, which is what
  // the refusal cases pass in.
  if (kOpt >= 1 && kOpt <= static_cast<std::int32_t>(data.sorted.size())) {
    data.kthSmallest = data.sorted[static_cast<std::size_t>(kOpt - 1)];
  }
  data.reject = reject;
  data.wilkinsonP = 0.00123;
  return data;
}

// Returns the first series with that name, or nullptr. The pointer stays valid only while the
// panel lives.
const Series* Named(const Panel& panel, const std::string& name) {
  for (const Series& series : panel.series) {
    if (series.name == name) return &series;
  }
  return nullptr;
}

TEST(PValuesFigure, RejectingDecisionInTheTitleAndTheKthSmallestRinged) {
  // 0.001, 0.01 and 0.0253 are all ≤ 0.0253, so three are significant against the two needed. The
  // i-th of five p-values sits at x = i / 6.
  const Figure figure = PValuesFigure(Observed({0.001, 0.01, 0.0253, 0.3, 0.6}, 2, 0.0253, true));
  EXPECT_EQ(figure.title,
            "Rejected: 3 of 5 p-values ≤ 0.0253 (at least 2 needed)\n"
            "Rule for α = 0.05: at least 2 of 5 tests significant at α′ = 0.0253, overall level 0.0449; "
            "Wilkinson p = 0.00123");
  const Panel& panel = figure.panels[0];
  EXPECT_EQ(panel.x.scale, AxisScale::Log);
  EXPECT_EQ(panel.y.scale, AxisScale::Log);
  EXPECT_LE(panel.x.lo, 1.0 / 6);
  EXPECT_GE(panel.x.hi, 5.0 / 6);
  EXPECT_LE(panel.y.lo, 0.001);
  // p = alpha' counts as significant (p <= alpha').
  ASSERT_NE(Named(panel, "significant, p ≤ α′"), nullptr);
  EXPECT_EQ(Named(panel, "significant, p ≤ α′")->marks.size(), 3u);
  EXPECT_EQ(Named(panel, "not significant, p > α′")->marks.size(), 2u);
  // No p-value is zero here, so the zero series is left out entirely.
  EXPECT_EQ(Named(panel, "p = 0 (drawn on the bottom edge)"), nullptr);
  ASSERT_EQ(panel.highlights.size(), 1u);
  EXPECT_EQ(panel.highlights[0].at.x, 2.0 / 6);
  EXPECT_EQ(panel.highlights[0].at.y, 0.01);
  EXPECT_EQ(panel.highlights[0].label, "2nd smallest p = 0.01");
  ASSERT_EQ(panel.referenceLines.size(), 2u);
  EXPECT_EQ(panel.referenceLines[0].value, 0.0253);
  EXPECT_EQ(panel.referenceLines[1].orientation, Orientation::Vertical);
  EXPECT_EQ(panel.referenceLines[1].value, 2.0 / 6);
}

TEST(PValuesFigure, NotRejectedSaysSo) {
  const Figure figure = PValuesFigure(Observed({0.01, 0.2, 0.3, 0.6}, 2, 0.0253, false));
  EXPECT_EQ(FirstLine(figure.title), "Not rejected: 1 of 4 p-values ≤ 0.0253 (at least 2 needed)");
}

TEST(PValuesFigure, ZerosSitOnTheBottomEdgeADecadeBelowTheSmallestPositiveValue) {
  // The two zeros go into their own series at y.lo. The title still counts them: two zeros plus
  // 1e-7 make 3. With kOpt = 1, the smallest p is 0, so the highlight sits on the bottom edge.
  const Figure figure = PValuesFigure(Observed({0, 0, 1e-7, 0.5}, 1, 0.0127, true));
  const Panel& panel = figure.panels[0];
  EXPECT_LE(panel.y.lo, 1e-8);
  const Series* zeros = Named(panel, "p = 0 (drawn on the bottom edge)");
  ASSERT_NE(zeros, nullptr);
  ASSERT_EQ(zeros->marks.size(), 2u);
  EXPECT_EQ(zeros->marks[0].y, panel.y.lo);
  // With four values, the second zero sits at x = 2 / 5.
  EXPECT_EQ(zeros->marks[1].x, 2.0 / 5);
  EXPECT_EQ(Named(panel, "significant, p ≤ α′")->marks.size(), 1u);
  EXPECT_EQ(panel.highlights[0].at.y, panel.y.lo);
  EXPECT_EQ(panel.highlights[0].label, "smallest p = 0");
  EXPECT_EQ(FirstLine(figure.title), "Rejected: 3 of 4 p-values ≤ 0.0127 (at least 1 needed)");
}

TEST(PValuesFigure, UnderAnEffectiveNumberTheTitleCountsWhatWasDecided) {
  // 3 of 4 p-values at alpha' rescale to round(3 * 3 / 4) = 2 of m = 3
  // effective tests, fewer than the rule's 3.
  PValuesData data = Observed({0.01, 0.04, 0.3, 0.9}, 3, 0.3684, false);
  data.meff = 3;
  data.significantScaled = 2;
  // With no Wilkinson p, the second title line ends at the level.
  data.wilkinsonP.reset();
  data.dependence = "Dependence: effective number of tests 3 (nyholt).";
  EXPECT_EQ(PValuesFigure(data).title,
            "Not rejected: 3 of 4 p-values ≤ 0.3684 count as 2 of 3 effective tests (at least 3 needed)\n"
            "Rule for α = 0.05: at least 3 of 3 effective tests significant at α′ = 0.3684, overall level 0.0449\n"
            "Dependence: effective number of tests 3 (nyholt).");
}

TEST(PValuesFigure, OrdinalsInTheLabel) {
  struct Case {
    std::int32_t kOpt;
    const char* prefix;
  };
  const Case cases[] = {{3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
                        {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {111, "111th"}, {101, "101st"}};
  std::vector<double> p;
  // The 120 values i / 200 are ascending and below 1, so every kOpt up to 111 is a valid rank.
  for (int i = 1; i <= 120; ++i) p.push_back(i / 200.0);
  for (const Case& c : cases) {
    const Figure figure = PValuesFigure(Observed(p, c.kOpt, 0.3, true));
    // The ordinal is the label's text before its first space.
    EXPECT_EQ(figure.panels[0].highlights[0].label.substr(0, figure.panels[0].highlights[0].label.find(' ')),
              c.prefix);
  }
}

TEST(PValuesFigure, BadInputIsRefused) {
  // Refused in turn: a single p-value, an unsorted list, a value above 1, NaN, kOpt 0, and kOpt
  // larger than the count.
  EXPECT_THROW(PValuesFigure(Observed({0.5}, 1, 0.05, false)), PictureDataError);
  EXPECT_THROW(PValuesFigure(Observed({0.5, 0.1}, 1, 0.05, false)), PictureDataError);
  EXPECT_THROW(PValuesFigure(Observed({0.1, 1.5}, 1, 0.05, false)), PictureDataError);
  EXPECT_THROW(PValuesFigure(Observed({0.1, std::nan("")}, 1, 0.05, false)), PictureDataError);
  EXPECT_THROW(PValuesFigure(Observed({0.1, 0.5}, 0, 0.05, false)), PictureDataError);
  EXPECT_THROW(PValuesFigure(Observed({0.1, 0.5}, 3, 0.05, false)), PictureDataError);
}

}  // namespace
}  // namespace parvolane::plot
