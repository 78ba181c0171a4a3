// The spot cursor of the model view: its moves, its step, and the spot-map cell under it.
#include "ui/spot_cursor.h"

#include <cmath>
#include <cstdlib>

#include "core/pattern_window.h"
#include "geometry/geometry.h"

namespace backlaue {

namespace {

// The cross (9 x 9 around the position) is used wherever it fits on the enlarged picture; the
// dot everywhere else on it.
bool CrossFitsAcross(int x, int y) { return 3 < x && x < 358 && 3 < y && y < 476; }
bool CrossFitsAlong(int x, int y) { return 3 < y && y < 476 && 4 < x && x < 358; }

// Moves one coordinate of the cursor to `next`: as the cross where it fits there, as the dot
// elsewhere inside the picture, and not at all beyond it.
void Move(SpotCursor& cursor, int16_t& coordinate, int next, bool cross_fits, bool inside) {
  if (!cross_fits && !inside) return;
  coordinate = static_cast<int16_t>(next);
  cursor.shape = cross_fits ? CursorShape::kCross : CursorShape::kDot;
}

}  // namespace

int CursorKeyCode(const std::string& key) {
  if (key.empty()) return -1;
  return static_cast<unsigned char>(key.back());
}

CursorKeyResult ApplyCursorKey(SpotCursor& cursor, int code) {
  const int s = cursor.step;
  switch (code) {
    case kCodeLeft: {
      const int nx = cursor.x - s;
      Move(cursor, cursor.x, nx, CrossFitsAcross(nx, cursor.y), nx > 0);
      return CursorKeyResult::kMoved;
    }
    case kCodeRight: {
      const int nx = cursor.x + s;
      Move(cursor, cursor.x, nx, CrossFitsAcross(nx, cursor.y), nx < 362);
      return CursorKeyResult::kMoved;
    }
    case kCodeUp: {
      const int ny = cursor.y - s;
      Move(cursor, cursor.y, ny, CrossFitsAlong(cursor.x, ny), ny > 0);
      return CursorKeyResult::kMoved;
    }
    case kCodeDown: {
      const int ny = cursor.y + s;
      Move(cursor, cursor.y, ny, CrossFitsAlong(cursor.x, ny), ny < 480);
      return CursorKeyResult::kMoved;
    }
    case kCodePgUp:
      // Beyond 256 pixels a move would jump across most of the picture.
      if (cursor.step < kLargestCursorStep) cursor.step = static_cast<int16_t>(cursor.step * 2);
      return CursorKeyResult::kStepChanged;
    case kCodePgDn:
      if (cursor.step > 1) cursor.step = static_cast<int16_t>(std::nearbyint(cursor.step / 2.0));
      return CursorKeyResult::kStepChanged;
    case kCodeEnd:
    case kCodeEsc:
      cursor.stop = true;
      return CursorKeyResult::kStopped;
    default:
      return CursorKeyResult::kNotAKey;
  }
}

MapCell CellUnderCursor(int x, int y) {
  // Cell (xc, yc) is shown at columns 2 (xc - left) and one more, rows 2 (yc - top) - 1 and one
  // more, left and top being the pattern window's edges.
  return {x / 2 + kWindowLeft, (y + 1) / 2 + kWindowTop};
}

int PercentColumn(int length) {
  // (17 - (length + 2)) / 2 + 55, halves to the even column.
  return static_cast<int>(std::nearbyint((17.0 - (length + 2)) / 2.0 + 55.0));
}

}  // namespace backlaue
