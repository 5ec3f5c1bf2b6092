#pragma once

// The picture formats and the file names that ask for them: checked with the
// options, before any work, without the drawing library; and the writing of
// a picture's bytes to its file.

#include <string>

#include "core/errors.h"

namespace parvolane::plot {

// Json is the figure's data (plot/figure_json.h), which needs no drawing.
enum class PictureFormat { Svg, Png, Json };

// Returns the format the file name asks for: its extension ".svg", ".png"
// or ".json", in any case. Raises UsageError for any other name (check it
// before doing the work the picture shows).
//   "a/levels.SVG" -> Svg    "levels.png" -> Png    "levels.json" -> Json
//   "levels.pdf" -> UsageError
PictureFormat PictureFormatOf(const std::string& path);

// A picture that cannot be written: "Cannot write the picture 'x/y.svg': No
// such file or directory".
class PictureWriteError : public Error {
 public:
  using Error::Error;
};

// Writes a picture's whole bytes to path in one go, replacing the file; a
// write that fails midway (a full disk) removes what it wrote, when path is
// a regular file. Raises PictureWriteError with the path and the system's
// reason.
void WritePictureFile(const std::string& path, const std::string& bytes);

}  // namespace parvolane::plot
