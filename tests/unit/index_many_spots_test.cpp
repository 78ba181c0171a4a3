// Indexing of synthetic films with noise, missing spots and stray spots: the best orientation,
// its uniqueness, the merging under the Laue group, and the caller's control.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "identify/laue_group.h"
#include "identify/many_spot_index.h"
#include "support/synthetic_spot_film.h"

namespace {

using synthetic::FilmRecipe;

class IndexEveryCrystal : public ::testing::TestWithParam<synthetic::FilmCrystal> {};

INSTANTIATE_TEST_SUITE_P(Systems, IndexEveryCrystal, ::testing::ValuesIn(synthetic::kFilmCrystals),
                         [](const auto& test_case) {
                           std::string name = test_case.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Spots read to 20 micrometres, a tenth of them lost, and one stray spot for every ten.
TEST_P(IndexEveryCrystal, FindsTheTrueOrientationUpToTheLaueGroup) {
  const CrystalDefinition crystal = synthetic::CrystalOf(GetParam());
  const LaueGroup group = CrystalLaueGroup(crystal);
  FilmRecipe recipe;
  recipe.missing = 0.1;
  recipe.outliers = 0.1;
  for (const unsigned seed : {1u, 2u, 3u}) {
    const synthetic::Film film = synthetic::MakeFilm(crystal, synthetic::RandomRotations(seed), recipe, seed);
    ManySpotSettings settings;
    settings.max_index = 12;
    settings.angular_tolerance = 0.3;
    settings.index_tolerance = 0.15;
    const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
    ASSERT_FALSE(index.orientations.empty()) << seed;
    const IndexedOrientation& best = index.orientations.front();
    EXPECT_GE(best.matched, 0.8 * static_cast<double>(film.spots.size())) << seed;
    EXPECT_LT(best.rms_degrees, 0.05) << seed;
    EXPECT_LT(MisorientationDegrees(best.u, film.u, group), 0.05) << seed;
    // The true spots are indexed with planes equivalent to their own.
    int right = 0, wrong = 0;
    for (size_t i = 0; i < film.spots.size(); ++i) {
      if (film.stray[i] || !best.indices[i]) continue;
      const MillerTriple& t = *best.indices[i];
      const Vector3d found = Multiply3(best.u, Unit3(Multiply3(CellMatrix(crystal), Vector3d{double(t[0]), double(t[1]), double(t[2])})));
      const auto& h = film.hkl[i];
      const Vector3d truth = Multiply3(film.u, Unit3(Multiply3(CellMatrix(crystal), Vector3d{double(h[0]), double(h[1]), double(h[2])})));
      (Dot3(found, truth) > std::cos(0.1 * kDegToRad) ? right : wrong) += 1;
    }
    EXPECT_EQ(wrong, 0) << seed;
    EXPECT_GT(right, 0);
    ASSERT_TRUE(index.has_runner_up);
    EXPECT_GT(index.uniqueness, 0) << seed;
    EXPECT_EQ(UniquenessNote(index).rfind("Uniqueness: the best orientation indexes ", 0), 0u);
  }
}

TEST(IndexManySpots, MergesTheOrientationsOfTheSymmetry) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);  // cubic F
  const synthetic::Film film = synthetic::MakeFilm(crystal, {12, 31, -17}, FilmRecipe{}, 4);
  ManySpotSettings settings;
  settings.top = 4;
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
  ASSERT_GE(index.orientations.size(), 2u);
  ASSERT_LE(index.orientations.size(), 4u);
  // The pair searches find each orientation once for each of the 24 rotations of m-3m.
  EXPECT_GE(index.orientations[0].equivalents, 24);
  const LaueGroup group = CrystalLaueGroup(crystal);
  for (size_t a = 0; a < index.orientations.size(); ++a) {
    for (size_t b = a + 1; b < index.orientations.size(); ++b) {
      EXPECT_GT(MisorientationDegrees(index.orientations[a].u, index.orientations[b].u, group), 1.0);
    }
    if (a > 0) {
      EXPECT_LE(index.orientations[a].matched, index.orientations[a - 1].matched);
    }
  }
  EXPECT_EQ(index.uniqueness, index.orientations[0].matched - index.orientations[1].matched);
}

TEST(IndexManySpots, SaysWhenOrientationsThatAreNotEquivalentFitEquallyWell) {
  // A tetragonal cell with c = a has the spots of a cubic one, but only the rotations of 4/mmm
  // make orientations equivalent: a quarter turn about a fits as well.
  synthetic::FilmCrystal pseudo_cubic{"pseudo-cubic", kTetragonal, kPrimitive, {4.0f, 4.0f, 4.0f}, {90, 90, 90}};
  const CrystalDefinition crystal = synthetic::CrystalOf(pseudo_cubic);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {21, -13, 40}, FilmRecipe{}, 8);
  ManySpotSettings settings;
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
  ASSERT_TRUE(index.has_runner_up);
  EXPECT_EQ(index.uniqueness, 0);
  EXPECT_EQ(index.orientations[0].matched, index.orientations[1].matched);
  EXPECT_NEAR(index.runner_up_misorientation, 90.0, 0.1);
  EXPECT_EQ(UniquenessNote(index).rfind("Two orientations that are not equivalent fit equally well", 0), 0u)
      << UniquenessNote(index);
}

