// The drawing module's entry points: the Cairo renderer behind plain C calls,
// so that the companion links no drawing library and pays for loading Cairo
// and its twenty-odd libraries only in a run that draws a picture.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "plot/figure.h"
#include "plot/render.h"
#include "plot/renderer_module.h"

namespace {

using parvolane::plot::PictureWriteError;
using parvolane::plot::RendererStatus;

void Copy(const char* text, char* message, std::size_t capacity) {
  if (capacity == 0) return;
  const std::size_t length = std::min(std::strlen(text), capacity - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
}

// Runs work, turning what it raises into a status and its message.
template <typename Work>
int Guarded(Work work, char* message, std::size_t capacity) {
  Copy("", message, capacity);
  try {
    work();
    return static_cast<int>(RendererStatus::Done);
  } catch (const parvolane::UsageError& e) {
    Copy(e.what(), message, capacity);
    return static_cast<int>(RendererStatus::BadName);
  } catch (const PictureWriteError& e) {
    Copy(e.what(), message, capacity);
    return static_cast<int>(RendererStatus::WriteFailed);
  } catch (...) {
    // Any other failure in the library's words (DescribeError): never the
    // text of another library.
    const parvolane::UserMessage failure = parvolane::DescribeError(std::current_exception());
    if (failure.kind == parvolane::ErrorKind::Memory) return static_cast<int>(RendererStatus::NoMemory);
    Copy(failure.Joined().c_str(), message, capacity);
    return static_cast<int>(RendererStatus::Failed);
  }
}

}  // namespace

extern "C" {

const char* parvolane_renderer_interface() { return parvolane::plot::RendererInterface; }

int parvolane_renderer_write(const void* figure, const char* path, double pngDotsPerInch, char* message,
                             std::size_t capacity) {
  return Guarded(
      [&] {
        parvolane::plot::WriteFigure(*static_cast<const parvolane::plot::Figure*>(figure), path,
                                     {pngDotsPerInch});
      },
      message, capacity);
}
}
