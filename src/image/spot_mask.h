// The pixels the spot search leaves out or treats apart: the collimator hole, saturated pixels,
// dead lines and module gaps (runs of one constant value), hot pixels and pixels that hold no
// number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/film_image.h"

namespace backlaue {

// Bits of a mask byte, one byte a pixel in the order of FilmImage::pixels; bytes of them are
// combined with | and tested with &.
inline constexpr std::uint8_t kMaskHole = 1;  // inside the collimator hole
inline constexpr std::uint8_t kMaskDead =
    2;  // a run of one constant value (a dead line or a module gap)
inline constexpr std::uint8_t kMaskSaturated = 4;  // at or above the saturation level
inline constexpr std::uint8_t kMaskHot = 8;        // a single-pixel spike
inline constexpr std::uint8_t kMaskInvalid =
    16;  // no measurement: NaN, infinite, flagged by the reader, or beyond any range

// Pixels that carry no signal at all: they add nothing to a spot.
inline constexpr std::uint8_t kMaskNoSignal = kMaskHole | kMaskDead | kMaskHot | kMaskInvalid;
// Pixels kept out of the background and noise estimates (saturated pixels still count in spots).
inline constexpr std::uint8_t kMaskNotBackground = kMaskNoSignal | kMaskSaturated;

// A row or column run of one value this long (or longer) is a dead line or a gap. Poisson counts
// of a usable background repeat a value 16 times running only by the rarest chance; a background
// without noise does so everywhere, and such a run is no dead line when the first other values
// across it and at its ends lie within one quantum of it (it is the background itself).
inline constexpr int kDeadRunLength = 16;
// How far across a run the first other value is looked for.
inline constexpr int kDeadRunAcross = 64;
// Saturated pixels in a run are a dead line only when the run is much longer than a spot, so that
// the flat top of a strong spot stays a spot.
inline constexpr int kSaturatedDeadRunLength = 64;

// The level from which pixels are saturated: `requested` when above 0; otherwise the image's full
// scale, or its maximum when at least two pixels, and more than hold the next lower value, hold
// that maximum below full scale (a detector that clips below the range of its file format; the
// largest values of noise alone grow rarer towards the maximum); +infinity when none applies.
float SaturationLevel(const FilmImage& image, double requested, int threads = 1);

// Values beyond this size are no measurement (and would overflow the sums of the search): such
// pixels are masked as invalid.
inline constexpr float kMaxUsableValue = 1.0e30f;

// Whether the pixel holds a measurement: a finite value within kMaxUsableValue, not flagged by
// the reader.
bool UsablePixel(const FilmImage& image, size_t index);

// The step of the stored values: 1 when every usable pixel holds a whole number (counts, and
// every integer format), else 0 (values of any size).
float SampleQuantum(const FilmImage& image, int threads = 1);

// SampleQuantum and SaturationLevel from one read of the image.
struct SampleLevels {
  float quantum = 0.0f;
  float saturation = 0.0f;
};
SampleLevels QuantumAndSaturation(const FilmImage& image, double requested, int threads = 1);

// The hole (pixel centres within radius of the centre), saturated, dead and invalid pixels. A run
// of one value is judged at the background by the quantum of the values (0: never). These three
// read the image on `threads` threads (0: every core), with the same result on any number.
std::vector<std::uint8_t> BuildSpotMask(const FilmImage& image, double centre_col,
                                        double centre_row, double hole_radius,
                                        float saturation_level, float quantum, int threads = 1);

}  // namespace backlaue
