// The film view's window in headless runs: a fixed 1280 x 960 picture and events from a script.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/film_window.h"

namespace backlaue {

inline constexpr int kHeadlessFilmWidth = 1280;
inline constexpr int kHeadlessFilmHeight = 960;

class HeadlessFilmWindow : public FilmWindow {
 public:
  explicit HeadlessFilmWindow(std::vector<std::string> events)
      : events_(events.begin(), events.end()) {}

  int width() const override { return kHeadlessFilmWidth; }
  int height() const override { return kHeadlessFilmHeight; }
  void Present(const RgbPicture& picture) override { shown_ = picture; }
  // While work runs, waits for its Wake (however long it takes) and returns ""; else the next
  // event of the script at once.
  std::optional<std::string> WaitEvent(int timeout_ms, bool working) override;
  void Wake() override;
  bool scripted() const override { return true; }
  Clock::time_point Now() const override { return start_; }

  // The last picture presented, for the screenshot.
  const RgbPicture& shown() const { return shown_; }
  bool script_done() const { return events_.empty(); }

 private:
  std::deque<std::string> events_;
  RgbPicture shown_;
  const Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;  // guarded by mutex_
};

}  // namespace backlaue
