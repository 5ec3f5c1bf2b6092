#pragma once

// A byte source read on a thread of its own, a few blocks ahead of its
// reader: decompressing a table then runs beside the parsing and the
// deciding rather than in turn with them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "data/input_buffer.h"

namespace parvolane {

class ReadAhead {
 public:
  // Starts reading source at once; keeps up to `blocks` blocks of blockSize
  // bytes. The source is called on the reading thread only.
  explicit ReadAhead(InputBuffer::ReadBytes source, std::size_t blockSize = InputBuffer::DefaultBlockSize,
                     std::size_t blocks = 4);
  // Stops the reading thread; a read in progress is waited for.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // InputBuffer::ReadBytes: the source's bytes in order; 0 at its end.
  // Raises what the source raised, once every byte before it was given.
  std::size_t Read(char* buffer, std::size_t capacity);

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  void Run();

  InputBuffer::ReadBytes source_;
  std::size_t blockSize_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> free_;
  std::deque<Block> full_;
  Block current_;
  std::size_t offset_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace parvolane
