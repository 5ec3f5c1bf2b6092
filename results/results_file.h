#pragma once

// The results file: one header line when the program creates the file, then
// one tab-separated result line per completed run, ASCII, CR LF line ends.
// (Host mapping of the file steps and of errno onto the message codes: see
// results_file.cpp.)

#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/search.h"

namespace parvolane {

// The two header variants, byte for byte (42 and 43 bytes).
inline constexpr std::string_view ActivationHeader = "Alpha\tn\tk\talpha\"\tPrecision\talphaOpt\tkOpt\r\n";
inline constexpr std::string_view SelectionHeader = "Alpha\tk\tk\"\talpha\"\tPrecision\talphaOpt\tkOpt\r\n";

// A failed file step: the host's error mapped onto the code table ("Fichier
// introuvable" for 2, ..., "Erreur E/S %d" otherwise).
class EInOutError : public Error {
 public:
  explicit EInOutError(int code);
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The text-file handle `resultsFile`: the bound name, its open state and the
// 128-byte output buffer. Owned by whoever runs searches (the window, the
// companion) for its whole life; closed between operations except after a
// failed transfer. Destruction closes without throwing.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The name bound by the last PrepareResultsFile ("" before the first).
  const std::string& boundName() const noexcept { return name_; }

 private:
  friend void PrepareResultsFile(TextFile&, std::string_view, std::string_view);
  friend void AppendResultLine(TextFile&, const SearchParams&, const SearchResult&);

  std::string name_;
  int fd_ = -1;
};

// Binds resultsFile to name and checks the file: an existing file (not a
// directory) is opened for reading and closed, unchanged; otherwise the file
// is created holding exactly header (ActivationHeader or SelectionHeader).
// Raises: EInOutError at the first failing step.
void PrepareResultsFile(TextFile& resultsFile, std::string_view name, std::string_view header);

// Appends the run's line at the end of the file bound by the last
// PrepareResultsFile: alpha, nmbTest, kfix, a1fix, precis, alphaOpt, kOpt.
// Raises: EInOutError at the first failing step.
void AppendResultLine(TextFile& resultsFile, const SearchParams& params, const SearchResult& result);

// The fixed-point field (width 8, six decimals, always "."):
//   0.05 -> "0.050000"   -0.5 -> "-0.500000"   1.5e40 -> " 1.5E+0040"
std::string FixedPointField(double value);

// The integer field: -3 -> "-3".
std::string IntegerField(std::int32_t value);

}  // namespace parvolane
