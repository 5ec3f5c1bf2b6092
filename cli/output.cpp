#include "cli/output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace parvolane::cli {

std::string Shortest(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  return std::string(buffer, end);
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

}  // namespace parvolane::cli
