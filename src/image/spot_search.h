// The spot search: finding the diffraction spots of a film image and measuring them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/result.h"
#include "image/film_calibration.h"
#include "image/film_image.h"

namespace backlaue {

// The most spots a search keeps, the strongest: a table of that many is read back by the film
// view and by the commands that take a spots file.
inline constexpr int kMaxFilmSpots = 100000;
// The most peaks above the threshold that a search measures, the strongest.
inline constexpr std::size_t kMaxMeasuredPeaks = 2 * static_cast<std::size_t>(kMaxFilmSpots);

struct SpotSearchSettings {
  // A spot's peak must stand this many standard deviations above the noise, measured on the
  // 3 x 3 sums of the background-subtracted image (the `snr` of a spot); where the noise has a
  // long upper tail (a few counts a pixel, clipped or exponential noise) it must stand as far
  // into that tail as Gaussian noise reaches with the same odds. 6 keeps a frame of pure noise,
  // Poisson or correlated, of 4096 x 4096 pixels free of false spots.
  double threshold = 6.0;
  double min_separation = 5.0;        // pixels between the peaks of two spots
  std::optional<double> mask_radius;  // pixels of the collimator hole; none: the calibration's
  int max_spots = kMaxFilmSpots;      // the strongest are kept
  int spot_radius = 3;                // pixels: the window of centring, fitting and integration
  int background_tile = 32;           // pixels: the scale of the background, larger than a spot
  bool fit_gaussian = true;           // refine the centroid by a 2-D Gaussian fit
  double saturation = 0.0;            // the level of saturated pixels; 0: found from the image
  // Threads of the search, 1 to 1024; 0: one on every core. The spots are the same on any number.
  int threads = 0;
};

// How a spot's centre was found: by the Gaussian fit, or as the centroid of its excess (the fit
// was not asked for or failed, or the top is saturated). kUnknown: read from a table that does
// not say.
enum class SpotCentre { kUnknown, kGaussian, kCentroid };

// One spot: its centre in pixels (sub-pixel) and on the film, what it holds above the background,
// and how far it stands above the noise.
struct FilmSpot {
  double col = 0.0;
  double row = 0.0;
  double x_cm = 0.0;
  double y_cm = 0.0;
  double intensity = 0.0;   // the sum above the background within spot_radius of the centre
  double background = 0.0;  // the background at the centre, per pixel
  double snr = 0.0;         // the peak 3 x 3 sum over its noise
  bool saturated = false;   // it holds saturated pixels: its intensity is a lower bound
  SpotCentre centre = SpotCentre::kUnknown;
  double peak = 0.0;   // the excess of the brightest pixel (not kept in the table)
  double sigma = 0.0;  // pixels: the width of the Gaussian fit, 0 without one (not kept)
};

// What the search found, and what it left aside.
struct SpotSearchResult {
  std::vector<FilmSpot> spots;    // strongest (largest intensity) first, at most max_spots
  std::size_t found = 0;          // spots found before max_spots kept the strongest
  std::size_t candidates = 0;     // local maxima above the threshold (at most kMaxMeasuredPeaks
                                  // of them, the strongest, are measured)
  std::size_t hot_pixels = 0;     // single-pixel spikes masked or refused
  std::size_t line_defects = 0;   // peaks on a bright row or column refused
  std::size_t edge_spots = 0;     // spots whose centre lies within half a pixel of the image's
                                  // edge refused: cut by the edge, they cannot be measured
  std::size_t masked_pixels = 0;  // pixels of the hole, dead lines, gaps and invalid pixels
  std::size_t saturated_pixels = 0;
  std::size_t invalid_pixels = 0;  // pixels that hold no measurement (NaN, infinite), left out
  double median_noise = 0.0;       // the median noise of one pixel over the image
};

// Finds the spots: the background on tiles of background_tile pixels, the noise of each tile, the
// collimator hole, saturated pixels, dead lines, module gaps and hot pixels masked; local maxima
// of the 3 x 3 sums above threshold sigma; single-pixel spikes and peaks on a bright row or column
// refused by their shape; a weaker spot whose peak lies closer than min_separation to that of a
// stronger one dropped; the centre the background-subtracted centroid, refined by a Gaussian fit,
// or the middle of a saturated flat top; a spot whose centre lies within half a pixel of the
// image's edge (beyond the middle of its outermost pixels) refused. Film coordinates come from the
// calibration (whose pixel size must be valid). An error for settings out of range and for an image
// none of whose pixels holds a measurement. `stop`, when given, is asked between the stages of the
// search and every few rows and candidates; once it answers true the search ends soon after with
// kSpotSearchStopped and no spots.
using SpotSearchStop = std::function<bool()>;
inline constexpr const char* kSpotSearchStopped = "the spot search was stopped";
Result<SpotSearchResult> FindSpots(const FilmImage& image, const FilmCalibration& calibration,
                                   const SpotSearchSettings& settings,
                                   const SpotSearchStop& stop = {});

}  // namespace backlaue
