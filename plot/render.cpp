/*
 * Renders a Figure to the bytes of an SVG document or PNG image with Cairo, or returns its JSON
 * form without drawing. RenderFigure creates the surface, which is an SVG stream collected into a
 * string or an RGB24 image scaled from points to pixels, then wraps it in a context and hands that
 * to a Painter. The Painter lays the figure out with CairoMeasure on that same context, so
 * measured text widths equal drawn ones. It then paints the title, and for each panel the axes,
 * reference lines, series lines, marks, rings, legend and labels, in that order. Any error status
 * from the surface or context becomes a PictureWriteError naming the path.
 */
#include "plot/render.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plot/drawing_style.h"
#include "plot/figure_json.h"
#include "plot/layout.h"

namespace parvolane::plot {

namespace {

// Every text is measured and drawn in this one family, so the widths the layout computes still
// hold when the text is drawn.
constexpr const char* FontFamily = "DejaVu Sans";
// Sets both face and size on every call, because measuring and drawing share one context and the
// last font selected would otherwise carry over.
void SelectFont(cairo_t* cr, const Font& font) {
  cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
}

// The font's real metrics, measured on the context that draws, so that the
// layout's widths are the drawn ones in the context's own units.
class CairoMeasure : public TextMeasure {
 public:
  explicit CairoMeasure(cairo_t* cr) : cr_(cr) {}
  double Width(const std::string& text, const Font& font) const override {
    SelectFont(cr_, font);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text.c_str(), &te);
    // The advance, not the ink width, is the distance cairo_show_text moves the pen, so it is the
    // width that matches placed text.
    return te.x_advance;
  }
  FontMetrics Metrics(const Font& font) const override {
    SelectFont(cr_, font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    return {fe.ascent, fe.descent};
  }

 private:
  cairo_t* cr_;
};

// Draws one figure, laid out, on a cairo context whose unit is the point.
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
    // Layout runs here, after the constructor turned hinting off, so measured advances are the
    // unhinted ones that are drawn. The loop below indexes layout.panels in step with
    // figure_.panels.
    const FigureLayout layout = LayOutFigure(figure_, CairoMeasure(cr_));
    // The image surface starts all black, so the page is painted opaque white first; every later
    // step draws on top of it.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    for (const PlacedText& line : layout.title) {
      SetColour(Colour::Black);
      Text(line);
    }
    for (std::size_t i = 0; i < figure_.panels.size(); ++i) DrawPanel(figure_.panels[i], layout.panels[i]);
  }

 private:
  void Text(const PlacedText& text) {
    SelectFont(cr_, text.font);
    // Cairo draws text from its baseline, so the pen goes to the box's left edge at the baseline,
    // not to the box's top.
    cairo_move_to(cr_, text.box.x, text.baseline);
    cairo_show_text(cr_, text.text.c_str());
  }
  // A light background under a label, so that lines behind it do not cross
  // its letters.
  void WhiteBox(const Rect& box, double pad) {
    // Slightly translucent, so a line under a label stays faintly visible.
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
    // The cap is reset to butt before each style, so round caps asked for by one dash pattern do
    // not carry into the next.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    const DashPattern dash = DashOf(style);
    if (dash.roundCaps) cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_dash(cr_, dash.lengths.data(), static_cast<int>(dash.lengths.size()), 0);
    SetColour(style.colour);
  }

  // Only builds the path; the caller fills or strokes it. For Triangle s = 1 puts the apex above
  // the point, since page y grows downward; s = -1 flips it for TriangleDown.
  void MarkerPath(Marker marker, double x, double y, double r) {
    switch (marker) {
      case Marker::None: return;
      // A new sub-path keeps the arc from being joined by a straight line to any earlier current
      // point.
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
      // Two separate strokes with no enclosed area, so DrawMarker only strokes a cross and never
      // fills it.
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
    // Clears any dash left from a series line, so a marker's outline is always solid.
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
      // An open marker is filled white so lines behind it are hidden and it reads as hollow.
      cairo_set_source_rgb(cr_, 1, 1, 1);
    }
    cairo_fill_preserve(cr_);
    SetColour(style.colour);
    // Filled markers get a thinner outline, since their colour already shows their extent.
    cairo_set_line_width(cr_, style.filled ? 0.6 : 1.0);
    cairo_stroke(cr_);
  }

  void DrawLegend(const Panel& panel, const LegendLayout& legend) {
    const Rect& box = legend.box;
    // The white box is drawn after the panel's lines, so it covers them; a grey border sets it
    // off.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_rectangle(cr_, box.x, box.y, box.w, box.h);
    cairo_fill_preserve(cr_);
    cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr_, 0.5);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_stroke(cr_);
    for (const LegendEntry& entry : legend.entries) {
      const Series& series = panel.series[entry.series];
      if (!series.line.empty()) {
        SetLine(series.style);
        cairo_move_to(cr_, entry.sampleX, entry.y);
        cairo_line_to(cr_, entry.sampleX + LegendSample, entry.y);
        cairo_stroke(cr_);
      }
      // The marker sits at the middle of the sample line, so a series with both a line and marks
      // shows both.
      if (!series.marks.empty()) DrawMarker(series.style, entry.sampleX + LegendSample / 2, entry.y);
      SetColour(Colour::Black);
      Text(entry.name);
    }
  }

  // A NaN page coordinate ends the current run, so the polyline breaks there instead of joining
  // across it. For example, points A, NaN, B, C stroke only the segment B–C, and A is a lone move
  // that draws nothing. All runs go into one stroke.
  void DrawPolyline(const Panel& panel, const Rect& plot, const std::vector<Point>& points) {
    bool open = false;
    for (const Point& p : points) {
      const double x = PageX(panel.x, plot, p.x);
      const double y = PageY(panel.y, plot, p.y);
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

  void DrawAxes(const PanelLayout& layout) {
    const Rect& plot = layout.plot;
    // Light grid at the labelled ticks, then the frame and the ticks.
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr_, 0.4);
    cairo_set_source_rgb(cr_, 0.87, 0.87, 0.87);
    for (const PlacedTick& tick : layout.xTicks) {
      // Grid lines are drawn only for labelled ticks that lie more than half a point inside the
      // frame, so none doubles a frame edge.
      if (!tick.labelled || !(tick.at > plot.x + 0.5 && tick.at < plot.Right() - 0.5)) continue;
      cairo_move_to(cr_, tick.at, plot.y);
      cairo_line_to(cr_, tick.at, plot.Bottom());
    }
    for (const PlacedTick& tick : layout.yTicks) {
      if (!tick.labelled || !(tick.at > plot.y + 0.5 && tick.at < plot.Bottom() - 0.5)) continue;
      cairo_move_to(cr_, plot.x, tick.at);
      cairo_line_to(cr_, plot.Right(), tick.at);
    }
    cairo_stroke(cr_);

    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_width(cr_, 0.6);
    cairo_rectangle(cr_, plot.x, plot.y, plot.w, plot.h);
    cairo_stroke(cr_);

    for (const PlacedTick& tick : layout.xTicks) {
      cairo_move_to(cr_, tick.at, plot.Bottom());
      // Ticks point outward, below the frame, with labelled ticks longer than minor ones.
      cairo_line_to(cr_, tick.at, plot.Bottom() + (tick.labelled ? TickLength : MinorTickLength));
      cairo_stroke(cr_);
      if (tick.label) Text(*tick.label);
    }
    for (const PlacedTick& tick : layout.yTicks) {
      cairo_move_to(cr_, plot.x, tick.at);
      cairo_line_to(cr_, plot.x - (tick.labelled ? TickLength : MinorTickLength), tick.at);
      cairo_stroke(cr_);
      if (tick.label) Text(*tick.label);
    }

    if (layout.xLabel) Text(*layout.xLabel);
    // The y label is rotated a quarter turn counter-clockwise about its pivot; save and restore
    // keep the rotation from reaching later drawing.
    cairo_save(cr_);
    cairo_translate(cr_, layout.yLabel.pivot.x, layout.yLabel.pivot.y);
    cairo_rotate(cr_, -M_PI / 2);
    Text(layout.yLabel.text);
    cairo_restore(cr_);
  }

  void DrawPanel(const Panel& panel, const PanelLayout& layout) {
    const Rect& plot = layout.plot;
    DrawAxes(layout);

    // Reference lines and series lines are clipped to the plot. The clip is lifted before the
    // marks, so marks may extend past the frame.
    cairo_save(cr_);
    cairo_rectangle(cr_, plot.x, plot.y, plot.w, plot.h);
    cairo_clip(cr_);
    for (const ReferenceLine& line : panel.referenceLines) {
      SetLine(line.style);
      if (line.orientation == Orientation::Horizontal) {
        const double y = PageY(panel.y, plot, line.value);
        // A value with no page position skips only this line; the loop goes on with the others.
        if (std::isnan(y)) continue;
        cairo_move_to(cr_, plot.x, y);
        cairo_line_to(cr_, plot.Right(), y);
      } else {
        const double x = PageX(panel.x, plot, line.value);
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
        const double x = PageX(panel.x, plot, m.x);
        const double y = PageY(panel.y, plot, m.y);
        // The half-point tolerance keeps marks lying exactly on the frame, such as a p-value of 0
        // on the bottom edge, while dropping marks off the plot.
        if (plot.Contains(x, y, 0.5)) DrawMarker(series.style, x, y);
      }
    }
    for (const Highlight& h : panel.highlights) {
      const double x = PageX(panel.x, plot, h.at.x);
      const double y = PageY(panel.y, plot, h.at.y);
      if (!plot.Contains(x, y, 0.5)) continue;
      cairo_set_dash(cr_, nullptr, 0, 0);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      cairo_set_line_width(cr_, 1.5);
      cairo_new_sub_path(cr_);
      // The ring has a fixed radius and stays black and solid whatever the series' style.
      cairo_arc(cr_, x, y, RingRadius, 0, 2 * M_PI);
      cairo_stroke(cr_);
    }

    if (layout.legend) DrawLegend(panel, *layout.legend);
    for (const ReferenceLabel& label : layout.referenceLabels) {
      const Colour colour = panel.referenceLines[label.line].style.colour;
      WhiteBox(label.text.box, 1);
      // The label takes its line's colour, except that grey lines get black text so the words stay
      // readable.
      SetColour(colour == Colour::Grey ? Colour::Black : colour);
      Text(label.text);
    }
    for (const HighlightLabel& label : layout.highlightLabels) {
      // The leader is drawn before the white box, so the box covers the end of the line that runs
      // under the text.
      if (label.leader) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_width(cr_, 0.5);
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_move_to(cr_, label.leader->from.x, label.leader->from.y);
        cairo_line_to(cr_, label.leader->to.x, label.leader->to.y);
        cairo_stroke(cr_);
      }
      WhiteBox(label.text.box, 1.5);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      Text(label.text);
    }
  }

  cairo_t* cr_;
  const Figure& figure_;
};

