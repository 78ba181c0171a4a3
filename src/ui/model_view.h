// The model view: the pattern enlarged twice on the left, the spot cursor and the spot text field.
#pragma once

#include <cstdint>

#include "platform/framebuffer.h"
#include "ui/program_state.h"
#include "ui/screen.h"
#include "ui/spot_cursor.h"

namespace backlaue {

// Runs until End or Esc; the caller then rebuilds the screen.
void RunModelView(Screen& screen, const ProgramState& state);

// Every spot-map cell as a 2 x 2 block at (2 (x - 450), 2 (y - 60) - 1): white without
// intensities, in its grey level with them (nothing at or below the detection level).
void DrawEnlargedPattern(Framebuffer& fb, const SpotMap& spot_map,
                         const SpotIntensityList& intensities, float detection, float saturation,
                         float max_intensity, IntensityMode intensity_mode);

// The two cursor images, drawn and erased by exclusive-or.
struct CursorImages {
  PixelImage cross;  // 9 x 9, middle row and column colour 10
  PixelImage dot;    // one pixel of colour 10
};
CursorImages MakeCursorImages();
// Draws (or, drawn a second time, erases) the cursor in its shape at its place.
void XorCursor(Framebuffer& fb, const CursorImages& images, const SpotCursor& cursor);

// Reads keys until one of the cursor, step or end keys arrives (the bell for any other), acts on
// it and returns.
void MoveSpotCursor(Screen& screen, const CursorImages& images, SpotCursor& cursor);

// Writes the indices (and with intensities the percentage) of the spot under the cursor in the
// spot text field, or blanks it.
void ShowSpotUnderCursor(Screen& screen, const ProgramState& state, const SpotCursor& cursor);

}  // namespace backlaue
