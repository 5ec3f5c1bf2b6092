/*
 * Turns the results of the level-curve, rule, p-value and profile computations into Figures for
 * layout and drawing. Each builder first checks its data and raises PictureDataError when it
 * cannot be drawn. It then fills one or two Panels with axes, series, marks, reference lines and
 * highlights, and composes a title of several lines. Styles come from fixed palettes, numbers go
 * through FormatNumber, and LevelBelow keeps a level just below α from being printed as α. The
 * builders share no state, and each returns a new Figure.
 */
#include "plot/pictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "core/charconv.h"
#include "core/number_text.h"

namespace parvolane::plot {

namespace {

// Above this many k', a rule's marks would touch their neighbours: draw lines.
constexpr std::int32_t MarksUpTo = 40;
// Put in as a point's y for a row that has no value, such as a k′ without a grid rule or without a
// power.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Num gives three digits for values read in passing. GridValue gives fifteen, so an α′ taken from
// the grid is shown as the value the rule uses.
std::string Num(double value) { return FormatNumber(value, 3); }
std::string GridValue(double value) { return FormatNumber(value, 15); }
std::string Int(std::int64_t value) { return std::to_string(value); }

// The model's line closing a title; nothing under independence.
std::string ModelLine(const std::string& dependence) { return dependence.empty() ? "" : "\n" + dependence; }

// Each curve point becomes x = α′ and y = level, in the curve's order.
std::vector<Point> Line(const std::vector<api::CurvePoint>& points) {
  std::vector<Point> line;
  line.reserve(points.size());
  for (const api::CurvePoint& point : points) line.push_back({point.alphap, point.level});
  return line;
}

// Curves i and i + 1 differ in colour and marker, i and i + 5 (same colour)
// in dash, so each of twelve curves is told apart even in greyscale.
Style CurveStyle(std::size_t i) {
  static constexpr Colour Colours[] = {Colour::Black, Colour::Blue, Colour::Vermillion, Colour::Green,
                                       Colour::Purple};
  static constexpr Dash Dashes[] = {Dash::Solid, Dash::Dashed, Dash::DashDot};
  static constexpr Marker Markers[] = {Marker::Circle,  Marker::Square,       Marker::Triangle,
                                       Marker::Diamond, Marker::TriangleDown, Marker::Cross};
  Style style;
  // For example, i = 7 gets Vermillion, Dashed and Square, while i = 2 shares the colour but is
  // solid with a Triangle.
  style.colour = Colours[i % 5];
  style.dash = Dashes[(i / 5) % 3];
  style.marker = Markers[i % 6];
  style.lineWidth = 1.0;
  return style;
}

// The text of a level that lies below alpha, with enough digits to show it
// below: 0.04996 rounds to "0.05" at three digits, which would read as a rule
// at alpha itself.
std::string LevelBelow(double level, double alpha) {
  // Digits are added until the printed level reads back below α. For level 0.04996 and α 0.05,
  // three digits give "0.05", which is not below, so four digits give "0.04996". A level at or
  // above α returns its three-digit text at once.
  for (int digits = 3; digits < 17; ++digits) {
    const std::string text = FormatNumber(level, digits);
    // Read back as the reader will: with ".", whatever the process locale.
    double shown = 0;
    portable::FromChars(text.data(), text.data() + text.size(), shown);
    if (level >= alpha || shown < alpha) return text;
  }
  // When even sixteen digits read as α or above, the seventeen-digit text is returned as it
  // stands.
  return FormatNumber(level, 17);
}


}  // namespace

Axis DetailAlphaAxis(double lo, double hi, double precis) {
  // Whatever range MakeLinearAxis chose from lo and hi is then clipped so that it never starts
  // below precis and never ends above 1.
  Axis axis = MakeLinearAxis("Detail near the best rule: α′ (linear scale)", lo, hi);
  axis.lo = std::max(axis.lo, precis);
  axis.hi = std::min(axis.hi, 1.0);
  return axis;
}

std::pair<double, double> DetailAlphaRange(double lo, double hi, double precis) {
  // Gives the same clipped extent as the detail panel's x axis, because it is built by the same
  // call.
  const Axis axis = DetailAlphaAxis(lo, hi, precis);
  return {axis.lo, axis.hi};
}

Figure LevelCurvesFigure(const LevelCurvesData& data) {
  if (data.k < 1 || data.curves.empty()) throw PictureDataError("the level curves need k >= 1 and their curves");
  // The optimum holds only for a kOpt within 1..k. Otherwise there is no highlight, and the
  // subtitle says that no rule on the grid is below α.
  const bool optimum = data.kOpt >= 1 && data.kOpt <= data.k;

  const std::string levelLabel = "Overall level P(k′, α′) (log scale)";
  // Built once and copied into each panel, so both panels show the same α line.
  const ReferenceLine alphaLine{Orientation::Horizontal, data.alpha, "α = " + Num(data.alpha),
                                {Colour::Grey, Dash::Solid, Marker::None, true, 1.4}};
  Panel panel;
  panel.x = MakeLogAxis("Significance level of each test, α′ (log scale)", data.precis, 1);
  panel.y = MakeLogAxis(levelLabel, data.floor, 1);
  panel.legend = LegendPlace::OutsideRight;
  panel.referenceLines.push_back(alphaLine);

  for (std::size_t i = 0; i < data.curves.size(); ++i) {
    const api::LevelCurve& curve = data.curves[i];
    Series series{"k′ = " + Int(curve.kp), CurveStyle(i), Line(curve.points), {}};
    // A curve's grid rule, when there is one, becomes a mark at its α′ and level on that curve.
    if (curve.gridRule) series.marks.push_back({curve.gridRule->alphap, curve.gridRule->level});
    panel.series.push_back(std::move(series));
  }

  std::string subtitle;
  Highlight highlight;
  if (optimum) {
    const std::string rule = "k′ = " + Int(data.kOpt) + ", α′ = " + GridValue(data.alphaOpt);
    // Kept so that the detail panel can repeat the same highlight.
    highlight = {{data.alphaOpt, data.level}, rule};
    panel.highlights.push_back(highlight);
    subtitle = "Best rule below α = " + Num(data.alpha) + " on the grid of step " + Num(data.precis) + ": " + rule +
               ", level " + LevelBelow(data.level, data.alpha);
    if (data.levelStdError) subtitle += " (s.e. " + Num(*data.levelStdError) + ")";
  } else {
    subtitle = "No rule on the grid of step " + Num(data.precis) + " has a level below α = " + Num(data.alpha);
  }

  Figure figure;
  figure.title = "Overall level of “reject when at least k′ of " + Int(data.k) + " tests are significant at α′”\n" +
                 subtitle + ModelLine(data.dependence);

  if (data.detail) {
    // Curves are matched by index: the zoom's i-th curve takes the style and marks of the main
    // panel's i-th series, so the counts must agree.
    if (data.detail->curves.size() != data.curves.size()) {
      throw PictureDataError("the detail panel needs one curve per curve of the picture");
    }
    Panel zoom;
    zoom.x = DetailAlphaAxis(data.detail->climbLo, data.detail->climbHi, data.precis);
    zoom.y = MakeLogAxis(levelLabel, data.floor, 1);
    zoom.legend = LegendPlace::None;  // the same curves, named in the panel above
    zoom.referenceLines.push_back(alphaLine);
    for (std::size_t i = 0; i < data.curves.size(); ++i) {
      // Names are left empty because this panel has no legend; the marks are the main panel's,
      // copied.
      zoom.series.push_back({"", panel.series[i].style, Line(data.detail->curves[i].points), panel.series[i].marks});
    }
    if (optimum) zoom.highlights.push_back(highlight);
    figure.panels.push_back(std::move(panel));
    figure.panels.push_back(std::move(zoom));
    figure.heightCm = 14;
  } else {
    figure.panels.push_back(std::move(panel));
  }
  return figure;
}

Figure RulesFigure(const RulesData& data) {
  if (data.k < 1 || data.rows.empty()) throw PictureDataError("the rules picture needs k >= 1 and its rows");
  // Whether to use marks depends on k, not on the number of rows. Up to MarksUpTo, each grid rule
  // is its own mark; above it, the rules are joined as a line.
  const bool marks = data.k <= MarksUpTo;
  const double kpLo = 0.5;
  // The last row is taken as the largest k′, which gives half a unit of margin at both ends.
  const double kpHi = data.rows.back().kp + 0.5;
  const std::string kpLabel = "Number of significant tests required, k′";

  // Top: alpha' per k'. The grid rule's alpha' lies just below the exact one,
  // within a grid step: on a log axis the lines coincide for most k', so the
  // dashed exact line is drawn over the solid grid line.
  Series grid{"α′ of the grid rule (level below α)", {}, {}, {}};
  Series critical{"exact α′ with level α", {Colour::Vermillion, Dash::Dashed, Marker::None, true, 1.2}, {}, {}};
  if (marks) grid.style.marker = Marker::Circle;
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0;
  // Only positive values widen the range, because the y axis is logarithmic.
  auto extend = [&](double v) {
    if (v > 0) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };
  for (const RuleLine& row : data.rows) {
    const double x = row.kp;
    if (row.alphaOpt && *row.alphaOpt > 0) {
      (marks ? grid.marks : grid.line).push_back({x, *row.alphaOpt});
      extend(*row.alphaOpt);
    } else if (!marks) {
      grid.line.push_back({x, Nan});
    }
    critical.line.push_back({x, row.alphaCritical ? *row.alphaCritical : Nan});
    if (row.alphaCritical) extend(*row.alphaCritical);
  }
  // No positive value at all leaves lo at infinity and hi at 0, so the axis collapses onto α. The
  // negated test also catches NaN.
  if (!(lo <= hi)) lo = hi = data.alpha;
  Panel top;
  top.x = MakeLinearAxis(kpLabel, kpLo, kpHi, 1, true);
  top.y = MakeLogAxis("Level of each test, α′ (log scale)", lo, hi);
  top.legend = LegendPlace::Inside;
  top.series.push_back(std::move(grid));
  top.series.push_back(std::move(critical));

  Figure figure;
  figure.title = "Binomial rules “at least k′ of " + Int(data.k) + " tests significant at α′” with overall level α = " +
                 Num(data.alpha);

  const bool anyPower =
      std::any_of(data.rows.begin(), data.rows.end(), [](const RuleLine& row) { return row.power.has_value(); });
  // Without any power there is a single panel, and the title ends with the model line.
  if (!anyPower) {
    figure.title += ModelLine(data.dependence);
    figure.panels.push_back(std::move(top));
    return figure;
  }

  // Bottom: the power of each rule.
  Panel bottom;
  // The bottom panel copies the x axis, label included, before the top panel's label is cleared;
  // the reverse order would leave both panels without the label.
  bottom.x = top.x;
  top.x.label.clear();  // the panels share it
  bottom.y = MakeLinearAxis("Power to detect the effect", 0, 1);
  bottom.legend = LegendPlace::Inside;
  Series power{"power of the rule", {Colour::Blue, Dash::Solid, marks ? Marker::Circle : Marker::None, true, 1.2}, {},
               {}};
  // Takes the first row with that k′, and gives nullopt when there is no such row or that row has
  // no power.
  auto powerOf = [&](std::int32_t kp) -> std::optional<double> {
    for (const RuleLine& row : data.rows) {
      if (row.kp == kp) return row.power;
    }
    return std::nullopt;
  };
  for (const RuleLine& row : data.rows) {
    // Rows without a power get NaN, while their marks are left out.
    power.line.push_back({static_cast<double>(row.kp), row.power ? *row.power : Nan});
    if (marks && row.power) power.marks.push_back({static_cast<double>(row.kp), *row.power});
  }
  bottom.series.push_back(std::move(power));
  if (data.stoufferPower) {
    bottom.referenceLines.push_back({Orientation::Horizontal, *data.stoufferPower,
                                     "combined z-test (Stouffer): " + Num(*data.stoufferPower),
                                     {Colour::Black, Dash::Dashed, Marker::None, true, 1.0}});
  }
  if (data.singlePower) {
    bottom.referenceLines.push_back({Orientation::Horizontal, *data.singlePower,
                                     "one test alone at α: " + Num(*data.singlePower),
                                     {Colour::Grey, Dash::Dotted, Marker::None, true, 1.2}});
  }
  if (data.closestKp) {
    // Drawn as a series holding one square mark, and skipped when that rule has no power.
    if (const auto p = powerOf(*data.closestKp)) {
      bottom.series.push_back({"rule with level closest to α",
                               {Colour::Vermillion, Dash::Solid, Marker::Square, false, 1.2},
                               {},
                               {{static_cast<double>(*data.closestKp), *p}}});
    }
  }
  if (data.recommendedKp) {
    if (const auto p = powerOf(*data.recommendedKp)) {
      bottom.highlights.push_back({{static_cast<double>(*data.recommendedKp), *p},
                                   "recommended: k′ = " + Int(*data.recommendedKp) + ", power " + Num(*p)});
    }
  }
  // The power line of the title needs both the effect and the number of tests that have it.
  if (data.delta && data.withEffect) {
    figure.title += "\nPower of one-sided z-tests when " + Int(*data.withEffect) + " of " + Int(data.k) +
                    " tests have the effect δ = " + Num(*data.delta);
  }
  figure.title += ModelLine(data.dependence);
  figure.heightCm = 14;
  figure.panels.push_back(std::move(top));
  figure.panels.push_back(std::move(bottom));
  return figure;
}

Figure PValuesFigure(const PValuesData& data) {
  const std::vector<double>& p = data.sorted;
  const auto k = static_cast<std::int32_t>(p.size());
  if (k < 2) throw PictureDataError("the p-value picture needs at least 2 p-values");
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Written as a negation so that a NaN p-value is rejected too.
    if (!(p[i] >= 0 && p[i] <= 1) || (i > 0 && p[i] < p[i - 1])) {
      throw PictureDataError("the p-values must be ascending and in [0, 1]");
    }
  }
  if (data.kOpt < 1 || data.kOpt > k) throw PictureDataError("the rule's k' must lie in 1 .. k");

