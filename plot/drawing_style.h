#pragma once

// How a figure's styles look on the page, shared by the two drawings of a
// layout (plot/render.cpp with Cairo, plot/svg.cpp as SVG text) so that
// they cannot drift apart. Pure data, no drawing library.

#include <vector>

#include "plot/figure.h"

namespace parvolane::plot {

inline constexpr double MarkerRadius = 2.6;  // points, at markerScale 1

struct Rgb {
  double r, g, b;  // 0 .. 1
};

// Okabe and Ito's colours (Color Universal Design, 2008), in the order of
// Colour.
inline Rgb ColourOf(Colour colour) {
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

// A line's dashes in points (on, off, ...; empty: solid), in proportion to
// its width. Dotted lines are zero-length dashes drawn by round caps.
struct DashPattern {
  std::vector<double> lengths;
  bool roundCaps = false;
};

inline DashPattern DashOf(const Style& style) {
  const double w = style.lineWidth;
  switch (style.dash) {
    case Dash::Solid: return {};
    case Dash::Dashed: return {{5 * w, 2.5 * w}, false};
    case Dash::Dotted: return {{0, 2.5 * w}, true};
    case Dash::DashDot: return {{6 * w, 2 * w, 1.2 * w, 2 * w}, false};
  }
  return {};
}

}  // namespace parvolane::plot
