// Pointer events (clicks, wheel, drags, motion) carried in the stream of key strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A pointer event travels as a key string that starts with kPointerMark, a character no key makes,
// so that one queue holds keys and pointer events in the order they happened.
inline constexpr char kPointerMark = '\x01';

enum class PointerKind { kClick, kRightClick, kWheel, kDrag, kMove };

struct PointerEvent {
  PointerKind kind = PointerKind::kClick;
  int x = 0, y = 0;    // window pixels; the start of a drag
  int x2 = 0, y2 = 0;  // the end of a drag
  int notches = 0;     // wheel: negative away from the user (zooms in), positive towards
};

std::string PointerKey(const PointerEvent& event);
// nullopt for a key string that is not a pointer event.
std::optional<PointerEvent> DecodePointerKey(std::string_view key);
inline bool IsPointerKey(std::string_view key) { return !key.empty() && key.front() == kPointerMark; }
