// The spot search on synthetic films: recall, precision and centre accuracy with noise of several
// kinds, detector defects never reported, saturated spots, the mask, ordering and separation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "image/background_map.h"
#include "image/noise_tail.h"
#include "image/spot_mask.h"
#include "image/spot_search.h"
#include "image/synthetic_film.h"

using namespace backlaue;

namespace {

constexpr int kSide = 384;

SyntheticFilmSettings BaseFilm() {
  SyntheticFilmSettings s;
  s.width = kSide;
  s.height = kSide;
  s.centre_col = 190.5;
  s.centre_row = 180.25;
  s.hole_radius_px = 18.0;
  s.background = 100.0;
  s.background_centre = 60.0;
  s.read_noise = 3.0;
  s.seed = 17;
  return s;
}

void AddDefects(SyntheticFilmSettings& s) {
  s.gap_rows = {128};
  s.gap_cols = {250};
  s.gap_width = 4;
  s.dead_rows = {300};
  s.dead_cols = {70};
  s.dead_value = 0.0f;
  std::mt19937 random(99);
  for (int i = 0; i < 40; ++i) {
    s.hot_pixels.push_back({static_cast<int>(random() % kSide), static_cast<int>(random() % kSide),
                            static_cast<float>(3000 + random() % 60000)});
  }
  s.hot_pixels.push_back({5, 377, 65535.0f});
}

FilmCalibration CalibrationOf(const SyntheticFilmSettings& s) {
  FilmCalibration c;
  c.pixel_size_mm = 0.1;
  c.centre_col = s.centre_col;
  c.centre_row = s.centre_row;
  c.mask_radius_px = s.hole_radius_px + 2.0;
  return c;
}

// Spots on a jittered grid `spacing` pixels apart (so they are isolated), with peak signal to
// noise ratios spread evenly from snr_low to snr_high, drawn on the film of `s`.
struct DrawnField {
  std::vector<SyntheticSpot> spots;
  SyntheticFilm film;
};

DrawnField DrawField(const SyntheticFilmSettings& s, int spacing, double sigma, double snr_low,
                     double snr_high) {
  std::mt19937_64 random(s.seed * 7 + 1);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  std::uniform_real_distribution<double> snr(snr_low, snr_high);
  DrawnField field;
  for (int r = spacing / 2; r < s.height - spacing / 2; r += spacing) {
    for (int c = spacing / 2; c < s.width - spacing / 2; c += spacing) {
      field.spots.push_back({c + 3.0 * jitter(random), r + 3.0 * jitter(random), 1.0, sigma});
    }
  }
  // The noise under each spot, from a drawing of unit amplitudes; then the amplitudes for the SNRs.
  const SyntheticFilm unit = DrawSyntheticFilm(s, field.spots);
  for (size_t i = 0; i < field.spots.size(); ++i) {
    field.spots[i].amplitude = unit.peak_snr[i] > 0.0 ? snr(random) / unit.peak_snr[i] : 0.0;
  }
  field.film = DrawSyntheticFilm(s, field.spots);
  return field;
}

double Distance(const FilmSpot& found, const SyntheticSpot& truth) {
  return std::hypot(found.col - truth.col, found.row - truth.row);
}

struct Score {
  size_t counted = 0;  // visible spots with a peak SNR of 8 or more
  size_t found = 0;    // of those, found within 1.5 pixels
  double median_error = 0.0;
  size_t reported = 0;
  size_t true_reports = 0;  // reports within 1.5 pixels of any drawn spot
};

Score ScoreSearch(const DrawnField& field, const std::vector<FilmSpot>& spots) {
  Score score;
  std::vector<double> errors;
  for (size_t i = 0; i < field.spots.size(); ++i) {
    if (!field.film.visible[i] || field.film.peak_snr[i] < 8.0) continue;
    ++score.counted;
    double best = 1e9;
    for (const FilmSpot& spot : spots) best = std::min(best, Distance(spot, field.spots[i]));
    if (best <= 1.5) {
      ++score.found;
      errors.push_back(best);
    }
  }
  if (!errors.empty()) {
    std::nth_element(errors.begin(),
                     errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    score.median_error = errors[errors.size() / 2];
  }
  score.reported = spots.size();
  for (const FilmSpot& spot : spots) {
    double best = 1e9;
    for (const SyntheticSpot& truth : field.spots) best = std::min(best, Distance(spot, truth));
    if (best <= 1.5) ++score.true_reports;
  }
  return score;
}

// No report that is not a drawn spot may sit on a defect: within 2 pixels of a hot pixel, or
// within 1 pixel of a gap or a dead line. (A drawn spot that a dead line crosses is still a spot.)
void ExpectNothingOnDefects(const SyntheticFilmSettings& s, const std::vector<SyntheticSpot>& drawn,
                            const std::vector<FilmSpot>& spots) {
  for (const FilmSpot& spot : spots) {
    double best = 1e9;
    for (const SyntheticSpot& truth : drawn) best = std::min(best, Distance(spot, truth));
    if (best <= 1.5) continue;
    SCOPED_TRACE(std::to_string(spot.col) + "," + std::to_string(spot.row));
    for (const SyntheticHotPixel& hot : s.hot_pixels) {
      EXPECT_GT(std::hypot(spot.col - hot.col, spot.row - hot.row), 2.0)
          << "on the hot pixel " << hot.col << "," << hot.row;
    }
    for (const int g : s.gap_rows)
      EXPECT_FALSE(spot.row > g - 1.0 && spot.row < g + s.gap_width) << "on a gap";
    for (const int g : s.gap_cols)
      EXPECT_FALSE(spot.col > g - 1.0 && spot.col < g + s.gap_width) << "on a gap";
    for (const int d : s.dead_rows) EXPECT_GT(std::fabs(spot.row - d), 1.0) << "on a dead row";
    for (const int d : s.dead_cols) EXPECT_GT(std::fabs(spot.col - d), 1.0) << "on a dead column";
  }
}

TEST(FilmSpotSearch, FindsIsolatedSpotsWithDefectsUnderSeveralNoises) {
  struct Case {
    const char* name;
    double sigma;
    void (*adjust)(SyntheticFilmSettings&);
  };
  const Case cases[] = {
      {"photon and white read noise", 1.2, [](SyntheticFilmSettings&) {}},
      {"read noise correlated over 1.2 pixels", 1.2,
       [](SyntheticFilmSettings& s) { s.read_noise = 10.0, s.read_noise_correlation_px = 1.2; }},
      {"gain 2 on a pedestal of 500", 1.4,
       [](SyntheticFilmSettings& s) { s.gain = 2.0, s.offset = 500.0, s.read_noise = 6.0; }},
      {"few photons", 1.2,
       [](SyntheticFilmSettings& s) {
         s.background = 20.0, s.background_centre = 10.0, s.read_noise = 0.0;
       }},
      {"sharp spots", 0.8, [](SyntheticFilmSettings&) {}},
      {"wide spots", 2.0, [](SyntheticFilmSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticFilmSettings s = BaseFilm();
    c.adjust(s);
    AddDefects(s);
    const DrawnField field = DrawField(s, 16, c.sigma, 5.0, 30.0);
    const auto result = FindSpots(field.film.image, CalibrationOf(s), SpotSearchSettings{});
    ASSERT_TRUE(result.ok()) << result.error;
    const Score score = ScoreSearch(field, result->spots);
    ASSERT_GT(score.counted, 300u);
    EXPECT_GE(score.found, 0.97 * score.counted) << score.found << " of " << score.counted;
    EXPECT_LE(score.median_error, 0.25);
    EXPECT_GE(score.true_reports, 0.90 * score.reported)
        << score.true_reports << " of " << score.reported;
    ExpectNothingOnDefects(s, field.spots, result->spots);
  }
}

TEST(FilmSpotSearch, DefectsAndNoiseAloneGiveNoSpots) {
  struct Case {
    const char* name;
    void (*adjust)(SyntheticFilmSettings&);
  };
  const Case cases[] = {
      {"gaps, dead lines and hot pixels", [](SyntheticFilmSettings& s) { AddDefects(s); }},
      {"dead lines at a constant level",
       [](SyntheticFilmSettings& s) {
         s.dead_rows = {40, 41, 200};
         s.dead_cols = {300};
         s.dead_value = 5000.0f;
       }},
      {"strongly correlated read noise",
       [](SyntheticFilmSettings& s) {
         s.read_noise = 20.0, s.read_noise_correlation_px = 2.5;
         AddDefects(s);
       }},
      {"hot pixel pairs",
       [](SyntheticFilmSettings& s) {
         for (int i = 0; i < 10; ++i) {
           s.hot_pixels.push_back({30 + 30 * i, 50 + 7 * i, 20000.0f});
           s.hot_pixels.push_back({31 + 30 * i, 50 + 7 * i, 20000.0f});
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticFilmSettings s = BaseFilm();
    c.adjust(s);
    const SyntheticFilm film = DrawSyntheticFilm(s, {});
    const auto result = FindSpots(film.image, CalibrationOf(s), SpotSearchSettings{});
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result->spots.empty()) << result->spots.size() << " spots, the first at "
                                       << result->spots[0].col << "," << result->spots[0].row;
  }
}

// 1 for one pixel in twenty, else 0.
double OneInTwenty(std::mt19937_64& random) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random) < 0.05 ? 1.0 : 0.0;
}

float Poisson(std::mt19937_64& random, double mean) {
  return static_cast<float>(std::poisson_distribution<int>(mean)(random));
}

// Frames of one kind of noise each, on which the Gaussian picture of the noise fails: flat
// backgrounds without noise (most pixels one value), noise clipped at 0, a fraction of a count a
// pixel, and exponential noise. Pure noise gives no spot; three strong peaks drawn on the same
// noise are each found.
TEST(FilmSpotSearch, NoiseOfCountsClippedFlatOrSkewedGivesNoFalseSpotsAndKeepsPeaks) {
  // The stored value of a pixel at (col, row) that holds `signal` above the background.
  using PixelFn = float (*)(std::mt19937_64&, int, int, double);
  struct Case {
    const char* name;
    PixelFn pixel;
    double amplitude;  // of the peaks, in the units of the frame
  };
  const Case cases[] = {
      {"flat at 100 without noise, 5 % of pixels one count above",
       [](std::mt19937_64& random, int, int, double signal) {
         return static_cast<float>(std::round(100.0 + signal) + OneInTwenty(random));
       },
       300.0},
      {"flat at 0 (clipped) without noise, 5 % of pixels one count above",
       [](std::mt19937_64& random, int, int, double signal) {
         return static_cast<float>(std::round(signal) + OneInTwenty(random));
       },
       300.0},
      {"a sloping background without noise, rounded to counts",
       [](std::mt19937_64&, int col, int row, double signal) {
         return static_cast<float>(std::round(100.0 + 0.05 * col + 0.02 * row + signal));
       },
       300.0},
      {"Gaussian noise of 4 counts clipped at 0",
       [](std::mt19937_64& random, int, int, double signal) {
         const double v = std::round(std::normal_distribution<double>(0.0, 4.0)(random) + signal);
         return static_cast<float>(std::max(0.0, v));
       },
       200.0},
      {"0.05 photons a pixel",
       [](std::mt19937_64& random, int, int, double signal) {
         return Poisson(random, 0.05 + signal);
       },
       40.0},
      {"0.5 photons a pixel",
       [](std::mt19937_64& random, int, int, double signal) {
         return Poisson(random, 0.5 + signal);
       },
       60.0},
      {"0.3 photons a pixel on a pedestal of 200",
       [](std::mt19937_64& random, int, int, double signal) {
         return 200.0f + Poisson(random, 0.3 + signal);
       },
       60.0},
      {"exponential noise of mean 40",
       [](std::mt19937_64& random, int, int, double signal) {
         return static_cast<float>(
             std::round(std::exponential_distribution<double>(1.0 / 40.0)(random) + signal));
       },
       2000.0},
  };
  const SyntheticSpot peaks[] = {
      {80.3, 90.6, 1.0, 1.2}, {250.7, 120.2, 1.0, 1.2}, {150.4, 300.8, 1.0, 1.2}};
  const auto frame = [&](const Case& c, std::uint64_t seed, double amplitude) {
    FilmImage image;
    image.width = kSide;
    image.height = kSide;
    image.full_scale = 65535.0f;
    image.pixels.resize(static_cast<size_t>(kSide) * kSide);
    std::mt19937_64 random(seed);
    for (int r = 0; r < kSide; ++r) {
      for (int col = 0; col < kSide; ++col) {
        double signal = 0.0;
        for (const SyntheticSpot& p : peaks) {
          const double d2 = (col - p.col) * (col - p.col) + (r - p.row) * (r - p.row);
          signal += amplitude * std::exp(-d2 / (2.0 * p.sigma_px * p.sigma_px));
        }
        image.pixels[static_cast<size_t>(r) * kSide + col] = c.pixel(random, col, r, signal);
      }
    }
    return image;
  };
  FilmCalibration calibration;
  calibration.pixel_size_mm = 0.1;
  calibration.centre_col = 190.0;
  calibration.centre_row = 180.0;
  // One case at a time, so that a failed assertion leaves the other cases to run.
  const auto check = [&](const Case& c) {
    for (const std::uint64_t seed : {1u, 2u}) {
      const auto noise = FindSpots(frame(c, seed, 0.0), calibration, SpotSearchSettings{});
      ASSERT_TRUE(noise.ok()) << noise.error;
      EXPECT_TRUE(noise->spots.empty())
          << noise->spots.size() << " spots on pure noise, the first at " << noise->spots[0].col
          << "," << noise->spots[0].row << " snr " << noise->spots[0].snr;
    }
    const auto found = FindSpots(frame(c, 3, c.amplitude), calibration, SpotSearchSettings{});
    ASSERT_TRUE(found.ok()) << found.error;
    ASSERT_EQ(found->spots.size(), 3u);
    for (const SyntheticSpot& p : peaks) {
      double best = 1e9;
      for (const FilmSpot& spot : found->spots) best = std::min(best, Distance(spot, p));
      EXPECT_LT(best, 0.5) << p.col << "," << p.row;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST(FilmSpotSearch, BrightNoisyRowsAndColumnsAreNoSpots) {
  SyntheticFilmSettings s = BaseFilm();
  const DrawnField field = DrawField(s, 24, 1.2, 10.0, 30.0);
  FilmImage image = field.film.image;
  // A row and a column that read high (the edge of a module), noisy like the rest.
  for (int c = 0; c < kSide; ++c) image.pixels[static_cast<size_t>(100) * kSide + c] += 400.0f;
  for (int r = 0; r < kSide; ++r) image.pixels[static_cast<size_t>(r) * kSide + 333] += 300.0f;
  const auto result = FindSpots(image, CalibrationOf(s), SpotSearchSettings{});
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_GT(result->line_defects, 0u);
  const Score score = ScoreSearch(field, result->spots);
  for (const FilmSpot& spot : result->spots) {
    const bool on_row = std::fabs(spot.row - 100) < 1.5, on_col = std::fabs(spot.col - 333) < 1.5;
    double best = 1e9;
    for (const SyntheticSpot& truth : field.spots) best = std::min(best, Distance(spot, truth));
    EXPECT_FALSE((on_row || on_col) && best > 1.5)
        << spot.col << "," << spot.row << " snr " << spot.snr;
  }
  EXPECT_GE(score.found, 0.9 * score.counted);
}

TEST(FilmSpotSearch, SaturatedSpotsAreFoundOnceAtTheCentreOfTheirFlatTop) {
  SyntheticFilmSettings s = BaseFilm();
  s.dead_cols = {350};
  s.dead_value = 65535.0f;  // a saturated dead column
  s.hot_pixels = {{40, 330, 65535.0f}};
  const std::vector<SyntheticSpot> spots = {
      {80.3, 60.7, 1.0e6, 2.0}, {300.6, 90.2, 3.0e5, 1.5}, {100.5, 300.5, 2000.0, 1.2}};
  const SyntheticFilm film = DrawSyntheticFilm(s, spots);
  const auto result = FindSpots(film.image, CalibrationOf(s), SpotSearchSettings{});
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result->spots.size(), 3u);
  EXPECT_GT(result->saturated_pixels, 0u);
  for (size_t i = 0; i < spots.size(); ++i) {
    SCOPED_TRACE(i);
    // Strongest first: the order of the amplitudes.
    EXPECT_LT(Distance(result->spots[i], spots[i]), 0.3);
    EXPECT_EQ(result->spots[i].saturated, i < 2);
  }
}

TEST(FilmSpotSearch, TheMaskKeepsTheCollimatorHoleEmpty) {
  SyntheticFilmSettings s = BaseFilm();
  s.hole_radius_px = 10.0;
  // Spots just outside the drawn hole, at 14 pixels from the centre, and one far away.
  std::vector<SyntheticSpot> spots;
  for (int k = 0; k < 6; ++k) {
    const double angle = k * std::numbers::pi / 3.0;
    spots.push_back(
        {s.centre_col + 14.0 * std::cos(angle), s.centre_row + 14.0 * std::sin(angle), 500.0, 1.0});
  }
  spots.push_back({40.0, 40.0, 500.0, 1.0});
  const SyntheticFilm film = DrawSyntheticFilm(s, spots);
  FilmCalibration calibration = CalibrationOf(s);
  calibration.mask_radius_px = 0.0;
  SpotSearchSettings settings;
  auto result = FindSpots(film.image, calibration, settings);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result->spots.size(), 7u);
  // A mask of 16 pixels, from the calibration or from the settings, hides the inner six.
  calibration.mask_radius_px = 16.0;
  result = FindSpots(film.image, calibration, settings);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->spots.size(), 1u);
  EXPECT_LT(Distance(result->spots[0], spots.back()), 0.3);
  calibration.mask_radius_px = 0.0;
  settings.mask_radius = 16.0;
  result = FindSpots(film.image, calibration, settings);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->spots.size(), 1u);
}

TEST(FilmSpotSearch, SpotsComeStrongestFirstUpToTheCapAndApart) {
  SyntheticFilmSettings s = BaseFilm();
  std::vector<SyntheticSpot> spots;
  spots.reserve(12);
  for (int i = 0; i < 12; ++i)
    spots.push_back({40.0 + 25.0 * i + 0.3, 60.0 + 0.2 * i, 200.0 + 100.0 * ((i * 5) % 12), 1.2});
  // A close pair: 4 pixels apart.
  spots.push_back({100.0, 250.0, 400.0, 1.0});
  spots.push_back({104.0, 250.0, 300.0, 1.0});
  const SyntheticFilm film = DrawSyntheticFilm(s, spots);
  SpotSearchSettings settings;
  settings.min_separation = 3.0;
  auto result = FindSpots(film.image, CalibrationOf(s), settings);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result->spots.size(), spots.size());
  for (size_t i = 1; i < result->spots.size(); ++i)
    EXPECT_GE(result->spots[i - 1].intensity, result->spots[i].intensity);

  settings.min_separation = 6.0;
  settings.max_spots = 5;
  result = FindSpots(film.image, CalibrationOf(s), settings);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->spots.size(), 5u);
  // The five largest amplitudes of the row (1300, 1200, 1100, 1000, 900 at i = 7, 2, 9, 4, 11);
  // the pair is weaker than these.
  const int strongest[] = {7, 2, 9, 4, 11};
  for (int k = 0; k < 5; ++k) EXPECT_LT(Distance(result->spots[k], spots[strongest[k]]), 0.3) << k;
  settings.max_spots = 1000;
  result = FindSpots(film.image, CalibrationOf(s), settings);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->spots.size(), spots.size() - 1);
}

