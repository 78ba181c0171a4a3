// The pixels of the pattern window that a printed page shows, in the order the pages scan them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/work_modes.h"
#include "simulation/levels.h"
#include "simulation/work_arrays.h"

namespace backlaue {

struct PrintedPixel {
  int x = 0;             // screen column, 450 to 630
  int y = 0;             // screen row, 60 to 300
  int32_t code = 0;      // spot code of the pixel (0 for a pixel without a spot)
  float percent = 0.0f;  // intensity of its spot in percent of the maximum (0 without intensities)
};

// Row by row, y from 60 to 300, and in each row x from 450 to 630. Without intensities a pixel is
// printed when its code is not 0; with intensities when the percent of its spot is above the
// detection level (the same test that lights the pixel on the screen, so that the page shows
// what the window shows; a maximum intensity of 0 gives 0 percent).
std::vector<PrintedPixel> PrintedPixels(const WorkArrays& work, const PatternLevels& levels,
                                        IntensityMode intensity_mode);

}  // namespace backlaue
