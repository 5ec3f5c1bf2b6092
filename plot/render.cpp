#include "plot/render.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace parvolane::plot {

namespace {

constexpr double PointsPerCm = 72 / 2.54;
constexpr const char* FontFamily = "DejaVu Sans";
constexpr double SmallText = 8;  // ticks, legend, annotations
constexpr double LargeText = 9;  // axis labels, title
constexpr double Margin = 6;
constexpr double TickLength = 3.5;
constexpr double MinorTickLength = 2;
constexpr double MarkerRadius = 2.6;
constexpr double RingRadius = 6;
constexpr double LegendSample = 22;
constexpr std::size_t MarkWeight = 50;

struct Rgb {
  double r, g, b;
};

// Okabe and Ito's colours (Color Universal Design, 2008), in the order of
// Colour.
Rgb ColourOf(Colour colour) {
  switch (colour) {
    case Colour::Black: return {0, 0, 0};
    case Colour::Blue: return {0 / 255.0, 114 / 255.0, 178 / 255.0};
    case Colour::Vermillion: return {213 / 255.0, 94 / 255.0, 0 / 255.0};
    case Colour::Green: return {0 / 255.0, 158 / 255.0, 115 / 255.0};
    case Colour::Purple: return {204 / 255.0, 121 / 255.0, 167 / 255.0};
    case Colour::Orange: return {230 / 255.0, 159 / 255.0, 0 / 255.0};
    case Colour::Grey: return {0.45, 0.45, 0.45};
  }
  return {0, 0, 0};
}

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double Right() const { return x + w; }
  double Bottom() const { return y + h; }
  bool Contains(double px, double py, double slack = 0) const {
    return px >= x - slack && px <= Right() + slack && py >= y - slack && py <= Bottom() + slack;
  }
  bool Overlaps(const Rect& o) const { return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom(); }
};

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

// Axis fraction of a value, NaN where the value has no place on the axis.
double Fraction(const Axis& axis, double v) {
  if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
  if (axis.scale == AxisScale::Log) {
    if (v <= 0) return std::numeric_limits<double>::quiet_NaN();
    return (std::log10(v) - std::log10(axis.lo)) / (std::log10(axis.hi) - std::log10(axis.lo));
  }
  return (v - axis.lo) / (axis.hi - axis.lo);
}

// Cairo keeps coordinates in 24.8 fixed point: a point far off the page
// (a level of 1e-300 on an axis down to 1e-6) is pulled in, still off it.
double Limit(double coordinate) { return std::clamp(coordinate, -1e5, 1e5); }