TEST(FilmSpotSearch, MeasuresIntensityBackgroundAndFilmCoordinates) {
  SyntheticFilmSettings s = BaseFilm();
  s.background_centre = 0.0;
  s.background_slope = 0.0;  // a flat background of 100 photons
  const double amplitude = 3000.0, sigma = 1.2;
  const std::vector<SyntheticSpot> spots = {{60.4, 70.8, amplitude, sigma},
                                            {310.7, 290.1, amplitude, sigma}};
  const SyntheticFilm film = DrawSyntheticFilm(s, spots);
  FilmCalibration calibration = CalibrationOf(s);
  calibration.flip = DetectorFlip::kX;
  const auto result = FindSpots(film.image, calibration, SpotSearchSettings{});
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result->spots.size(), 2u);
  // The volume of the Gaussian within the disc of radius 3.5 pixels.
  const double volume = 2.0 * std::numbers::pi * sigma * sigma * amplitude *
                        (1.0 - std::exp(-3.5 * 3.5 / (2.0 * sigma * sigma)));
  for (const FilmSpot& spot : result->spots) {
    EXPECT_NEAR(spot.intensity, volume, 0.03 * volume);
    EXPECT_NEAR(spot.background, 100.0, 1.0);
    const FilmPoint film_point = PixelToFilm(calibration, spot.col, spot.row);
    EXPECT_DOUBLE_EQ(spot.x_cm, film_point.x_cm);
    EXPECT_DOUBLE_EQ(spot.y_cm, film_point.y_cm);
    EXPECT_GE(spot.snr, SpotSearchSettings{}.threshold);
    EXPECT_FALSE(spot.saturated);
  }
  EXPECT_NEAR(result->median_noise, std::sqrt(100.0 + 9.0), 0.5);
}

