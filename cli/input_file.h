#pragma once

// The p-values the companion reads: a named file or standard input, read
// with the system's calls so that every failure is reported in our words
// (a directory, a file that vanished, a read error) and never as a stream
// library's text.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <streambuf>
#include <string>

namespace parvolane::cli {

// A read-only stream over a file descriptor; a failing read raises
// FileError naming the file. The descriptor is closed with the buffer when
// it was opened from a name. Read() serves a reader that wants blocks.
class InputFileBuffer : public std::streambuf {
 public:
  // path "-" reads standard input (descriptor 0, left open). Raises
  // FileError when the file cannot be opened or is a directory.
  explicit InputFileBuffer(const std::string& path);
  ~InputFileBuffer() override;

  // Reads up to capacity bytes into buffer, past what the stream holds;
  // 0 at the end. Raises FileError on a failing read.
  std::size_t Read(char* buffer, std::size_t capacity);
  InputFileBuffer(const InputFileBuffer&) = delete;
  InputFileBuffer& operator=(const InputFileBuffer&) = delete;

 protected:
  int_type underflow() override;

 private:
  [[noreturn]] void Fail(int error) const;

  std::string path_;
  int fd_ = -1;
  bool owned_ = false;
  std::unique_ptr<char[]> buffer_;
};

// The whole text of path ("-": in, which may be any stream in tests).
// Raises FileError as InputFileBuffer does.
std::string ReadWholeInput(const std::string& path, std::istream& in);

// The message of a file that cannot be read: the p-value file "NAME"
// cannot be read: REASON.
std::string CannotReadMessage(const std::string& path, int error);

}  // namespace parvolane::cli