// Draws one figure on a cairo context whose unit is the point.
class Painter {
 public:
  Painter(cairo_t* cr, const Figure& figure) : cr_(cr), figure_(figure) {
    cairo_font_options_t* options = cairo_font_options_create();
    // The same glyph advances for SVG and PNG, whatever the resolution.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }

  void Draw() {
    const double width = figure_.widthCm * PointsPerCm;
    const double height = figure_.heightCm * PointsPerCm;
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);

    // Title lines, the first in bold, each wrapped to the page.
    double y = Margin;
    const std::vector<std::string> title = figure_.title.empty() ? std::vector<std::string>{} : Lines(figure_.title);
    for (std::size_t i = 0; i < title.size(); ++i) {
      Font(LargeText, i == 0);
      cairo_font_extents_t fe;
      cairo_font_extents(cr_, &fe);
      SetColour(Colour::Black);
      for (const std::string& line : Wrap(title[i], width - 2 * Margin)) {
        Text(width / 2, y + fe.ascent, line, 0.5);
        y += fe.ascent + fe.descent + 2;
      }
    }
    if (!title.empty()) y += 4;

    // Columns shared by every panel, so that their plot areas line up.
    double yTickWidth = 0;
    double legendWidth = 0;
    double lastXLabel = 0;
    for (const Panel& panel : figure_.panels) {
      Font(SmallText, false);
      for (const Tick& tick : panel.y.ticks) yTickWidth = std::max(yTickWidth, TextWidth(tick.label));
      for (auto it = panel.x.ticks.rbegin(); it != panel.x.ticks.rend(); ++it) {
        if (!it->label.empty()) {
          if (it->value == panel.x.hi) lastXLabel = std::max(lastXLabel, TextWidth(it->label) / 2);
          break;
        }
      }
      if (panel.legend == LegendPlace::OutsideRight) legendWidth = std::max(legendWidth, LegendSize(panel).w);
    }
    Font(LargeText, false);
    const double labelHeight = FontHeight();
    Font(SmallText, false);
    const double tickHeight = FontHeight();

    const double left = Margin + labelHeight + 4 + yTickWidth + 2 + TickLength;
    const double right = width - Margin - std::max(lastXLabel, 2.0) - (legendWidth > 0 ? legendWidth + 8 : 0);
    const double share = (height - Margin - y) / static_cast<double>(std::max<std::size_t>(figure_.panels.size(), 1));
    for (std::size_t i = 0; i < figure_.panels.size(); ++i) {
      const Panel& panel = figure_.panels[i];
      const double below = TickLength + 2 + tickHeight + (panel.x.label.empty() ? 0 : 3 + labelHeight);
      const double top = y + i * share + tickHeight / 2 + 2;
      const Rect plot{left, top, right - left, y + (i + 1) * share - below - top};
      DrawPanel(panel, plot, right + 8);
    }
  }

