// Synthetic films for tests and tools: Gaussian spots on a smooth background with a collimator
// hole, photon and read noise, and the defects of a real detector.
#include "image/synthetic_film.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace backlaue {

namespace {

// The slope factor pivots on the middle column and the centre term is added unsloped. With width
// 512, background 100 and slope 0.2, the factor runs from 0.9 at column 0 to 1.1 at column 511, so
// that part runs from 90 to 110 photons. The max with 1 keeps a one-column film from dividing by
// zero.
double Background(const SyntheticFilmSettings& s, int col, int row) {
  const double dx = col - s.centre_col, dy = row - s.centre_row;
  const double falloff = s.width / 3.0;
  const double slope =
      1.0 + s.background_slope * (static_cast<double>(col) / std::max(1, s.width - 1) - 0.5);
  return s.background * slope +
         s.background_centre * std::exp(-(dx * dx + dy * dy) / (2.0 * falloff * falloff));
}

// The rim counts as hole: a pixel at exactly the radius gets no photons.
bool InHole(const SyntheticFilmSettings& s, double col, double row) {
  return std::hypot(col - s.centre_col, row - s.centre_row) <= s.hole_radius_px;
}

// White Gaussian noise of unit deviation, smoothed by a Gaussian of sigma pixels and scaled back
// to unit deviation.
std::vector<double> CorrelatedNoise(int width, int height, double sigma, std::mt19937_64& random) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> white(static_cast<size_t>(width) * height);
  for (double& v : white) v = normal(random);
  // Written as a negation so that a NaN sigma also gives plain white noise.
  if (!(sigma > 0.0)) return white;
  // Three sigma on each side hold nearly all of the Gaussian: sigma 1 gives a reach of 3 and 7
  // weights.
  const int reach = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<double> kernel(2 * reach + 1);
  double sum2 = 0.0;
  for (int k = -reach; k <= reach; ++k)
    kernel[k + reach] = std::exp(-0.5 * k * k / (sigma * sigma));
  for (const double k : kernel) sum2 += k * k;
  // A separable kernel keeps a variance of (sum of squares)^2 of white noise.
  const double scale = 1.0 / sum2;
  // Rows are smoothed into one buffer and columns into another, since smoothing in place would
  // feed already smoothed values to the next pixels.
  std::vector<double> across(white.size(), 0.0), out(white.size(), 0.0);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double s = 0.0;
      for (int k = -reach; k <= reach; ++k) {
        // Beyond the border the edge pixel is repeated.
        const int cc = std::clamp(c + k, 0, width - 1);
        s += kernel[k + reach] * white[static_cast<size_t>(r) * width + cc];
      }
      across[static_cast<size_t>(r) * width + c] = s;
    }
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double s = 0.0;
      for (int k = -reach; k <= reach; ++k) {
        const int rr = std::clamp(r + k, 0, height - 1);
        s += kernel[k + reach] * across[static_cast<size_t>(rr) * width + c];
      }
      out[static_cast<size_t>(r) * width + c] = s * scale;
    }
  }
  return out;
}

}  // namespace

