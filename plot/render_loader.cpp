#include "plot/render_loader.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "plot/figure_json.h"
#include "plot/renderer_module.h"

namespace parvolane::plot {

namespace {

struct Renderer {
  RendererWriteEntry write = nullptr;
};

// Where the module may be, in the order tried: the installed layout relative
// to the executable (PARVOLANE_RENDERER_DIR, from the binary folder to the
// private library folder), then the executable's own folder.
std::vector<std::filesystem::path> Candidates() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = executable.parent_path();
  return {(folder / PARVOLANE_RENDERER_DIR / RendererFile).lexically_normal(),
          folder / RendererFile};
}

[[noreturn]] void Unusable(const std::filesystem::path& module, const std::string& why, int systemError = 0) {
  throw FileError("pictures cannot be drawn: the drawing module \"" + module.string() + "\" " + why,
                  module.string(), systemError);
}

Renderer Load() {
  const std::vector<std::filesystem::path> candidates = Candidates();
  for (const std::filesystem::path& module : candidates) {
    std::error_code error;
    if (!std::filesystem::exists(module, error)) continue;
    // Never closed: the module stays for the rest of the run. Its own
    // symbols are kept to itself.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // The loader's reason names what is missing, typically a library
      // Cairo needs that is not installed.
      const char* reason = dlerror();
      Unusable(module, std::string("does not load (") + (reason != nullptr ? reason : "no reason given") + ")");
    }
    const auto interface = reinterpret_cast<RendererInterfaceEntry>(dlsym(handle, "parvolane_renderer_interface"));
    Renderer renderer;
    renderer.write = reinterpret_cast<RendererWriteEntry>(dlsym(handle, "parvolane_renderer_write"));
    if (interface == nullptr || std::strcmp(interface(), RendererInterface) != 0 ||
        renderer.write == nullptr) {
      Unusable(module, "belongs to another version of Parvolane (" PARVOLANE_VERSION
                       " expected); install the module built with this program");
    }
    return renderer;
  }
  std::string places;
  for (const std::filesystem::path& module : candidates) {
    places += (places.empty() ? "" : " and ") + ("\"" + module.string() + "\"");
  }
  throw FileError(std::string("pictures cannot be drawn: the drawing module ") + RendererFile +
                      " is not installed (looked for " + (places.empty() ? "it beside the program" : places) + ")",
                  candidates.empty() ? RendererFile : candidates.front().string(), ENOENT);
}

// Loaded once; a failed load raises again at the next call.
const Renderer& LoadedRenderer() {
  static const Renderer renderer = Load();
  return renderer;
}

// Raises what the module reported, in the kinds plot/render.h promises.
void Raise(int status, const char* message, const std::string& path) {
  switch (static_cast<RendererStatus>(status)) {
    case RendererStatus::Done: return;
    case RendererStatus::BadName: throw UsageError(message);
    case RendererStatus::WriteFailed: throw PictureWriteError(message);
    case RendererStatus::NoMemory: throw Error("not enough memory to draw the picture '" + path + "'");
    case RendererStatus::Failed: break;
  }
  throw Error("cannot draw the picture '" + path + "'" + (*message != '\0' ? std::string(": ") + message : ""));
}

// Room for a message naming a path of the longest length Linux allows.
constexpr std::size_t MessageCapacity = 8192;

}  // namespace

void WriteFigure(const Figure& figure, const std::string& path, const RenderOptions& options) {
  // The figure's data needs no drawing: written without the module.
  if (PictureFormatOf(path) == PictureFormat::Json) {
    WritePictureFile(path, FigureJson(figure));
    return;
  }
  char message[MessageCapacity];
  Raise(LoadedRenderer().write(&figure, path.c_str(), options.pngDotsPerInch, message, sizeof message), message,
        path);
}

}  // namespace parvolane::plot