  // For example, with k = 9, expected(1) = 0.1 and expected(9) = 0.9.
  auto expected = [&](std::int32_t i) { return static_cast<double>(i) / (k + 1); };
  // Starting from the smaller of expected(1) and α′ (1 when α′ is not positive) makes the y axis
  // reach the start of the no-effect line and the α′ line.
  double smallest = std::min(expected(1), data.alphaOpt > 0 ? data.alphaOpt : 1.0);
  bool zeros = false;
  for (double v : p) {
    if (v > 0) {
      smallest = std::min(smallest, v);
    } else {
      zeros = true;
    }
  }
  Panel panel;
  panel.x = MakeLogAxis("Expected p-value with no effect, i / (k + 1) (log scale)", expected(1), expected(k));
  // Zeros sit on the bottom edge, a decade below every positive value, so
  // that they cannot be mistaken for small positive p-values.
  panel.y = MakeLogAxis("Observed p-value, i-th smallest (log scale)", zeros ? smallest / 10 : smallest, 1);
  panel.legend = LegendPlace::Inside;

  // The no-effect diagonal y = x, drawn between the x axis's two ends.
  panel.series.push_back({"no effect: p = i / (k + 1)",
                          {Colour::Grey, Dash::Dashed, Marker::None, true, 1.0},
                          {{panel.x.lo, panel.x.lo}, {panel.x.hi, panel.x.hi}},
                          {}});
  Series significant{"significant, p ≤ α′", {Colour::Black, Dash::Solid, Marker::Circle, true, 1.0}, {}, {}};
  Series other{"not significant, p > α′", {Colour::Blue, Dash::Solid, Marker::Circle, false, 1.0}, {}, {}};
  Series zero{"p = 0 (drawn on the bottom edge)", {Colour::Vermillion, Dash::Solid, Marker::TriangleDown, true, 1.0},
              {}, {}};
  // Past about fifty p-values full-size marks merge into a band.
  const double markerScale = k > 50 ? 0.6 : 1.0;
  for (Series* series : {&significant, &other, &zero}) series->style.markerScale = markerScale;
  for (std::int32_t i = 1; i <= k; ++i) {
    const double v = p[static_cast<std::size_t>(i - 1)];
    // Zeros are drawn at the y axis's bottom value. Any other p is significant when it is at most
    // α′, ties included.
    if (v == 0) {
      zero.marks.push_back({expected(i), panel.y.lo});
    } else {
      (v <= data.alphaOpt ? significant : other).marks.push_back({expected(i), v});
    }
  }
  for (Series* series : {&significant, &other, &zero}) {
    // Only groups that received marks are added to the panel.
    if (!series->marks.empty()) panel.series.push_back(std::move(*series));
  }

