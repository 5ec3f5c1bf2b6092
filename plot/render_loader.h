#pragma once

// The companion's way to the renderer of plot/render.h: PictureFormatOf and
// WriteFigure with the same contracts, carried out by the drawing module
// (plot/renderer_module.h), which is loaded on the first call and stays
// loaded. A program links parvolane::plot_loader instead of the in-process
// renderer parvolane::plot_render, so that it starts without Cairo; the
// window's tests and the module itself link the renderer.
//
// The module is looked for in the package's private library folder, found
// from the executable's own folder (/usr/lib/x86_64-linux-gnu/parvolane for
// /usr/bin/parvolane-search), then beside the executable (the build tree). When it is in
// neither place, or cannot be loaded, or belongs to another version, the
// first call raises FileError naming the module and the places looked in;
// the run then fails like any other whose picture cannot be written.

#include <string>

#include "plot/figure.h"
#include "plot/render.h"  // PictureFormat, RenderOptions, PictureWriteError

namespace parvolane::plot {

// As in plot/render.h; WriteFigure loads the module for a picture, not for
// the figure's data (a .json file). The in-process RenderFigure and PngSize
// are not offered here.
PictureFormat PictureFormatOf(const std::string& path);
void WriteFigure(const Figure& figure, const std::string& path, const RenderOptions& options);

}  // namespace parvolane::plot
