#include "cli/plot_output.h"

#include <stdexcept>

#include "cli/commands.h"
#include "core/errors.h"
#include "plot/render_loader.h"

namespace parvolane::cli {

void CheckPlotName(const std::optional<std::string>& path) {
  if (!path) return;
  try {
    plot::PictureFormatOf(*path);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--plot: ") + e.what());
  }
}

std::optional<plot::Figure> BuildPicture(const std::optional<std::string>& path,
                                         const std::function<plot::Figure()>& build) {
  if (!path) return std::nullopt;
  try {
    return build();
  } catch (const std::invalid_argument& e) {
    throw Error(std::string("cannot draw the picture: ") + e.what());
  }
}

void WritePicture(const std::optional<std::string>& path, const std::optional<plot::Figure>& figure) {
  if (path && figure) plot::WriteFigure(*figure, *path);
}

void WritePicture(const std::optional<std::string>& path, const std::function<plot::Figure()>& build) {
  WritePicture(path, BuildPicture(path, build));
}

}  // namespace parvolane::cli