TEST(FilmSpotSearch, DegenerateImagesGiveNoSpotsAndNoFailure) {
  struct Case {
    const char* name;
    int width, height;
    float value;
  };
  const Case cases[] = {{"one pixel", 1, 1, 5.0f},
                        {"a thin strip", 7, 2, 0.0f},
                        {"constant", 64, 48, 12.0f},
                        {"all zero", 40, 40, 0.0f},
                        {"all saturated", 40, 40, 255.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilmImage image;
    image.width = c.width;
    image.height = c.height;
    image.full_scale = 255.0f;
    image.pixels.assign(static_cast<size_t>(c.width) * c.height, c.value);
    FilmCalibration calibration;
    calibration.pixel_size_mm = 0.1;
    const auto result = FindSpots(image, calibration, SpotSearchSettings{});
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result->spots.empty());
    EXPECT_TRUE(std::isfinite(result->median_noise));
  }
}

TEST(FilmSpotSearch, ValuesNearTheFloatLimitStayOutOfTheSums) {
  SyntheticFilmSettings s = BaseFilm();
  const std::vector<SyntheticSpot> spots = {{60.4, 70.8, 3000.0, 1.2}};
  FilmImage image = DrawSyntheticFilm(s, spots).image;
  image.full_scale = 0.0f;  // as a float image
  // Blocks of 2 x 2 such pixels, whose sums would overflow.
  for (int k = 0; k < 40; ++k) {
    const int c = 100 + (k % 8) * 30, r = 200 + (k / 8) * 30;
    for (const int at :
         {r * kSide + c, r * kSide + c + 1, (r + 1) * kSide + c, (r + 1) * kSide + c + 1}) {
      image.pixels[static_cast<size_t>(at)] = (k % 3 ? 1.0f : -1.0f) * 3.0e38f;
    }
  }
  image.pixels[static_cast<size_t>(71) * kSide + 61] = 3.0e38f;  // beside the spot's peak
  const auto result = FindSpots(image, CalibrationOf(s), SpotSearchSettings{});
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result->spots.size(), 1u);
  const FilmSpot& spot = result->spots[0];
  for (const double v : {spot.col, spot.row, spot.intensity, spot.background, spot.snr}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_LT(Distance(spot, spots[0]), 0.5);
}

