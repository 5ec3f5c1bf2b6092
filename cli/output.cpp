#include "cli/output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "core/errors.h"

namespace parvolane::cli {

std::string Shortest(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  return std::string(buffer, end);
}

void AppendShortest(std::string& text, double value) {
  if (value == 0) {
    text += std::signbit(value) ? "-0.0" : "0";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  text.append(buffer, end);
}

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

std::string Readable(double value, int digits) {
  // to_chars never consults the locale, unlike printf's %g.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  (void)ec;
  return std::string(buffer, end);
}

void CommandOutput::Write(std::string_view text) {
  held_.append(text);
  // Once part of a table has gone, holding the rest back protects nothing;
  // small writes are still gathered so the stream sees few large ones.
  constexpr std::size_t Gathered = std::size_t{1} << 16;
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
