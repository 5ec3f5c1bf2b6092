#pragma once

// The three pictures of the companion's answers, each built as a Figure from
// plain data (the companion fills these structs from its results; nothing
// here depends on how it computed them). Write one with WriteFigure
// (plot/render.h).
//
// Words: titles and labels use the Greek letters of the formulas (α, α′, k′)
// and name what is drawn the way a methods section would; numbers read as in
// the tick labels (plot/ticks.h), with the grid's alpha' in full.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "plot/figure.h"

namespace parvolane::plot {

// Data a picture cannot be made of (a k outside the search's range, p-values
// out of order): the caller's fault, named in the message.
class PictureDataError : public Error {
 public:
  using Error::Error;
};

// ---------------------------------------------------------------------------
// search: the level curves.

// Returns the k' whose curves the level-curves picture draws, ascending:
// every k' = 1 .. k when k <= 12 (twelve curves still tell apart by colour,
// dash and marker); otherwise 1, the optimum's kOpt with its four neighbours
// on each side, and k. kOpt = 0 (no rule) centres the neighbours on 1.
// Requires k >= 1.
//   (10, 3)  -> 1, 2, ..., 10
//   (200, 3) -> 1, 2, ..., 7, 200
//   (1029, 152) -> 1, 148, 149, ..., 156, 1029
std::vector<std::int32_t> LevelCurveKPrimes(std::int32_t k, std::int32_t kOpt);

struct LevelCurvesData {
  double alpha = 0.05;          // the overall level asked for, 0 < alpha < 1
  std::int32_t k = 0;           // number of tests, 1 .. 1029 (the search's range)
  double precis = 0.0001;       // grid step, 0 < precis < 1: the alpha' axis starts here
  std::int32_t kOpt = 0;        // the search's answer; 0: none (nothing highlighted)
  double alphaOpt = 0;
  std::vector<std::int32_t> kps;  // curves to draw; empty: LevelCurveKPrimes(k, kOpt)
};

// Returns the figure of the overall level P(k', alpha') against alpha' for
// each k' of data.kps: one series per k' (named "k′ = 3"), with
// - the alpha' axis on a log scale from the precision to 1;
// - the level on a log scale from LevelFloor(alpha) to 1: levels below the
//   floor are cut off, the curve starting where it reaches the floor;
// - the curve sampled at alpha' points chosen so that each drawn segment is
//   straight to the eye (denser where the curve bends or climbs fast) and
//   evaluated to the bits of the core's BinomialTail;
// - its mark at the curve's own grid rule: the best alpha' on the grid with
//   that k' fixed, SearchOptimum({alpha, k, k', 0, precis}), computed here so
//   that it is the search's value to the bit (no mark when that k' has no
//   rule below alpha);
// - a horizontal line at alpha, and the optimum (kOpt, alphaOpt) ringed and
//   labelled "k′ = 3, α′ = 0.189" (alpha' in full, as the companion prints
//   it); the title names the rule and its level with the digits needed to
//   read below alpha ("0.04997", not "0.05").
// When k > 12 the optimum's neighbours climb within a few hundredths of
// alpha' of each other and merge on the log axis: a second panel (the figure
// 14 cm high) draws the same curves, unnamed, on a linear alpha' axis over
// the stretch where the neighbours climb from the floor to one half.
// Raises PictureDataError when k, alpha or precis lies outside the
// ranges above, and what SearchOptimum raises.
Figure LevelCurvesFigure(const LevelCurvesData& data);

// The lowest level drawn: four decades below alpha's decade (1e-6 for alpha
// = 0.05). The picture is about where each curve crosses alpha and how
// steeply it does; the curves go on falling to levels such as 1e-4000, which
// underflow to 0 and have no place on a log axis, and an axis reaching them
// would squeeze everything near alpha into a sliver.
//   LevelFloor(0.05) -> 1e-6    LevelFloor(0.01) -> 1e-6    LevelFloor(1e-8) -> 1e-12
double LevelFloor(double alpha);

// ---------------------------------------------------------------------------
// rules: every k' with its alpha', and the power with an effect.

struct RuleLine {
  std::int32_t kp = 0;
  std::optional<double> alphaOpt;       // the grid rule with k' fixed; empty: none below alpha
  std::optional<double> alphaCritical;  // the exact alpha' with level alpha
  std::optional<double> power;          // with an effect model
};

struct RulesData {
  double alpha = 0.05;
  std::int32_t k = 0;
  std::vector<RuleLine> rows;  // one per k', ascending kp
  // With an effect model (all three come together):
  std::optional<double> delta;              // the effect δ of a test with effect
  std::optional<std::int32_t> withEffect;   // m, the number of tests with the effect
  std::optional<double> stoufferPower;      // the combined z-test's power
  std::optional<double> singlePower;        // one test alone at level alpha
  std::optional<std::int32_t> recommendedKp;  // the k' of largest power
  std::optional<std::int32_t> closestKp;      // the plain search's k' (level closest to alpha)
};

// Returns one panel, or two stacked (14 cm high) when any row has a power:
// - top: alpha' against k' (log scale): the grid rule's alpha' as marks (a
//   line when k > 40, where marks would merge) and the exact critical level
//   as a line;
// - bottom: the power of each rule against k', the combined z-test's power
//   and the single test's power as reference lines, the recommended rule
//   ringed and labelled, the plain search's rule marked.
// Raises PictureDataError when rows is empty or k < 1.
Figure RulesFigure(const RulesData& data);

// ---------------------------------------------------------------------------
// apply: the observed p-values.

struct PValuesData {
  std::vector<double> sorted;  // the k observed p-values, ascending, in [0, 1]
  double alpha = 0.05;
  std::int32_t kOpt = 0;       // the rule applied, 1 <= kOpt <= k
  double alphaOpt = 0;
  double level = 0;            // the rule's overall level P(kOpt, alphaOpt)
  bool reject = false;
  std::optional<double> wilkinsonP;  // the combined p-value of the kOpt-th smallest p
};

// Returns the p-values against their expected order statistics under the
// null, i / (k + 1), both on log scales: the dashed diagonal where they would
// lie with no effect, the significant p-values (p <= alpha') filled and the
// others open (smaller when there are more than 50), a line at alpha', a
// dotted line at the kOpt-th expected position, the kOpt-th smallest p
// ringed and labelled ("2nd smallest p = 0.013"), and the decision in the
// title:
//   "Rejected: 4 of 10 p-values ≤ 0.0253 (at least 2 needed)"
//   "Not rejected: 1 of 10 p-values ≤ 0.0253 (at least 2 needed)"
// with the rule and its level (and the Wilkinson p-value) on a second line.
// A p-value of 0 has no place on a log axis: it is drawn at the bottom edge
// of the axis as a downward triangle, named in the legend as such; the axis
// reaches a decade below the smallest positive value shown.
// Raises PictureDataError when sorted has fewer than 2 values, is not
// ascending, or kOpt is outside 1 .. k.
Figure PValuesFigure(const PValuesData& data);

}  // namespace parvolane::plot
