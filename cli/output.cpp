#include "cli/output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "core/errors.h"

namespace parvolane::cli {

std::string TsvCell(const std::optional<double>& value) { return value ? Shortest(*value) : "NA"; }

std::string TsvText(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

Json JsonNumber(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

std::string JsonLine(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void CommandOutput::Write(std::string_view text) {
  // Once part of a table has gone, holding the rest back protects nothing;
  // small writes are still gathered so the stream sees few large ones, and
  // a large one goes straight out rather than through the held text.
  constexpr std::size_t Gathered = std::size_t{1} << 16;
  if (released_ && held_.empty() && text.size() >= Gathered) {
    errno = 0;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check();
    return;
  }
  held_.append(text);
  if (streaming_ && (released_ ? held_.size() >= Gathered : held_.size() > holdLimit_)) {
    released_ = true;
    Release();
  }
}

void CommandOutput::Finish() {
  Release();
  errno = 0;
  out_.flush();
  Check();
}

void CommandOutput::Release() {
  errno = 0;
  out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
  held_.clear();
  Check();
}

void CommandOutput::Check() {
  if (out_.good()) return;
  // The stream keeps no error code; errno, cleared before the write, holds
  // the system's reason when the write reached the system.
  const int reason = errno;
  throw FileError(reason != 0 ? "the standard output cannot be written: " + std::string(std::strerror(reason))
                              : std::string("the standard output cannot be written"),
                  "", reason);
}

}  // namespace parvolane::cli
