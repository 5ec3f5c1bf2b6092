#include "plot/pictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/number_text.h"
#include "core/search.h"

namespace parvolane::plot {

namespace {

constexpr std::int32_t AllCurvesUpTo = 12;
constexpr std::int32_t Neighbours = 4;
// Above this many k', a rule's marks would touch their neighbours: draw lines.
constexpr std::int32_t MarksUpTo = 40;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

std::string Num(double value) { return FormatNumber(value, 3); }
std::string GridValue(double value) { return FormatNumber(value, 15); }
std::string Int(std::int64_t value) { return std::to_string(value); }

// Curves i and i + 1 differ in colour and marker, i and i + 5 (same colour)
// in dash, so each of twelve curves is told apart even in greyscale.
Style CurveStyle(std::size_t i) {
  static constexpr Colour Colours[] = {Colour::Black, Colour::Blue, Colour::Vermillion, Colour::Green,
                                       Colour::Purple};
  static constexpr Dash Dashes[] = {Dash::Solid, Dash::Dashed, Dash::DashDot};
  static constexpr Marker Markers[] = {Marker::Circle,  Marker::Square,       Marker::Triangle,
                                       Marker::Diamond, Marker::TriangleDown, Marker::Cross};
  Style style;
  style.colour = Colours[i % 5];
  style.dash = Dashes[(i / 5) % 3];
  style.marker = Markers[i % 6];
  style.lineWidth = 1.0;
  return style;
}

// P(k', alpha') for one k with the bits of BinomialTail. BinomialTail rebuilds
// the coefficient chain for every term, about k^2 / 2 steps per value (9 ms
// at k = 1029, seconds for a smooth curve); the core's shared tables give the
// same bits in microseconds.
class LevelFunction {
 public:
  explicit LevelFunction(std::int32_t k) : tails_(k) {}
  double operator()(std::int32_t kp, double alphap) { return tails_.Tail(kp, alphap); }

 private:
  BinomialTailTable tails_;
};

// Samples one level curve over [alphaLo, alphaHi] on a log or linear alpha'
// axis and the log level axis down to floor. Positions are judged in axis
// fractions (0 .. 1 along each axis), where the eye judges straightness.
class CurveSampler {
 public:
  CurveSampler(LevelFunction& level, std::int32_t kp, double alphaLo, double alphaHi, bool logAlpha, double floor)
      : level_(level), kp_(kp), alphaLo_(alphaLo), alphaHi_(alphaHi), logAlpha_(logAlpha),
        uLo_(U(alphaLo)), uHi_(U(alphaHi)), vLo_(std::log10(floor)), floor_(floor) {}

  // Returns the curve's points, alpha' ascending, from where it enters the
  // axis at the floor (or alphaLo) up to alphaHi; empty when it stays below
  // the floor.
  std::vector<Point> Sample() {
    // Step 1: where the curve enters the axis. The level rises with alpha',
    // so below the floor lies one stretch at the left, cut off by bisection.
    double uStart = uLo_;
    if (Level(uStart) < floor_) {
      if (Level(uHi_) < floor_) return {};
      double below = uLo_;
      double above = uHi_;
      for (int i = 0; i < 60 && above - below > 1e-9 * (uHi_ - uLo_); ++i) {
        const double mid = (below + above) / 2;
        (Level(mid) < floor_ ? below : above) = mid;
      }
      uStart = above;
    }
    // Step 2: an even start, then halving every segment whose middle strays
    // from its chord by more than 0.1 % of the axis or that is longer than
    // 2.5 % of it, so that steep climbs (at k = 1029 a curve crosses six
    // decades of level within a tenth of a decade of alpha') get their points.
    constexpr int Start = 16;
    std::vector<Point> points;  // (u, axis fraction of the level) while sampling
    Point previous = At(uStart);
    points.push_back(previous);
    for (int i = 1; i <= Start; ++i) {
      const double u = i == Start ? uHi_ : uStart + (uHi_ - uStart) * i / Start;
      const Point next = At(u);
      Refine(previous, next, points, 0);
      points.push_back(next);
      previous = next;
    }
    // Step 3: back to (alpha', level), the ends exactly at the range's ends.
    for (std::size_t i = 0; i < points.size(); ++i) {
      double alphap = Alpha(points[i].x);
      if (i == 0 && uStart == uLo_) alphap = alphaLo_;
      if (i + 1 == points.size()) alphap = alphaHi_;
      points[i] = {alphap, level_(kp_, alphap)};
    }
    return points;
  }