// Pixels without a measurement, NaN or infinite in memory or stored as 0 and flagged by the
// reader, are left out alike and counted; an image of nothing else is refused.
TEST(FilmSpotSearch, InvalidPixelsAreLeftOutAndCountedAndAnImageOfThemIsRefused) {
  SyntheticFilmSettings s = BaseFilm();
  const std::vector<SyntheticSpot> spots = {
      {60.4, 70.8, 3000.0, 1.2}, {300.6, 90.2, 2000.0, 1.2}, {100.5, 300.5, 1200.0, 1.2}};
  FilmImage with_nan = DrawSyntheticFilm(s, spots).image;
  with_nan.full_scale = 0.0f;  // as a float image
  FilmImage as_read = with_nan;
  as_read.invalid.assign(as_read.pixels.size(), false);
  // A scatter of invalid pixels, two of them on the first spot.
  std::vector<size_t> invalid = {static_cast<size_t>(71) * kSide + 61,
                                 static_cast<size_t>(70) * kSide + 59};
  for (int k = 0; k < 60; ++k) invalid.push_back(static_cast<size_t>(40 + 5 * k) * kSide + 200 + k);
  for (size_t k = 0; k < invalid.size(); ++k) {
    with_nan.pixels[invalid[k]] = k % 2 ? INFINITY : std::nanf("");
    as_read.pixels[invalid[k]] = 0.0f;
    as_read.invalid[invalid[k]] = true;
    ++as_read.invalid_pixels;
  }
  const auto from_nan = FindSpots(with_nan, CalibrationOf(s), SpotSearchSettings{});
  const auto from_read = FindSpots(as_read, CalibrationOf(s), SpotSearchSettings{});
  for (const auto* result : {&from_nan, &from_read}) {
    ASSERT_TRUE(result->ok()) << result->error;
    EXPECT_EQ((*result)->invalid_pixels, invalid.size());
    ASSERT_EQ((*result)->spots.size(), 3u);
    for (size_t i = 0; i < spots.size(); ++i)
      EXPECT_LT(Distance((*result)->spots[i], spots[i]), 0.3) << i;
  }
  // The zeros of the reader weigh nothing, as the NaNs do not.
  EXPECT_DOUBLE_EQ(from_read->spots[0].intensity, from_nan->spots[0].intensity);

  for (FilmImage* image : {&with_nan, &as_read}) {
    std::fill(image->pixels.begin(), image->pixels.end(),
              image == &with_nan ? std::nanf("") : 0.0f);
    if (image == &as_read) image->invalid.assign(image->pixels.size(), true);
    const auto refused = FindSpots(*image, CalibrationOf(s), SpotSearchSettings{});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("NaN or infinite"), std::string::npos) << refused.error;
  }
}

