#pragma once

// The plain-C entry points of the drawing module, the shared object that
// holds the Cairo renderer (plot/render.h) for the companion, which loads it
// only when a picture is asked for (plot/render_loader.h). Only plain data
// crosses: a figure goes in by address, both sides being built from the same
// plot/figure.h, and an error comes back as a status and a message, never as
// a C++ exception.

#include <cstddef>

namespace parvolane::plot {

// The module's file name, beside the companion in the build tree and in the
// package's private library folder once installed.
inline constexpr char RendererFile[] = "parvolane-render.so";

// What the module's interface must equal for the companion to use it: the
// program's version and the number of this interface, raised whenever the
// Figure structure or an entry point below changes.
inline constexpr char RendererInterface[] = "Parvolane " PARVOLANE_VERSION ", drawing interface 1";

// What an entry point returns, as an int.
enum class RendererStatus : int {
  Done = 0,
  BadName = 1,      // the name is neither .svg nor .png
  WriteFailed = 2,  // PictureWriteError
  NoMemory = 3,
  Failed = 4,       // any other error
};

using RendererInterfaceEntry = const char* (*)();
using RendererWriteEntry = int (*)(const void* figure, const char* path, double pngDotsPerInch, char* message,
                                   std::size_t capacity);

}  // namespace parvolane::plot

// The module is built with hidden symbols; these are the ones it shows.
#define PARVOLANE_RENDERER_EXPORT __attribute__((visibility("default")))

extern "C" {

// Returns RendererInterface as the module was built.
PARVOLANE_RENDERER_EXPORT const char* parvolane_renderer_interface();

// Calls WriteFigure(*figure, path, {pngDotsPerInch}), figure being a
// const parvolane::plot::Figure*; returns a status and fills message as above.
PARVOLANE_RENDERER_EXPORT int parvolane_renderer_write(const void* figure, const char* path, double pngDotsPerInch,
                                                       char* message, std::size_t capacity);
}
