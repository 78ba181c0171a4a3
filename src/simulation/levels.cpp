// The twelve grey levels between the detection and the saturation level.
#include "simulation/levels.h"

#include <array>
#include <cstddef>

namespace backlaue {

float IntensityPercent(float intensity, float max_intensity) {
  if (max_intensity == 0.0f) return 0.0f;
  // In double, so that the strongest spot is exactly 100 and not one float step above it.
  return static_cast<float>(static_cast<double>(intensity) * 100.0 /
                            static_cast<double>(max_intensity));
}

int LevelColour(float percent, float detection, float saturation) {
  if (!(percent > detection)) return 0;
  if (percent > saturation) return 15;
  const float step = (saturation - detection) / 11.0f;
  // Thresholds detection + 10 step down to detection + step, then the dimmest grey.
  static constexpr std::array<int, 10> kColours{14, 13, 12, 11, 9, 8, 7, 6, 5, 4};
  for (int i = 0; i < 10; ++i) {
    if (percent > detection + static_cast<float>(10 - i) * step)
      return kColours[static_cast<std::size_t>(i)];
  }
  return 2;
}

}  // namespace backlaue