 private:
  void Font(double size, bool bold) {
    cairo_select_font_face(cr_, FontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
  }
  double FontHeight() {
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    return fe.ascent + fe.descent;
  }
  double TextWidth(const std::string& text) {
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text.c_str(), &te);
    return te.x_advance;
  }
  // Splits text into lines no wider than width: at "; " where that is
  // enough (a clause stays whole), otherwise at spaces (a single word wider
  // than width stands alone).
  std::vector<std::string> Wrap(const std::string& text, double width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& clause : Split(text, "; ")) {
      const std::string candidate = line.empty() ? clause : line + " " + clause;
      if (TextWidth(candidate) <= width) {
        line = candidate;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      for (const std::string& word : Split(clause, " ")) {
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && TextWidth(longer) > width) {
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
  // Pieces of text after each separator, the separator's non-space part kept
  // at the end of its piece ("a; b" -> "a;", "b").
  static std::vector<std::string> Split(const std::string& text, const std::string& separator) {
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
  // Writes text with its baseline at y, its left, centre or right (align 0,
  // 0.5, 1) at x.
  void Text(double x, double y, const std::string& text, double align) {
    cairo_move_to(cr_, x - align * TextWidth(text), y);
    cairo_show_text(cr_, text.c_str());
  }
  // The box text occupies when its left, centre or right is at x and it is
  // centred on y vertically.
  Rect TextBox(double x, double y, const std::string& text, double align) {
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    const double w = TextWidth(text);
    return {x - align * w, y - (fe.ascent + fe.descent) / 2, w, fe.ascent + fe.descent};
  }
  void TextInBox(const Rect& box, const std::string& text) {
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    cairo_move_to(cr_, box.x, box.y + fe.ascent);
    cairo_show_text(cr_, text.c_str());
  }
  void WhiteBox(const Rect& box, double pad) {
    cairo_set_source_rgba(cr_, 1, 1, 1, 0.85);
    cairo_rectangle(cr_, box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad);
    cairo_fill(cr_);
  }
  void SetColour(Colour colour) {
    const Rgb c = ColourOf(colour);
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  }
  void SetLine(const Style& style) {
    cairo_set_line_width(cr_, style.lineWidth);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    const double w = style.lineWidth;
    switch (style.dash) {
      case Dash::Solid: cairo_set_dash(cr_, nullptr, 0, 0); break;
      case Dash::Dashed: {
        const double d[] = {5 * w, 2.5 * w};
        cairo_set_dash(cr_, d, 2, 0);
        break;
      }
      case Dash::Dotted: {
        // Round dots: zero-length dashes drawn by their round caps.
        const double d[] = {0, 2.5 * w};
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_dash(cr_, d, 2, 0);
        break;
      }
      case Dash::DashDot: {
        const double d[] = {6 * w, 2 * w, 1.2 * w, 2 * w};
        cairo_set_dash(cr_, d, 4, 0);
        break;
      }
    }
    SetColour(style.colour);
  }

  void MarkerPath(Marker marker, double x, double y, double r) {
    switch (marker) {
      case Marker::None: return;
      case Marker::Circle: cairo_new_sub_path(cr_); cairo_arc(cr_, x, y, r, 0, 2 * M_PI); return;
      case Marker::Square: cairo_rectangle(cr_, x - 0.9 * r, y - 0.9 * r, 1.8 * r, 1.8 * r); return;
      case Marker::Triangle:
      case Marker::TriangleDown: {
        const double s = marker == Marker::Triangle ? 1 : -1;
        cairo_move_to(cr_, x, y - s * 1.25 * r);
        cairo_line_to(cr_, x + 1.1 * r, y + s * 0.75 * r);
        cairo_line_to(cr_, x - 1.1 * r, y + s * 0.75 * r);
        cairo_close_path(cr_);
        return;
      }
      case Marker::Diamond:
        cairo_move_to(cr_, x, y - 1.25 * r);
        cairo_line_to(cr_, x + 1.25 * r, y);
        cairo_line_to(cr_, x, y + 1.25 * r);
        cairo_line_to(cr_, x - 1.25 * r, y);
        cairo_close_path(cr_);
        return;
      case Marker::Cross:
        cairo_move_to(cr_, x - r, y - r);
        cairo_line_to(cr_, x + r, y + r);
        cairo_move_to(cr_, x - r, y + r);
        cairo_line_to(cr_, x + r, y - r);
        return;
    }
  }
  void DrawMarker(const Style& style, double x, double y) {
    if (style.marker == Marker::None) return;
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    MarkerPath(style.marker, x, y, MarkerRadius * style.markerScale);
    if (style.marker == Marker::Cross) {
      cairo_set_line_width(cr_, 1.2);
      SetColour(style.colour);
      cairo_stroke(cr_);
      return;
    }
    if (style.filled) {
      SetColour(style.colour);
    } else {
      cairo_set_source_rgb(cr_, 1, 1, 1);
    }
    cairo_fill_preserve(cr_);
    SetColour(style.colour);
    cairo_set_line_width(cr_, style.filled ? 0.6 : 1.0);
    cairo_stroke(cr_);
  }

  double X(const Panel& panel, const Rect& plot, double v) const {
    return Limit(plot.x + plot.w * Fraction(panel.x, v));
  }
  double Y(const Panel& panel, const Rect& plot, double v) const {
    return Limit(plot.Bottom() - plot.h * Fraction(panel.y, v));
  }

  // The legend's entries: every named series.
  Rect LegendSize(const Panel& panel) {
    Font(SmallText, false);
    double w = 0;
    int rows = 0;
    for (const Series& series : panel.series) {
      if (series.name.empty()) continue;
      w = std::max(w, TextWidth(series.name));
      ++rows;
    }
    if (rows == 0) return {};
    return {0, 0, 4 + LegendSample + 4 + w + 4, 4 + rows * LegendRow() + 2};
  }
  double LegendRow() { return FontHeight() * 1.3; }

  void DrawLegend(const Panel& panel, const Rect& plot, double outsideX, const std::vector<Point>& drawn) {
    Rect box = LegendSize(panel);
    if (box.w == 0 || panel.legend == LegendPlace::None) return;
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
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_rectangle(cr_, box.x, box.y, box.w, box.h);
    cairo_fill_preserve(cr_);
    cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr_, 0.5);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_stroke(cr_);
    Font(SmallText, false);
    const double row = LegendRow();
    double y = box.y + 4 + row / 2;
    for (const Series& series : panel.series) {
      if (series.name.empty()) continue;
      const double x0 = box.x + 4;
      if (!series.line.empty()) {
        SetLine(series.style);
        cairo_move_to(cr_, x0, y);
        cairo_line_to(cr_, x0 + LegendSample, y);
        cairo_stroke(cr_);
      }
      if (!series.marks.empty()) DrawMarker(series.style, x0 + LegendSample / 2, y);
      SetColour(Colour::Black);
      TextInBox(TextBox(x0 + LegendSample + 4, y, series.name, 0), series.name);
      y += row;
    }
  }

  void DrawPolyline(const Panel& panel, const Rect& plot, const std::vector<Point>& points) {
    bool open = false;
    for (const Point& p : points) {
      const double x = X(panel, plot, p.x);
      const double y = Y(panel, plot, p.y);
      if (std::isnan(x) || std::isnan(y)) {
        open = false;
        continue;
      }
      if (open) {
        cairo_line_to(cr_, x, y);
      } else {
        cairo_move_to(cr_, x, y);
        open = true;
      }
    }
    cairo_stroke(cr_);
  }

  void DrawAxes(const Panel& panel, const Rect& plot) {
    // Light grid at the labelled ticks, then the frame and the ticks.
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr_, 0.4);
    cairo_set_source_rgb(cr_, 0.87, 0.87, 0.87);
    for (const Tick& tick : panel.x.ticks) {
      const double x = X(panel, plot, tick.value);
      if (tick.label.empty() || !(x > plot.x + 0.5 && x < plot.Right() - 0.5)) continue;
      cairo_move_to(cr_, x, plot.y);
      cairo_line_to(cr_, x, plot.Bottom());
    }
    for (const Tick& tick : panel.y.ticks) {
      const double y = Y(panel, plot, tick.value);
      if (tick.label.empty() || !(y > plot.y + 0.5 && y < plot.Bottom() - 0.5)) continue;
      cairo_move_to(cr_, plot.x, y);
      cairo_line_to(cr_, plot.Right(), y);
    }
    cairo_stroke(cr_);

    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_width(cr_, 0.6);
    cairo_rectangle(cr_, plot.x, plot.y, plot.w, plot.h);
    cairo_stroke(cr_);

    Font(SmallText, false);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    double lastRight = -1e9;
    for (const Tick& tick : panel.x.ticks) {
      const double x = X(panel, plot, tick.value);
      if (!(x >= plot.x - 0.5 && x <= plot.Right() + 0.5)) continue;
      cairo_move_to(cr_, x, plot.Bottom());
      cairo_line_to(cr_, x, plot.Bottom() + (tick.label.empty() ? MinorTickLength : TickLength));
      cairo_stroke(cr_);
      if (tick.label.empty()) continue;
      const double w = TextWidth(tick.label);
      if (x - w / 2 < lastRight + 3) continue;  // would touch its left neighbour
      Text(x, plot.Bottom() + TickLength + 2 + fe.ascent, tick.label, 0.5);
      lastRight = x + w / 2;
    }
    double lastTop = 1e9;
    for (const Tick& tick : panel.y.ticks) {
      const double y = Y(panel, plot, tick.value);
      if (!(y >= plot.y - 0.5 && y <= plot.Bottom() + 0.5)) continue;
      cairo_move_to(cr_, plot.x, y);
      cairo_line_to(cr_, plot.x - (tick.label.empty() ? MinorTickLength : TickLength), y);
      cairo_stroke(cr_);
      if (tick.label.empty()) continue;
      const double h = fe.ascent + fe.descent;
      if (y + h / 2 > lastTop - 1) continue;
      Text(plot.x - TickLength - 2, y + (fe.ascent - fe.descent) / 2, tick.label, 1);
      lastTop = y - h / 2;
    }

    Font(LargeText, false);
    cairo_font_extents(cr_, &fe);
    if (!panel.x.label.empty()) {
      Text(plot.x + plot.w / 2, plot.Bottom() + TickLength + 2 + FontHeightOf(SmallText) + 3 + fe.ascent,
           panel.x.label, 0.5);
    }
    cairo_save(cr_);
    // A label longer than a short panel is set smaller, down to 6.5 pt.
    const double fit = plot.h / std::max(TextWidth(panel.y.label), 1.0);
    if (fit < 1) cairo_set_font_size(cr_, std::max(LargeText * fit, 6.5));
    cairo_translate(cr_, Margin + fe.ascent, plot.y + plot.h / 2);
    cairo_rotate(cr_, -M_PI / 2);
    Text(0, 0, panel.y.label, 0.5);
    cairo_restore(cr_);
  }
  double FontHeightOf(double size) {
    cairo_save(cr_);
    Font(size, false);
    const double h = FontHeight();
    cairo_restore(cr_);
    return h;
  }

  // Returns the first of the candidates that covers the fewest drawn
  // points, never one leaving the plot area or covering an earlier label or
  // the legend when another will do.
  Rect Place(const std::vector<Rect>& candidates, const Rect& plot, const std::vector<Point>& drawn) const {
    Rect best = candidates.front();
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const Rect& box = candidates[i];
      const Rect padded{box.x - 2, box.y - 2, box.w + 4, box.h + 4};
      double score = static_cast<double>(i) / 1000;  // ties: the earlier candidate
      if (!plot.Contains(box.x, box.y) || !plot.Contains(box.Right(), box.Bottom())) score += 1e6;
      for (const Rect& other : occupied_) {
        if (padded.Overlaps(other)) score += 1e5;
      }
      for (const Point& p : drawn) {
        if (padded.Contains(p.x, p.y)) score += 1;
      }
      if (score < bestScore) {
        bestScore = score;
        best = box;
      }
    }
    return best;
  }

  void DrawReferenceLabel(const Panel& panel, const Rect& plot, const ReferenceLine& line,
                          const std::vector<Point>& drawn) {
    if (line.label.empty()) return;
    Font(SmallText, false);
    const double h = FontHeight();
    // Either end of the line, either side of it.
    std::vector<Rect> candidates;
    if (line.orientation == Orientation::Horizontal) {
      const double y = Y(panel, plot, line.value);
      if (!(y >= plot.y && y <= plot.Bottom())) return;
      for (const double cy : {y - 2.5 - h / 2, y + 2.5 + h / 2}) {
        candidates.push_back(TextBox(plot.Right() - 4, cy, line.label, 1));
        candidates.push_back(TextBox(plot.x + 4, cy, line.label, 0));
      }
    } else {
      const double x = X(panel, plot, line.value);
      if (!(x >= plot.x && x <= plot.Right())) return;
      for (const double cy : {plot.y + 3 + h / 2, plot.Bottom() - 3 - h / 2}) {
        candidates.push_back(TextBox(x + 3, cy, line.label, 0));
        candidates.push_back(TextBox(x - 3, cy, line.label, 1));
      }
    }
    const Rect box = Place(candidates, plot, drawn);
    WhiteBox(box, 1);
    SetColour(line.style.colour == Colour::Grey ? Colour::Black : line.style.colour);
    TextInBox(box, line.label);
    occupied_.push_back(box);
  }

  // Points of everything drawn, every 2 pt along lines (reference lines
  // included), for placing labels
  // where they hide the least.
  std::vector<Point> DrawnPoints(const Panel& panel, const Rect& plot) const {
    std::vector<Point> points;
    for (const Series& series : panel.series) {
      for (std::size_t i = 0; i < series.line.size(); ++i) {
        const Point b{X(panel, plot, series.line[i].x), Y(panel, plot, series.line[i].y)};
        if (i > 0) {
          const Point a{X(panel, plot, series.line[i - 1].x), Y(panel, plot, series.line[i - 1].y)};
          if (std::isnan(a.x + a.y + b.x + b.y)) continue;
          const double length = std::hypot(b.x - a.x, b.y - a.y);
          const int steps = static_cast<int>(std::min(length / 2, 2000.0));
          for (int s = 1; s < steps; ++s) {
            points.push_back({a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps});
          }
        }
        points.push_back(b);
      }
      // A mark is a datum: hiding it costs as much as hiding a long stretch
      // of line, so it is counted many times over.
      for (const Point& m : series.marks) {
        points.insert(points.end(), MarkWeight, {X(panel, plot, m.x), Y(panel, plot, m.y)});
      }
    }
    for (const Highlight& h : panel.highlights) {
      points.insert(points.end(), 2 * MarkWeight, {X(panel, plot, h.at.x), Y(panel, plot, h.at.y)});
    }
    for (const ReferenceLine& line : panel.referenceLines) {
      const bool horizontal = line.orientation == Orientation::Horizontal;
      const double at = horizontal ? Y(panel, plot, line.value) : X(panel, plot, line.value);
      if (std::isnan(at)) continue;
      const double length = horizontal ? plot.w : plot.h;
      for (double t = 0; t <= length; t += 2) {
        points.push_back(horizontal ? Point{plot.x + t, at} : Point{at, plot.Bottom() - t});
      }
    }
    return points;
  }

  void DrawHighlightLabel(const Panel& panel, const Rect& plot, const Highlight& h,
                          const std::vector<Point>& drawn) {
    const double px = X(panel, plot, h.at.x);
    const double py = Y(panel, plot, h.at.y);
    if (std::isnan(px) || std::isnan(py) || h.label.empty()) return;
    Font(SmallText, true);
    const double w = TextWidth(h.label);
    const double th = FontHeight();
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
    // A leader from the ring to the label's nearest corner when it stands off.
    const double cx = std::clamp(px, best.x, best.Right());
    const double cy = std::clamp(py, best.y, best.Bottom());
    const double gap = std::hypot(cx - px, cy - py);
    if (gap > RingRadius + 6) {
      cairo_set_source_rgb(cr_, 0, 0, 0);
      cairo_set_line_width(cr_, 0.5);
      cairo_set_dash(cr_, nullptr, 0, 0);
      cairo_move_to(cr_, px + (cx - px) * RingRadius / gap, py + (cy - py) * RingRadius / gap);
      cairo_line_to(cr_, cx, cy);
      cairo_stroke(cr_);
    }
    WhiteBox(best, 1.5);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    TextInBox(best, h.label);
    occupied_.push_back(best);
  }

  void DrawPanel(const Panel& panel, const Rect& plot, double legendX) {
    occupied_.clear();
    DrawAxes(panel, plot);

    cairo_save(cr_);
    cairo_rectangle(cr_, plot.x, plot.y, plot.w, plot.h);
    cairo_clip(cr_);
    for (const ReferenceLine& line : panel.referenceLines) {
      SetLine(line.style);
      if (line.orientation == Orientation::Horizontal) {
        const double y = Y(panel, plot, line.value);
        if (std::isnan(y)) continue;
        cairo_move_to(cr_, plot.x, y);
        cairo_line_to(cr_, plot.Right(), y);
      } else {
        const double x = X(panel, plot, line.value);
        if (std::isnan(x)) continue;
        cairo_move_to(cr_, x, plot.Bottom());
        cairo_line_to(cr_, x, plot.y);
      }
      cairo_stroke(cr_);
    }
    for (const Series& series : panel.series) {
      if (series.line.empty()) continue;
      SetLine(series.style);
      DrawPolyline(panel, plot, series.line);
    }
    cairo_restore(cr_);

    // Marks sit on top of every line and may stick out of the frame (a p-value
    // of 0 on the bottom edge) but are not drawn when off the plot.
    for (const Series& series : panel.series) {
      for (const Point& m : series.marks) {
        const double x = X(panel, plot, m.x);
        const double y = Y(panel, plot, m.y);
        if (plot.Contains(x, y, 0.5)) DrawMarker(series.style, x, y);
      }
    }
    for (const Highlight& h : panel.highlights) {
      const double x = X(panel, plot, h.at.x);
      const double y = Y(panel, plot, h.at.y);
      if (!plot.Contains(x, y, 0.5)) continue;
      cairo_set_dash(cr_, nullptr, 0, 0);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      cairo_set_line_width(cr_, 1.5);
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, x, y, RingRadius, 0, 2 * M_PI);
      cairo_stroke(cr_);
    }

    const std::vector<Point> drawn = DrawnPoints(panel, plot);
    DrawLegend(panel, plot, legendX, drawn);
    for (const ReferenceLine& line : panel.referenceLines) DrawReferenceLabel(panel, plot, line, drawn);
    for (const Highlight& h : panel.highlights) DrawHighlightLabel(panel, plot, h, drawn);
  }

