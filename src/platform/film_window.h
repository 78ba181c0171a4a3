// The window of the film view: a true-colour picture of any size, and keys with pointer events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A true-colour picture: each pixel 0x00RRGGBB, rows from the top, no padding between rows
// (the layout of a cairo RGB24 image surface).
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  RgbPicture() = default;
  RgbPicture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0u) {}
};

// Sent in place of a key when the window was resized or uncovered and wants a new picture.
inline const std::string kRedrawKey = std::string("\x02redraw");

class FilmWindow {
 public:
  virtual ~FilmWindow() = default;
  // The size of the picture that fits the window now.
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void Present(const RgbPicture& picture) = 0;
  // The next key, pointer key (platform/pointer.h) or kRedrawKey, waiting at most timeout_ms
  // (without spinning); "" when nothing came. nullopt when the window was closed or, headless,
  // when the script has no events left.
  virtual std::optional<std::string> WaitEvent(int timeout_ms) = 0;
  // A scripted window replays its events at once: long work is then finished before the next
  // event is taken, so that a script gives the same picture on every machine.
  virtual bool scripted() const { return false; }
};