 private:
  double U(double alphap) const { return logAlpha_ ? std::log10(alphap) : alphap; }
  double Alpha(double u) const {
    if (u == uHi_) return alphaHi_;
    return logAlpha_ ? std::pow(10.0, u) : u;
  }
  Point At(double u) { return {u, Fraction(Level(u))}; }
  double Level(double u) { return level_(kp_, Alpha(u)); }
  double Fraction(double level) const {
    // A level far below the floor counts as just below it: only its being
    // off the axis matters to the shape.
    return (std::log10(std::max(level, floor_ / 10)) - vLo_) / (0 - vLo_);
  }

  void Refine(const Point& a, const Point& b, std::vector<Point>& points, int depth) {
    constexpr int MaxDepth = 14;
    constexpr double Stray = 0.001;
    constexpr double Longest = 0.025;
    if (depth >= MaxDepth) return;
    const Point mid = At((a.x + b.x) / 2);
    const double dx = (b.x - a.x) / (uHi_ - uLo_);
    const double dy = b.y - a.y;
    const bool stray = std::abs(mid.y - (a.y + b.y) / 2) > Stray;
    const bool longSegment = dx * dx + dy * dy > Longest * Longest;
    if (!stray && !longSegment) return;
    Refine(a, mid, points, depth + 1);
    points.push_back(mid);
    Refine(mid, b, points, depth + 1);
  }

