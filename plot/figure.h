#pragma once

// A chart as plain data: what is drawn, in data coordinates, with its words.
// The builders in plot/pictures.h fill it from the companion's results, the
// tests read it, and plot/render.h draws it; nothing here knows Cairo.
//
// A figure is one or more panels stacked top to bottom, sharing the width;
// each panel is a 2-D chart with its own axes.

#include <string>
#include <vector>

#include "plot/ticks.h"

namespace parvolane::plot {

enum class AxisScale { Linear, Log };

struct Axis {
  std::string label;
  AxisScale scale = AxisScale::Linear;
  double lo = 0;  // the drawn range; a log axis requires 0 < lo
  double hi = 1;
  std::vector<Tick> ticks;
};

// An axis whose range and ticks come from LinearTicks / LogTicks (so the
// range covers [lo, hi]). With tight, a linear axis keeps [lo, hi] itself and
// only the ticks inside it (for an axis of k' = 1 .. k, where widening 1 ..
// 1029 to 0 .. 1200 would waste a sixth of the width).
Axis MakeLinearAxis(std::string label, double lo, double hi, double minStep = 0, bool tight = false);
Axis MakeLogAxis(std::string label, double lo, double hi);

// The palette, chosen from Okabe and Ito's colour-blind-safe set and ordered
// so that neighbours differ in greyscale too; sky blue and yellow are left
// out, being too light to print.
enum class Colour { Black, Blue, Vermillion, Green, Purple, Orange, Grey };

enum class Dash { Solid, Dashed, Dotted, DashDot };

enum class Marker { None, Circle, Square, Triangle, Diamond, TriangleDown, Cross };

struct Style {
  Colour colour = Colour::Black;
  Dash dash = Dash::Solid;
  Marker marker = Marker::None;
  bool filled = true;      // a marker's inside: filled with the colour, or white
  double lineWidth = 1.0;  // points
  double markerScale = 1.0;  // markers' size against the usual (crowded marks are drawn smaller)
};

struct Point {
  double x = 0;
  double y = 0;
};

// One named thing in the legend: a polyline, marks, or both. A point with a
// non-finite coordinate (or a non-positive one on a log axis) breaks the
// polyline there; the line leaving the plot area is clipped.
struct Series {
  std::string name;          // legend text; empty: not in the legend
  Style style;
  std::vector<Point> line;   // drawn with style.dash and style.lineWidth
  std::vector<Point> marks;  // style.marker drawn at each
};

enum class Orientation { Horizontal, Vertical };

// A line across the whole plot area at y = value (horizontal) or x = value
// (vertical), with its label written beside it, at one of its ends, on the
// side where the label covers the fewest drawn lines and marks.
struct ReferenceLine {
  Orientation orientation = Orientation::Horizontal;
  double value = 0;
  std::string label;
  Style style;
};

// A point singled out: drawn ringed, with its label beside it where the label
// covers the fewest drawn lines.
struct Highlight {
  Point at;
  std::string label;
};

// OutsideRight keeps a column right of the plot (for many entries); Inside
// takes the corner of the plot area that covers the fewest drawn points.
enum class LegendPlace { None, OutsideRight, Inside };

// An empty axis label leaves its room to the plot (a panel above another
// with the same x axis).
struct Panel {
  Axis x;
  Axis y;
  std::vector<Series> series;
  std::vector<ReferenceLine> referenceLines;
  std::vector<Highlight> highlights;
  LegendPlace legend = LegendPlace::OutsideRight;
};

struct Figure {
  // One or more lines separated by '\n', the first set in bold; a line too
  // wide for the page is wrapped at spaces.
  std::string title;
  std::vector<Panel> panels;
  double widthCm = 16;
  double heightCm = 10;
};

}  // namespace parvolane::plot
