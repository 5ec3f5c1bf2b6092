#pragma once

// The picture formats and the file names that ask for them: checked with the
// options, before any work, without the drawing library.

#include <string>

namespace parvolane::plot {

enum class PictureFormat { Svg, Png };

// Returns the format the file name asks for: its extension ".svg" or ".png",
// in any case. Raises UsageError for any other name (check it before doing
// the work the picture shows).
//   "a/levels.SVG" -> Svg    "levels.png" -> Png    "levels.pdf" -> UsageError
PictureFormat PictureFormatOf(const std::string& path);

}  // namespace parvolane::plot
