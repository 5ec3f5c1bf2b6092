#include "plot/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace parvolane::plot {

namespace {

constexpr double Margin = 6;  // around the page

// Two labels closer than this read as one ("0.0010.01"); vertically the
// font's own leading already separates them.
constexpr double TickLabelGap = 3;
constexpr double TickLabelGapVertical = 1;

// A label is never set smaller than this: below it a printed figure cannot
// be read.
constexpr double SmallestYLabel = 6.5;

// A label keeps this much clear of drawn points and of earlier labels.
constexpr double LabelClearance = 2;

// The scores of a label's candidate places. Each covered drawn point costs
// 1. Covering an earlier label (or the legend) costs more than any count of
// covered points can: a label's box covers at most a few hundred points of
// line and, where marks pile up, MarkWeight times the marks (1029 at most,
// 51450 points). Leaving the plot area costs more than covering every other
// label of a panel (a legend, two or three reference labels and
// highlights). Between places equal otherwise the earlier candidate wins:
// its rank adds a thousandth of a point each, and no list has a thousand
// candidates, so the rank never outweighs one covered point.
constexpr double CoveredPointCost = 1;
constexpr double CoveredLabelCost = 1e5;
constexpr double OutsidePlotCost = 1e6;
constexpr double CandidateRankCost = 1e-3;

// A mark is a datum: hiding it costs as much as hiding 100 pt of line
// (sampled every SampleSpacing), so it is counted that many times over. A
// highlighted point, the one the figure is about, counts twice that.
constexpr std::size_t MarkWeight = 50;
constexpr std::size_t HighlightWeight = 2 * MarkWeight;
constexpr double SampleSpacing = 2;
// A segment running far off the page is sampled no further than this: its
// points there lie outside every label's place anyway.
constexpr double MaxSamplesPerSegment = 2000;

// Cairo keeps coordinates in 24.8 fixed point: a point far off the page (a
// level of 1e-300 on an axis down to 1e-6) is pulled in, still off it.
constexpr double CoordinateLimit = 1e5;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Pieces of text after each separator, the separator's non-space part kept
// at the end of its piece ("a; b" -> "a;", "b").
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  const std::string kept = separator.substr(0, separator.find(' '));
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start) + kept);
    start = end + separator.size();
  }
}

// Axis fraction of a value, NaN where the value has no place on the axis.
double Fraction(const Axis& axis, double v) {
  if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
  if (axis.scale == AxisScale::Log) {
    if (v <= 0) return std::numeric_limits<double>::quiet_NaN();
    return (std::log10(v) - std::log10(axis.lo)) / (std::log10(axis.hi) - std::log10(axis.lo));
  }
  return (v - axis.lo) / (axis.hi - axis.lo);
}

double Limit(double coordinate) { return std::clamp(coordinate, -CoordinateLimit, CoordinateLimit); }

class Layouter {
 public:
  Layouter(const Figure& figure, const TextMeasure& measure) : figure_(figure), measure_(measure) {}

