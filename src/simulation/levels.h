// The twelve grey levels between the detection and the saturation level.
#pragma once

namespace backlaue {

// The intensity scale of the patterns drawn so far and the two levels of the grey ramp.
struct PatternLevels {
  float max_intensity = 0.0f;  // largest intensity since the program started; never lowered
  float detection = 0.0f;      // percent of the maximum
  float saturation = 0.0f;
};

// Percent of the maximum intensity, 0 when the maximum is 0 (no spot has any intensity yet).
float IntensityPercent(float intensity, float max_intensity);
// Palette index of a pixel whose spot has `percent`: 0 (black) when not above the detection
// level, else one of 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15 in rising brightness.
int LevelColour(float percent, float detection, float saturation);

}  // namespace backlaue
