/*
 * Opens a named file or standard input by its descriptor, retrying calls that a signal interrupts,
 * and turns every failure to open or read into a FileError whose message names the file.
 * InputSource puts decompression over those raw bytes, and for compressed input a read-ahead
 * thread when asked. ReadWholeInput drains such a source into one string.
 */
#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <utility>

#include "core/errors.h"

namespace parvolane::cli {
namespace {

// ReadWholeInput grows its text by this many bytes (1 MiB) for each read.
constexpr std::size_t BufferSize = std::size_t{1} << 20;

}  // namespace

std::string CannotReadMessage(const std::string& what, const std::string& path, const std::string& reason) {
  return what + " \"" + path + "\" cannot be read: " + reason;
}

std::string CannotReadMessage(const std::string& what, const std::string& path, int error) {
  // An error of 0 gives the message without a reason, as in: the p-value file "x" cannot be read.
  if (error != 0) return CannotReadMessage(what, path, std::string(std::strerror(error)));
  return what + " \"" + path + "\" cannot be read";
}

InputFile::InputFile(const std::string& path, std::string what) : path_(path), what_(std::move(what)) {
  // For "-", owned_ stays false, so the destructor never closes standard input.
  if (path == "-") {
    fd_ = 0;
    return;
  }
  // The open is retried while a signal interrupts it (EINTR); any other failure raises through
  // Fail with errno.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(errno);
  owned_ = true;
  // A directory opens; its first read would fail with the same reason.
  struct stat status {};
  // A failing fstat is passed over here; only a confirmed directory is refused with EISDIR.
  if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) Fail(EISDIR);
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

void InputFile::Fail(int error) const { throw FileError(CannotReadMessage(what_, path_, error), path_, error); }

std::size_t InputFile::Read(char* buffer, std::size_t capacity) {
  ssize_t got = 0;
  // The read is retried on EINTR; a result of 0 means end of file and is returned as it is.
  do {
    got = ::read(fd_, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(errno);
  return static_cast<std::size_t>(got);
}

InputSource::InputSource(const std::string& path, std::istream& in, bool readAhead, std::string what)
    : path_(path), what_(std::move(what)) {
  InputBuffer::ReadBytes raw;
  if (path == "-") {
    raw = StreamBytes(in);
  } else {
    file_.emplace(path, what_);
    // The lambda captures this; the class cannot be copied, so file_ stays where the lambda
    // expects it.
    raw = [this](char* buffer, std::size_t capacity) { return file_->Read(buffer, capacity); };
  }
  decompressed_.emplace(std::move(raw));
  // A plain file is parsed as fast as it is read; only decompression is
  // worth a thread of its own.
  if (readAhead && decompressed_->Detect() != Compression::None) {
    // The read-ahead pulls through ReadDecompressed, so damaged data is reported in the same words
    // on that path.
    ahead_.emplace([this](char* buffer, std::size_t capacity) { return ReadDecompressed(buffer, capacity); });
  }
}

std::size_t InputSource::ReadDecompressed(char* buffer, std::size_t capacity) {
  try {
    return decompressed_->Read(buffer, capacity);
  } catch (const DamagedInputError& e) {
    // The damage text becomes the reason after the file's name.
    throw FileError(CannotReadMessage(what_, path_, e.what()), path_);
  }
}

std::size_t InputSource::Read(char* buffer, std::size_t capacity) {
  return ahead_ ? ahead_->Read(buffer, capacity) : ReadDecompressed(buffer, capacity);
}

std::string ReadWholeInput(const std::string& path, std::istream& in, const std::string& what) {
  // No read-ahead is used here, because the whole text is wanted at once.
  InputSource source(path, in, false, what);
  std::string text;
  for (;;) {
    const std::size_t size = text.size();
    // Example: a 300-byte file grows text to 1048576, reads 300 and shrinks it back to 300. The
    // next pass reads 0 and returns the 300 bytes.
    text.resize(size + BufferSize);
    const std::size_t got = source.Read(text.data() + size, BufferSize);
    text.resize(size + got);
    if (got == 0) return text;
  }
}

}  // namespace parvolane::cli
