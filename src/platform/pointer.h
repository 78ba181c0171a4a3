// Pointer events (clicks, wheel, drags, motion) carried in the stream of key strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace backlaue {

// A pointer event travels as a key string that starts with kPointerMark, a character no key makes,
// so that one queue holds keys and pointer events in the order they happened.
inline constexpr char kPointerMark = '\x01';

enum class PointerKind { kClick, kRightClick, kWheel, kDrag, kMove };

struct PointerEvent {
  PointerKind kind = PointerKind::kClick;
  int x = 0, y = 0;    // window pixels; the start of a drag
  int x2 = 0, y2 = 0;  // the end of a drag
  int notches = 0;     // wheel: negative away from the user (zooms in), positive towards
  bool shift = false;  // Shift was held
};

// The largest wheel turn and the farthest window coordinate a pointer event may carry: far more
// than any window or hand gives, and small enough that no sum or difference of them overflows.
inline constexpr int kMaxPointerNotches = 100;
inline constexpr int kMaxPointerCoordinate = 100000;

// Why the event's values are out of bounds ("the notches are from -100 to 100"), or "".
std::string PointerEventProblem(const PointerEvent& event);

std::string PointerKey(const PointerEvent& event);
// nullopt for a key string that is not a pointer event, or one whose values are out of bounds.
std::optional<PointerEvent> DecodePointerKey(std::string_view key);
inline bool IsPointerKey(std::string_view key) {
  return !key.empty() && key.front() == kPointerMark;
}

}  // namespace backlaue
