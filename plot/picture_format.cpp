/*
 * Maps a picture file's name to its format by its extension, and writes a picture's bytes to a
 * file. Every write failure becomes a PictureWriteError that names the path and the system's
 * reason. Nothing here draws, so the format check can run before any work is done.
 */
#include "plot/picture_format.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace parvolane::plot {

namespace {

[[noreturn]] void RaiseWrite(const std::string& path, const std::string& reason) {
  throw PictureWriteError("Cannot write the picture '" + path + "': " + reason);
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  std::string extension;
  // The dot must come after the last slash, so "dir.v2/levels" has no extension and raises
  // UsageError instead of asking for "v2/levels".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = path.substr(dot + 1);
    // ASCII only: a locale's case mapping has no say in a file name's suffix.
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (extension == "svg") return PictureFormat::Svg;
  if (extension == "png") return PictureFormat::Png;
  if (extension == "json") return PictureFormat::Json;
  throw UsageError("the picture's file name must end in .svg, .png or .json: '" + path + "'");
}

void WritePictureFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) RaiseWrite(path, std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // errno is read right after a short write, before fclose can change it. A close that fails after
  // a full write reports its own errno.
  int error = written ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (!written || error != 0) {
    // Only a regular file is ours to remove: never a device such as /dev/full.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
    // When no call left an errno, EIO's text is given as the reason.
    RaiseWrite(path, std::strerror(error != 0 ? error : EIO));
  }
}

}  // namespace parvolane::plot
