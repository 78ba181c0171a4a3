// Work cut into numbered parts and done on several threads, each part's result kept apart so
// that the caller joins them in order and gets the same answer on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace backlaue {

// The most threads any part of the program starts for one piece of work.
inline constexpr int kLargestThreadCount = 1024;

// About what one more thread costs the work, from its start to its join, in a fresh process
// (its stack's first faults) on a machine that other work shares.
inline constexpr double kThreadStartSeconds = 200e-6;

// The threads that `requested` asks for: 0 is one on every core; at least 1.
inline int ThreadsFor(int requested) {
  if (requested > 0) return std::min(requested, kLargestThreadCount);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The threads worth having, up to `most`, for work that one thread would end in
// `remaining_seconds`: n of them take about remaining / n + n starts, least at
// n = sqrt(remaining / start). Work not worth two is left to one thread; work worth half of
// `most` gets them all, their starts being then a small share of it.
inline int ThreadsWorthHaving(double remaining_seconds, int most) {
  if (most <= 1 || !(remaining_seconds > 0.0)) return 1;
  const double best = std::sqrt(remaining_seconds / kThreadStartSeconds);
  if (best < 2.0) return 1;
  if (2.0 * best >= static_cast<double>(most)) return most;
  return static_cast<int>(best);
}

// Calls part(i) once for every i in [0, parts), on up to `threads` threads (0: every core), the
// calling one among them; parts are handed out in order as threads come free. An exception
// thrown by a part (std::bad_alloc, say) stops the handing out and is thrown again here once
// every thread has ended.
template <class Part>
void RunParts(std::size_t parts, int threads, Part&& part) {
  const std::size_t workers = std::min(parts, static_cast<std::size_t>(ThreadsFor(threads)));
  if (workers <= 1) {
    for (std::size_t i = 0; i < parts; ++i) part(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  const auto work = [&] {
    try {
      for (std::size_t i = next++; i < parts && !failed; i = next++) part(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(error_lock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  } catch (...) {
    // No thread to be had: those started and this one do the work.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace backlaue
