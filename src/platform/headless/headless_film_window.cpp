// The film view's window in headless runs: a fixed 1280 x 960 picture and events from a script.
#include "platform/headless/headless_film_window.h"

std::optional<std::string> HeadlessFilmWindow::WaitEvent(int /*timeout_ms*/) {
  if (events_.empty()) return std::nullopt;
  std::string event = std::move(events_.front());
  events_.pop_front();
  return event;
}
