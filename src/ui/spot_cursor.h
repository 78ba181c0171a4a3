// The spot cursor of the model view: its moves, its step, and the spot-map cell under it.
#pragma once

#include <cstdint>
#include <string>

namespace backlaue {

enum class CursorShape { kCross, kDot };

struct SpotCursor {
  int16_t x = 357;   // screen pixels, 1 to 361
  int16_t y = 240;   // 1 to 479
  int16_t step = 2;  // pixels per move, a power of two from 1 to 256
  CursorShape shape = CursorShape::kCross;
  bool stop = false;
};

// Scan codes of the cursor keys; an ordinary key with the same character code acts alike.
inline constexpr int kCodeUp = 72;
inline constexpr int kCodeLeft = 75;
inline constexpr int kCodeRight = 77;
inline constexpr int kCodeDown = 80;
inline constexpr int kCodePgUp = 73;
inline constexpr int kCodePgDn = 81;
inline constexpr int kCodeEnd = 79;
inline constexpr int kCodeEsc = 27;
inline constexpr int16_t kLargestCursorStep = 256;

enum class CursorKeyResult {
  kMoved,        // a cursor key: the cursor may have moved or changed shape
  kStepChanged,  // PgUp or PgDn
  kStopped,      // End or Esc
  kNotAKey,      // any other key: the bell, and wait for the next key
};

// The code of a key string: that of its last character (a control key is a zero and its scan
// code); -1 for an empty string.
int CursorKeyCode(const std::string& key);

// Applies one key to the cursor.
CursorKeyResult ApplyCursorKey(SpotCursor& cursor, int code);

// The spot-map cell (window column and row) under the cursor.
struct MapCell {
  int x = 0, y = 0;
};
MapCell CellUnderCursor(int x, int y);

// First column of the percentage text in the 17 columns from 56: `length` is the length of the
// number with its sign position, to which a blank and "%" are added.
int PercentColumn(int length);

}  // namespace backlaue
