#pragma once

// The input of the p-value reader, held a block at a time: either a text the
// caller holds whole, or bytes pulled from a read function in blocks. A
// reader looks at View(), consumes what it has read, and asks for more with
// Fill() when a record runs past the end of what is held; the unconsumed
// tail (a partial record) is carried into the next block. Memory stays
// within four times the larger of a block and the longest record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace parvolane {

class InputBuffer {
 public:
  // Copies up to capacity bytes into buffer and returns how many; 0 only at
  // the end of the input. Fewer than capacity is no end (a pipe gives what
  // it has).
  using ReadBytes = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  static constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

  explicit InputBuffer(std::string_view text);
  explicit InputBuffer(ReadBytes read, std::size_t blockSize = DefaultBlockSize);

  // The bytes held and not yet consumed.
  std::string_view View() const { return {data_ + begin_, end_ - begin_}; }
  // True when no byte will follow View().
  bool Ended() const { return ended_; }
  // Reads at least one more byte after View(); false when the input has
  // ended. Moves the held bytes, so views taken before are invalid.
  bool Fill();
  // Drops the first n bytes of View(); requires n <= View().size().
  void Consume(std::size_t n);
  // The number of bytes consumed since the start of the input.
  std::uint64_t Offset() const { return consumed_; }

 private:
  ReadBytes read_;
  std::size_t blockSize_ = DefaultBlockSize;
  std::unique_ptr<char[]> storage_;
  std::size_t capacity_ = 0;
  const char* data_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::uint64_t consumed_ = 0;
};

// Reads from in, a block at a time. A failing stream raises FileError
// ("the p-value input cannot be read."), never the stream library's text.
InputBuffer::ReadBytes StreamBytes(std::istream& in);

}  // namespace parvolane