TEST(FilmSpotSearch, SettingsOutOfRangeAreRefused) {
  FilmImage image;
  image.width = 8;
  image.height = 8;
  image.pixels.assign(64, 1.0f);
  FilmCalibration calibration;
  calibration.pixel_size_mm = 0.1;
  struct Case {
    const char* name;
    void (*adjust)(SpotSearchSettings&);
    const char* message;
  };
  const Case cases[] = {
      {"zero threshold", [](SpotSearchSettings& s) { s.threshold = 0.0; },
       "the threshold must be above 0"},
      {"NaN threshold", [](SpotSearchSettings& s) { s.threshold = std::nan(""); },
       "the threshold must be above 0"},
      {"negative separation", [](SpotSearchSettings& s) { s.min_separation = -1.0; },
       "the minimum separation"},
      {"infinite mask", [](SpotSearchSettings& s) { s.mask_radius = INFINITY; }, "the mask radius"},
      {"no spots", [](SpotSearchSettings& s) { s.max_spots = 0; }, "the largest number of spots"},
      {"more spots than a table holds",
       [](SpotSearchSettings& s) { s.max_spots = kMaxFilmSpots + 1; },
       "the largest number of spots must be from 1 to 100000"},
      {"zero spot radius", [](SpotSearchSettings& s) { s.spot_radius = 0; }, "the spot radius"},
      {"tiny tiles", [](SpotSearchSettings& s) { s.background_tile = 2; }, "the background tile"},
      {"negative saturation", [](SpotSearchSettings& s) { s.saturation = -5.0; },
       "the saturation level"},
      {"negative threads", [](SpotSearchSettings& s) { s.threads = -1; }, "the threads"},
      {"more threads than any search starts", [](SpotSearchSettings& s) { s.threads = 1025; },
       "the threads must be from 0 (one on every core) to 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpotSearchSettings settings;
    c.adjust(settings);
    const auto result = FindSpots(image, calibration, settings);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
  calibration.pixel_size_mm = 0.0;
  EXPECT_NE(FindSpots(image, calibration, SpotSearchSettings{}).error.find("the pixel size"),
            std::string::npos);
  calibration.pixel_size_mm = 0.1;
  image.invalid.assign(63, false);  // flags that do not match the pixels
  EXPECT_FALSE(FindSpots(image, calibration, SpotSearchSettings{}).ok());
  image.invalid.clear();
  image.pixels.pop_back();
  EXPECT_FALSE(FindSpots(image, calibration, SpotSearchSettings{}).ok());
}

// The search on several threads hands out bands of rows, rows of tiles and candidates; what it
// finds must not depend on how many threads took them.
TEST(FilmSpotSearch, FindsTheSameSpotsOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    int width, height;
    float offset;    // added to every pixel: a quarter makes the values continuous
    double spacing;  // of the spots; close spots are dropped by the separation in order
    bool saturate;
  };
  const Case cases[] = {
      {"counts with defects and saturated spots", kSide, kSide, 0.0f, 24.0, true},
      {"continuous values", 300, 410, 0.25f, 30.0, false},
      {"crowded spots on an odd size", 701, 333, 0.0f, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticFilmSettings s = BaseFilm();
    s.width = c.width;
    s.height = c.height;
    s.centre_col = c.width / 2.0 + 0.5;
    s.centre_row = c.height / 2.0 - 0.25;
    AddDefects(s);
    std::erase_if(s.hot_pixels, [&](const SyntheticHotPixel& h) {
      return h.col >= c.width || h.row >= c.height;
    });
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::uniform_real_distribution<double> amplitude(40.0, 3000.0);
    std::vector<SyntheticSpot> spots;
    for (double r = 6.0; r < c.height - 6.0; r += c.spacing) {
      for (double col = 6.0; col < c.width - 6.0; col += c.spacing) {
        spots.push_back({col + c.spacing * jitter(random), r + c.spacing * jitter(random),
                         c.saturate && spots.size() % 5 == 0 ? 200000.0 : amplitude(random), 1.2});
      }
    }
    FilmImage image = DrawSyntheticFilm(s, spots).image;
    for (float& v : image.pixels) v += c.offset;
    SpotSearchSettings settings;
    settings.threads = 1;
    const auto one = FindSpots(image, CalibrationOf(s), settings);
    ASSERT_TRUE(one.ok()) << one.error;
    ASSERT_GT(one->spots.size(), 10u);
    for (const int threads : {2, 7}) {
      SCOPED_TRACE(threads);
      settings.threads = threads;
      const auto many = FindSpots(image, CalibrationOf(s), settings);
      ASSERT_TRUE(many.ok()) << many.error;
      EXPECT_EQ(many->found, one->found);
      EXPECT_EQ(many->candidates, one->candidates);
      EXPECT_EQ(many->hot_pixels, one->hot_pixels);
      EXPECT_EQ(many->line_defects, one->line_defects);
      EXPECT_EQ(many->edge_spots, one->edge_spots);
      EXPECT_EQ(many->masked_pixels, one->masked_pixels);
      EXPECT_EQ(many->saturated_pixels, one->saturated_pixels);
      EXPECT_EQ(many->median_noise, one->median_noise);
      ASSERT_EQ(many->spots.size(), one->spots.size());
      for (size_t i = 0; i < one->spots.size(); ++i) {
        const FilmSpot& a = one->spots[i];
        const FilmSpot& b = many->spots[i];
        EXPECT_TRUE(a.col == b.col && a.row == b.row && a.intensity == b.intensity &&
                    a.background == b.background && a.snr == b.snr && a.saturated == b.saturated &&
                    a.centre == b.centre && a.peak == b.peak && a.sigma == b.sigma)
            << "spot " << i;
      }
    }
  }
}

TEST(FilmSpotMask, SaturationLevelComesFromTheFormatOrAClippedMaximum) {
  struct Case {
    const char* name;
    float full_scale;
    std::vector<float> pixels;
    double requested;
    float level;
  };
  const Case cases[] = {
      {"the format's full scale", 65535.0f, {1, 2, 3, 3}, 0.0, 3.0f},
      {"an unclipped maximum", 65535.0f, {1, 2, 3, 4}, 0.0, 65535.0f},
      {"a float image clipped at 7.5", 0.0f, {1, 7.5f, 2, 7.5f}, 0.0, 7.5f},
      {"a float image never clipped", 0.0f, {1, 7.5f, 2, 3}, 0.0, INFINITY},
      {"asked for", 255.0f, {1, 2, 2, 2}, 100.0, 100.0f},
      {"at full scale", 255.0f, {255, 255, 1, 2}, 0.0, 255.0f},
      {"the thinning tail of noise", 65535.0f, {0, 0, 0, 1, 1, 1, 2, 2}, 0.0, 65535.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilmImage image;
    image.width = 2;
    image.height = 2;
    image.full_scale = c.full_scale;
    image.pixels = c.pixels;
    EXPECT_EQ(SaturationLevel(image, c.requested), c.level);
  }
}

// The dead-run mask against a literal reading of its rule: a pixel is dead when the run of equal
// values through it along its row or its column is at least kDeadRunLength long.
// Images read in several parts: the two largest values and their counts are joined across the
// parts, whichever part holds them.
TEST(FilmSpotMask, LevelsOfImagesReadInPartsAreThoseOfOneRead) {
  struct Placed {
    size_t index;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Placed> placed;
    float level;
    float quantum;
  };
  constexpr size_t kSecondPart = 300000;  // beyond the first part of the read
  const Case cases[] = {
      {"the clipped maximum in the second part",
       {{kSecondPart, 3000},
        {kSecondPart + 9, 3000},
        {kSecondPart + 20, 3000},
        {5, 2999},
        {7, 2999}},
       3000.0f,
       1.0f},
      {"the maximum split, the next lower more often",
       {{5, 3000},
        {kSecondPart, 3000},
        {6, 2999},
        {kSecondPart + 1, 2999},
        {kSecondPart + 2, 2999}},
       65535.0f,
       1.0f},
      {"one part's maximum the other's second",
       {{1, 2999},
        {2, 2999},
        {3, 2999},
        {kSecondPart, 3000},
        {kSecondPart + 1, 3000},
        {kSecondPart + 2, 2999}},
       65535.0f,
       1.0f},
      {"a fraction in the second part only", {{kSecondPart + 4, 100.5f}}, 65535.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilmImage image;
    image.width = 700;
    image.height = 500;
    image.full_scale = 65535.0f;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 100.0f);
    for (const Placed& p : c.placed) image.pixels[p.index] = p.value;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(SaturationLevel(image, 0.0, threads), c.level);
      EXPECT_EQ(SampleQuantum(image, threads), c.quantum);
      const SampleLevels both = QuantumAndSaturation(image, 0.0, threads);
      EXPECT_EQ(both.saturation, c.level);
      EXPECT_EQ(both.quantum, c.quantum);
    }
  }
}

TEST(FilmSpotMask, DeadRunsMatchALiteralReading) {
  std::mt19937 random(5);
  FilmImage image;
  image.width = 70;
  image.height = 50;
  image.full_scale = 65535.0f;
  for (int i = 0; i < image.width * image.height; ++i)
    image.pixels.push_back(static_cast<float>(random() % 3));
  for (int c = 3; c < 40; ++c)
    image.pixels[static_cast<size_t>(10) * image.width + c] = 9.0f;  // 37 long
  for (int r = 5; r < 20; ++r)
    image.pixels[static_cast<size_t>(r) * image.width + 50] = 9.0f;  // 15: too short
  for (int r = 30; r < 50; ++r)
    image.pixels[static_cast<size_t>(r) * image.width + 60] = 4.0f;  // to the edge
  for (int c = 50; c < 70; ++c)
    image.pixels[static_cast<size_t>(45) * image.width + c] = 65535.0f;  // saturated: too short
  const auto mask = BuildSpotMask(image, 0.0, 0.0, 0.0, 65535.0f, 0.0f);
  const auto run = [&](int c, int r, int dc, int dr) {
    const float v = image.At(c, r);
    int length = 1;
    for (int k = 1;; ++k) {
      const int cc = c + k * dc, rr = r + k * dr;
      if (cc >= image.width || rr >= image.height || image.At(cc, rr) != v) break;
      ++length;
    }
    for (int k = 1;; ++k) {
      const int cc = c - k * dc, rr = r - k * dr;
      if (cc < 0 || rr < 0 || image.At(cc, rr) != v) break;
      ++length;
    }
    return length;
  };
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      const int needed = image.At(c, r) >= 65535.0f ? kSaturatedDeadRunLength : kDeadRunLength;
      const bool dead = run(c, r, 1, 0) >= needed || run(c, r, 0, 1) >= needed;
      ASSERT_EQ((mask[static_cast<size_t>(r) * image.width + c] & kMaskDead) != 0, dead)
          << c << "," << r;
    }
  }
}