  LevelFunction& level_;
  std::int32_t kp_;
  double alphaLo_;
  double alphaHi_;
  bool logAlpha_;
  double uLo_;
  double uHi_;
  double vLo_;
  double floor_;
};

// The text of a level that lies below alpha, with enough digits to show it
// below: 0.04996 rounds to "0.05" at three digits, which would read as a rule
// at alpha itself.
std::string LevelBelow(double level, double alpha) {
  for (int digits = 3; digits < 17; ++digits) {
    const std::string text = FormatNumber(level, digits);
    // Read back as the reader will: with ".", whatever the process locale.
    double shown = 0;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    if (level >= alpha || shown < alpha) return text;
  }
  return FormatNumber(level, 17);
}


}  // namespace

std::vector<std::int32_t> LevelCurveKPrimes(std::int32_t k, std::int32_t kOpt) {
  if (k < 1) throw PictureDataError("the number of tests must be at least 1");
  std::vector<std::int32_t> kps;
  if (k <= AllCurvesUpTo) {
    for (std::int32_t kp = 1; kp <= k; ++kp) kps.push_back(kp);
    return kps;
  }
  const std::int32_t centre = std::clamp(kOpt, 1, k);
  kps.push_back(1);
  for (std::int32_t kp = std::max(centre - Neighbours, 2); kp <= std::min(centre + Neighbours, k - 1); ++kp) {
    kps.push_back(kp);
  }
  kps.push_back(k);
  return kps;
}

double LevelFloor(double alpha) {
  if (!(alpha > 0 && alpha < 1)) throw PictureDataError("alpha must lie between 0 and 1");
  return std::pow(10.0, std::floor(std::log10(alpha)) - 4);
}

Figure LevelCurvesFigure(const LevelCurvesData& data) {
  if (data.k < 1 || data.k > LargestSearchTests) {
    throw PictureDataError("the level curves need 1 to " + Int(LargestSearchTests) + " tests, not " +
                                Int(data.k));
  }
  if (!(data.precis > 0 && data.precis < 1)) throw PictureDataError("the precision must lie between 0 and 1");
  const double floor = LevelFloor(data.alpha);
  const std::vector<std::int32_t> kps = data.kps.empty() ? LevelCurveKPrimes(data.k, data.kOpt) : data.kps;
  for (std::int32_t kp : kps) {
    if (kp < 1 || kp > data.k) throw PictureDataError("a curve's k' must lie in 1 .. k, not " + Int(kp));
  }
  const bool optimum = data.kOpt >= 1 && data.kOpt <= data.k;

  LevelFunction level(data.k);
  const std::string levelLabel = "Overall level P(k′, α′) (log scale)";
  const ReferenceLine alphaLine{Orientation::Horizontal, data.alpha, "α = " + Num(data.alpha),
                                {Colour::Grey, Dash::Solid, Marker::None, true, 1.4}};
  Panel panel;
  panel.x = MakeLogAxis("Significance level of each test, α′ (log scale)", data.precis, 1);
  panel.y = MakeLogAxis(levelLabel, floor, 1);
  panel.legend = LegendPlace::OutsideRight;
  panel.referenceLines.push_back(alphaLine);

  for (std::size_t i = 0; i < kps.size(); ++i) {
    const std::int32_t kp = kps[i];
    Series series{"k′ = " + Int(kp), CurveStyle(i), {}, {}};
    series.line = CurveSampler(level, kp, data.precis, 1, true, floor).Sample();
    const SearchResult rule = SearchOptimum({data.alpha, data.k, kp, 0, data.precis});
    if (rule.kOpt != 0) series.marks.push_back({rule.alphaOpt, level(kp, rule.alphaOpt)});
    panel.series.push_back(std::move(series));
  }

  std::string subtitle;
  Highlight highlight;
  if (optimum) {
    const double optimumLevel = level(data.kOpt, data.alphaOpt);
    const std::string rule = "k′ = " + Int(data.kOpt) + ", α′ = " + GridValue(data.alphaOpt);
    highlight = {{data.alphaOpt, optimumLevel}, rule};
    panel.highlights.push_back(highlight);
    subtitle = "Best rule below α = " + Num(data.alpha) + " on the grid of step " + Num(data.precis) + ": " + rule +
               ", level " + LevelBelow(optimumLevel, data.alpha);
  } else {
    subtitle = "No rule on the grid of step " + Num(data.precis) + " has a level below α = " + Num(data.alpha);
  }

  Figure figure;
  figure.title = "Overall level of “reject when at least k′ of " + Int(data.k) + " tests are significant at α′”\n" +
                 subtitle;

  // With many tests the optimum's neighbours climb within a few hundredths
  // of alpha' of each other and merge on the full axis: a second panel shows
  // them on a linear alpha' axis over the stretch where they climb from the
  // floor to a level of one half.
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0;
  for (std::size_t i = 0; i < kps.size(); ++i) {
    if (kps[i] == 1 || kps[i] == data.k) continue;
    const std::vector<Point>& line = panel.series[i].line;
    if (line.empty()) continue;
    lo = std::min(lo, line.front().x);
    for (const Point& point : line) {
      if (point.y >= 0.5) {
        hi = std::max(hi, point.x);
        break;
      }
    }
  }
  const bool detail = data.k > AllCurvesUpTo && lo < hi;
  if (detail) {
    Panel zoom;
    zoom.x = MakeLinearAxis("Detail near the best rule: α′ (linear scale)", lo, hi);
    zoom.x.lo = std::max(zoom.x.lo, data.precis);
    zoom.x.hi = std::min(zoom.x.hi, 1.0);
    zoom.y = MakeLogAxis(levelLabel, floor, 1);
    zoom.legend = LegendPlace::None;  // the same curves, named in the panel above
    zoom.referenceLines.push_back(alphaLine);
    for (std::size_t i = 0; i < kps.size(); ++i) {
      Series series{"", panel.series[i].style, {}, panel.series[i].marks};
      series.line = CurveSampler(level, kps[i], zoom.x.lo, zoom.x.hi, false, floor).Sample();
      zoom.series.push_back(std::move(series));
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
  const bool marks = data.k <= MarksUpTo;
  const double kpLo = 0.5;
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
  if (!anyPower) {
    figure.panels.push_back(std::move(top));
    return figure;
  }

  // Bottom: the power of each rule.
  Panel bottom;
  bottom.x = top.x;
  top.x.label.clear();  // the panels share it
  bottom.y = MakeLinearAxis("Power to detect the effect", 0, 1);
  bottom.legend = LegendPlace::Inside;
  Series power{"power of the rule", {Colour::Blue, Dash::Solid, marks ? Marker::Circle : Marker::None, true, 1.2}, {},
               {}};
  auto powerOf = [&](std::int32_t kp) -> std::optional<double> {
    for (const RuleLine& row : data.rows) {
      if (row.kp == kp) return row.power;
    }
    return std::nullopt;
  };
  for (const RuleLine& row : data.rows) {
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
  if (data.delta && data.withEffect) {
    figure.title += "\nPower of one-sided z-tests when " + Int(*data.withEffect) + " of " + Int(data.k) +
                    " tests have the effect δ = " + Num(*data.delta);
  }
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
    if (!(p[i] >= 0 && p[i] <= 1) || (i > 0 && p[i] < p[i - 1])) {
      throw PictureDataError("the p-values must be ascending and in [0, 1]");
    }
  }
  if (data.kOpt < 1 || data.kOpt > k) throw PictureDataError("the rule's k' must lie in 1 .. k");

  auto expected = [&](std::int32_t i) { return static_cast<double>(i) / (k + 1); };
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
  std::int32_t s = 0;
  for (std::int32_t i = 1; i <= k; ++i) {
    const double v = p[static_cast<std::size_t>(i - 1)];
    if (v <= data.alphaOpt) ++s;
    if (v == 0) {
      zero.marks.push_back({expected(i), panel.y.lo});
    } else {
      (v <= data.alphaOpt ? significant : other).marks.push_back({expected(i), v});
    }
  }
  for (Series* series : {&significant, &other, &zero}) {
    if (!series->marks.empty()) panel.series.push_back(std::move(*series));
  }

  const std::string alphaText = GridValue(data.alphaOpt);
  panel.referenceLines.push_back({Orientation::Horizontal, data.alphaOpt, "α′ = " + alphaText,
                                  {Colour::Vermillion, Dash::Solid, Marker::None, true, 1.0}});
  panel.referenceLines.push_back({Orientation::Vertical, expected(data.kOpt), "k′ = " + Int(data.kOpt),
                                  {Colour::Grey, Dash::Dotted, Marker::None, true, 1.2}});
  const double pk = p[static_cast<std::size_t>(data.kOpt - 1)];
  panel.highlights.push_back({{expected(data.kOpt), pk > 0 ? pk : panel.y.lo},
                              (data.kOpt == 1 ? "" : Ordinal(data.kOpt) + " ") + "smallest p = " + Num(pk)});

  Figure figure;
  figure.title = std::string(data.reject ? "Rejected" : "Not rejected") + ": " + Int(s) + " of " + Int(k) +
                 " p-values ≤ " + alphaText + " (at least " + Int(data.kOpt) + " needed)\n" + "Rule for α = " +
                 Num(data.alpha) + ": at least " + Int(data.kOpt) + " of " + Int(k) + " tests significant at α′ = " +
                 alphaText + ", overall level " + LevelBelow(data.level, data.alpha);
  if (data.wilkinsonP) figure.title += "; Wilkinson p = " + Num(*data.wilkinsonP);
  figure.panels.push_back(std::move(panel));
  return figure;
}

}  // namespace parvolane::plot
