#pragma once

// Drawing a Figure (plot/figure.h) to a file with Cairo: SVG or PNG from the
// same drawing calls, laid out (plot/layout.h) with the font's real metrics.
//
// The page is the figure's size (16 x 10 cm by default, a journal column's
// width), all lengths in points; text is DejaVu Sans, 8 pt for ticks, legend
// and annotations, 9 pt for axis labels and the title. The SVG uses points as
// its document unit, so it prints at its true size. The PNG is rendered at
// 300 dots per inch (1890 x 1181 pixels for 16 x 10 cm), the resolution
// journals ask of line art in raster form, on an opaque white background.
//
// The whole file is rendered in memory first and written in one go, so an
// error while drawing touches no file, and a write that fails midway (a full
// disk) removes what it wrote.

#include <string>

#include "core/errors.h"
#include "plot/figure.h"
#include "plot/picture_format.h"  // PictureFormat, PictureWriteError

namespace parvolane::plot {

inline constexpr double PngDotsPerInch = 300;

struct RenderOptions {
  // The PNG's resolution; a picture for a web page (the README's) may take
  // less. Requires > 0.
  double pngDotsPerInch = PngDotsPerInch;
};

// Returns the PNG's size in pixels for a figure: its size in cm at the
// options' resolution, rounded to the nearest pixel.
//   16 x 10 cm -> 1890 x 1181    (at 150 dpi: 945 x 591)
struct PixelSize {
  int width = 0;
  int height = 0;
};
PixelSize PngSize(const Figure& figure, const RenderOptions& options = {});

// Returns the file's bytes: an SVG document or a PNG image of figure, or
// the figure's data (FigureJson, drawn by nothing). Raises PictureWriteError
// when Cairo reports an error (the path is only used in its message).
std::string RenderFigure(const Figure& figure, PictureFormat format, const RenderOptions& options = {},
                         const std::string& pathForMessages = "");

// Writes figure to path in the format PictureFormatOf(path) names, replacing
// the file. Raises UsageError for a name of another format (before
// touching anything) and PictureWriteError, with the path and the system's
// reason, when the file cannot be created or written.
void WriteFigure(const Figure& figure, const std::string& path, const RenderOptions& options = {});

}  // namespace parvolane::plot