// On a background without noise (one value, a few pixels one count above) runs of the
// background's value are the background; a dead row, a gap and a dead column stay dead.
TEST(FilmSpotMask, RunsAtTheBackgroundAreNoDeadLines) {
  FilmImage image;
  image.width = 120;
  image.height = 90;
  image.full_scale = 65535.0f;
  std::mt19937_64 random(8);
  for (int i = 0; i < image.width * image.height; ++i)
    image.pixels.push_back(100.0f + static_cast<float>(OneInTwenty(random)));
  const auto set_row = [&](int r, float v) {
    for (int c = 0; c < image.width; ++c)
      image.pixels[static_cast<size_t>(r) * image.width + c] = v;
  };
  set_row(20, 0.0f);                                      // a dead row
  for (const int r : {50, 51, 52, 53}) set_row(r, 0.0f);  // a gap
  for (int r = 0; r < image.height; ++r)
    image.pixels[static_cast<size_t>(r) * image.width + 90] = 3000.0f;
  const auto mask = BuildSpotMask(image, 0.0, 0.0, 0.0, 65535.0f, SampleQuantum(image));
  size_t dead_background = 0, background = 0;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      const bool dead = mask[static_cast<size_t>(r) * image.width + c] & kMaskDead;
      if (r == 20 || (r >= 50 && r <= 53) || c == 90) {
        ASSERT_TRUE(dead) << c << "," << r;
      } else {
        ++background;
        dead_background += dead;
      }
    }
  }
  EXPECT_LT(dead_background, background / 20) << dead_background << " of " << background;
  EXPECT_EQ(SampleQuantum(image), 1.0f);
  image.pixels[7] = 100.5f;
  EXPECT_EQ(SampleQuantum(image), 0.0f);
}

