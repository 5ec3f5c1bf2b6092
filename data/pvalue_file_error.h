#pragma once

// How the p-value reader shows what it names in its errors, and the errors
// themselves.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace parvolane {

// A token as a message shows it: quoted, cut after 40 UTF-8 characters
// ("..." added), control bytes written as \n, \r, \t or \xHH so that the
// message stays on one line.
//   "0,5" -> "\"0,5\"", "a\nb" -> "\"a\\nb\""
std::string ShownText(std::string_view token);

// Header names as a message lists them: each shown, ", " between them, at
// most 20, then ", ...".
//   {"a", "b"} -> "\"a\", \"b\""
std::string ShownNames(const std::vector<std::string>& names);

// The position an error of a cell or field names: its line, its column (the
// character column in a plain list, the field number in a table) and, in a
// table, the header name of that column (null in a plain list, in the header
// itself and past the header's last column).
struct CellPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  const std::string* name = nullptr;
};

// Raises InputError "line L, column C (\"NAME\"): what" at position.
[[noreturn]] void FailAt(const CellPosition& position, const std::string& what);

}  // namespace parvolane
