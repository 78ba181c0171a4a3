// Selection of the printed pixels of the pattern window.
#include "print/printed_pixels.h"

#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "simulation/levels.h"

namespace backlaue {

std::vector<PrintedPixel> PrintedPixels(const WorkArrays& work, const PatternLevels& levels,
                                        IntensityMode intensity_mode) {
  std::vector<PrintedPixel> pixels;
  const bool with_intensities = intensity_mode == IntensityMode::kWithIntensities;
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      const int32_t code = work.spot_map.Get(x, y);
      if (!with_intensities) {
        if (code != 0) pixels.push_back({x, y, code, 0.0f});
        continue;
      }
      const float intensity = work.intensities.Get(SpotNumberOf(code));
      const float percent = IntensityPercent(intensity, levels.max_intensity);
      if (percent > levels.detection) pixels.push_back({x, y, code, percent});
    }
  }
  return pixels;
}

}  // namespace backlaue
