#include "data/input_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <istream>
#include <utility>

#include "core/errors.h"

namespace parvolane {

InputBuffer::InputBuffer(std::string_view text) : data_(text.data()), end_(text.size()), ended_(true) {}

InputBuffer::InputBuffer(ReadBytes read, std::size_t blockSize)
    : read_(std::move(read)), blockSize_(std::max<std::size_t>(blockSize, 1)) {}

bool InputBuffer::Fill() {
  if (ended_) return false;
  const std::size_t held = end_ - begin_;
  // A record longer than a block doubles what is read next, so that reading
  // it again from its start after each block costs linear time in all.
  const std::size_t wanted = std::max(blockSize_, held);
  if (capacity_ - end_ < wanted) {
    if (capacity_ - held >= wanted) {
      std::memmove(storage_.get(), storage_.get() + begin_, held);
    } else {
      const std::size_t capacity = 2 * (held + wanted);
      std::unique_ptr<char[]> grown(new char[capacity]);
      if (held != 0) std::memcpy(grown.get(), storage_.get() + begin_, held);
      storage_ = std::move(grown);
      capacity_ = capacity;
    }
    begin_ = 0;
    end_ = held;
    data_ = storage_.get();
  }
  const std::size_t got = read_(storage_.get() + end_, capacity_ - end_);
  assert(got <= capacity_ - end_);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  end_ += got;
  return true;
}

void InputBuffer::Consume(std::size_t n) {
  assert(n <= end_ - begin_);
  begin_ += n;
  consumed_ += n;
}

InputBuffer::ReadBytes StreamBytes(std::istream& in) {
  return [&in](char* buffer, std::size_t capacity) -> std::size_t {
    // A stream that fails may throw libstdc++'s own text (a directory read
    // as a file); it never reaches the user.
    try {
      in.read(buffer, static_cast<std::streamsize>(capacity));
    } catch (const std::ios_base::failure&) {
      throw FileError("the p-value input cannot be read.", "");
    }
    if (in.bad()) throw FileError("the p-value input cannot be read.", "");
    return static_cast<std::size_t>(in.gcount());
  };
}

}  // namespace parvolane
