// The film view's window: a resizable true-colour SDL window with keys, clicks, wheel and drags.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/film_window.h"

class SdlFilmWindow : public FilmWindow {
 public:
  // nullptr (reason in error) when no window can be opened.
  static std::unique_ptr<SdlFilmWindow> Open(const std::string& title, std::string& error);
  ~SdlFilmWindow() override;

  int width() const override { return width_; }
  int height() const override { return height_; }
  void Present(const RgbPicture& picture) override;
  std::optional<std::string> WaitEvent(int timeout_ms) override;

 private:
  struct Devices;
  SdlFilmWindow();
  void HandleEvent(const void* event);

  std::unique_ptr<Devices> devices_;
  std::deque<std::string> events_;
  int width_ = 0, height_ = 0;
  bool closed_ = false;
  // The left button: where it went down and where the drag has reached.
  bool pressed_ = false;
  bool dragged_ = false;
  int press_x_ = 0, press_y_ = 0, last_x_ = 0, last_y_ = 0;
};
