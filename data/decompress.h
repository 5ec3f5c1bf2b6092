#pragma once

// Compressed input, read as a stream whatever the file is called: summary
// statistics come as .tsv.gz, bgzip (.bgz: many gzip members) or zstd, and
// from pipes as often as from named files. The format is told by the first
// bytes, so a plain text passes through untouched, byte for byte.
//
// A damaged stream is an input fault, reported with the count of whole lines
// the stream gave before the damage, so that a user can find the place; the
// compression library's own text is never shown.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "data/input_buffer.h"

namespace parvolane {

enum class Compression { None, Gzip, Zstd };

// A compressed stream that cannot be read to its end. The message is a
// reason without a subject ("its gzip data is corrupt after line 12"), for
// the caller to put after the file's name; lines() is the count of whole
// lines given before the damage.
class DamagedInputError : public InputError {
 public:
  DamagedInputError(const std::string& reason, std::size_t lines) : InputError(reason), lines_(lines) {}
  std::size_t lines() const noexcept { return lines_; }

 private:
  std::size_t lines_;
};

// The bytes of a source, decompressed when they start as gzip (1f 8b) or
// zstd (28 b5 2f fd). Gzip members and zstd frames follow one another to the
// end of the source, so bgzip files and concatenated files read whole.
// Memory is one block of compressed bytes plus the library's window.
class DecompressingSource {
 public:
  explicit DecompressingSource(InputBuffer::ReadBytes source);
  ~DecompressingSource();
  class Decoder;  // one format's stream state
  DecompressingSource(const DecompressingSource&) = delete;
  DecompressingSource& operator=(const DecompressingSource&) = delete;

  // InputBuffer::ReadBytes: up to capacity bytes, 0 only at the end. Raises
  // DamagedInputError for a corrupt or truncated stream, and whatever the
  // source raises.
  std::size_t Read(char* buffer, std::size_t capacity);
  // Reads the first bytes, if not yet read, and returns the format they
  // show. Raises what the source raises.
  Compression Detect();

 private:

  bool FillInput();
  void CountLines(const char* bytes, std::size_t size);

  InputBuffer::ReadBytes source_;
  std::unique_ptr<char[]> in_;
  std::size_t inBegin_ = 0;
  std::size_t inEnd_ = 0;
  bool sourceEnded_ = false;
  bool detected_ = false;
  Compression format_ = Compression::None;
  std::unique_ptr<Decoder> decoder_;
  std::size_t lines_ = 0;
  std::optional<DamagedInputError> pending_;
};

// The name of a format as a message gives it: "gzip", "zstd".
const char* CompressionName(Compression format);

}  // namespace parvolane
