/*
 * Builds an SVG document as one string from a Figure. FigureSvg makes an SvgWriter, whose
 * constructor lays the figure out once with the given TextMeasure. Document then appends, in
 * order, the header, one clip path per panel, a white background, the title and each panel, and
 * moves the buffer out. Num, Hex and Escaped turn every number, colour and piece of text into
 * bytes that do not depend on the locale and that XML accepts. Within a panel, the axes come
 * first, then the clipped reference lines and series, then marks, highlight rings, the legend and
 * labels on top.
 */
#include "plot/svg.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plot/drawing_style.h"

namespace parvolane::plot {

namespace {

// Goes on the root element as font-family; the viewer uses the first family in the list that it
// has.
constexpr const char* FontFamilies = "DejaVu Sans, Verdana, Arial, sans-serif";
// Cairo's toy text API, which the layout's widths follow, neither kerns nor
// joins ligatures; a browser would do both by default and set the words a
// little narrower than their boxes.
constexpr const char* TextStyle = "font-kerning:none;font-variant-ligatures:none";
// Written once for each rejected byte, so a truncated two-byte sequence at the end of the text
// becomes two of these.
constexpr const char* Replacement = "\xEF\xBF\xBD";  // U+FFFD

// A coordinate or length with at most three decimals, trailing zeros
// dropped: from integer thousandths, so that neither the locale nor the C
// library's floating-point printing has a say (a thousandth of a point is
// far below what any screen or printer shows).
std::string Num(double value) {
  // Rounds half away from zero: 0.0625 gives 62.5 thousandths, which becomes 63 and prints as
  // "0.063".
  const long long thousandths = std::llround(value * 1000);
  if (thousandths == 0) return "0";
  const auto raw = static_cast<unsigned long long>(thousandths);
  // The magnitude is taken in unsigned arithmetic, so negating the most negative long long cannot
  // overflow.
  const unsigned long long magnitude = thousandths < 0 ? 0ULL - raw : raw;
  std::string text = thousandths < 0 ? "-" : "";
  text += std::to_string(magnitude / 1000);
  // Example: -2.05 is -2050 thousandths, giving "-2" and a fraction of 50. Trimming leaves 5 with
  // two digits, one leading zero is padded back, and the result is "-2.05".
  unsigned fraction = static_cast<unsigned>(magnitude % 1000);
  if (fraction != 0) {
    int digits = 3;
    while (fraction % 10 == 0) fraction /= 10, --digits;
    std::string decimals = std::to_string(fraction);
    text += "." + std::string(static_cast<std::size_t>(digits) - decimals.size(), '0') + decimals;
  }
  return text;
}

std::string Hex(Rgb c) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text = "#";
  for (const double channel : {c.r, c.g, c.b}) {
    // Each channel is clamped to [0, 1] and scaled to 0..255, then written as two lowercase hex
    // digits; 0.5 gives 127.5, which rounds to 128, which is "80".
    const long v = std::lround(std::fmax(0, std::fmin(1, channel)) * 255);
    text += Digits[v / 16];
    text += Digits[v % 16];
  }
  return text;
}
// A named Colour goes through its Rgb value, so both overloads print the same way.
std::string Hex(Colour colour) { return Hex(ColourOf(colour)); }

// The length of the valid UTF-8 sequence of a character XML allows starting
// at text[at], or 0.
std::size_t ValidCharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // In the ASCII range, only tab, newline and carriage return are allowed below 0x20; every other
  // control byte is rejected.
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::size_t length = 0;
  char32_t code = 0;
  // least is the smallest code point that this length may encode, so overlong forms such as C0 80
  // fail at the range check below.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Surrogates, code points above U+10FFFF, and U+FFFE and U+FFFF are rejected, because XML admits
  // none of them.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
  return length;
}