TEST(IndexManySpots, ReportsProgressAndStopsWhenCancelled) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[4]);  // monoclinic
  const synthetic::Film film = synthetic::MakeFilm(crystal, {5, 10, 15}, FilmRecipe{}, 9);
  std::atomic<bool> cancel{false};
  std::vector<std::pair<int, int>> calls;
  IndexControl control;
  control.progress = [&](int done, int total) { calls.emplace_back(done, total); };
  control.cancel = &cancel;
  const ManySpotIndex done = IndexManySpots(crystal, film.spots, ManySpotSettings{}, control);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, calls.back().second);
  EXPECT_FALSE(done.cancelled);
  // Cancelled at the first report: nothing after it.
  calls.clear();
  control.progress = [&](int d, int t) {
    calls.emplace_back(d, t);
    cancel = true;
  };
  const ManySpotIndex stopped = IndexManySpots(crystal, film.spots, ManySpotSettings{}, control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(stopped.pairs_tried, 1);
}

TEST(IndexManySpots, NothingFromTooFewOrUnrelatedSpots) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const ManySpotIndex one = IndexManySpots(crystal, {{0.5, 0.5, 1.0}}, ManySpotSettings{});
  EXPECT_TRUE(one.orientations.empty());
  EXPECT_EQ(UniquenessNote(one), "No orientation indexes the spots");
  // Two spots: whatever orientation is found indexes both, and cannot be told from others.
  const ManySpotIndex two = IndexManySpots(crystal, {{0.5, 0.5, 1.0}, {-1.0, 2.0, 1.0}}, ManySpotSettings{});
  for (const IndexedOrientation& o : two.orientations) EXPECT_LE(o.matched, 2);
  if (two.has_runner_up) {
    EXPECT_LE(two.uniqueness, 0);
  }
}

}  // namespace

namespace {

TEST(IndexManySpots, SpotsWithoutFiniteValuesTakeNoPart) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[2]);
  synthetic::Film film = synthetic::MakeFilm(crystal, {10, 20, 30}, FilmRecipe{}, 6);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  film.spots.insert(film.spots.begin(), {{nan, 1.0, 1e9}, {1.0, inf, 1e9}, {0.5, 0.5, nan}});
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, ManySpotSettings{});
  ASSERT_FALSE(index.orientations.empty());
  const IndexedOrientation& best = index.orientations.front();
  EXPECT_FALSE(best.indices[0]);
  EXPECT_FALSE(best.indices[1]);
  EXPECT_GE(best.matched, static_cast<int>(film.spots.size()) - 4);
  EXPECT_LT(MisorientationDegrees(best.u, film.u, CrystalLaueGroup(crystal)), 0.05);
}

TEST(IndexManySpots, FindsNothingWithSettingsOutsideTheirRange) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {10, 20, 30}, FilmRecipe{}, 6);
  CrystalDefinition no_distance = crystal;
  no_distance.distance = 0.0f;
  struct Case {
    int max_index;
    double tolerance;
    const CrystalDefinition* crystal;
  };
  for (const Case c : {Case{0, 0.3, &crystal}, Case{40, 0.3, &crystal}, Case{100000, 0.3, &crystal},
                       Case{12, 0.0, &crystal}, Case{12, std::numeric_limits<double>::quiet_NaN(), &crystal},
                       Case{12, 0.3, &no_distance}}) {
    ManySpotSettings settings;
    settings.max_index = c.max_index;
    settings.angular_tolerance = c.tolerance;
    const ManySpotIndex index = IndexManySpots(*c.crystal, film.spots, settings);
    EXPECT_TRUE(index.orientations.empty()) << c.max_index << " " << c.tolerance;
    EXPECT_EQ(index.spot_count, static_cast<int>(film.spots.size()));
  }
}

}  // namespace
