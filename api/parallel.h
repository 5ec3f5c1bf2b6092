#pragma once

// Work over a table's rows split across threads, for the row appliers. The
// rows are cut into as many equal stretches as there are threads worth
// starting (a thread costs tens of microseconds), the caller's thread takes
// the first, and the first error in row order is raised once all have
// finished. Each row's result must not depend on the stretch it falls in.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace parvolane::api {

// Calls decide(begin, end) over [0, count) in at most `threads` stretches of
// at least minPerThread rows each.
template <typename Decide>
void DecideInParallel(std::size_t count, unsigned threads, std::size_t minPerThread, const Decide& decide) {
  const std::size_t parts = std::min<std::size_t>(threads, count / std::max<std::size_t>(minPerThread, 1));
  if (parts <= 1) {
    decide(std::size_t{0}, count);
    return;
  }
  const std::size_t step = (count + parts - 1) / parts;
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> workers;
  for (std::size_t p = 1; p < parts; ++p) {
    workers.emplace_back([&, p] {
      try {
        decide(p * step, std::min(count, (p + 1) * step));
      } catch (...) {
        failures[p] = std::current_exception();
      }
    });
  }
  try {
    decide(std::size_t{0}, std::min(count, step));
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace parvolane::api