  const std::string alphaText = GridValue(data.alphaOpt);
  panel.referenceLines.push_back({Orientation::Horizontal, data.alphaOpt, "α′ = " + alphaText,
                                  {Colour::Vermillion, Dash::Solid, Marker::None, true, 1.0}});
  panel.referenceLines.push_back({Orientation::Vertical, expected(data.kOpt), "k′ = " + Int(data.kOpt),
                                  {Colour::Grey, Dash::Dotted, Marker::None, true, 1.2}});
  const double pk = data.kthSmallest;
  // When the k′-th smallest p is 0, the highlight sits on the bottom edge like the other zeros.
  // For k′ = 1 the ordinal is left out and the label reads just "smallest p".
  panel.highlights.push_back({{expected(data.kOpt), pk > 0 ? pk : panel.y.lo},
                              (data.kOpt == 1 ? "" : Ordinal(data.kOpt) + " ") + "smallest p = " + Num(pk)});

  Figure figure;
  // The decision as it was taken: under an effective number m the count is
  // rescaled to m and the rule is that of m tests.
  const bool meff = data.meff && data.significantScaled;
  const std::string decision = std::string(data.reject ? "Rejected" : "Not rejected") + ": " + Int(data.significant) +
                               " of " + Int(k) + " p-values ≤ " + alphaText;
  const std::string needed = " (at least " + Int(data.kOpt) + " needed)\n";
  const std::string rule = "Rule for α = " + Num(data.alpha) + ": at least " + Int(data.kOpt) + " of ";
  const std::string ruleEnd = " significant at α′ = " + alphaText + ", overall level " + LevelBelow(data.level, data.alpha);
  if (meff) {
    const std::string m = Int(*data.meff);
    figure.title = decision + " count as " + Int(*data.significantScaled) + " of " + m + " effective tests" + needed +
                   rule + m + " effective tests" + ruleEnd;
  } else {
    // For example, "Rejected: 4 of 10 p-values ≤ 0.01 (at least 3 needed)" followed by "Rule for α
    // = 0.05: at least 3 of 10 tests significant at α′ = 0.01, overall level …".
    figure.title = decision + needed + rule + Int(k) + " tests" + ruleEnd;
  }
  // Appended to the rule's line, before the model line.
  if (data.wilkinsonP) figure.title += "; Wilkinson p = " + Num(*data.wilkinsonP);
  figure.title += ModelLine(data.dependence);
  figure.panels.push_back(std::move(panel));
  return figure;
}

