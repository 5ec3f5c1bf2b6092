/*
 * Turns a Figure into an ordered JSON tree and then into text. FigureJson splits the title at each
 * '\n' into an array, writes the page size, and hands each panel to PanelJson, which builds its
 * axes, styles and point lists through AxisJson, StyleJson and Points. The Name overloads turn
 * enum values into fixed strings, and every double passes through Number so that a non-finite
 * value becomes null. Because ordered_json keeps keys in the order they are set, the output lists
 * keys in the order written here rather than sorted.
 */
#include "plot/figure_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace parvolane::plot {

namespace {

using Json = nlohmann::ordered_json;

// NaN and both infinities have no JSON form; writing null instead keeps the array's length, so a
// break in a line stays at its index.
Json Number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Json PointJson(const Point& point) { return Json::array({Number(point.x), Number(point.y)}); }

Json Points(const std::vector<Point>& points) {
  Json out = Json::array();
  for (const Point& point : points) out.push_back(PointJson(point));
  return out;
}

const char* Name(AxisScale scale) { return scale == AxisScale::Log ? "log" : "linear"; }

const char* Name(Colour colour) {
  switch (colour) {
    case Colour::Black: return "black";
    case Colour::Blue: return "blue";
    case Colour::Vermillion: return "vermillion";
    case Colour::Green: return "green";
    case Colour::Purple: return "purple";
    case Colour::Orange: return "orange";
    case Colour::Grey: return "grey";
  }
  // Reached only for a value outside the enum's listed cases, since each listed case returns
  // above; the other Name overloads fall back the same way.
  return "black";
}

const char* Name(Dash dash) {
  switch (dash) {
    case Dash::Solid: return "solid";
    case Dash::Dashed: return "dashed";
    case Dash::Dotted: return "dotted";
    case Dash::DashDot: return "dashDot";
  }
  return "solid";
}

const char* Name(Marker marker) {
  switch (marker) {
    case Marker::None: return "none";
    case Marker::Circle: return "circle";
    case Marker::Square: return "square";
    case Marker::Triangle: return "triangle";
    case Marker::Diamond: return "diamond";
    case Marker::TriangleDown: return "triangleDown";
    case Marker::Cross: return "cross";
  }
  return "none";
}

const char* Name(LegendPlace place) {
  switch (place) {
    case LegendPlace::None: return "none";
    case LegendPlace::OutsideRight: return "outsideRight";
    case LegendPlace::Inside: return "inside";
  }
  return "none";
}

Json StyleJson(const Style& style) {
  Json out;
  out["colour"] = Name(style.colour);
  out["dash"] = Name(style.dash);
  out["marker"] = Name(style.marker);
  out["filled"] = style.filled;
  out["lineWidth"] = Number(style.lineWidth);
  out["markerScale"] = Number(style.markerScale);
  return out;
}

Json AxisJson(const Axis& axis) {
  Json out;
  out["label"] = axis.label;
  out["scale"] = Name(axis.scale);
  out["lo"] = Number(axis.lo);
  out["hi"] = Number(axis.hi);
  Json ticks = Json::array();
  // Each tick keeps its label, which is empty for a minor tick, so a reader can tell major ticks
  // from minor ones.
  for (const Tick& tick : axis.ticks) ticks.push_back(Json{{"value", Number(tick.value)}, {"label", tick.label}});
  out["ticks"] = std::move(ticks);
  return out;
}

Json PanelJson(const Panel& panel) {
  Json out;
  out["x"] = AxisJson(panel.x);
  out["y"] = AxisJson(panel.y);
  out["legend"] = Name(panel.legend);
  Json series = Json::array();
  for (const Series& s : panel.series) {
    series.push_back(
        Json{{"name", s.name}, {"style", StyleJson(s.style)}, {"line", Points(s.line)}, {"marks", Points(s.marks)}});
  }
  out["series"] = std::move(series);
  Json lines = Json::array();
  for (const ReferenceLine& line : panel.referenceLines) {
    // Any orientation other than Vertical is written as horizontal.
    lines.push_back(Json{{"orientation", line.orientation == Orientation::Vertical ? "vertical" : "horizontal"},
                         {"value", Number(line.value)},
                         {"label", line.label},
                         {"style", StyleJson(line.style)}});
  }
  out["referenceLines"] = std::move(lines);
  Json highlights = Json::array();
  for (const Highlight& highlight : panel.highlights) {
    highlights.push_back(Json{{"at", PointJson(highlight.at)}, {"label", highlight.label}});
  }
  out["highlights"] = std::move(highlights);
  return out;
}

}  // namespace

std::string FigureJson(const Figure& figure) {
  Json out;
  Json title = Json::array();
  // Splits at every '\n'. An empty title gives [""], "A\nB" gives ["A", "B"], and a trailing '\n'
  // adds an empty last line: "A\n" gives ["A", ""].
  std::size_t start = 0;
  while (true) {
    const std::size_t end = figure.title.find('\n', start);
    title.push_back(figure.title.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out["title"] = std::move(title);
  out["widthCm"] = Number(figure.widthCm);
  out["heightCm"] = Number(figure.heightCm);
  Json panels = Json::array();
  for (const Panel& panel : figure.panels) panels.push_back(PanelJson(panel));
  out["panels"] = std::move(panels);
  // Text that is not valid UTF-8 has its bad bytes replaced rather than failing.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace parvolane::plot
