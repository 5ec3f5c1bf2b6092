#pragma once

// A figure as an SVG document written by hand, for where there is no Cairo
// (the library built to WebAssembly, drawing in a browser): the same layout
// (plot/layout.h) drawn with the same colours, lines, marks and words as
// plot/render.cpp draws it, text left to the viewer's fonts.
//
// Measure with DejaVuSansMeasure (plot/font_metrics.h) to get the
// companion's picture: the layout then keeps the same tick labels and puts
// every label where the companion's does. The text is set in DejaVu Sans
// where the viewer has it (Verdana, Arial or any sans-serif otherwise, a
// little wider or narrower than the layout assumed).

#include <string>
#include <string_view>

#include "plot/figure.h"
#include "plot/layout.h"

namespace parvolane::plot {

// Returns a standalone SVG document of figure laid out with measure: its
// size in points (width="453.543pt" for 16 cm), user units of one point,
// coordinates with at most three decimals, the same bytes under any locale.
// Text is <text> in UTF-8 (a byte that is not valid UTF-8, or a control
// character XML cannot hold, written as U+FFFD). idPrefix starts the ids of
// the panels' clip paths ("<idPrefix>-clip-0", ...), so that several
// pictures can live in one web page; it requires letters, digits, '-' or
// '_', starting with a letter.
std::string FigureSvg(const Figure& figure, const TextMeasure& measure, std::string_view idPrefix = "parvolane");

}  // namespace parvolane::plot
