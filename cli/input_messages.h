#pragma once

// The companion's wording of input errors. The p-value reader says what is
// wrong with a file in neutral words; the companion names the option that
// fixes it (--decimal-comma, --column, --columns, --id).

#include <string>

#include "core/errors.h"

namespace parvolane::cli {

// Returns the message the companion prints for e: for an error of the
// p-value reader the companion's own sentence, naming its options where one
// helps; for any other InputError e.what().
//   NotANumber "0,5" read with "." at line 2, column 2 ("p")
//     -> "line 2, column 2 (\"p\"): \"0,5\" is not a number (for \",\" as the
//         decimal mark use --decimal-comma)."
//   NoColumnsInPlainList
//     -> "the input is a plain list without a header row, so it has no
//         columns to choose from (--column, --columns and --id need a table)."
std::string InputErrorMessage(const parvolane::InputError& e);

}  // namespace parvolane::cli
