#pragma once

// Where everything of a Figure (plot/figure.h) goes on the page, decided
// before anything is drawn: the title's lines, each panel's plot area, the
// tick labels kept, the axis labels, the legend and the labels of reference
// lines and highlights. plot/render.cpp then only draws at these places.
//
// The layout needs the size of text and nothing else of the drawing
// library, so it takes a TextMeasure: the renderer passes Cairo's metrics
// of DejaVu Sans, the tests a fixed-width font whose sizes they can work
// out by hand. All lengths are in points, y growing downwards, the page's
// top left corner at (0, 0).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot/figure.h"

namespace parvolane::plot {

inline constexpr double PointsPerCm = 72 / 2.54;
inline constexpr double SmallText = 8;  // ticks, legend, annotations
inline constexpr double LargeText = 9;  // axis labels, title
inline constexpr double TickLength = 3.5;
inline constexpr double MinorTickLength = 2;
inline constexpr double RingRadius = 6;     // the ring around a highlighted point
inline constexpr double LegendSample = 22;  // the length of a legend entry's line

struct Font {
  double size = SmallText;  // points
  bool bold = false;
};

struct FontMetrics {
  double ascent = 0;  // above the baseline
  double descent = 0;  // below it, positive
};

// The size of text set in a font. Width is the advance: where the next
// character would start.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual double Width(const std::string& text, const Font& font) const = 0;
  virtual FontMetrics Metrics(const Font& font) const = 0;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double Right() const { return x + w; }
  double Bottom() const { return y + h; }
  bool Contains(double px, double py, double slack = 0) const {
    return px >= x - slack && px <= Right() + slack && py >= y - slack && py <= Bottom() + slack;
  }
  bool Overlaps(const Rect& o) const { return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom(); }
};

// One line of text: it starts at box.x on the baseline; box spans its
// advance and the font's ascent and descent.
struct PlacedText {
  std::string text;
  Font font;
  Rect box;
  double baseline = 0;
};

// A tick within the plot's extent: its mark at `at` (page x on the x axis,
// page y on the y axis), long for a labelled tick, and its label when it was
// kept (labels that would touch their neighbour are left out).
struct PlacedTick {
  double at = 0;
  bool labelled = false;
  std::optional<PlacedText> label;
};

// The y axis label, written upwards: text is placed in a frame turned a
// quarter counter-clockwise about pivot, with its centre at the pivot.
struct TurnedText {
  PlacedText text;
  Point pivot;
};

struct LegendEntry {
  std::size_t series = 0;  // index in the panel's series
  double y = 0;            // the row's middle: where the sample line and marker sit
  double sampleX = 0;      // the sample line runs from here for LegendSample
  PlacedText name;
};

struct LegendLayout {
  Rect box;
  std::vector<LegendEntry> entries;
};

struct ReferenceLabel {
  std::size_t line = 0;  // index in the panel's reference lines
  PlacedText text;
};

struct Segment {
  Point from;
  Point to;
};

struct HighlightLabel {
  PlacedText text;
  std::optional<Segment> leader;  // from the ring to the label, when it stands off
};

struct PanelLayout {
  Rect plot;
  std::vector<PlacedTick> xTicks;  // in the axis's order
  std::vector<PlacedTick> yTicks;
  std::optional<PlacedText> xLabel;
  TurnedText yLabel;
  std::optional<LegendLayout> legend;
  std::vector<ReferenceLabel> referenceLabels;
  std::vector<HighlightLabel> highlightLabels;
};

struct FigureLayout {
  double width = 0;  // the page
  double height = 0;
  std::vector<PlacedText> title;
  std::vector<PanelLayout> panels;
};

// Returns where the figure's parts go on a page of the figure's size:
// - the title's lines centred, the first in bold, each wrapped to the page
//   at "; " where that is enough (a clause stays whole), otherwise at
//   spaces (a word wider than the page stands alone);
// - panels stacked with equal shares of the height, their plot areas
//   sharing one left and right edge (room for the widest y tick label, and
//   for an outside legend right of them);
// - tick labels from the left (from the bottom), each one left out that
//   would come within 3 pt (1 pt vertically) of the last one kept;
// - a y axis label longer than its panel set smaller, down to 6.5 pt;
// - the legend, reference labels and highlight labels, in that order, each
//   in the first of its candidate places that covers the fewest drawn
//   points (a mark counts as much as 100 pt of line), never leaving the plot
//   or covering an earlier label when another place will do.
FigureLayout LayOutFigure(const Figure& figure, const TextMeasure& measure);

// Page coordinates of data values in a plot area; NaN where the value has no
// place on the axis (not finite, or not positive on a log axis), clamped to
// +-1e5 far off the page.
double PageX(const Axis& axis, const Rect& plot, double value);
double PageY(const Axis& axis, const Rect& plot, double value);

}  // namespace parvolane::plot
