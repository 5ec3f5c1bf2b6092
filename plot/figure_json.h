#pragma once

// A figure's data as JSON, for `--plot FILE.json`: everything a picture
// states and draws, so that a user can restyle it in their own tool and a
// test can compare figures without the drawing library. One object:
//   "title"      the title's lines, the first the bold one
//   "widthCm", "heightCm"
//   "panels"     top to bottom, each with
//     "x", "y"           {"label", "scale": "linear" | "log", "lo", "hi",
//                         "ticks": [{"value", "label"}]}, a minor tick's label ""
//     "legend"           "none" | "outsideRight" | "inside"
//     "series"           [{"name", "style", "line": [[x, y], ...], "marks": [[x, y], ...]}]
//     "referenceLines"   [{"orientation": "horizontal" | "vertical", "value", "label", "style"}]
//     "highlights"       [{"at": [x, y], "label"}]
//   a style: {"colour", "dash", "marker", "filled", "lineWidth", "markerScale"}
//   with the names of plot/figure.h in camel case ("vermillion", "dashDot",
//   "triangleDown", "none").
// Numbers are written in the shortest form that reads back to the same
// double; a coordinate that is not finite (a break in a line) is null.

#include <string>

#include "plot/figure.h"

namespace parvolane::plot {

// Returns the figure as a JSON document, indented by two spaces, ending in a
// line break.
std::string FigureJson(const Figure& figure);

}  // namespace parvolane::plot
