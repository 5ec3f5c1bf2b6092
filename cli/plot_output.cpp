#include "cli/plot_output.h"

#include <stdexcept>

#include "cli/commands.h"
#include "core/errors.h"
#include "plot/render.h"

namespace parvolane::cli {

void CheckPlotName(const std::optional<std::string>& path) {
  if (!path) return;
  try {
    plot::PictureFormatOf(*path);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--plot: ") + e.what());
  }
}

void WritePicture(const std::optional<std::string>& path, const std::function<plot::Figure()>& build) {
  if (!path) return;
  plot::Figure figure;
  try {
    figure = build();
  } catch (const std::invalid_argument& e) {
    throw Error(std::string("cannot draw the picture: ") + e.what());
  }
  plot::WriteFigure(figure, *path);
}

}  // namespace parvolane::cli