  cairo_t* cr_;
  const Figure& figure_;
  std::vector<Rect> occupied_;
};

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

[[noreturn]] void RaiseWrite(const std::string& path, const std::string& reason) {
  throw PictureWriteError("Cannot write the picture '" + path + "': " + reason);
}

void Check(cairo_status_t status, const std::string& path) {
  if (status != CAIRO_STATUS_SUCCESS) RaiseWrite(path, cairo_status_to_string(status));
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  std::string extension;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "svg") return PictureFormat::Svg;
  if (extension == "png") return PictureFormat::Png;
  throw std::invalid_argument("the picture's file name must end in .svg or .png: '" + path + "'");
}

PixelSize PngSize(const Figure& figure, const RenderOptions& options) {
  const auto pixels = [&](double cm) { return static_cast<int>(std::lround(cm / 2.54 * options.pngDotsPerInch)); };
  return {pixels(figure.widthCm), pixels(figure.heightCm)};
}

std::string RenderFigure(const Figure& figure, PictureFormat format, const RenderOptions& options,
                         const std::string& pathForMessages) {
  const double width = figure.widthCm * PointsPerCm;
  const double height = figure.heightCm * PointsPerCm;
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  if (format == PictureFormat::Svg) {
    surface.reset(cairo_svg_surface_create_for_stream(AppendToString, &bytes, width, height));
    Check(cairo_surface_status(surface.get()), pathForMessages);
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PT);
  } else {
    const PixelSize size = PngSize(figure, options);
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    Check(cairo_surface_status(surface.get()), pathForMessages);
  }
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    if (format == PictureFormat::Png) {
      const PixelSize size = PngSize(figure, options);
      cairo_scale(cr.get(), size.width / width, size.height / height);
    }
    Painter(cr.get(), figure).Draw();
    Check(cairo_status(cr.get()), pathForMessages);
  }
  if (format == PictureFormat::Png) {
    Check(cairo_surface_write_to_png_stream(surface.get(), AppendToString, &bytes), pathForMessages);
  }
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()), pathForMessages);
  return bytes;
}

void WriteFigure(const Figure& figure, const std::string& path, const RenderOptions& options) {
  const std::string bytes = RenderFigure(figure, PictureFormatOf(path), options, path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) RaiseWrite(path, std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = written ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (!written || error != 0) {
    // Only a regular file is ours to remove: never a device such as /dev/full.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
    RaiseWrite(path, std::strerror(error != 0 ? error : EIO));
  }
}

}  // namespace parvolane::plot
