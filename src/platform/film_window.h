// The window of the film view: a true-colour picture of any size, and keys with pointer events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backlaue {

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
  using Clock = std::chrono::steady_clock;

  virtual ~FilmWindow() = default;
  // The size of the picture that fits the window now.
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void Present(const RgbPicture& picture) = 0;
  // The next key, pointer key (platform/pointer.h) or kRedrawKey, waiting at most timeout_ms
  // (without spinning); "" when nothing came, or when Wake was called. nullopt when the window
  // was closed or, scripted, when the script has no events left. `working`: background work
  // runs, whose end calls Wake; a scripted window holds its next event back until then.
  virtual std::optional<std::string> WaitEvent(int timeout_ms, bool working) = 0;
  // Ends a wait under way, or the next one, at once. Called from any thread.
  virtual void Wake() = 0;
  // A scripted window replays its events at once: long work is then finished before the next
  // event is taken, so that a script gives the same picture on every machine.
  virtual bool scripted() const { return false; }
  // The clock by which the view waits for a pause in the edits. The headless window's stands
  // still, so that what a script leaves does not depend on the speed of the machine.
  virtual Clock::time_point Now() const { return Clock::now(); }
};

}  // namespace backlaue
