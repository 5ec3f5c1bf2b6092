#pragma once

// Writing a picture for a subcommand: the name is checked with the options,
// the figure is built only when a file was asked for, and a figure the data
// cannot make (a k outside the search's range, say) is an error of the run,
// not of the command line.

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

#include "plot/figure.h"

namespace parvolane::cli {

// Adds --plot FILE, whose name must end in .svg, .png or .json (a usage
// error otherwise, before any work is done); help names what the picture
// shows, and the option's help adds that FILE.json takes the figure's data.
CLI::Option* AddPlotOption(CLI::App& app, std::optional<std::string>& target, const std::string& help);

// Builds the figure when a file was asked for; a figure the data cannot make
// raises Error.
std::optional<plot::Figure> BuildPicture(const std::optional<std::string>& path,
                                         const std::function<plot::Figure()>& build);

// Writes a built figure (nothing when there is none); raises what
// plot::WriteFigure raises.
void WritePicture(const std::optional<std::string>& path, const std::optional<plot::Figure>& figure);

// Both, for a command that records nothing between them.
void WritePicture(const std::optional<std::string>& path, const std::function<plot::Figure()>& build);

}  // namespace parvolane::cli
