/*
 * Connects the --plot option to picture writing. The option's check runs plot::PictureFormatOf on
 * the name while parsing and turns its UsageError into CLI11's validation message. BuildPicture
 * calls the builder only when a path was given and rethrows PictureDataError as a run Error.
 * WritePicture writes only when there is both a path and a figure.
 */
#include "cli/plot_output.h"

#include <stdexcept>

#include "core/errors.h"
#include "plot/picture_format.h"
#include "plot/pictures.h"
#include "plot/render_loader.h"

namespace parvolane::cli {

CLI::Option* AddPlotOption(CLI::App& app, std::optional<std::string>& target, const std::string& help) {
  return app
      .add_option_function<std::string>(
          "--plot", [&target](const std::string& value) { target = value; },
          help + ", or the picture's data into FILE.json")
      ->type_name("FILE")
      ->check([](const std::string& path) -> std::string {
        try {
          plot::PictureFormatOf(path);
          // An empty string tells CLI11 that the value passed the check.
          return "";
        } catch (const UsageError& e) {
          return e.what();
        }
      });
}

std::optional<plot::Figure> BuildPicture(const std::optional<std::string>& path,
                                         const std::function<plot::Figure()>& build) {
  if (!path) return std::nullopt;
  try {
    return build();
  } catch (const plot::PictureDataError& e) {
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
