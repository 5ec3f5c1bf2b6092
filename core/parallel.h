#pragma once

// The one way the library spreads work over threads: a fixed number of parts
// run at once (RunInParts), or a range of rows cut into pieces handed out
// one at a time (DecideInParallel). The caller's thread always takes a share,
// so one part costs no thread. A failure in a part is kept and raised once
// every part has finished, the first in the parts' order, so that the error a
// user sees does not depend on the threads' timing. Standard library only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace parvolane {

// Calls work(p) once for each p in [0, parts), each on a thread of its own
// (p = 0 on the caller's), and returns once all have returned. Raises the
// failure of the smallest p that failed. Each part's result must not depend
// on which thread runs it.
//   RunInParts(3, f)  -> f(0), f(1), f(2) at once
template <typename Work>
void RunInParts(std::size_t parts, const Work& work) {
  if (parts <= 1) {
    if (parts == 1) work(std::size_t{0});
    return;
  }
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](std::size_t p) {
    try {
      work(p);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // WebAssembly without threads (the browser's build) cannot start one: the
  // parts run in turn, which gives the same results since no part's depends
  // on the thread that runs it.
  for (std::size_t p = 0; p < parts; ++p) run(p);
#else
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (std::size_t p = 1; p < parts; ++p) workers.emplace_back(run, p);
  run(0);
  for (std::thread& worker : workers) worker.join();
#endif
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Calls decide(begin, end) over pieces that cover [0, count) once each, on at
// most `threads` threads, each of which gets at least minPerThread rows' worth
// of work; the pieces may be decided in any order. The pieces are handed out
// one at a time (a thread costs tens of microseconds to start), so a thread
// that shares its core with another (the reader of the next batch, say) takes
// fewer pieces instead of holding the others up. Raises the failure of the
// first failing piece in row order.
//   DecideInParallel(10000, 2, 100, f) -> f over 16 pieces of 625 rows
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
  RunInParts(parts, [&](std::size_t) {
    for (std::size_t p = next.fetch_add(1, std::memory_order_relaxed); p < pieces;
         p = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        decide(p * piece, std::min(count, (p + 1) * piece));
      } catch (...) {
        failures[p] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace parvolane
