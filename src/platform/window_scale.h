// The whole scale at which the window shows the 640 x 480 screen on a display.
#pragma once

namespace backlaue {

// A size in pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// The largest whole scale s at which the screen, 640 s x 480 s, with the window's borders
// (left + right, top + bottom) fits the display's usable area; 1 when not even that fits, so that
// the screen is never shown smaller than its own pixels.
int ChooseWindowScale(PixelSize usable, PixelSize borders);

}  // namespace backlaue
