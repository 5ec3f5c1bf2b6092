#pragma once

// The three pictures of the answers, each built as a Figure from the
// answer's picture data (api/figure_data.h, filled by api/figure_builders.h):
// every number and curve point is the data's; the pictures compute no
// statistic, they only lay out and word what they are given. Write one with
// WriteFigure (plot/render.h).
//
// Words: titles and labels use the Greek letters of the formulas (α, α′, k′)
// and name what is drawn the way a methods section would; numbers read as in
// the tick labels (plot/ticks.h), with the grid's alpha' in full.

#include <cstdint>
#include <utility>

#include "api/figure_data.h"
#include "plot/figure.h"

namespace parvolane::plot {

// Data a picture cannot be made of: the same kind as the data's own checks.
using PictureDataError = api::FigureDataError;

using api::LevelCurvesData;
using api::ProfileData;
using api::ProfilePointData;
using api::PValuesData;
using api::RuleLine;
using api::RulesData;

// ---------------------------------------------------------------------------
// search: the level curves.

// Returns the figure of the overall level P(k', alpha') against alpha' for
// each curve of data: one series per k' (named "k′ = 3"), with
// - the alpha' axis on a log scale from the precision to 1;
// - the level on a log scale from data.floor to 1;
// - the curve's points as given, marked at its grid rule;
// - a horizontal line at alpha, and the optimum (kOpt, alphaOpt) ringed at
//   the answer's level and labelled "k′ = 3, α′ = 0.189" (alpha' in full, as
//   the companion prints it); the title names the rule and the answer's
//   level with the digits needed to read below alpha ("0.04997", not
//   "0.05"), a simulated level's standard error ("(s.e. 6.89e-4)"), and the
//   model's line.
// With data.detail a second panel (the figure 14 cm high) draws the detail
// curves, unnamed, on the linear alpha' axis DetailAlphaAxis(climbLo,
// climbHi, precis).
// Raises PictureDataError when the data has no curves or k < 1.
Figure LevelCurvesFigure(const LevelCurvesData& data);

// The detail panel's alpha' axis for curves that climb over [lo, hi]: a
// linear axis with its ticks' range, cut to [precis, 1]; DetailAlphaRange
// gives its range, for the curves' data to be sampled over (api::DetailRange).
Axis DetailAlphaAxis(double lo, double hi, double precis);
std::pair<double, double> DetailAlphaRange(double lo, double hi, double precis);

// ---------------------------------------------------------------------------
// rules: every k' with its alpha', and the power with an effect.

// Returns one panel, or two stacked (14 cm high) when any row has a power:
// - top: alpha' against k' (log scale): the grid rule's alpha' as marks (a
//   line when k > 40, where marks would merge) and the exact critical level
//   as a line;
// - bottom: the power of each rule against k', the combined z-test's power
//   and the single test's power as reference lines, the recommended rule
//   ringed and labelled, the plain search's rule marked.
// Under a model the title says the rules are the model's and names it.
// Raises PictureDataError when rows is empty or k < 1.
Figure RulesFigure(const RulesData& data);

// ---------------------------------------------------------------------------
// apply: the observed p-values.

// Returns the p-values against their expected order statistics under the
// null, i / (k + 1), both on log scales: the dashed diagonal where they would
// lie with no effect, the significant p-values (p <= alpha') filled and the
// others open (smaller when there are more than 50), a line at alpha', a
// dotted line at the kOpt-th expected position, the kOpt-th smallest p
// ringed and labelled ("2nd smallest p = 0.013"), and the decision in the
// title, with the answer's counts:
//   "Rejected: 4 of 10 p-values ≤ 0.0253 (at least 2 needed)"
//   "Not rejected: 1 of 10 p-values ≤ 0.0253 (at least 2 needed)"
// or, under an effective number of tests, the rescaled count it was taken on:
//   "Not rejected: 3 of 4 p-values ≤ 0.3684 count as 2 of 3 effective tests (at least 3 needed)"
// with the rule and its level (and the Wilkinson p-value) on a second line,
// and the model's line.
// A p-value of 0 has no place on a log axis: it is drawn at the bottom edge
// of the axis as a downward triangle, named in the legend as such; the axis
// reaches a decade below the smallest positive value shown.
// Raises PictureDataError when sorted has fewer than 2 values, is not
// ascending, or kOpt is outside 1 .. k.
Figure PValuesFigure(const PValuesData& data);

// ---------------------------------------------------------------------------
// apply --profile: how many effects are shown real.

// Returns pcP against u (log scale): each u's pcP as marks, the largest
// pcP up to u (the one compared with alpha) as a step line, a line at
// alpha and a dotted line at the bound, with the bound in the title:
//   "At least 4 of the 10 effects are real, at 95 % confidence"
// (a p-value of 0 is drawn on the bottom edge, as in the p-value picture).
// Raises PictureDataError when there are no points or k < 1.
Figure ProfileFigure(const ProfileData& data);

}  // namespace parvolane::plot
