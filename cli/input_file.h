#pragma once

// The p-values the companion reads: a named file or standard input, read
// with the system's calls so that every failure is reported in our words
// (a directory, a file that vanished, a read error) and never as a stream
// library's text.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "data/decompress.h"
#include "data/read_ahead.h"

namespace parvolane::cli {

// What the messages call the files the companion reads.
inline const std::string PValueFile = "the p-value file";
inline const std::string CorrelationFile = "the correlation matrix file";

// A file read in blocks through its descriptor; a failing read raises
// FileError naming the file. The descriptor is closed with the object when
// it was opened from a name.
class InputFile {
 public:
  // path "-" reads standard input (descriptor 0, left open). Raises
  // FileError when the file cannot be opened or is a directory; its
  // messages call the file `what` ("the p-value file").
  explicit InputFile(const std::string& path, std::string what = PValueFile);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to capacity bytes into buffer; 0 at the end. Raises FileError
  // on a failing read.
  std::size_t Read(char* buffer, std::size_t capacity);

 private:
  [[noreturn]] void Fail(int error) const;

  std::string path_;
  std::string what_;
  int fd_ = -1;
  bool owned_ = false;
};

// The bytes of path ("-": in, which may be any stream in tests),
// decompressed when they are gzip or zstd whatever the name. Raises
// FileError naming the file when it cannot be opened or read, or when its
// compressed data is damaged (with the last whole line read).
class InputSource {
 public:
  // readAhead: decompress on a thread of its own (for a table's rows, so
  // that parsing and deciding go on beside it).
  InputSource(const std::string& path, std::istream& in, bool readAhead, std::string what = PValueFile);
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  // InputBuffer::ReadBytes.
  std::size_t Read(char* buffer, std::size_t capacity);

 private:
  std::size_t ReadDecompressed(char* buffer, std::size_t capacity);

  std::string path_;
  std::string what_;
  std::optional<InputFile> file_;
  std::optional<DecompressingSource> decompressed_;
  std::optional<ReadAhead> ahead_;
};

// The whole text of path, as InputSource reads it.
std::string ReadWholeInput(const std::string& path, std::istream& in, const std::string& what = PValueFile);

// The message of a file that cannot be read: WHAT "NAME" cannot be read:
// REASON (the system's text for error, when not 0).
std::string CannotReadMessage(const std::string& what, const std::string& path, int error);
std::string CannotReadMessage(const std::string& what, const std::string& path, const std::string& reason);

}  // namespace parvolane::cli
