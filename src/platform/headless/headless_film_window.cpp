// The film view's window in headless runs: a fixed 1280 x 960 picture and events from a script.
#include "platform/headless/headless_film_window.h"

namespace backlaue {

std::optional<std::string> HeadlessFilmWindow::WaitEvent(int /*timeout_ms*/, bool working) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (working) {
      woken_.wait(lock, [this] { return wake_; });
      wake_ = false;
      return std::string();
    }
    // A wake from work that was stopped is of no use any more.
    wake_ = false;
  }
  if (events_.empty()) return std::nullopt;
  std::string event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void HeadlessFilmWindow::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
  }
  woken_.notify_all();
}

}  // namespace backlaue