Figure ProfileFigure(const ProfileData& data) {
  if (data.k < 1 || data.points.empty()) throw PictureDataError("the profile picture needs k >= 1 and its points");
  // Starting from α keeps the α reference line within the y axis.
  double smallest = data.alpha;
  bool zeros = false;
  for (const ProfilePointData& point : data.points) {
    if (point.pcP > 0) {
      smallest = std::min(smallest, point.pcP);
    } else {
      zeros = true;
    }
  }
  Panel panel;
  panel.x = MakeLinearAxis("Replicated in at least u of the " + Int(data.k) + " tests", 0.5,
                           data.points.back().u + 0.5, 1, true);
  panel.y = MakeLogAxis("Partial-conjunction p-value (log scale)", zeros ? smallest / 10 : smallest, 1);
  panel.legend = LegendPlace::Inside;
  // Non-positive p-values are placed on the bottom edge, which sits a decade below the smallest
  // positive one when there are zeros.
  const auto y = [&](double v) { return v > 0 ? v : panel.y.lo; };
  Series monotone{"largest pcP up to u (compared with α)", {Colour::Blue, Dash::Solid, Marker::None, true, 1.2}, {}, {}};
  Series each{"pcP of u (" + data.method + ")", {Colour::Black, Dash::Solid, Marker::Circle, true, 1.0}, {}, {}};
  for (const ProfilePointData& point : data.points) {
    // A step: the bound holds from u to the next u.
    monotone.line.push_back({point.u - 0.5, y(point.pcPMonotone)});
    monotone.line.push_back({point.u + 0.5, y(point.pcPMonotone)});
    each.marks.push_back({static_cast<double>(point.u), y(point.pcP)});
  }
  panel.series.push_back(std::move(monotone));
  panel.series.push_back(std::move(each));
  panel.referenceLines.push_back({Orientation::Horizontal, data.alpha, "α = " + Num(data.alpha),
                                  {Colour::Vermillion, Dash::Solid, Marker::None, true, 1.0}});
  std::ostringstream confidence;
  // The stream's default six-digit output prints α = 0.05 as 95.
  confidence << (1 - data.alpha) * 100;
  Figure figure;
  if (data.replicatedAtLeast > 0) {
    // Placed half a unit to the right of the bound, so the line falls between the last u that is
    // shown to be replicated and the next u.
    panel.referenceLines.push_back({Orientation::Vertical, data.replicatedAtLeast + 0.5,
                                    "bound: " + Int(data.replicatedAtLeast),
                                    {Colour::Grey, Dash::Dotted, Marker::None, true, 1.2}});
    figure.title = "At least " + Int(data.replicatedAtLeast) + " of the " + Int(data.k) + " effects " +
                   (data.replicatedAtLeast == 1 ? "is" : "are") + " real, at " + confidence.str() + " % confidence";
  } else {
    figure.title = "No effect is shown to be real at " + confidence.str() + " % confidence";
  }
  figure.title += "\nReplication profile by " + data.method + ", overall level α = " + Num(data.alpha);
  figure.title += ModelLine(data.dependence);
  figure.panels.push_back(std::move(panel));
  return figure;
}

}  // namespace parvolane::plot
