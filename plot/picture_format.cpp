#include "plot/picture_format.h"

#include <string>

#include "core/errors.h"

namespace parvolane::plot {

PictureFormat PictureFormatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  std::string extension;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = path.substr(dot + 1);
    // ASCII only: a locale's case mapping has no say in a file name's suffix.
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (extension == "svg") return PictureFormat::Svg;
  if (extension == "png") return PictureFormat::Png;
  throw UsageError("the picture's file name must end in .svg or .png: '" + path + "'");
}

}  // namespace parvolane::plot
