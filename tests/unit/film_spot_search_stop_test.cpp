// The spot search stopped while it runs: it ends soon after the stop is asked for, and keeps no
// spots of what it had found so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/spot_search.h"
#include "image/synthetic_film.h"

using namespace backlaue;

namespace {

// A large film with a grid of clear spots, so that every stage of the search has work to do.
struct LargeFilm {
  SyntheticFilm film;
  FilmCalibration calibration;
};

LargeFilm MakeLargeFilm() {
  SyntheticFilmSettings s;
  s.width = 1536;
  s.height = 1536;
  s.centre_col = 770.5;
  s.centre_row = 760.25;
  s.hole_radius_px = 20.0;
  s.read_noise = 3.0;
  s.seed = 5;
  std::vector<SyntheticSpot> spots;
  for (int r = 24; r < s.height - 24; r += 48) {
    for (int c = 24; c < s.width - 24; c += 48) spots.push_back({c + 0.3, r - 0.2, 400.0, 1.2});
  }
  LargeFilm large{DrawSyntheticFilm(s, spots), {}};
  large.calibration.pixel_size_mm = 0.1;
  large.calibration.centre_col = s.centre_col;
  large.calibration.centre_row = s.centre_row;
  large.calibration.mask_radius_px = s.hole_radius_px + 2.0;
  return large;
}

TEST(FilmSpotSearchStop, AStopEndsTheSearchAtOnceWithNoSpots) {
  const LargeFilm large = MakeLargeFilm();
  // Unstopped, the search asks many times in its stages and finds the spots.
  int asked = 0;
  const auto whole = FindSpots(large.film.image, large.calibration, {}, [&asked] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(whole.ok()) << whole.error;
  EXPECT_GT(whole->spots.size(), 900u);
  ASSERT_GT(asked, 20);

  // Stopped at the first question, halfway and at the last one: a failure that says so, and at
  // most one question after the stop (the search does not carry on through its later stages).
  for (const int stop_at : {1, asked / 2, asked}) {
    int questions = 0;
    const auto stopped = FindSpots(large.film.image, large.calibration, {},
                                   [&questions, stop_at] { return ++questions >= stop_at; });
    EXPECT_FALSE(stopped.ok()) << "stopped at question " << stop_at;
    EXPECT_EQ(stopped.kind, ErrorKind::kStopped) << "stopped at question " << stop_at;
    EXPECT_EQ(stopped.error, kSpotSearchStopped) << "stopped at question " << stop_at;
    EXPECT_LE(questions, stop_at + 1) << "stopped at question " << stop_at << " of " << asked;
  }
}

}  // namespace
