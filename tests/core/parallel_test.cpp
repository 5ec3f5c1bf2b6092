// The library's one way to run work on threads: every part or piece runs
// exactly once, and the error raised does not depend on the threads' timing.

#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace parvolane {
namespace {

TEST(RunInParts, RunsEachPartOnceAndRaisesTheFirstFailureInPartOrder) {
  for (const std::size_t parts : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(parts);
    std::vector<std::atomic<int>> runs(parts);
    RunInParts(parts, [&](std::size_t p) { ++runs[p]; });
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  }
  try {
    RunInParts(4, [](std::size_t p) {
      if (p == 1 || p == 3) throw std::runtime_error(std::to_string(p));
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "1");
  }
}

TEST(DecideInParallel, CoversEveryRowOnce) {
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> decided(10007);
    DecideInParallel(decided.size(), threads, 100, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++decided[i];
    });
    for (const std::atomic<int>& count : decided) ASSERT_EQ(count.load(), 1);
  }
}

// Pieces fail independently; the error raised is that of the first failing
// row, whichever thread met it and whenever.
TEST(DecideInParallel, RaisesTheFirstFailureInRowOrder) {
  for (unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    try {
      DecideInParallel(10000, threads, 100, [](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          if (i == 4321 || i == 9876) throw std::runtime_error(std::to_string(i));
        }
      });
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "4321");
    }
  }
}

}  // namespace
}  // namespace parvolane