// Cairo's stream callback appends each chunk to the string. It always reports success, so write
// errors never come from here.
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

PixelSize PngSize(const Figure& figure, const RenderOptions& options) {
  // Converts cm to inches, then to dots, rounding to nearest. At 300 dpi, 16 cm gives 1889.76,
  // rounded to 1890, and 10 cm gives 1181.1, rounded to 1181.
  const auto pixels = [&](double cm) { return static_cast<int>(std::lround(cm / 2.54 * options.pngDotsPerInch)); };
  return {pixels(figure.widthCm), pixels(figure.heightCm)};
}

std::string RenderFigure(const Figure& figure, PictureFormat format, const RenderOptions& options,
                         const std::string& pathForMessages) {
  // JSON is returned at once, without Cairo, a surface or a layout.
  if (format == PictureFormat::Json) return FigureJson(figure);
  const double width = figure.widthCm * PointsPerCm;
  const double height = figure.heightCm * PointsPerCm;
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  if (format == PictureFormat::Svg) {
    // The SVG surface streams into bytes as Cairo emits output; its page size is in points.
    surface.reset(cairo_svg_surface_create_for_stream(AppendToString, &bytes, width, height));
    Check(cairo_surface_status(surface.get()), pathForMessages);
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PT);
  } else {
    const PixelSize size = PngSize(figure, options);
    // RGB24 has no alpha channel, so the PNG is opaque.
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    Check(cairo_surface_status(surface.get()), pathForMessages);
  }
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    if (format == PictureFormat::Png) {
      const PixelSize size = PngSize(figure, options);
      // Drawing stays in points and is scaled to pixels. The x and y factors can differ slightly
      // because each pixel size is rounded separately.
      cairo_scale(cr.get(), size.width / width, size.height / height);
    }
    Painter(cr.get(), figure).Draw();
    Check(cairo_status(cr.get()), pathForMessages);
  }
  if (format == PictureFormat::Png) {
    Check(cairo_surface_write_to_png_stream(surface.get(), AppendToString, &bytes), pathForMessages);
  }
  // Finishing the surface flushes the SVG's remaining output into bytes, so bytes is complete only
  // after this call.
  cairo_surface_finish(surface.get());
  // Errors raised while the SVG is flushed show up only in the surface status after finishing.
  Check(cairo_surface_status(surface.get()), pathForMessages);
  return bytes;
}

void WriteFigure(const Figure& figure, const std::string& path, const RenderOptions& options) {
  // The format comes from the path's name, and the path is also passed along so error messages can
  // name it.
  WritePictureFile(path, RenderFigure(figure, PictureFormatOf(path), options, path));
}

}  // namespace parvolane::plot
