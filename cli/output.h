#pragma once

// How the companion writes numbers: TSV cells and JSON values read back to
// the same double whatever the locale, and a missing value is NA in a table
// (R's and pandas' default missing marker) and null in JSON.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace parvolane::cli {

using Json = nlohmann::ordered_json;

// Shortest(*value), or "NA" when there is none.
std::string TsvCell(const std::optional<double>& value);

// The value, or null when there is none (JSON has no NaN or infinity: those
// are written null as well).
Json JsonNumber(const std::optional<double>& value);

// Text for a TSV cell: tabs and line breaks, which would split the cell or the
// row, become spaces.
std::string TsvText(std::string text);

// One JSON value on one line; text that is not valid UTF-8 (an identifier
// echoed from a file) has its bad bytes replaced rather than failing.
std::string JsonLine(const Json& value);

// A command's standard output. It is held back until the command has
// succeeded, so that a script never sees half a table followed by an error;
// a command that streams a table of any size (apply --rows) lets it go once
// more than holdLimit bytes are held, and from then on a failure leaves only
// whole rows before the one at fault on stdout (the exit status says it
// failed).
class CommandOutput {
 public:
  static constexpr std::size_t DefaultHoldLimit = std::size_t{16} << 20;

  explicit CommandOutput(std::ostream& out, std::size_t holdLimit = DefaultHoldLimit)
      : out_(out), holdLimit_(holdLimit) {}

  // Appends text; a streaming command's text may be written out at once.
  void Write(std::string_view text);
  // From now on, text beyond the hold limit goes out as it comes.
  void Stream() {
    streaming_ = true;
    // The held text grows to the limit: room once, not a copy at each doubling.
    held_.reserve(holdLimit_ + 1);
  }
  // Writes out what is held: the command has succeeded.
  void Finish();
  // Write, Stream's writes and Finish raise FileError when the stream
  // cannot take the text (a full disk), so that a run whose answer was lost
  // does not end as a success.

 private:
  void Release();
  void Check();

  std::ostream& out_;
  std::size_t holdLimit_;
  bool streaming_ = false;
  bool released_ = false;
  std::string held_;
};

}  // namespace parvolane::cli
