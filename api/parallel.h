#pragma once

// Work over a table's rows split across threads, for the row appliers. The
// rows are cut into pieces handed out one at a time to as many threads as
// are worth starting (a thread costs tens of microseconds), the caller's
// thread among them: a thread that shares its core with another (the reader
// of the next batch, say) takes fewer pieces instead of holding the others
// up. The first error in row order is raised once all have finished. Each
// row's result must not depend on the piece it falls in.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace parvolane::api {

// Calls decide(begin, end) over pieces that cover [0, count) once each, on at
// most `threads` threads, each of which gets at least minPerThread rows' worth
// of work; the pieces may be decided in any order.
template <typename Decide>
void DecideInParallel(std::size_t count, unsigned threads, std::size_t minPerThread, const Decide& decide) {
  const std::size_t parts = std::min<std::size_t>(threads, count / std::max<std::size_t>(minPerThread, 1));
  if (parts <= 1) {
    decide(std::size_t{0}, count);
    return;
  }
  // Eight pieces a thread: small enough to even out, large enough that
  // handing them out costs nothing next to deciding them.
  const std::size_t piece = (count + parts * 8 - 1) / (parts * 8);
  const std::size_t pieces = (count + piece - 1) / piece;
  std::vector<std::exception_ptr> failures(pieces);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t p = next.fetch_add(1, std::memory_order_relaxed); p < pieces;
         p = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        decide(p * piece, std::min(count, (p + 1) * piece));
      } catch (...) {
        failures[p] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < parts; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace parvolane::api