  FigureLayout Run() {
    FigureLayout result;
    result.width = figure_.widthCm * PointsPerCm;
    result.height = figure_.heightCm * PointsPerCm;
    const double width = result.width;
    const double height = result.height;

    double y = Margin;
    const std::vector<std::string> title = figure_.title.empty() ? std::vector<std::string>{} : Lines(figure_.title);
    for (std::size_t i = 0; i < title.size(); ++i) {
      const Font font{LargeText, i == 0};
      const FontMetrics fm = measure_.Metrics(font);
      for (const std::string& line : Wrap(title[i], width - 2 * Margin, font)) {
        result.title.push_back(Anchored(width / 2, y + fm.ascent, line, 0.5, font));
        y += fm.ascent + fm.descent + 2;
      }
    }
    if (!title.empty()) y += 4;

    // Columns shared by every panel, so that their plot areas line up.
    const Font small{SmallText, false};
    double yTickWidth = 0;
    double legendWidth = 0;
    double lastXLabel = 0;
    for (const Panel& panel : figure_.panels) {
      for (const Tick& tick : panel.y.ticks) yTickWidth = std::max(yTickWidth, Width(tick.label, small));
      for (auto it = panel.x.ticks.rbegin(); it != panel.x.ticks.rend(); ++it) {
        if (!it->label.empty()) {
          if (it->value == panel.x.hi) lastXLabel = std::max(lastXLabel, Width(it->label, small) / 2);
          break;
        }
      }
      if (panel.legend == LegendPlace::OutsideRight) legendWidth = std::max(legendWidth, LegendSize(panel).w);
    }
    const double labelHeight = Height({LargeText, false});
    const double tickHeight = Height(small);

    const double left = Margin + labelHeight + 4 + yTickWidth + 2 + TickLength;
    const double right = width - Margin - std::max(lastXLabel, 2.0) - (legendWidth > 0 ? legendWidth + 8 : 0);
    const double share = (height - Margin - y) / static_cast<double>(std::max<std::size_t>(figure_.panels.size(), 1));
    for (std::size_t i = 0; i < figure_.panels.size(); ++i) {
      const Panel& panel = figure_.panels[i];
      const double below = TickLength + 2 + tickHeight + (panel.x.label.empty() ? 0 : 3 + labelHeight);
      const double top = y + i * share + tickHeight / 2 + 2;
      const Rect plot{left, top, right - left, y + (i + 1) * share - below - top};
      result.panels.push_back(PanelOf(panel, plot, right + 8));
    }
    return result;
  }

 private:
  double Width(const std::string& text, const Font& font) const { return measure_.Width(text, font); }
  double Height(const Font& font) const {
    const FontMetrics fm = measure_.Metrics(font);
    return fm.ascent + fm.descent;
  }

  // Text with its baseline at y, its left, centre or right (align 0, 0.5, 1)
  // at x.
  PlacedText Anchored(double x, double y, const std::string& text, double align, const Font& font) const {
    const FontMetrics fm = measure_.Metrics(font);
    const double w = Width(text, font);
    return {text, font, {x - align * w, y - fm.ascent, w, fm.ascent + fm.descent}, y};
  }
  // The box text occupies when its left, centre or right is at x and it is
  // centred on y vertically.
  Rect TextBox(double x, double y, const std::string& text, double align, const Font& font) const {
    const FontMetrics fm = measure_.Metrics(font);
    const double w = Width(text, font);
    return {x - align * w, y - (fm.ascent + fm.descent) / 2, w, fm.ascent + fm.descent};
  }
  PlacedText InBox(const Rect& box, const std::string& text, const Font& font) const {
    return {text, font, box, box.y + measure_.Metrics(font).ascent};
  }