// The tails the spot search thresholds against, checked on distributions of known form: the
// exponential (Gamma of shape 1) and the chi-square of one degree (shape 1/2, scale 2), whose
// tail beyond z^2 is that of a Gaussian beyond +-z.
TEST(FilmNoiseTail, QuantilesOfKnownDistributions) {
  for (const double z : {3.0, 6.0, 10.0, 40.0}) {
    SCOPED_TRACE(z);
    const double log_chance = LogGaussianTail(z);
    EXPECT_NEAR(GammaUpperQuantile(1.0, log_chance), -log_chance, 1e-6 * -log_chance);
    EXPECT_NEAR(2.0 * GammaUpperQuantile(0.5, log_chance + std::log(2.0)), z * z, 1e-6 * z * z);
  }
  EXPECT_NEAR(std::exp(LogGaussianTail(6.0)), 9.8659e-10, 1e-13);
  // Far from any bound the threshold is z sigma, or z floors above a smaller sigma.
  SumNoise noise;
  noise.sigma = 3.0;
  noise.height = INFINITY;
  noise.pixels = 9;
  EXPECT_DOUBLE_EQ(NoiseThreshold(6.0, noise), 18.0);
  noise.floor = 4.0;
  EXPECT_DOUBLE_EQ(NoiseThreshold(6.0, noise), 24.0);
  // Nine pixels of exponential noise of mean 10 sum to a Gamma of shape 9 and scale 10.
  noise = SumNoise{30.0, 0.0, 10.0, 9, 1.0};
  EXPECT_NEAR(NoiseThreshold(6.0, noise),
              10.0 * GammaUpperQuantile(9.0, LogGaussianTail(6.0)) - 90.0, 1e-6);
  EXPECT_GT(NoiseThreshold(6.0, noise), 6.0 * 30.0 * 1.5);
  // A fraction of a count a pixel is held to a Poisson variance at least.
  noise = SumNoise{0.1, 0.0, 0.05, 9, 1.0};
  EXPECT_NEAR(NoiseThreshold(6.0, noise), GammaUpperQuantile(0.45, LogGaussianTail(6.0)) - 0.45,
              1e-6);
}

