#include "cli/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "results/file_ops.h"

namespace parvolane::cli {
namespace {

constexpr std::size_t BufferSize = std::size_t{1} << 20;

// A record's head: the key's 8 bytes, then the text's length in 8 bytes,
// both as the machine holds them: the file never outlives the process.
constexpr std::size_t HeadSize = sizeof(double) + sizeof(std::uint64_t);

std::string Quoted(const std::string& folder) { return "\"" + folder + "\""; }

}  // namespace

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::string CannotCreateTemporaryMessage(const std::string& folder, int error) {
  return "a temporary file cannot be created in " + Quoted(folder) + ": " + std::strerror(error);
}

Spool::Spool() : Spool(TemporaryFolder()) {}

Spool::Spool(std::string folder)
    : folder_(std::move(folder)), writeBuffer_(new char[BufferSize]), readBuffer_(new char[BufferSize]) {
#ifdef O_TMPFILE
  // O_EXCL: the file can never be given a name with linkat either.
  fd_ = fileOps.openFile(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  // A file system or kernel without unnamed files says so with one of
  // these; anything else (no such folder, no permission) mkstemp would
  // only repeat.
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    const int error = errno;
    throw FileError(CannotCreateTemporaryMessage(folder_, error), folder_, error);
  }
#endif
  std::string name = folder_ + "/parvolane-spool-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    throw FileError(CannotCreateTemporaryMessage(folder_, error), folder_, error);
  }
  if (::unlink(name.c_str()) != 0) {
    const int error = errno;
    fileOps.closeFile(fd_);
    throw FileError(CannotCreateTemporaryMessage(folder_, error), folder_, error);
  }
}

Spool::~Spool() {
  if (fd_ >= 0) fileOps.closeFile(fd_);
}

void Spool::Fail(std::string_view what, int error) const {
  throw FileError("the temporary file in " + Quoted(folder_) + " cannot be " + std::string(what) + ": " +
                      (error != 0 ? std::strerror(error) : "it ends inside a record"),
                  folder_, error);
}

void Spool::Flush() {
  const char* data = writeBuffer_.get();
  std::size_t left = writeUsed_;
  writeUsed_ = 0;  // a failed write is not retried by the next one
  while (left > 0) {
    const ssize_t done = fileOps.writeFile(fd_, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) Fail("written", errno);
    if (done == 0) Fail("written", ENOSPC);
    data += done;
    left -= static_cast<std::size_t>(done);
  }
}

void Spool::Write(std::string_view bytes) {
  if (bytes.size() <= BufferSize - writeUsed_) {
    std::memcpy(writeBuffer_.get() + writeUsed_, bytes.data(), bytes.size());
    writeUsed_ += bytes.size();
    return;
  }
  // Fill the buffer up and write it out, then keep the rest in it (or what
  // is left of a text larger than the buffer, after whole buffers of it).
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), BufferSize - writeUsed_);
    std::memcpy(writeBuffer_.get() + writeUsed_, bytes.data(), take);
    writeUsed_ += take;
    bytes.remove_prefix(take);
    if (writeUsed_ == BufferSize) Flush();
  }
}

void Spool::WriteRecord(double key, std::string_view text) {
  char head[HeadSize];
  const std::uint64_t length = text.size();
  std::memcpy(head, &key, sizeof key);
  std::memcpy(head + sizeof key, &length, sizeof length);
  Write(std::string_view(head, HeadSize));
  Write(text);
}

std::size_t Spool::BeginRecord(std::string& out, double key) {
  const std::size_t begin = out.size();
  char head[HeadSize] = {};
  std::memcpy(head, &key, sizeof key);
  out.append(head, HeadSize);
  return begin;
}

void Spool::EndRecord(std::string& out, std::size_t begin) {
  const std::uint64_t length = out.size() - begin - HeadSize;
  std::memcpy(out.data() + begin + sizeof(double), &length, sizeof length);
}

void Spool::Rewind() {
  Flush();
  readBegin_ = readEnd_ = 0;
  readOffset_ = 0;
}

std::size_t Spool::Fill(std::size_t wanted) {
  if (writeUsed_ > 0) Flush();  // what was written is there to be read
  if (readEnd_ - readBegin_ >= wanted) return readEnd_ - readBegin_;
  char* const buffer = readBuffer_.get();
  std::memmove(buffer, buffer + readBegin_, readEnd_ - readBegin_);
  readEnd_ -= readBegin_;
  readBegin_ = 0;
  while (readEnd_ < wanted) {
    const ssize_t got = fileOps.readAt(fd_, buffer + readEnd_, BufferSize - readEnd_, static_cast<off_t>(readOffset_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read", errno);
    if (got == 0) break;
    readEnd_ += static_cast<std::size_t>(got);
    readOffset_ += static_cast<std::uint64_t>(got);
  }
  return readEnd_;
}

std::size_t Spool::Read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  const std::size_t available = Fill(1);
  const std::size_t take = std::min(available, capacity);
  std::memcpy(buffer, readBuffer_.get() + readBegin_, take);
  readBegin_ += take;
  return take;
}

bool Spool::ReadRecord(double& key, std::string& text) {
  const std::size_t available = Fill(HeadSize);
  if (available == 0) return false;
  if (available < HeadSize) Fail("read", 0);
  const char* head = readBuffer_.get() + readBegin_;
  std::uint64_t length = 0;
  std::memcpy(&key, head, sizeof key);
  std::memcpy(&length, head + sizeof key, sizeof length);
  readBegin_ += HeadSize;
  if (length <= readEnd_ - readBegin_) {
    text.assign(readBuffer_.get() + readBegin_, static_cast<std::size_t>(length));
    readBegin_ += static_cast<std::size_t>(length);
    return true;
  }
  text.clear();
  while (text.size() < length) {
    const std::size_t got = Fill(1);
    if (got == 0) Fail("read", 0);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(got, length - text.size()));
    text.append(readBuffer_.get() + readBegin_, take);
    readBegin_ += take;
  }
  return true;
}

}  // namespace parvolane::cli
