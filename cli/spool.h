#pragma once

// A temporary file for what a command must keep between two passes over an
// input too large to hold: written once, then read back from the start.
// The file has no name from the moment it exists (O_TMPFILE, or mkstemp
// with the name removed at once), so nothing is left behind however the
// program ends, a SIGTERM or a crash included: the system frees it with the
// last descriptor.
//
// Its calls go through results/file_ops.h (open, write, pread, close), so
// a test can make one of them fail.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace parvolane::cli {

class Spool {
 public:
  // A spool in $TMPDIR, or /tmp when TMPDIR is unset or empty. Raises
  // FileError naming the folder when no file can be made there.
  Spool();
  // A spool in folder.
  explicit Spool(std::string folder);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends bytes, buffered. Raises FileError when they cannot be written
  // (a full disk), here or at the later call that writes the buffer out.
  void Write(std::string_view bytes);
  // Appends a record: key, the length of text, text. ReadRecord reads it.
  void WriteRecord(double key, std::string_view text);

  // The same record built in a caller's buffer, so that records can be
  // formatted on other threads and written with one Write: BeginRecord
  // appends the head and returns where it starts, the caller appends the
  // text, EndRecord fills in its length.
  static std::size_t BeginRecord(std::string& out, double key);
  static void EndRecord(std::string& out, std::size_t begin);

  // Writes out what is buffered and reads from the start from now on.
  // Bytes written after it are read after those before it.
  void Rewind();

  // Reads up to capacity bytes into buffer; 0 at the end. Raises FileError
  // when the read fails.
  std::size_t Read(char* buffer, std::size_t capacity);
  // Reads the next record into key and text; false at the end. Raises
  // FileError when the read fails or the file ends inside a record.
  bool ReadRecord(double& key, std::string& text);

  // The folder the file is in.
  const std::string& folder() const { return folder_; }

 private:
  [[noreturn]] void Fail(std::string_view what, int error) const;
  void Flush();
  // Makes at least `wanted` bytes readable in the read buffer unless the
  // file ends first; returns how many are.
  std::size_t Fill(std::size_t wanted);

  std::string folder_;
  int fd_ = -1;
  std::unique_ptr<char[]> writeBuffer_;
  std::size_t writeUsed_ = 0;
  std::unique_ptr<char[]> readBuffer_;
  std::size_t readBegin_ = 0;
  std::size_t readEnd_ = 0;
  std::uint64_t readOffset_ = 0;  // where the file's bytes after the read buffer's begin
};

// The folder a spool goes in: $TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryFolder();

// The message of a spool that cannot be made: a temporary file cannot be
// created in "FOLDER": REASON.
std::string CannotCreateTemporaryMessage(const std::string& folder, int error);

}  // namespace parvolane::cli
