// Pointer events (clicks, wheel, drags, motion) carried in the stream of key strings.
#include "platform/pointer.h"

#include <array>
#include <charconv>
#include <vector>

namespace backlaue {

namespace {
// Turns pointer events into key strings and back in one shared form: the mark, an optional shift
// prefix, the kind, then blank-separated integers. PointerKey writes the values as given, while
// DecodePointerKey checks the shape first and then the limits of PointerEventProblem. The names
// must stay in the order of PointerKind, because both directions convert between index and
// enumerator by a cast.
constexpr std::array<std::string_view, 5> kKindNames{"click", "rightclick", "wheel", "drag",
                                                     "move"};
constexpr std::string_view kShiftName = "shift";  // before the kind: Shift was held

// The integers of a blank-separated list; nullopt when one is not an integer.
std::optional<std::vector<int>> Integers(std::string_view text) {
  std::vector<int> values;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    values.push_back(value);
    i = static_cast<size_t>(end - text.data());
    // A number must end at a blank or at the end of the text, so "12a" is refused rather than read
    // as 12.
    if (i < text.size() && text[i] != ' ') return std::nullopt;
  }
  return values;
}
}  // namespace

std::string PointerEventProblem(const PointerEvent& e) {
  if (e.notches < -kMaxPointerNotches || e.notches > kMaxPointerNotches) {
    return "the notches are from " + std::to_string(-kMaxPointerNotches) + " to " +
           std::to_string(kMaxPointerNotches);
  }
  for (const int v : {e.x, e.y, e.x2, e.y2}) {
    if (v < -kMaxPointerCoordinate || v > kMaxPointerCoordinate) {
      return "the coordinates are from " + std::to_string(-kMaxPointerCoordinate) + " to " +
             std::to_string(kMaxPointerCoordinate);
    }
  }
  return "";
}

// A drag with Shift from (10, 20) to (30, 40) gives the mark and then "shiftdrag 10 20 30 40"; a
// wheel event puts its notches before the position.
std::string PointerKey(const PointerEvent& e) {
  std::string key(1, kPointerMark);
  if (e.shift) key += kShiftName;
  key += kKindNames[static_cast<size_t>(e.kind)];
  auto add = [&](int v) { key += " " + std::to_string(v); };
  if (e.kind == PointerKind::kWheel) add(e.notches);
  add(e.x);
  add(e.y);
  if (e.kind == PointerKind::kDrag) {
    add(e.x2);
    add(e.y2);
  }
  return key;
}

std::optional<PointerEvent> DecodePointerKey(std::string_view key) {
  if (!IsPointerKey(key)) return std::nullopt;
  key.remove_prefix(1);
  const size_t blank = key.find(' ');
  std::string_view name = key.substr(0, blank);
  PointerEvent e;
  // No kind name begins with "shift", so taking the prefix off cannot damage a kind.
  if (name.substr(0, kShiftName.size()) == kShiftName) {
    e.shift = true;
    name.remove_prefix(kShiftName.size());
  }
  size_t kind = 0;
  while (kind < kKindNames.size() && kKindNames[kind] != name) ++kind;
  if (kind == kKindNames.size() || blank == std::string_view::npos) return std::nullopt;
  e.kind = static_cast<PointerKind>(kind);
  const auto values = Integers(key.substr(blank + 1));
  if (!values) return std::nullopt;
  // The exact count is required, which also keeps the indexing below within the list.
  const size_t wanted = e.kind == PointerKind::kDrag ? 4 : e.kind == PointerKind::kWheel ? 3 : 2;
  if (values->size() != wanted) return std::nullopt;
  size_t i = 0;
  if (e.kind == PointerKind::kWheel) e.notches = (*values)[i++];
  e.x = (*values)[i++];
  e.y = (*values)[i++];
  if (e.kind == PointerKind::kDrag) {
    e.x2 = (*values)[i++];
    e.y2 = (*values)[i++];
  }
  if (!PointerEventProblem(e).empty()) return std::nullopt;
  return e;
}

}  // namespace backlaue
