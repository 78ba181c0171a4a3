// Work cut into numbered parts and done on several threads, each part's result kept apart so
// that the caller joins them in order and gets the same answer on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace backlaue {

// The most threads any part of the program starts for one piece of work.
inline constexpr int kLargestThreadCount = 1024;

// About what one more thread costs the work, from its start to its join, in a fresh process
// (its stack's first faults) on a machine that other work shares.
inline constexpr double kThreadStartSeconds = 200e-6;

// How long the calling thread works alone before helpers are weighed.
inline constexpr std::chrono::microseconds kAloneFor{50};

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
// calling one among them; parts are handed out in order as threads come free. The calling thread
// begins alone, and helpers start only once the work has shown that it is worth them. An
// exception thrown by a part (std::bad_alloc, say) stops the handing out and is thrown again
// here once every thread has ended.
template <class Part>
void RunParts(std::size_t parts, int threads, Part&& part) {
  using Clock = std::chrono::steady_clock;
  const std::size_t most = std::min(parts, static_cast<std::size_t>(ThreadsFor(threads)));
  if (most <= 1) {
    for (std::size_t i = 0; i < parts; ++i) part(i);
    return;
  }
  const Clock::time_point start = Clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> ended{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  const auto work = [&] {
    try {
      for (std::size_t i = next++; i < parts && !failed; i = next++) {
        part(i);
        ++ended;
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(error_lock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  // Longer work gets the helpers that its rest is worth, the watcher among them.
  const auto help = [&] {
    const std::size_t taken = std::min(parts, next.load());
    if (taken >= parts) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t parts_ended = ended.load();
    // Parts that outlast the wait are worth every thread; beside the calling thread, the
    // watcher has been started already.
    const int helpers =
        parts_ended == 0
            ? static_cast<int>(most) - 1
            : std::max(1, ThreadsWorthHaving(elapsed / static_cast<double>(parts_ended) *
                                                 static_cast<double>(parts - taken),
                                             static_cast<int>(most)) -
                              1);
    std::vector<std::thread> pool;
    try {
      pool.reserve(static_cast<std::size_t>(helpers - 1));
      for (int w = 1; w < helpers; ++w) pool.emplace_back(work);
    } catch (...) {
      // No thread to be had: those started do the work.
    }
    work();
    for (std::thread& t : pool) t.join();
  };
  // A watcher waits while the calling thread works. Work that ends within kAloneFor costs this
  // one thread only, and is not held up by it: the watcher is let in to help only while the
  // work goes on, and touches nothing of it otherwise, so that the calling thread need not wait
  // for it to be scheduled.
  struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;     // the calling thread has no more parts to take
    bool helping = false;  // the watcher was let in
    bool helped = false;   // and has ended
  };
  const auto watch = std::make_shared<Watch>();
  const std::function<void()> helper = help;
  try {
    std::thread([watch, &helper] {
      {
        std::unique_lock<std::mutex> guard(watch->lock);
        if (watch->changed.wait_for(guard, kAloneFor, [&] { return watch->over; })) return;
        watch->helping = true;
      }
      helper();
      const std::lock_guard<std::mutex> guard(watch->lock);
      watch->helped = true;
      watch->changed.notify_all();
    }).detach();
  } catch (...) {
    // No thread to be had: this one does the work.
  }
  work();
  {
    std::unique_lock<std::mutex> guard(watch->lock);
    watch->over = true;
    watch->changed.notify_all();
    watch->changed.wait(guard, [&] { return !watch->helping || watch->helped; });
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace backlaue