  // Splits text into lines no wider than width: at "; " where that is
  // enough (a clause stays whole), otherwise at spaces (a single word wider
  // than width stands alone).
  std::vector<std::string> Wrap(const std::string& text, double width, const Font& font) const {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& clause : Split(text, "; ")) {
      const std::string candidate = line.empty() ? clause : line + " " + clause;
      if (Width(candidate, font) <= width) {
        line = candidate;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      for (const std::string& word : Split(clause, " ")) {
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && Width(longer, font) > width) {
          lines.push_back(line);
          line = word;
        } else {
          line = longer;
        }
      }
    }
    lines.push_back(line);
    return lines;
  }

  PanelLayout PanelOf(const Panel& panel, const Rect& plot, double legendX) {
    occupied_.clear();
    PanelLayout result;
    result.plot = plot;
    Ticks(panel, plot, result);
    AxisLabels(panel, plot, result);
    const std::vector<Point> drawn = DrawnPoints(panel, plot);
    result.legend = Legend(panel, plot, legendX, drawn);
    for (std::size_t i = 0; i < panel.referenceLines.size(); ++i) {
      if (std::optional<PlacedText> text = ReferenceText(panel, plot, panel.referenceLines[i], drawn)) {
        result.referenceLabels.push_back({i, std::move(*text)});
      }
    }
    for (const Highlight& h : panel.highlights) {
      if (std::optional<HighlightLabel> label = HighlightText(panel, plot, h, drawn)) {
        result.highlightLabels.push_back(std::move(*label));
      }
    }
    return result;
  }

  void Ticks(const Panel& panel, const Rect& plot, PanelLayout& result) const {
    const Font font{SmallText, false};
    const FontMetrics fm = measure_.Metrics(font);
    double lastRight = -std::numeric_limits<double>::infinity();
    for (const Tick& tick : panel.x.ticks) {
      const double x = PageX(panel.x, plot, tick.value);
      if (!(x >= plot.x - 0.5 && x <= plot.Right() + 0.5)) continue;
      PlacedTick& placed = result.xTicks.emplace_back(PlacedTick{x, !tick.label.empty(), {}});
      if (tick.label.empty()) continue;
      const double w = Width(tick.label, font);
      if (x - w / 2 < lastRight + TickLabelGap) continue;
      placed.label = Anchored(x, plot.Bottom() + TickLength + 2 + fm.ascent, tick.label, 0.5, font);
      lastRight = x + w / 2;
    }
    double lastTop = std::numeric_limits<double>::infinity();
    for (const Tick& tick : panel.y.ticks) {
      const double y = PageY(panel.y, plot, tick.value);
      if (!(y >= plot.y - 0.5 && y <= plot.Bottom() + 0.5)) continue;
      PlacedTick& placed = result.yTicks.emplace_back(PlacedTick{y, !tick.label.empty(), {}});
      if (tick.label.empty()) continue;
      const double h = fm.ascent + fm.descent;
      if (y + h / 2 > lastTop - TickLabelGapVertical) continue;
      placed.label = Anchored(plot.x - TickLength - 2, y + (fm.ascent - fm.descent) / 2, tick.label, 1, font);
      lastTop = y - h / 2;
    }
  }

  void AxisLabels(const Panel& panel, const Rect& plot, PanelLayout& result) const {
    const Font large{LargeText, false};
    const FontMetrics fm = measure_.Metrics(large);
    if (!panel.x.label.empty()) {
      result.xLabel = Anchored(plot.x + plot.w / 2, plot.Bottom() + TickLength + 2 + Height({SmallText, false}) + 3 +
                                                        fm.ascent,
                               panel.x.label, 0.5, large);
    }
    Font font = large;
    const double fit = plot.h / std::max(Width(panel.y.label, large), 1.0);
    if (fit < 1) font.size = std::max(LargeText * fit, SmallestYLabel);
    result.yLabel = {Anchored(0, 0, panel.y.label, 0.5, font), {Margin + fm.ascent, plot.y + plot.h / 2}};
  }

  // Returns the first of the candidates that covers the fewest drawn
  // points, never one leaving the plot area or covering an earlier label or
  // the legend when another will do.
  Rect Place(const std::vector<Rect>& candidates, const Rect& plot, const std::vector<Point>& drawn) const {
    Rect best = candidates.front();
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const Rect& box = candidates[i];
      const Rect padded{box.x - LabelClearance, box.y - LabelClearance, box.w + 2 * LabelClearance,
                        box.h + 2 * LabelClearance};
      double score = static_cast<double>(i) * CandidateRankCost;
      if (!plot.Contains(box.x, box.y) || !plot.Contains(box.Right(), box.Bottom())) score += OutsidePlotCost;
      for (const Rect& other : occupied_) {
        if (padded.Overlaps(other)) score += CoveredLabelCost;
      }
      for (const Point& p : drawn) {
        if (padded.Contains(p.x, p.y)) score += CoveredPointCost;
      }
      if (score < bestScore) {
        bestScore = score;
        best = box;
      }
    }
    return best;
  }

  // Points of everything drawn, every SampleSpacing along lines (reference
  // lines included), for placing labels where they hide the least.
  std::vector<Point> DrawnPoints(const Panel& panel, const Rect& plot) const {
    const auto at = [&](const Point& p) { return Point{PageX(panel.x, plot, p.x), PageY(panel.y, plot, p.y)}; };
    std::vector<Point> points;
    for (const Series& series : panel.series) {
      for (std::size_t i = 0; i < series.line.size(); ++i) {
        const Point b = at(series.line[i]);
        if (i > 0) {
          const Point a = at(series.line[i - 1]);
          if (std::isnan(a.x + a.y + b.x + b.y)) continue;
          const double length = std::hypot(b.x - a.x, b.y - a.y);
          const int steps = static_cast<int>(std::min(length / SampleSpacing, MaxSamplesPerSegment));
          for (int s = 1; s < steps; ++s) {
            points.push_back({a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps});
          }
        }
        points.push_back(b);
      }
      for (const Point& m : series.marks) points.insert(points.end(), MarkWeight, at(m));
    }
    for (const Highlight& h : panel.highlights) points.insert(points.end(), HighlightWeight, at(h.at));
    for (const ReferenceLine& line : panel.referenceLines) {
      const bool horizontal = line.orientation == Orientation::Horizontal;
      const double where = horizontal ? PageY(panel.y, plot, line.value) : PageX(panel.x, plot, line.value);
      if (std::isnan(where)) continue;
      const double length = horizontal ? plot.w : plot.h;
      for (double t = 0; t <= length; t += SampleSpacing) {
        points.push_back(horizontal ? Point{plot.x + t, where} : Point{where, plot.Bottom() - t});
      }
    }
    return points;
  }

  // The legend's size: a column of every named series.
  Rect LegendSize(const Panel& panel) const {
    const Font font{SmallText, false};
    double w = 0;
    int rows = 0;
    for (const Series& series : panel.series) {
      if (series.name.empty()) continue;
      w = std::max(w, Width(series.name, font));
      ++rows;
    }
    if (rows == 0) return {};
    return {0, 0, 4 + LegendSample + 4 + w + 4, 4 + rows * LegendRow() + 2};
  }
  double LegendRow() const { return Height({SmallText, false}) * 1.3; }

  std::optional<LegendLayout> Legend(const Panel& panel, const Rect& plot, double outsideX,
                                     const std::vector<Point>& drawn) {
    Rect box = LegendSize(panel);
    if (box.w == 0 || panel.legend == LegendPlace::None) return std::nullopt;
    if (panel.legend == LegendPlace::OutsideRight) {
      box.x = outsideX;
      box.y = plot.y;
    } else {
      // The corners first, then the middles of the edges.
      const double inset = 5;
      const double left = plot.x + inset;
      const double right = plot.Right() - inset - box.w;
      const double top = plot.y + inset;
      const double bottom = plot.Bottom() - inset - box.h;
      const std::vector<Rect> places = {
          {left, top, box.w, box.h},          {right, top, box.w, box.h},
          {left, bottom, box.w, box.h},       {right, bottom, box.w, box.h},
          {left, (top + bottom) / 2, box.w, box.h},  {right, (top + bottom) / 2, box.w, box.h},
          {(left + right) / 2, top, box.w, box.h},   {(left + right) / 2, bottom, box.w, box.h},
      };
      box = Place(places, plot, drawn);
    }
    occupied_.push_back(box);
    LegendLayout legend{box, {}};
    const Font font{SmallText, false};
    const double row = LegendRow();
    double y = box.y + 4 + row / 2;
    for (std::size_t i = 0; i < panel.series.size(); ++i) {
      const Series& series = panel.series[i];
      if (series.name.empty()) continue;
      const double x0 = box.x + 4;
      legend.entries.push_back({i, y, x0, InBox(TextBox(x0 + LegendSample + 4, y, series.name, 0, font),
                                                series.name, font)});
      y += row;
    }
    return legend;
  }

  std::optional<PlacedText> ReferenceText(const Panel& panel, const Rect& plot, const ReferenceLine& line,
                                          const std::vector<Point>& drawn) {
    if (line.label.empty()) return std::nullopt;
    const Font font{SmallText, false};
    const double h = Height(font);
    // Either end of the line, either side of it.
    std::vector<Rect> candidates;
    if (line.orientation == Orientation::Horizontal) {
      const double y = PageY(panel.y, plot, line.value);
      if (!(y >= plot.y && y <= plot.Bottom())) return std::nullopt;
      for (const double cy : {y - 2.5 - h / 2, y + 2.5 + h / 2}) {
        candidates.push_back(TextBox(plot.Right() - 4, cy, line.label, 1, font));
        candidates.push_back(TextBox(plot.x + 4, cy, line.label, 0, font));
      }
    } else {
      const double x = PageX(panel.x, plot, line.value);
      if (!(x >= plot.x && x <= plot.Right())) return std::nullopt;
      for (const double cy : {plot.y + 3 + h / 2, plot.Bottom() - 3 - h / 2}) {
        candidates.push_back(TextBox(x + 3, cy, line.label, 0, font));
        candidates.push_back(TextBox(x - 3, cy, line.label, 1, font));
      }
    }
    const Rect box = Place(candidates, plot, drawn);
    occupied_.push_back(box);
    return InBox(box, line.label, font);
  }

  std::optional<HighlightLabel> HighlightText(const Panel& panel, const Rect& plot, const Highlight& h,
                                              const std::vector<Point>& drawn) {
    const double px = PageX(panel.x, plot, h.at.x);
    const double py = PageY(panel.y, plot, h.at.y);
    if (std::isnan(px) || std::isnan(py) || h.label.empty()) return std::nullopt;
    const Font font{SmallText, true};
    const double w = Width(h.label, font);
    const double th = Height(font);
    // Candidates around the point, near ones first: beside it diagonally,
    // centred above and below, then further off with a leader.
    std::vector<Rect> candidates;
    for (const double d : {RingRadius + 3, RingRadius + 16, RingRadius + 32}) {
      for (const auto& [sx, sy] : {std::pair{1, -1}, std::pair{-1, -1}, std::pair{1, 1}, std::pair{-1, 1},
                                   std::pair{0, -1}, std::pair{0, 1}}) {
        const double x = sx > 0 ? px + d : sx < 0 ? px - d - w : px - w / 2;
        Rect box{x, sy < 0 ? py - d - th : py + d, w, th};
        // Slid along its row to stay inside the plot where it can.
        box.x = std::clamp(box.x, plot.x + 2, std::max(plot.x + 2, plot.Right() - 2 - w));
        candidates.push_back(box);
      }
    }
    const Rect best = Place(candidates, plot, drawn);
    HighlightLabel label{InBox(best, h.label, font), std::nullopt};
    // A leader from the ring to the label's nearest corner when it stands off.
    const double cx = std::clamp(px, best.x, best.Right());
    const double cy = std::clamp(py, best.y, best.Bottom());
    const double gap = std::hypot(cx - px, cy - py);
    if (gap > RingRadius + 6) {
      label.leader = Segment{{px + (cx - px) * RingRadius / gap, py + (cy - py) * RingRadius / gap}, {cx, cy}};
    }
    occupied_.push_back(best);
    return label;
  }

  const Figure& figure_;
  const TextMeasure& measure_;
  std::vector<Rect> occupied_;  // the panel's labels placed so far
};

}  // namespace

double PageX(const Axis& axis, const Rect& plot, double value) {
  return Limit(plot.x + plot.w * Fraction(axis, value));
}

double PageY(const Axis& axis, const Rect& plot, double value) {
  return Limit(plot.Bottom() - plot.h * Fraction(axis, value));
}

FigureLayout LayOutFigure(const Figure& figure, const TextMeasure& measure) {
  return Layouter(figure, measure).Run();
}

}  // namespace parvolane::plot