// Text for an element's content or a quoted attribute.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ValidCharacterAt(text, at);
    if (length == 0) {
      out += Replacement;
      ++at;
      continue;
    }
    // The switch sees the lead byte only, and multi-byte characters never match an escaped ASCII
    // sign. Escaping both quote marks lets the result sit in an attribute quoted either way.
    switch (text[at]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// Writes the elements, in the order render.cpp paints, so that what lies
// on top there lies on top here.
class SvgWriter {
 public:
  // layout_ is computed here, once; the prefix is escaped before it goes into the id attributes
  // and the url() references.
  SvgWriter(const Figure& figure, const TextMeasure& measure, std::string_view idPrefix)
      : figure_(figure), layout_(LayOutFigure(figure, measure)), idPrefix_(Escaped(idPrefix)) {}

  std::string Document() {
    const std::string w = Num(layout_.width);
    const std::string h = Num(layout_.height);
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The width and height in pt, paired with a viewBox of the same numbers, make one user unit
    // equal one point.
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "pt\" height=\"" + h +
            "pt\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"" + FontFamilies +
            "\" text-rendering=\"geometricPrecision\" style=\"" + TextStyle + "\" xml:space=\"preserve\">\n";
    out_ += "<defs>\n";
    // The clip ids are numbered by panel index, which DrawPanel uses again to refer to them.
    for (std::size_t i = 0; i < layout_.panels.size(); ++i) {
      const Rect& plot = layout_.panels[i].plot;
      out_ += "<clipPath id=\"" + ClipId(i) + "\"><rect" + RectAttributes(plot) + "/></clipPath>\n";
    }
    out_ += "</defs>\n";
    out_ += "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    for (const PlacedText& line : layout_.title) Text(line);
    // DrawPanel pairs figure_.panels[i] with layout_.panels[i].
    for (std::size_t i = 0; i < figure_.panels.size(); ++i) DrawPanel(i);
    out_ += "</svg>\n";
    // Moving the buffer out leaves the writer's buffer moved-from; FigureSvg uses each writer for
    // one document.
    return std::move(out_);
  }

 private:
  std::string ClipId(std::size_t panel) const { return idPrefix_ + "-clip-" + std::to_string(panel); }

  static std::string RectAttributes(const Rect& r) {
    return " x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) + "\" width=\"" + Num(r.w) + "\" height=\"" + Num(r.h) + "\"";
  }

  // An empty fill leaves the SVG default of black. The transform is applied to x and y, so a
  // rotated label is placed in the turned frame.
  void Text(const PlacedText& text, const std::string& fill = "", const std::string& transform = "") {
    out_ += "<text";
    if (!transform.empty()) out_ += " transform=\"" + transform + "\"";
    out_ += " x=\"" + Num(text.box.x) + "\" y=\"" + Num(text.baseline) + "\" font-size=\"" + Num(text.font.size) + "\"";
    if (text.font.bold) out_ += " font-weight=\"bold\"";
    if (!fill.empty()) out_ += " fill=\"" + fill + "\"";
    out_ += ">" + Escaped(text.text) + "</text>\n";
  }

  // The stroke of a line drawn in style (render.cpp's SetLine).
  static std::string LineAttributes(const Style& style) {
    std::string a = " fill=\"none\" stroke=\"" + Hex(style.colour) + "\" stroke-width=\"" + Num(style.lineWidth) +
                    "\" stroke-linejoin=\"round\"";
    // An empty list of lengths means a solid line, and no dasharray is written.
    const DashPattern dash = DashOf(style);
    if (dash.roundCaps) a += " stroke-linecap=\"round\"";
    if (!dash.lengths.empty()) {
      a += " stroke-dasharray=\"";
      for (std::size_t i = 0; i < dash.lengths.size(); ++i) a += (i ? " " : "") + Num(dash.lengths[i]);
      a += "\"";
    }
    return a;
  }

  static std::string MoveTo(double x, double y) { return "M" + Num(x) + " " + Num(y); }
  static std::string LineTo(double x, double y) { return "L" + Num(x) + " " + Num(y); }

  // A marker's outline about (x, y), as render.cpp's MarkerPath traces it.
  static std::string MarkerElement(Marker marker, double x, double y, double r) {
    const auto path = [](const std::string& d) { return "<path d=\"" + d + "\"/>"; };
    switch (marker) {
      case Marker::None: return "";
      case Marker::Circle: return "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(r) + "\"/>";
      case Marker::Square: return "<rect" + RectAttributes({x - 0.9 * r, y - 0.9 * r, 1.8 * r, 1.8 * r}) + "/>";
      case Marker::Triangle:
      case Marker::TriangleDown: {
        const double s = marker == Marker::Triangle ? 1 : -1;
        return path(MoveTo(x, y - s * 1.25 * r) + LineTo(x + 1.1 * r, y + s * 0.75 * r) +
                    LineTo(x - 1.1 * r, y + s * 0.75 * r) + "Z");
      }
      case Marker::Diamond:
        return path(MoveTo(x, y - 1.25 * r) + LineTo(x + 1.25 * r, y) + LineTo(x, y + 1.25 * r) +
                    LineTo(x - 1.25 * r, y) + "Z");
      case Marker::Cross:
        return path(MoveTo(x - r, y - r) + LineTo(x + r, y + r) + MoveTo(x - r, y + r) + LineTo(x + r, y - r));
    }
    return "";
  }

  // Opens a group painting markers of style (render.cpp's DrawMarker).
  static std::string MarkerGroup(const Style& style) {
    const std::string colour = Hex(style.colour);
    if (style.marker == Marker::Cross) {
      return "<g fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.2\">";
    }
    return "<g fill=\"" + (style.filled ? colour : std::string("#ffffff")) + "\" stroke=\"" + colour +
           "\" stroke-width=\"" + (style.filled ? "0.6" : "1") + "\" stroke-linejoin=\"round\">";
  }

  void Markers(const Style& style, const std::vector<Point>& at) {
    // No empty group is written for a series without markers or without points.
    if (style.marker == Marker::None || at.empty()) return;
    out_ += MarkerGroup(style) + "\n";
    for (const Point& p : at) out_ += MarkerElement(style.marker, p.x, p.y, MarkerRadius * style.markerScale) + "\n";
    out_ += "</g>\n";
  }

  // Grows the box by pad on every side; at 85% opacity, what lies beneath still shows faintly.
  void WhiteBox(const Rect& box, double pad) {
    out_ += "<rect" + RectAttributes({box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad}) +
            " fill=\"#ffffff\" fill-opacity=\"0.85\"/>\n";
  }

  void DrawAxes(const PanelLayout& layout) {
    const Rect& plot = layout.plot;
    std::string grid;
    for (const PlacedTick& tick : layout.xTicks) {
      // Grid lines are drawn only at labelled ticks lying more than half a point inside the plot,
      // so none of them doubles the frame.
      if (!tick.labelled || !(tick.at > plot.x + 0.5 && tick.at < plot.Right() - 0.5)) continue;
      grid += MoveTo(tick.at, plot.y) + "V" + Num(plot.Bottom());
    }
    for (const PlacedTick& tick : layout.yTicks) {
      if (!tick.labelled || !(tick.at > plot.y + 0.5 && tick.at < plot.Bottom() - 0.5)) continue;
      grid += MoveTo(plot.x, tick.at) + "H" + Num(plot.Right());
    }
    if (!grid.empty()) out_ += "<path d=\"" + grid + "\" fill=\"none\" stroke=\"#dedede\" stroke-width=\"0.4\"/>\n";

    // The frame comes after the grid so that it lies on top of it.
    out_ += "<rect" + RectAttributes(plot) + " fill=\"none\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n";

    std::string ticks;
    // Ticks point outward, down from the bottom edge and left from the left edge; labelled ticks
    // are longer than unlabelled ones.
    for (const PlacedTick& tick : layout.xTicks) {
      ticks += MoveTo(tick.at, plot.Bottom()) + "V" +
               Num(plot.Bottom() + (tick.labelled ? TickLength : MinorTickLength));
    }
    for (const PlacedTick& tick : layout.yTicks) {
      ticks += MoveTo(plot.x, tick.at) + "H" + Num(plot.x - (tick.labelled ? TickLength : MinorTickLength));
    }
    if (!ticks.empty()) out_ += "<path d=\"" + ticks + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n";
    for (const std::vector<PlacedTick>* axis : {&layout.xTicks, &layout.yTicks}) {
      for (const PlacedTick& tick : *axis) {
        if (tick.label) Text(*tick.label);
      }
    }

    if (layout.xLabel) Text(*layout.xLabel);
    // Cairo's quarter turn counter-clockwise, in the same y-down frame.
    Text(layout.yLabel.text, "",
         "translate(" + Num(layout.yLabel.pivot.x) + " " + Num(layout.yLabel.pivot.y) + ") rotate(-90)");
  }

  void DrawLegend(const Panel& panel, const LegendLayout& legend) {
    out_ += "<rect" + RectAttributes(legend.box) + " fill=\"#ffffff\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
    for (const LegendEntry& entry : legend.entries) {
      // entry.series indexes panel.series. A series with both a line and marks shows a sample line
      // with one marker at its middle.
      const Series& series = panel.series[entry.series];
      if (!series.line.empty()) {
        out_ += "<path d=\"" + MoveTo(entry.sampleX, entry.y) + "H" + Num(entry.sampleX + LegendSample) + "\"" +
                LineAttributes(series.style) + "/>\n";
      }
      if (!series.marks.empty()) Markers(series.style, {{entry.sampleX + LegendSample / 2, entry.y}});
      Text(entry.name);
    }
  }

  // The polyline through the points' places, broken where one has none.
  static std::string Polyline(const Panel& panel, const Rect& plot, const std::vector<Point>& points) {
    std::string d;
    bool open = false;
    for (const Point& p : points) {
      // A NaN coordinate means the point has no place on the page. Example: points A, none, B, C
      // give "M A M B L C". When no point has a place, the result is empty.
      const double x = PageX(panel.x, plot, p.x);
      const double y = PageY(panel.y, plot, p.y);
      if (std::isnan(x) || std::isnan(y)) {
        open = false;
        continue;
      }
      d += open ? LineTo(x, y) : MoveTo(x, y);
      open = true;
    }
    return d;
  }

  void DrawPanel(std::size_t index) {
    const Panel& panel = figure_.panels[index];
    const PanelLayout& layout = layout_.panels[index];
    const Rect& plot = layout.plot;
    DrawAxes(layout);

    // Reference lines and series are clipped to the plot rectangle, while marks and labels drawn
    // after the group are not.
    out_ += "<g clip-path=\"url(#" + ClipId(index) + ")\">\n";
    for (const ReferenceLine& line : panel.referenceLines) {
      std::string d;
      if (line.orientation == Orientation::Horizontal) {
        const double y = PageY(panel.y, plot, line.value);
        // A reference line whose value has no place on the axis is skipped.
        if (std::isnan(y)) continue;
        d = MoveTo(plot.x, y) + "H" + Num(plot.Right());
      } else {
        const double x = PageX(panel.x, plot, line.value);
        if (std::isnan(x)) continue;
        d = MoveTo(x, plot.Bottom()) + "V" + Num(plot.y);
      }
      out_ += "<path class=\"reference\" d=\"" + d + "\"" + LineAttributes(line.style) + "/>\n";
    }
    for (const Series& series : panel.series) {
      if (series.line.empty()) continue;
      const std::string d = Polyline(panel, plot, series.line);
      // A series none of whose points has a place writes no element.
      if (d.empty()) continue;
      out_ += "<path class=\"series\" d=\"" + d + "\"" + LineAttributes(series.style) + "/>\n";
    }
    out_ += "</g>\n";

    // Marks on top of every line, over the frame but not off the plot.
    for (const Series& series : panel.series) {
      std::vector<Point> shown;
      for (const Point& m : series.marks) {
        const Point p{PageX(panel.x, plot, m.x), PageY(panel.y, plot, m.y)};
        // Marks are kept if they lie within half a point of the plot, rather than clipped, so a
        // mark at the edge is drawn whole over the frame.
        if (plot.Contains(p.x, p.y, 0.5)) shown.push_back(p);
      }
      Markers(series.style, shown);
    }
    for (const Highlight& h : panel.highlights) {
      const double x = PageX(panel.x, plot, h.at.x);
      const double y = PageY(panel.y, plot, h.at.y);
      if (!plot.Contains(x, y, 0.5)) continue;
      out_ += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(RingRadius) +
              "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
    }

    if (layout.legend) DrawLegend(panel, *layout.legend);
    for (const ReferenceLabel& label : layout.referenceLabels) {
      // A label takes the colour of its own reference line, except grey and black, which keep the
      // default fill.
      const Colour colour = panel.referenceLines[label.line].style.colour;
      WhiteBox(label.text.box, 1);
      Text(label.text, colour == Colour::Grey || colour == Colour::Black ? "" : Hex(colour));
    }
    for (const HighlightLabel& label : layout.highlightLabels) {
      // The leader is drawn before the white box, so the box covers any part of it under the text.
      if (label.leader) {
        out_ += "<path d=\"" + MoveTo(label.leader->from.x, label.leader->from.y) +
                LineTo(label.leader->to.x, label.leader->to.y) +
                "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
      }
      WhiteBox(label.text.box, 1.5);
      Text(label.text);
    }
  }

  // The writer holds a reference to the figure, so the figure must outlive it; FigureSvg's
  // temporary writer keeps to this.
  const Figure& figure_;
  const FigureLayout layout_;
  const std::string idPrefix_;
  std::string out_;
};

}  // namespace

std::string FigureSvg(const Figure& figure, const TextMeasure& measure, std::string_view idPrefix) {
  // A temporary writer per call yields exactly one document.
  return SvgWriter(figure, measure, idPrefix).Document();
}

}  // namespace parvolane::plot
