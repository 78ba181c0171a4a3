// The film view's window: a resizable true-colour SDL window with keys, clicks, wheel and drags.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/film_window.h"
#include "platform/platform_result.h"

namespace backlaue {

class SdlFilmWindow : public FilmWindow {
 public:
  // The reason when no window can be opened. The keys of a script arrive first, as if typed,
  // each once the work under way is done; with a script the run ends when they have run out and
  // no work is left, as a headless run does.
  static PlatformResult<std::unique_ptr<SdlFilmWindow>> Open(const std::string& title,
                                                             std::vector<std::string> script);
  ~SdlFilmWindow() override;

  int width() const override { return width_; }
  int height() const override { return height_; }
  void Present(const RgbPicture& picture) override;
  std::optional<std::string> WaitEvent(int timeout_ms, bool working) override;
  void Wake() override;
  bool scripted() const override { return scripted_; }

  // With a script, the last picture presented, for the screenshot.
  const RgbPicture& shown() const { return shown_; }

 private:
  struct Devices;
  SdlFilmWindow();
  void HandleEvent(const void* event);

  std::unique_ptr<Devices> devices_;
  std::deque<std::string> events_;
  std::deque<std::string> script_;
  bool scripted_ = false;
  RgbPicture shown_;
  uint32_t wake_event_ = 0;  // the SDL event type of Wake
  int width_ = 0, height_ = 0;
  bool closed_ = false;
  // The left button: where it went down and where the drag has reached.
  bool pressed_ = false;
  bool dragged_ = false;
  int press_x_ = 0, press_y_ = 0, last_x_ = 0, last_y_ = 0;
};

}  // namespace backlaue