// Photons are summed first (background, then spots), turned into stored values with noise, and
// overwritten by the defects. The last loop works only from the settings and the spots, not from
// the pixels drawn.
SyntheticFilm DrawSyntheticFilm(const SyntheticFilmSettings& s,
                                const std::vector<SyntheticSpot>& spots) {
  SyntheticFilm film;
  const int width = std::clamp(s.width, 1, kMaxFilmSide);
  const int height = std::clamp(s.height, 1, kMaxFilmSide);
  std::vector<double> photons(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      photons[static_cast<size_t>(r) * width + c] = InHole(s, c, r) ? 0.0 : Background(s, c, r);
    }
  }
  for (const SyntheticSpot& spot : spots) {
    // Such a spot draws nothing but still gets its entries in visible and peak_snr, which run
    // parallel to spots.
    if (!(spot.sigma_px > 0.0)) continue;
    // At 5 sigma the Gaussian is down to about 4 millionths of its peak, so the cut leaves no
    // visible edge.
    const int reach = static_cast<int>(std::ceil(5.0 * spot.sigma_px));
    const int c0 = std::max(0, static_cast<int>(std::floor(spot.col)) - reach);
    const int c1 = std::min(width - 1, static_cast<int>(std::ceil(spot.col)) + reach);
    const int r0 = std::max(0, static_cast<int>(std::floor(spot.row)) - reach);
    const int r1 = std::min(height - 1, static_cast<int>(std::ceil(spot.row)) + reach);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        // The hole blocks the tails of nearby spots as well as the background.
        if (InHole(s, c, r)) continue;
        const double d2 = (c - spot.col) * (c - spot.col) + (r - spot.row) * (r - spot.row);
        photons[static_cast<size_t>(r) * width + c] +=
            spot.amplitude * std::exp(-d2 / (2.0 * spot.sigma_px * spot.sigma_px));
      }
    }
  }

  // One generator serves all the noise: the read noise is drawn first, then the photons pixel by
  // pixel. Changing this order changes the film a given seed yields.
  std::mt19937_64 random(s.seed);
  std::vector<double> read;
  if (s.read_noise > 0.0)
    read = CorrelatedNoise(width, height, s.read_noise_correlation_px, random);
  film.image.width = width;
  film.image.height = height;
  film.image.full_scale = s.full_scale;
  film.image.pixels.resize(photons.size());
  for (size_t i = 0; i < photons.size(); ++i) {
    double counts = photons[i];
    // A Poisson distribution needs a mean above zero, so pixels in the hole keep exactly 0
    // photons.
    if (s.poisson && counts > 0.0)
      counts = static_cast<double>(std::poisson_distribution<long long>(counts)(random));
    double value = s.offset + s.gain * counts + (read.empty() ? 0.0 : s.read_noise * read[i]);
    value = std::clamp(std::round(value), 0.0, static_cast<double>(s.full_scale));
    film.image.pixels[i] = static_cast<float>(value);
  }
  const auto set = [&](int c, int r, float v) {
    // Positions off the film are ignored, so a gap or line may run past the border.
    if (c >= 0 && r >= 0 && c < width && r < height)
      film.image.pixels[static_cast<size_t>(r) * width + c] = v;
  };
  // Later defects overwrite earlier ones: a hot pixel on a dead line or in a gap keeps its hot
  // value.
  for (const int g : s.gap_rows) {
    for (int r = g; r < g + s.gap_width; ++r) {
      for (int c = 0; c < width; ++c) set(c, r, 0.0f);
    }
  }
  for (const int g : s.gap_cols) {
    for (int c = g; c < g + s.gap_width; ++c) {
      for (int r = 0; r < height; ++r) set(c, r, 0.0f);
    }
  }
  for (const int d : s.dead_rows) {
    for (int c = 0; c < width; ++c) set(c, d, s.dead_value);
  }
  for (const int d : s.dead_cols) {
    for (int r = 0; r < height; ++r) set(d, r, s.dead_value);
  }
  for (const SyntheticHotPixel& hot : s.hot_pixels) set(hot.col, hot.row, hot.value);

  for (const SyntheticSpot& spot : spots) {
    // A sigma of 1.2 asks for 4.6 pixels, so on a film 512 wide the column must lie from 4.6 to
    // 506.4.
    const double clear = 3.0 * spot.sigma_px + 1.0;
    bool visible =
        spot.col >= clear && spot.row >= clear && spot.col <= width - 1 - clear &&
        spot.row <= height - 1 - clear &&
        std::hypot(spot.col - s.centre_col, spot.row - s.centre_row) > s.hole_radius_px + clear;
    for (const int g : s.gap_rows)
      visible = visible && (spot.row < g - clear || spot.row > g + s.gap_width - 1 + clear);
    for (const int g : s.gap_cols)
      visible = visible && (spot.col < g - clear || spot.col > g + s.gap_width - 1 + clear);
    for (const int d : s.dead_rows) visible = visible && std::fabs(spot.row - d) > clear;
    for (const int d : s.dead_cols) visible = visible && std::fabs(spot.col - d) > clear;
    for (const SyntheticHotPixel& hot : s.hot_pixels) {
      visible = visible && std::hypot(spot.col - hot.col, spot.row - hot.row) > clear;
    }
    film.visible.push_back(visible);
    const int c = std::clamp(static_cast<int>(std::lround(spot.col)), 0, width - 1);
    const int r = std::clamp(static_cast<int>(std::lround(spot.row)), 0, height - 1);
    const double background = InHole(s, c, r) ? 0.0 : Background(s, c, r);
    // Photon variance scales with the gain squared: background 100, gain 2 and read noise 5 give
    // sqrt(400 + 25), about 20.6.
    const double noise =
        std::sqrt((s.poisson ? s.gain * s.gain * background : 0.0) + s.read_noise * s.read_noise);
    // Without noise the ratio has no finite value, and 0 stands in for it.
    film.peak_snr.push_back(noise > 0.0 ? s.gain * spot.amplitude / noise : 0.0);
  }
  return film;
}

}  // namespace backlaue
