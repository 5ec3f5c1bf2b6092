/*
 * A background thread fills fixed-size blocks from the source and passes them to Read through two
 * queues under one mutex: free_ holds empty blocks and full_ holds filled ones in order. Read
 * copies from its current block, returns it to free_ when drained, then waits on the front of
 * full_. A zero-size block marks the end or a source error.
 */
#include "data/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace parvolane {

ReadAhead::ReadAhead(InputBuffer::ReadBytes source, std::size_t blockSize, std::size_t blocks)
    : source_(std::move(source)), blockSize_(std::max<std::size_t>(blockSize, 1)) {
  for (std::size_t i = 0; i < std::max<std::size_t>(blocks, 1); ++i) {
    free_.push_back(Block{std::unique_ptr<char[]>(new char[blockSize_]), 0});
  }
  thread_ = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Run() {
  for (bool last = false; !last;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
      // Stopping wins over free blocks, so the destructor waits at most for the read already under
      // way.
      if (stopping_) return;
      block = std::move(free_.back());
      free_.pop_back();
    }
    std::exception_ptr error;
    try {
      block.size = source_(block.bytes.get(), blockSize_);
    } catch (...) {
      error = std::current_exception();
      block.size = 0;
    }
    // A zero-size block ends the loop, so nothing is pushed after the end or an error.
    last = block.size == 0;
    {
      const std::lock_guard lock(mutex_);
      error_ = error;
      full_.push_back(std::move(block));
    }
    changed_.notify_all();
  }
}

std::size_t ReadAhead::Read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  if (!current_.bytes || offset_ == current_.size) {
    std::unique_lock lock(mutex_);
    if (current_.bytes) {
      free_.push_back(std::move(current_));
      current_ = Block{};
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !full_.empty(); });
    current_ = std::move(full_.front());
    full_.pop_front();
    offset_ = 0;
    // The empty block put back at the front lets later calls return at once instead of waiting.
    if (current_.size == 0) {
      // The end, or the source's error: every later call sees it again.
      full_.push_front(Block{nullptr, 0});
      current_ = Block{};
      if (error_) std::rethrow_exception(error_);
      return 0;
    }
  }
  // With capacity 3 and 10 bytes left, 3 are copied and the next call resumes at offset 3.
  const std::size_t n = std::min(capacity, current_.size - offset_);
  std::memcpy(buffer, current_.bytes.get() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace parvolane
