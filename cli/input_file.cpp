#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>

#include "core/errors.h"

namespace parvolane::cli {
namespace {

constexpr std::size_t BufferSize = std::size_t{1} << 20;

}  // namespace

std::string CannotReadMessage(const std::string& path, int error) {
  return "the p-value file \"" + path + "\" cannot be read" +
         (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

InputFileBuffer::InputFileBuffer(const std::string& path) : path_(path), buffer_(new char[BufferSize]) {
  if (path == "-") {
    fd_ = 0;
    return;
  }
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(errno);
  owned_ = true;
  // A directory opens; its first read would fail with the same reason.
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) Fail(EISDIR);
}

InputFileBuffer::~InputFileBuffer() {
  if (owned_) ::close(fd_);
}

void InputFileBuffer::Fail(int error) const { throw FileError(CannotReadMessage(path_, error), path_, error); }

std::size_t InputFileBuffer::Read(char* buffer, std::size_t capacity) {
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(errno);
  return static_cast<std::size_t>(got);
}

InputFileBuffer::int_type InputFileBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = Read(buffer_.get(), BufferSize);
  if (got == 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
  return traits_type::to_int_type(*gptr());
}

std::string ReadWholeInput(const std::string& path, std::istream& in) {
  if (path == "-") return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  InputFileBuffer buffer(path);
  std::string text;
  for (;;) {
    const std::size_t size = text.size();
    text.resize(size + BufferSize);
    const std::streamsize got = buffer.sgetn(text.data() + size, static_cast<std::streamsize>(BufferSize));
    text.resize(size + static_cast<std::size_t>(got));
    if (got == 0) return text;
  }
}

}  // namespace parvolane::cli
