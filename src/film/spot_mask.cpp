// The pixels the spot search leaves out or treats apart: the collimator hole, saturated pixels,
// dead lines and module gaps (runs of one constant value), and hot pixels.
#include "film/spot_mask.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void MarkHole(std::vector<std::uint8_t>& mask, int width, int height, double centre_col,
              double centre_row, double radius) {
  // Put this way round, the test also turns away a NaN radius.
  if (!(radius > 0.0)) return;
  // Rounding inwards takes only rows whose centres lie in the hole: centre 10.5 with radius 2
  // gives rows 9 to 12. Limiting to the image while still in double keeps the later casts in
  // range, and a hole wholly above or below the image leaves no rows.
  const double first = std::max(0.0, std::ceil(centre_row - radius));
  const double last = std::min(static_cast<double>(height - 1), std::floor(centre_row + radius));
  for (double r = first; r <= last; r += 1.0) {
    const double dy = r - centre_row;
    // Half the chord of the circle at this row. Rounding may take the difference just below 0 at
    // the edge, and the square root would then be NaN.
    const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const double c0 = std::max(0.0, std::ceil(centre_col - half));
    const double c1 = std::min(static_cast<double>(width - 1), std::floor(centre_col + half));
    if (c0 > c1) continue;
    std::uint8_t* row = mask.data() + static_cast<size_t>(r) * width;
    for (int c = static_cast<int>(c0); c <= static_cast<int>(c1); ++c) row[c] |= kMaskHole;
  }
}

// Marks runs of equal values along rows and along columns. A run of saturated values must be
// longer to count.
void MarkDeadRuns(const FilmImage& image, std::vector<std::uint8_t>& mask) {
  const int width = image.width;
  const int height = image.height;
  const float* pixels = image.pixels.data();
  // All pixels of a run hold the same value and so share the saturated bit; the first one speaks
  // for the run. A run of 20 is dead when unsaturated but kept when saturated, as 20 < 64.
  const auto needed = [&](size_t index) {
    return (mask[index] & kMaskSaturated) ? kSaturatedDeadRunLength : kDeadRunLength;
  };
  // Along each row.
  for (int r = 0; r < height; ++r) {
    const size_t base = static_cast<size_t>(r) * width;
    int start = 0;
    // The extra step at c == width closes a run that reaches the edge; the width test comes first
    // so that no pixel past the row is read.
    for (int c = 1; c <= width; ++c) {
      if (c < width && pixels[base + c] == pixels[base + start]) continue;
      if (c - start >= kDeadRunLength && c - start >= needed(base + start)) {
        for (int k = start; k < c; ++k) mask[base + k] |= kMaskDead;
      }
      start = c;
    }
  }
  // Along each column, a row at a time so that memory is read in order.
  std::vector<int> run_start(width, 0);
  std::vector<float> run_value(pixels, pixels + width);
  for (int r = 1; r <= height; ++r) {
    // The last pass, r == height, only closes the open runs. The row is held at the last one so
    // that the pointer stays inside the image.
    const float* row = pixels + static_cast<size_t>(std::min(r, height - 1)) * width;
    for (int c = 0; c < width; ++c) {
      if (r < height && row[c] == run_value[c]) continue;
      const int length = r - run_start[c];
      if (length >= kDeadRunLength &&
          length >= needed(static_cast<size_t>(run_start[c]) * width + c)) {
        for (int k = run_start[c]; k < r; ++k)
          mask[static_cast<size_t>(k) * width + c] |= kMaskDead;
      }
      run_start[c] = r;
      run_value[c] = row[c];
    }
  }
}

}  // namespace

float SaturationLevel(const FilmImage& image, double requested) {
  if (requested > 0.0 && std::isfinite(requested)) return static_cast<float>(requested);
  float level = image.full_scale > 0.0f ? image.full_scale : std::numeric_limits<float>::infinity();
  if (image.pixels.empty()) return level;
  const float maximum = *std::max_element(image.pixels.begin(), image.pixels.end());
  // With a full scale of 65535 and two pixels at a maximum of 4095, the level is 4095. A lone
  // maximum leaves the full scale in force.
  if (maximum < level && std::count(image.pixels.begin(), image.pixels.end(), maximum) >= 2)
    level = maximum;
  return level;
}

// The order matters: MarkDeadRuns reads the saturated bits, so these are set first. The hole and
// the runs are or-ed in, and a pixel may carry several bits. kMaskHot is not set here.
std::vector<std::uint8_t> BuildSpotMask(const FilmImage& image, double centre_col,
                                        double centre_row, double hole_radius,
                                        float saturation_level) {
  std::vector<std::uint8_t> mask(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const float v = image.pixels[i];
    // The negated test is also true for NaN. It comes before the saturation test, so an infinite
    // value counts as dead, not as saturated.
    if (!(std::fabs(v) <= kMaxUsableValue)) {
      mask[i] = kMaskDead;
    } else if (v >= saturation_level) {
      mask[i] = kMaskSaturated;
    }
  }
  MarkHole(mask, image.width, image.height, centre_col, centre_row, hole_radius);
  MarkDeadRuns(image, mask);
  return mask;
}
