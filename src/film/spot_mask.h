// The pixels the spot search leaves out or treats apart: the collimator hole, saturated pixels,
// dead lines and module gaps (runs of one constant value), and hot pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "film/film_image.h"

// Bits of a mask byte, one byte a pixel in the order of FilmImage::pixels.
enum SpotMaskBit : std::uint8_t {
  kMaskHole = 1,       // inside the collimator hole
  kMaskDead = 2,       // a run of one constant value (a dead line or a module gap), or unusable
  kMaskSaturated = 4,  // at or above the saturation level
  kMaskHot = 8,        // a single-pixel spike
};

// Pixels that carry no signal at all: no spot is seeded on them and they add nothing to a spot.
inline constexpr std::uint8_t kMaskNoSignal = kMaskHole | kMaskDead | kMaskHot;
// Pixels kept out of the background and noise estimates (saturated pixels still count in spots).
inline constexpr std::uint8_t kMaskNotBackground = kMaskNoSignal | kMaskSaturated;

// A row or column run of one value this long (or longer) is a dead line or a gap. Poisson counts
// of a usable background repeat a value 16 times running only by the rarest chance.
inline constexpr int kDeadRunLength = 16;
// Saturated pixels in a run are a dead line only when the run is much longer than a spot, so that
// the flat top of a strong spot stays a spot.
inline constexpr int kSaturatedDeadRunLength = 64;

// The level from which pixels are saturated: `requested` when above 0; otherwise the image's full
// scale, or its maximum when at least two pixels hold that maximum below full scale (a detector
// that clips below the range of its file format); +infinity when none applies.
float SaturationLevel(const FilmImage& image, double requested);

// Values beyond this size are no measurement (and would overflow the sums of the search): such
// pixels are masked as dead.
inline constexpr float kMaxUsableValue = 1.0e30f;

// The hole (pixel centres within radius of the centre), saturated and dead pixels.
std::vector<std::uint8_t> BuildSpotMask(const FilmImage& image, double centre_col,
                                        double centre_row, double hole_radius,
                                        float saturation_level);
