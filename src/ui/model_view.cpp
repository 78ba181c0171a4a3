// The model view: the pattern enlarged twice on the left, the spot cursor and the spot text field.
#include "ui/model_view.h"

#include <string>

#include "core/number_form.h"
#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "simulation/levels.h"
#include "ui/frame_picture.h"
#include "ui/index_text.h"
#include "ui/index_text_view.h"

namespace backlaue {

namespace {

// The spot text field: rows 24 to 27, columns 56 to 72, white on black.
constexpr int kFieldColour = 15;
constexpr int kFieldColumn = 56;
constexpr std::string_view kFieldBlanks = "                 ";                // 17 columns
// Covers columns 57 to 71, one column inside the field on either side.
constexpr ScreenText kBlankIndices{25, 57, kFieldColour, "               "};  // 15 columns
constexpr int kIndexRow = 25;
constexpr int kIndexColumn = 57;
constexpr int kPercentRow = 26;
constexpr std::string_view kPercentSign = "%";
constexpr int kCursorColour = 10;

void BlankField(Screen& screen, int row) {
  Write(screen, row, kFieldColumn, kFieldColour, kFieldBlanks);
}

}  // namespace

void DrawEnlargedPattern(Framebuffer& fb, const SpotMap& spot_map,
                         const SpotIntensityList& intensities, float detection, float saturation,
                         float max_intensity, IntensityMode intensity_mode) {
  for (int yc = kWindowTop; yc <= kWindowBottom; ++yc) {
    for (int xc = kWindowLeft; xc <= kWindowRight; ++xc) {
      // One map value serves both modes: without intensities any value other than 0 is a spot,
      // with them the spot number taken from it leads to the intensity.
      const int32_t v = spot_map.Get(xc, yc);
      int colour = 0;
      if (intensity_mode == IntensityMode::kWithIntensities) {
        const float p = IntensityPercent(intensities.Get(SpotNumberOf(v)), max_intensity);
        colour = LevelColour(p, detection, saturation);
      } else if (v != 0) {
        colour = 15;
      }
      if (colour == 0) continue;
      // Each cell moves 2 pixels on the screen, so neighbouring blocks touch without overlapping.
      // Cell (460, 70), with the window starting at (450, 60), gives x = 20 and y = 19, a block
      // over columns 20 to 21 and rows 19 to 20. CellUnderCursor has to undo this same mapping.
      const int x = 2 * (xc - kWindowLeft), y = 2 * (yc - kWindowTop) - 1;
      // A 2 x 2 outline has no interior, so it colours the whole block.
      fb.Outline(x, y, x + 1, y + 1, colour);
    }
  }
}

CursorImages MakeCursorImages() {
  CursorImages images;
  images.cross.width = 9;
  images.cross.height = 9;
  // 9 x 9 pixels stored row by row. Those left at 0 change nothing under exclusive-or, so only the
  // two arms of the cross show.
  images.cross.pixels.assign(81, 0);
  for (size_t i = 0; i < 9; ++i) {
    images.cross.pixels[size_t{4} * 9 + i] = kCursorColour;  // middle row
    images.cross.pixels[i * 9 + 4] = kCursorColour;          // middle column
  }
  images.dot.width = 1;
  images.dot.height = 1;
  images.dot.pixels.assign(1, kCursorColour);
  return images;
}

void XorCursor(Framebuffer& fb, const CursorImages& images, const SpotCursor& cursor) {
  if (cursor.shape == CursorShape::kCross) {
    // The offset of 4 puts the middle of the 9 x 9 image, its pixel (4, 4), on the cursor
    // position.
    fb.XorImage(cursor.x - 4, cursor.y - 4, images.cross);
  } else {
    fb.XorImage(cursor.x, cursor.y, images.dot);
  }
}

void MoveSpotCursor(Screen& screen, const CursorImages& images, SpotCursor& cursor) {
  for (;;) {
    // ApplyCursorKey changes the cursor in place, so the old place and shape must be kept to erase
    // the image exactly where it was drawn.
    const SpotCursor before = cursor;
    const CursorKeyResult result = ApplyCursorKey(cursor, CursorKeyCode(WaitKey(screen)));
    switch (result) {
      case CursorKeyResult::kMoved:
        // The first call erases the old image and the second draws the new one. The cursor must
        // already be on the screen here, or the first call would draw a stray one.
        XorCursor(screen.fb, images, before);
        XorCursor(screen.fb, images, cursor);
        return;
      case CursorKeyResult::kStepChanged:
      // Nothing is redrawn for these keys; RunModelView finds the end of the view in cursor.stop.
      case CursorKeyResult::kStopped:
        return;
      case CursorKeyResult::kNotAKey:
        SoundBell(screen);
        // Leaves the switch only, so the loop waits for another key.
        break;
    }
  }
}

void ShowSpotUnderCursor(Screen& screen, const ProgramState& state, const SpotCursor& cursor) {
  // The cursor moves in enlarged screen pixels, so its position is first turned back into a
  // spot-map cell.
  const MapCell cell = CellUnderCursor(cursor.x, cursor.y);
  const int32_t v = state.work.spot_map.Get(cell.x, cell.y);
  const int32_t code = IndexCodeOfSpot(v);
  const CrystalSystem system = state.crystal.system;
  if (state.intensity_mode == IntensityMode::kWithIntensities) {
    const float p =
        IntensityPercent(state.work.intensities.Get(SpotNumberOf(v)), state.levels.max_intensity);
    // A cell without a spot is never reported, even when a negative detection level makes its
    // percentage of 0 count as detected.
    if (v != 0 && p > state.levels.detection) {
      screen.fb.SetTextCursor(kIndexRow, kIndexColumn);
      // Also blanks the rest of the row up to column 72, which removes a longer index text left by
      // the previous spot.
      WriteIndexText(screen, code, system, kFieldColour);
      // The percentage is centred, so its start and length vary; without blanking the row,
      // characters of the previous one could remain beside it.
      BlankField(screen, kPercentRow);
      const std::string number = NumberForm(p);
      // Centred on the length without the trailing blank of the number form.
      const int length = static_cast<int>(number.size()) - 1;
      Write(screen, kPercentRow, PercentColumn(length), kFieldColour,
            number + std::string(kPercentSign));
    } else {
      BlankField(screen, kIndexRow);
      BlankField(screen, kPercentRow);
    }
    return;
  }
  if (v != 0) {
    screen.fb.SetTextCursor(kIndexRow, kIndexColumn);
    WriteIndexText(screen, code, system, kFieldColour);
  } else {
    Write(screen, kBlankIndices);
  }
}

void RunModelView(Screen& screen, const ProgramState& state) {
  screen.fb.Clear();
  SpotCursor cursor;
  ShowModelPicture(screen, state.paths);
  SetPalette(screen);
  const bool with_intensities = state.intensity_mode == IntensityMode::kWithIntensities;
  // Row 27 belongs to the field only when percentages are shown, so without intensities the
  // blanking stops at row 26.
  for (int row = 24; row <= (with_intensities ? 27 : 26); ++row) BlankField(screen, row);
  DrawEnlargedPattern(screen.fb, state.work.spot_map, state.work.intensities,
                      state.levels.detection, state.levels.saturation, state.levels.max_intensity,
                      state.intensity_mode);
  const CursorImages images = MakeCursorImages();
  // Drawn after the pattern, because erasing by a second exclusive-or restores only what lay
  // beneath at the first. This first drawing is also what MoveSpotCursor erases on the first move.
  XorCursor(screen.fb, images, cursor);
  for (;;) {
    MoveSpotCursor(screen, images, cursor);
    // Tested before the spot text is updated, so an end key leaves at once. The field stays blank
    // until the first cursor or step key, as nothing is written to it before this loop.
    if (cursor.stop) break;
    ShowSpotUnderCursor(screen, state, cursor);
  }
}

}  // namespace backlaue
