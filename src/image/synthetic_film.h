// Synthetic films for tests and tools: Gaussian spots on a smooth background with a collimator
// hole, photon and read noise, and the defects of a real detector.
#pragma once

#include <cstdint>
#include <vector>

#include "image/film_image.h"

namespace backlaue {

// A spot to draw: its centre in pixels (pixel centres at integer coordinates from the top-left),
// its peak in photons above the background, and its width.
struct SyntheticSpot {
  double col = 0.0;
  double row = 0.0;
  double amplitude = 0.0;
  double sigma_px = 1.2;
};

struct SyntheticHotPixel {
  int col = 0;
  int row = 0;
  float value = 0.0f;  // the stored value, whatever falls there
};

struct SyntheticFilmSettings {
  int width = 512;
  int height = 512;
  double centre_col = 255.5;  // the beam centre
  double centre_row = 255.5;
  double hole_radius_px = 20.0;  // no film (no photons) within this distance of the centre
  // The background in photons a pixel: `background` at the edge, rising by `background_centre`
  // towards the beam (air scatter, falling off over a third of the width) and by
  // `background_slope` of itself from left to right.
  double background = 100.0;
  double background_centre = 60.0;
  double background_slope = 0.2;
  bool poisson = true;      // photon noise
  double gain = 1.0;        // stored units a photon
  double offset = 0.0;      // stored units added everywhere (the detector's pedestal)
  double read_noise = 0.0;  // standard deviation of the read noise, in stored units
  // The read noise is white for 0, else smoothed by a Gaussian of this many pixels (keeping its
  // standard deviation), so that neighbours are correlated.
  double read_noise_correlation_px = 0.0;
  std::uint64_t seed = 1;
  float full_scale = 65535.0f;  // stored values are rounded and clipped to 0..full_scale
  // Defects, applied after the noise.
  std::vector<int> gap_rows;  // first row of a module gap of gap_width rows of 0
  std::vector<int> gap_cols;
  int gap_width = 3;
  std::vector<int> dead_rows;  // single rows or columns stuck at dead_value
  std::vector<int> dead_cols;
  float dead_value = 0.0f;
  std::vector<SyntheticHotPixel> hot_pixels;
};

struct SyntheticFilm {
  FilmImage image;
  // One entry a spot given, true when it is wholly visible: its centre 3 sigma + 1 pixel clear of
  // the border, the hole, the gaps, the dead lines and the hot pixels.
  std::vector<bool> visible;
  std::vector<double> peak_snr;  // amplitude over the noise of the background under the spot
};

SyntheticFilm DrawSyntheticFilm(const SyntheticFilmSettings& settings,
                                const std::vector<SyntheticSpot>& spots);

}  // namespace backlaue
