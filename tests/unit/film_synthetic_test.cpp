// The synthetic film drawer the spot search tests rely on: its noise, spots, defects and truth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/synthetic_film.h"

using namespace backlaue;

namespace {

SyntheticFilmSettings Flat(double background) {
  SyntheticFilmSettings s;
  s.width = 200;
  s.height = 160;
  s.centre_col = 100;
  s.centre_row = 80;
  s.hole_radius_px = 10;
  s.background = background;
  s.background_centre = 0.0;
  s.background_slope = 0.0;
  return s;
}

struct Moments {
  double mean = 0.0;
  double deviation = 0.0;
  double neighbour_correlation = 0.0;  // between horizontal neighbours
};

// Over the rows 0 to 49 and the columns from 20 to the far edge less 20, away from the hole.
Moments Measure(const FilmImage& image) {
  const auto each = [&](auto&& add) {
    for (int r = 0; r < 50; ++r) {
      for (int c = 20; c < image.width - 21; ++c) add(c, r);
    }
  };
  double sum = 0.0;
  int n = 0;
  each([&](int c, int r) { sum += image.At(c, r), ++n; });
  Moments m;
  m.mean = sum / n;
  double sum2 = 0.0, cross = 0.0;
  each([&](int c, int r) {
    const double d = image.At(c, r) - m.mean;
    sum2 += d * d;
    cross += d * (image.At(c + 1, r) - m.mean);
  });
  m.deviation = std::sqrt(sum2 / n);
  m.neighbour_correlation = cross / sum2;
  return m;
}

TEST(FilmSynthetic, NoiseHasTheAskedLevelAndCorrelation) {
  struct Case {
    const char* name;
    double background, read_noise, correlation, gain;
    double deviation;  // expected: sqrt(gain^2 background + read^2)
    double min_correlation, max_correlation;
  };
  const Case cases[] = {
      {"photons only", 400.0, 0.0, 0.0, 1.0, 20.0, -0.05, 0.05},
      {"gain 3", 100.0, 0.0, 0.0, 3.0, 30.0, -0.05, 0.05},
      {"white read noise", 100.0, 20.0, 0.0, 1.0, std::sqrt(500.0), -0.05, 0.05},
      // A Gaussian of 1.2 pixels correlates neighbours by exp(-1 / (4 1.2^2)) = 0.84 in the read
      // noise, which holds 4/5 of the variance here.
      {"correlated read noise", 100.0, 20.0, 1.2, 1.0, std::sqrt(500.0), 0.6, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticFilmSettings s = Flat(c.background);
    s.read_noise = c.read_noise;
    s.read_noise_correlation_px = c.correlation;
    s.gain = c.gain;
    s.offset = 1000.0;
    const Moments m = Measure(DrawSyntheticFilm(s, {}).image);
    EXPECT_NEAR(m.mean, 1000.0 + c.gain * c.background, 0.05 * c.deviation + 0.5);
    EXPECT_NEAR(m.deviation, c.deviation, 0.05 * c.deviation);
    EXPECT_GE(m.neighbour_correlation, c.min_correlation);
    EXPECT_LE(m.neighbour_correlation, c.max_correlation);
  }
}

TEST(FilmSynthetic, DrawsSpotsDefectsAndTheirTruth) {
  SyntheticFilmSettings s = Flat(50.0);
  s.poisson = false;
  s.gap_rows = {120};
  s.gap_width = 3;
  s.dead_cols = {150};
  s.dead_value = 7.0f;
  s.hot_pixels = {{30, 140, 65535.0f}};
  const std::vector<SyntheticSpot> spots = {
      {40.0, 40.0, 1000.0, 1.5},   // clear
      {100.0, 85.0, 1000.0, 1.0},  // in the hole
      {60.0, 121.0, 1000.0, 1.0},  // on the gap
      {151.5, 40.0, 1000.0, 1.0},  // beside the dead column
      {2.0, 50.0, 1000.0, 1.0},    // at the border
      {30.0, 142.0, 1000.0, 1.0},  // beside the hot pixel
  };
  const SyntheticFilm film = DrawSyntheticFilm(s, spots);
  EXPECT_EQ(film.visible, (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(film.peak_snr[0], 0.0);  // no noise at all
  EXPECT_EQ(film.image.At(40, 40), 1050.0f);
  EXPECT_EQ(film.image.At(41, 40), std::round(50.0f + 1000.0f * std::exp(-1.0f / (2.0f * 2.25f))));
  EXPECT_EQ(film.image.At(100, 80), 0.0f);  // the hole holds no film
  for (int c = 0; c < s.width; ++c) EXPECT_EQ(film.image.At(c, 121), c == 150 ? 7.0f : 0.0f);
  for (int r = 0; r < s.height; ++r) EXPECT_EQ(film.image.At(150, r), 7.0f);
  EXPECT_EQ(film.image.At(30, 140), 65535.0f);
  EXPECT_EQ(film.image.full_scale, 65535.0f);

  s.poisson = true;
  s.read_noise = 3.0;
  EXPECT_DOUBLE_EQ(DrawSyntheticFilm(s, spots).peak_snr[0], 1000.0 / std::sqrt(50.0 + 9.0));
}

TEST(FilmSynthetic, TheSeedFixesTheNoise) {
  SyntheticFilmSettings s = Flat(100.0);
  s.read_noise = 5.0;
  const FilmImage first = DrawSyntheticFilm(s, {}).image;
  EXPECT_EQ(DrawSyntheticFilm(s, {}).image.pixels, first.pixels);
  s.seed = 2;
  EXPECT_NE(DrawSyntheticFilm(s, {}).image.pixels, first.pixels);
}

}  // namespace
