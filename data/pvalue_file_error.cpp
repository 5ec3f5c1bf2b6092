#include "data/pvalue_file_error.h"

#include <cstdio>

namespace parvolane {
namespace {

constexpr std::size_t MaxTokenShown = 40;
constexpr std::size_t MaxNamesShown = 20;

}  // namespace

std::string ShownText(std::string_view token) {
  std::string out = "\"";
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < token.size(); ++i) {
    const auto byte = static_cast<unsigned char>(token[i]);
    if ((byte & 0xC0) != 0x80) {
      if (characters == MaxTokenShown) break;
      ++characters;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (i < token.size()) out += "...";
  out += '"';
  return out;
}

std::string ShownNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == MaxNamesShown) return out + ", ...";
    if (i != 0) out += ", ";
    out += ShownText(names[i]);
  }
  return out;
}

void FailAt(const CellPosition& position, const std::string& what) {
  std::string message = "line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
  if (position.name != nullptr) message += " (" + ShownText(*position.name) + ")";
  throw InputError(message + ": " + what, position.line, position.column);
}

}  // namespace parvolane