// The row-at-a-time interpolation of the background against the single-point one.
// Counting finds the same medians as sorting: whole values of narrow and wide spread, negative
// ones, and a spread too wide to count.
TEST(FilmBackground, CountedMediansOfWholeValuesAreTheSortedOnes) {
  const int width = 200, height = 150;
  struct Case {
    const char* name;
    double low, high;
  };
  const Case cases[] = {
      {"a few counts", 0.0, 6.0},
      {"a narrow spread", 90.0, 160.0},
      {"negative values", -3000.0, 2000.0},
      {"the whole 16-bit range", 0.0, 65535.0},
      {"wider than any counting", -1.0e6, 1.0e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(c.low, c.high);
    std::vector<float> pixels(static_cast<size_t>(width) * height);
    for (float& v : pixels) v = static_cast<float>(std::round(value(random)));
    std::vector<std::uint8_t> mask(pixels.size(), 0);
    for (size_t i = 0; i < mask.size(); i += 7) mask[i] = kMaskDead;
    for (const int tile : {8, 32}) {
      const BackgroundAndNoise sorted = EstimateBackground(
          pixels.data(), mask.data(), kMaskNotBackground, width, height, tile, 1.0f, false, 1);
      const BackgroundAndNoise counted = EstimateBackground(
          pixels.data(), mask.data(), kMaskNotBackground, width, height, tile, 1.0f, true, 3);
      EXPECT_EQ(counted.background.values, sorted.background.values);
      EXPECT_EQ(counted.noise.values, sorted.noise.values);
      EXPECT_EQ(counted.floor_height.values, sorted.floor_height.values);
    }
  }
}

TEST(FilmBackground, RowInterpolationMatchesThePointOne) {
  TileGrid grid;
  grid.tile = 16;
  grid.columns = 5;
  grid.rows = 4;
  std::mt19937 random(3);
  for (int i = 0; i < grid.columns * grid.rows; ++i)
    grid.values.push_back(static_cast<float>(random() % 1000));
  const int width = 75;  // the last tile is partial
  std::vector<float> row(width);
  for (int r = 0; r < 60; ++r) {
    InterpolateRow(grid, r, width, row.data());
    for (int c = 0; c < width; ++c) {
      ASSERT_NEAR(row[c], grid.Interpolated(c, r), 1e-3) << c << "," << r;
      // The search takes single pixels from the one and rows from the other.
      ASSERT_EQ(InterpolatedAt(grid, c, r), row[c]) << c << "," << r;
    }
  }
  // At a tile centre the value is the tile's own.
  EXPECT_FLOAT_EQ(grid.Interpolated(16 + 7.5, 32 + 7.5), grid.At(1, 2));
}

}  // namespace
