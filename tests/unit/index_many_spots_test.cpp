// Indexing of synthetic films with noise, missing spots and stray spots: the best orientation,
// its uniqueness, the merging under the Laue group, and the caller's control.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>

#include "identify/laue_group.h"
#include "identify/many_spot_index.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using synthetic::FilmRecipe;

// Carries no state of its own; the crystal comes in as the test parameter.
class IndexEveryCrystal : public ::testing::TestWithParam<synthetic::FilmCrystal> {};

INSTANTIATE_TEST_SUITE_P(Systems, IndexEveryCrystal, ::testing::ValuesIn(synthetic::kFilmCrystals),
                         [](const auto& test_case) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so other characters, such as blanks and hyphens, become
                           // underscores. The names must still differ after that, since duplicates
                           // are refused.
                           std::string name = test_case.param.name;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Spots read to 20 micrometres, a tenth of them lost, and one stray spot for every ten.
TEST_P(IndexEveryCrystal, FindsTheTrueOrientationUpToTheLaueGroup) {
  const CrystalDefinition crystal = synthetic::CrystalOf(GetParam());
  const LaueGroup group = CrystalLaueGroup(crystal);
  FilmRecipe recipe;
  recipe.missing = 0.1;
  recipe.outliers = 0.1;
  // The seed sets both the rotation and the film, so a failure can be repeated from the seed
  // printed with it.
  for (const unsigned seed : {1u, 2u, 3u}) {
    const synthetic::Film film =
        synthetic::MakeFilm(crystal, synthetic::RandomRotations(seed), recipe, seed);
    ManySpotSettings settings;
    settings.max_index = 12;
    settings.angular_tolerance = 0.3;
    settings.index_tolerance = 0.15;
    const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
    // Ends the test here when nothing was found, since front() of an empty list is undefined.
    ASSERT_FALSE(index.orientations.empty()) << seed;
    const IndexedOrientation& best = index.orientations.front();
    // With about one stray for ten true spots, at best ten in eleven, or 0.91 of the list, can be
    // matched for a good reason; 0.8 leaves a margin for true spots that noise pushes out of
    // tolerance.
    EXPECT_GE(best.matched, 0.8 * static_cast<double>(film.spots.size())) << seed;
    EXPECT_LT(best.rms_degrees, 0.05) << seed;
    // The angle is taken under the Laue group, so a solution that differs from the film's by a
    // symmetry rotation counts as the same.
    EXPECT_LT(MisorientationDegrees(best.u, film.u, group), 0.05) << seed;
    // The true spots are indexed with planes equivalent to their own.
    int right = 0, wrong = 0;
    for (size_t i = 0; i < film.spots.size(); ++i) {
      // The stray flags, the true planes and the found labels run parallel to the spot list.
      // Strays have no true plane to compare, and unlabelled spots are left to the count of
      // matches above.
      if (film.stray[i] || !best.indices[i]) continue;
      const MillerTriple& t = *best.indices[i];
      // Directions are compared, not indices: an equivalent orientation gives the same plane other
      // indices, yet after the cell matrix and the rotation both point the same way. Normalising
      // also makes orders of one plane agree, such as 1 1 1 and 2 2 2.
      const math::Vec3d found =
          best.u * math::Normalised(CellMatrix(crystal) *
                                    math::Vec3d{double(t[0]), double(t[1]), double(t[2])});
      const auto& h = film.hkl[i];
      const math::Vec3d truth =
          film.u * math::Normalised(CellMatrix(crystal) *
                                    math::Vec3d{double(h[0]), double(h[1]), double(h[2])});
      (math::Dot(found, truth) > std::cos(0.1 * kDegToRad) ? right : wrong) += 1;
    }
    // A single true spot more than 0.1 degrees from its own plane fails the test.
    EXPECT_EQ(wrong, 0) << seed;
    // Guards against an empty comparison, in which no wrong label could be found either.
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
  // Bounds the reported list at four, while the checks below need at least two for a runner-up.
  settings.top = 4;
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
  ASSERT_GE(index.orientations.size(), 2u);
  ASSERT_LE(index.orientations.size(), 4u);
  // The pair searches find each orientation once for each of the 24 rotations of m-3m.
  EXPECT_GE(index.orientations[0].equivalents, 24);
  const LaueGroup group = CrystalLaueGroup(crystal);
  // Compares each pair once. Two entries within a degree of each other under the group would be
  // one orientation reported twice.
  for (size_t a = 0; a < index.orientations.size(); ++a) {
    for (size_t b = a + 1; b < index.orientations.size(); ++b) {
      EXPECT_GT(MisorientationDegrees(index.orientations[a].u, index.orientations[b].u, group),
                1.0);
    }
    // The order is by matched spots, falling or equal, so entry 0 is the best and entry 1 the
    // runner-up.
    if (a > 0) {
      EXPECT_LE(index.orientations[a].matched, index.orientations[a - 1].matched);
    }
  }
  // The uniqueness is a difference in spots: 60 matched by the best and 15 by the next would give
  // 45.
  EXPECT_EQ(index.uniqueness, index.orientations[0].matched - index.orientations[1].matched);
}

TEST(IndexManySpots, SaysWhenOrientationsThatAreNotEquivalentFitEquallyWell) {
  // A tetragonal cell with c = a has the spots of a cubic one, but only the rotations of 4/mmm
  // make orientations equivalent: a quarter turn about a fits as well.
  synthetic::FilmCrystal pseudo_cubic{"pseudo-cubic",
                                      CrystalSystem::kTetragonal,
                                      BravaisLattice::kPrimitive,
                                      {4.0f, 4.0f, 4.0f},
                                      {90, 90, 90}};
  // The group follows from the declared tetragonal system and not from the equal edges, which is
  // what keeps the two orientations apart.
  const CrystalDefinition crystal = synthetic::CrystalOf(pseudo_cubic);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {21, -13, 40}, FilmRecipe{}, 8);
  ManySpotSettings settings;
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
  ASSERT_TRUE(index.has_runner_up);
  // A tie has no lead at all: both orientations index the same number of spots, so the difference
  // is 0.
  EXPECT_EQ(index.uniqueness, 0);
  EXPECT_EQ(index.orientations[0].matched, index.orientations[1].matched);
  // The quarter turn about a carries c onto another edge. No rotation of 4/mmm does that, so the
  // symmetry cannot reduce the angle below 90 degrees.
  EXPECT_NEAR(index.runner_up_misorientation, 90.0, 0.1);
  EXPECT_EQ(
      UniquenessNote(index).rfind("Two orientations that are not equivalent fit equally well", 0),
      0u)
      << UniquenessNote(index);
}

TEST(IndexManySpots, ReportsProgressAndStopsWhenCancelled) {
  const CrystalDefinition crystal =
      synthetic::CrystalOf(synthetic::kFilmCrystals[4]);  // monoclinic
  const synthetic::Film film = synthetic::MakeFilm(crystal, {5, 10, 15}, FilmRecipe{}, 9);
  // The control holds the address of this flag, so it must outlive both searches. It stays false
  // throughout the first one.
  std::atomic<bool> cancel{false};
  std::vector<std::pair<int, int>> calls;
  IndexControl control;
  // Records each report in order, so that the last one can be checked for done equal to total.
  control.progress = [&](int done, int total) { calls.emplace_back(done, total); };
  control.cancel = &cancel;
  const ManySpotIndex done = IndexManySpots(crystal, film.spots, ManySpotSettings{}, control);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, calls.back().second);
  EXPECT_FALSE(done.cancelled);
  // Cancelled at the first report: nothing after it.
  calls.clear();
  // The callback is replaced but the list is reused, which is why it was cleared. Raising the flag
  // inside the callback makes the moment of cancelling exact, without a second thread or a timer.
  control.progress = [&](int d, int t) {
    calls.emplace_back(d, t);
    cancel = true;
  };
  const ManySpotIndex stopped = IndexManySpots(crystal, film.spots, ManySpotSettings{}, control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(calls.size(), 1u);
  // The pair that led to the first report is counted, and no later one is, however many threads
  // were at work.
  EXPECT_EQ(stopped.pairs_tried, 1);
}

// The pair searches run ahead on several threads and the scoring looks ahead on them; the tables
// must be those of one thread, to the last bit.
TEST(IndexManySpots, FindsTheSameOrientationsOnAnyNumberOfThreads) {
  // A case draws its spots either from a film with losses and strays or, when strays is above 0,
  // wholly at random.
  struct Case {
    const char* name;
    int crystal;  // of kFilmCrystals
    int strays;   // random spots alone when above 0
    double outliers;
    int max_index;
  };
  const Case cases[] = {
      {"monoclinic with lost and stray spots", 4, 0, 0.15, 12},
      {"hexagonal", 5, 0, 0.05, 10},
      {"triclinic stray spots alone", 8, 40, 0.0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[c.crystal]);
    std::vector<LaueSpot> spots;
    if (c.strays > 0) {
      std::mt19937 rng(3);
      std::uniform_real_distribution<double> x(-4.5, 4.5), y(-6.0, 6.0), intensity(0.0, 1.0);
      // The values in braces are evaluated from left to right, so x, y and intensity are drawn in
      // that order and a fixed seed gives the same spots with a given library.
      for (int i = 0; i < c.strays; ++i) spots.push_back({x(rng), y(rng), intensity(rng)});
    } else {
      FilmRecipe recipe;
      recipe.missing = 0.1;
      recipe.outliers = c.outliers;
      spots = synthetic::MakeFilm(crystal, {14, -22, 35}, recipe, 12).spots;
    }
    ManySpotSettings settings;
    settings.max_index = c.max_index;
    // The run on one thread is the reference for the others.
    settings.threads = 1;
    const ManySpotIndex one = IndexManySpots(crystal, spots, settings);
    // One even and one odd number of threads, so the work is also shared out unevenly.
    for (const int threads : {2, 7}) {
      SCOPED_TRACE(threads);
      settings.threads = threads;
      const ManySpotIndex many = IndexManySpots(crystal, spots, settings);
      // The count of pairs must agree too: work done ahead but not needed may not show in the
      // result.
      EXPECT_EQ(many.pairs_tried, one.pairs_tried);
      EXPECT_EQ(many.candidates, one.candidates);
      EXPECT_EQ(many.has_runner_up, one.has_runner_up);
      EXPECT_EQ(many.uniqueness, one.uniqueness);
      // Exact equality of floating-point values is meant here. A tolerance would hide sums that
      // were added in an order set by the threads.
      EXPECT_EQ(many.runner_up_misorientation, one.runner_up_misorientation);
      EXPECT_EQ(many.below_chance.has_value(), one.below_chance.has_value());
      // The orientation that fell below chance is added to the copies, so the loop compares it
      // field by field like the others. Random spots may yield nothing else to compare.
      std::vector<IndexedOrientation> a = one.orientations, b = many.orientations;
      if (one.below_chance) a.push_back(*one.below_chance);
      if (many.below_chance) b.push_back(*many.below_chance);
      // Must hold before the loop, which uses one index for both lists.
      ASSERT_EQ(b.size(), a.size());
      for (size_t r = 0; r < a.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(b[r].u, a[r].u);
        EXPECT_EQ(b[r].matched, a[r].matched);
        EXPECT_EQ(b[r].rms_degrees, a[r].rms_degrees);
        EXPECT_EQ(b[r].equivalents, a[r].equivalents);
        EXPECT_EQ(b[r].indices, a[r].indices);
        EXPECT_EQ(b[r].angle_degrees, a[r].angle_degrees);
        EXPECT_EQ(b[r].log10_chance, a[r].log10_chance);
      }
    }
  }
}

TEST(IndexManySpots, NothingFromTooFewOrUnrelatedSpots) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  // An orientation needs two directions to be fixed, so a single spot leaves the search without a
  // pair.
  const ManySpotIndex one = IndexManySpots(crystal, {{0.5, 0.5, 1.0}}, ManySpotSettings{});
  EXPECT_TRUE(one.orientations.empty());
  EXPECT_EQ(UniquenessNote(one), "No orientation indexes the spots");
  // Two spots: whatever orientation is found indexes both, and cannot be told from others.
  const ManySpotIndex two =
      IndexManySpots(crystal, {{0.5, 0.5, 1.0}, {-1.0, 2.0, 1.0}}, ManySpotSettings{});
  // The loop accepts an empty list: the test limits what two spots may claim and does not demand
  // an orientation.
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
  // Put at the front with an intensity of 1e9, the first two would lead any choice of the
  // strongest spots if they were not left out. The third has a usable position but no intensity to
  // rank it by.
  film.spots.insert(film.spots.begin(), {{nan, 1.0, 1e9}, {1.0, inf, 1e9}, {0.5, 0.5, nan}});
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, ManySpotSettings{});
  ASSERT_FALSE(index.orientations.empty());
  const IndexedOrientation& best = index.orientations.front();
  // The labels keep the positions of the input list: a spot that takes no part still has an entry,
  // which is empty.
  EXPECT_FALSE(best.indices[0]);
  EXPECT_FALSE(best.indices[1]);
  // Three of the spots are the added ones, so at most one spot of the real film may go unmatched.
  EXPECT_GE(best.matched, static_cast<int>(film.spots.size()) - 4);
  EXPECT_LT(MisorientationDegrees(best.u, film.u, CrystalLaueGroup(crystal)), 0.05);
}

TEST(IndexManySpots, FindsNothingWithSettingsOutsideTheirRange) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {10, 20, 30}, FilmRecipe{}, 6);
  // A copy with one field changed, so the valid crystal stays available to the other cases.
  CrystalDefinition no_distance = crystal;
  no_distance.distance = 0.0f;
  // Each case spoils one value and leaves the others valid, so the value that stops the search is
  // known.
  struct Case {
    int max_index;
    double tolerance;
    const CrystalDefinition* crystal;
  };
  // Zero and NaN need separate cases for the tolerance: a comparison with NaN is false, so a test
  // for values at or below 0 would let it through.
  for (const Case c :
       {Case{0, 0.3, &crystal}, Case{40, 0.3, &crystal}, Case{100000, 0.3, &crystal},
        Case{12, 0.0, &crystal}, Case{12, std::numeric_limits<double>::quiet_NaN(), &crystal},
        Case{12, 0.3, &no_distance}}) {
    ManySpotSettings settings;
    settings.max_index = c.max_index;
    settings.angular_tolerance = c.tolerance;
    const ManySpotIndex index = IndexManySpots(*c.crystal, film.spots, settings);
    EXPECT_TRUE(index.orientations.empty()) << c.max_index << " " << c.tolerance;
    // The count of spots is filled in even when the settings are refused, so a message can still
    // name it.
    EXPECT_EQ(index.spot_count, static_cast<int>(film.spots.size()));
  }
}

}  // namespace

namespace {

// Every equivalent of an orientation gives the same reported one, itself equivalent to it.
TEST(PreferredEquivalent, IsTheSameForEveryEquivalentOrientation) {
  for (const size_t c : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[c]);
    const LaueGroup group = CrystalLaueGroup(crystal);
    for (const unsigned seed : {11u, 12u}) {
      // The film is made for its rotation matrix alone; its spots are not used.
      const math::Mat3d u =
          synthetic::MakeFilm(crystal, synthetic::RandomRotations(seed), FilmRecipe{}, seed).u;
      const math::Mat3d preferred = PreferredEquivalent(u, group, crystal);
      // Choosing a representative must not change the orientation physically, only swap it for an
      // equivalent one.
      EXPECT_LT(MisorientationDegrees(preferred, u, group), 1e-6) << c;
      // The rotation stands on the right, so it acts on the crystal before the orientation does.
      // This gives another description of the same crystal setting.
      for (const math::Mat3d& r : group.rotations) {
        // Compared element by element and not as an angle, since an angle under the group would be
        // near 0 for any equivalent and would prove nothing.
        const math::Mat3d other = PreferredEquivalent(u * r, group, crystal);
        for (size_t i = 0; i < 3; ++i) {
          for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(other[i][j], preferred[i][j], 1e-9) << c;
        }
      }
    }
  }
}

// The spot of the plane towards the beam on a cubic film (1 1 0, read as 2 2 0 under F centring)
// carries positive indices, not -2 -2 0 or 0 -2 2, and the same spots in another order are
// labelled alike.
TEST(IndexManySpots, LabelsTheSpotsAlikeWhateverTheirOrder) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);  // cubic F
  const synthetic::Film film = synthetic::MakeFilm(crystal, {3, 2, 0}, FilmRecipe{}, 5);
  ManySpotSettings settings;
  settings.by_intensity = false;
  const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
  ASSERT_FALSE(index.orientations.empty());
  // The planes run parallel to the spots, so the position of 2 2 0 in this list is also the index
  // of its spot and of its label.
  const auto centre = std::find(film.hkl.begin(), film.hkl.end(), std::array<int, 3>{2, 2, 0});
  ASSERT_NE(centre, film.hkl.end());
  const auto& label = index.orientations[0].indices[static_cast<size_t>(centre - film.hkl.begin())];
  ASSERT_TRUE(label);
  // Three indices at or above 0 are enough here; the check does not fix which of the positive
  // equivalents is chosen.
  EXPECT_TRUE((*label)[0] >= 0 && (*label)[1] >= 0 && (*label)[2] >= 0)
      << (*label)[0] << " " << (*label)[1] << " " << (*label)[2];
  std::vector<size_t> order(film.spots.size());
  // After the shuffle, order[k] is the place in the film of the spot that stands at k in the new
  // list.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(4));
  std::vector<LaueSpot> shuffled;
  shuffled.reserve(order.size());
  for (const size_t i : order) shuffled.push_back(film.spots[i]);
  const ManySpotIndex again = IndexManySpots(crystal, shuffled, settings);
  ASSERT_FALSE(again.orientations.empty());
  // A small tolerance is needed, as the same terms added in another order may round differently.
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(again.orientations[0].u[i][j], index.orientations[0].u[i][j], 1e-6);
  }
  // If order[0] is 7, label 0 of the second run must equal label 7 of the first. Both labels may
  // also be empty.
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(again.orientations[0].indices[k], index.orientations[0].indices[order[k]]) << k;
  }
}

// One setting for both halves of the test: the same number of spots and the same tolerances are
// used for random and for true spots.
struct ChanceCase {
  const char* name;
  size_t crystal;  // in kFilmCrystals
  int max_index;
  double tolerance;
  size_t spots;
};

// GoogleTest finds this by the type of its argument and prints the name in a failure; otherwise it
// would print the bytes of the struct.
void PrintTo(const ChanceCase& c, std::ostream* os) { *os << c.name; }

class RandomSpots : public testing::TestWithParam<ChanceCase> {};

// The names are used without change as parts of the test names, so they must hold letters, digits
// and underscores alone.
INSTANTIATE_TEST_SUITE_P(Lists, RandomSpots,
                         testing::Values(ChanceCase{"cubic_F_20", 1, 8, 0.3, 20},
                                         ChanceCase{"hexagonal_30", 5, 12, 0.3, 30},
                                         ChanceCase{"triclinic_dense_80", 8, 14, 0.6, 80}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Spots strewn over the film at random: the search finds an orientation that indexes some of
// them, but no more than chance alone would, and so reports none. As many true spots of the
// same crystal, the strongest of a film, stand far above chance, even where dense planes give
// chance most of them (they lie far closer to their planes).
TEST_P(RandomSpots, GiveNoOrientationWhileTrueSpotsStandAboveChance) {
  const ChanceCase& c = GetParam();
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[c.crystal]);
  // A fixed seed matters here: another draw could by luck line up better with the crystal.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> x(-4.5, 4.5), y(-6.0, 6.0), intensity(0.0, 1.0);
  std::vector<LaueSpot> random;
  for (size_t i = 0; i < c.spots; ++i) random.push_back({x(rng), y(rng), intensity(rng)});
  ManySpotSettings settings;
  settings.max_index = c.max_index;
  settings.angular_tolerance = c.tolerance;
  // Fewer pair searches than by default, where nothing is confirmed and every pair is tried.
  settings.fundamental_spots = 4;
  settings.extra_fundamental_spots = 2;
  const ManySpotIndex index = IndexManySpots(crystal, random, settings);
  EXPECT_TRUE(index.orientations.empty());
  // The rejected orientation is kept apart from the reported ones, so a caller can say how near
  // the search came without taking it for a solution.
  ASSERT_TRUE(index.below_chance);
  // Two matches are the least to expect, since a pair of spots is what gives a candidate its
  // orientation.
  EXPECT_GE(index.below_chance->matched, 2);
  EXPECT_GT(index.below_chance->chance_matched, 0.0);
  // The value is a power of ten, and lower means less likely by chance: -3 is one in a thousand.
  // Both halves use -10 as the boundary, the random spots above it and the true ones below.
  EXPECT_GT(index.below_chance->log10_chance, -10.0);
  EXPECT_EQ(
      UniquenessNote(index).rfind(
          "No orientation: the best found indexes " + std::to_string(index.below_chance->matched) +
              " of " + std::to_string(index.spot_count) + " spots, not significantly more",
          0),
      0u)
      << UniquenessNote(index);
  // With no orientation reported there is nothing to compare with chance, so the note is empty.
  EXPECT_TRUE(ChanceNote(index).empty());

  FilmRecipe recipe;
  // Caps the planes of the film at 12, which changes the triclinic case alone: it searches up to
  // 14 but its film is made with 12.
  recipe.max_index = std::min(c.max_index, 12);
  synthetic::Film film = synthetic::MakeFilm(crystal, {8, -5, 20}, recipe, 3);
  // Sorting the spots alone breaks their match with the planes and stray flags of the film, which
  // are not used after this. The stable sort keeps spots of equal intensity in their first order.
  std::stable_sort(film.spots.begin(), film.spots.end(),
                   [](const LaueSpot& a, const LaueSpot& b) { return a.intensity > b.intensity; });
  // The film may hold fewer spots than the case asks for, and a plain resize would then append
  // empty ones.
  film.spots.resize(std::min(film.spots.size(), c.spots));
  const ManySpotIndex truth = IndexManySpots(crystal, film.spots, settings);
  ASSERT_FALSE(truth.orientations.empty());
  const IndexedOrientation& best = truth.orientations.front();
  EXPECT_GE(best.matched, 0.9 * static_cast<double>(film.spots.size()));
  // The number of matches alone is a weak sign in the dense case, so the next check on the
  // probability is the stricter one.
  EXPECT_LT(best.chance_matched, best.matched);
  EXPECT_LT(best.log10_chance, -10.0);
  EXPECT_EQ(ChanceNote(truth).rfind("Chance alone would index about ", 0), 0u);
}

}  // namespace

namespace {

// A seed near the true orientation is taken without a pair search; seeds that index nothing
// find nothing when no pair search may follow, and leave the pair searches to find it otherwise.
TEST(IndexManySpots, ASeedThatIndexesEnoughSpotsNeedsNoPairSearch) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[5]);
  FilmRecipe recipe;
  recipe.outliers = 0.05;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {40, -25, 70}, recipe, 8);
  const LaueGroup group = CrystalLaueGroup(crystal);
  // Off by 0.2 degrees, while the result must lie within 0.05 of the truth: a seed is a starting
  // point that the search improves, not an answer it copies.
  const math::Mat3d near = film.u * math::Mat3d::Rotation({0.3, -0.5, 0.8}, 0.2 * kDegToRad);
  const math::Mat3d far = film.u * math::Mat3d::Rotation({0.3, -0.5, 0.8}, 37.0 * kDegToRad);
  struct Case {
    const char* name;
    std::vector<math::Mat3d> seeds;
    bool pair_searches;
    bool found;
    bool searched;
  };
  // In the first case the wrong seed comes before the good one, so a seed that fails must not end
  // the trial of the rest.
  const Case cases[] = {
      {"a seed near the truth among wrong ones", {far, near}, false, true, false},
      {"wrong seeds alone", {far}, false, false, false},
      {"wrong seeds, then pair searches", {far}, true, true, true},
  };
  for (const Case& c : cases) {
    ManySpotSettings settings;
    settings.seeds = c.seeds;
    settings.seed_spots = 8;
    // When this is off the seeds are the sole source of orientations, which makes an empty result
    // in the second case the proof that the wrong seed was rejected.
    settings.pair_searches = c.pair_searches;
    const ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
    // A count of 0 shows that the seed was enough by itself; in the last case a positive count
    // shows that the search went on after the seed failed.
    EXPECT_EQ(index.pairs_tried > 0, c.searched) << c.name;
    // Has to stop the test on a mismatch, because the next step reads the first orientation.
    ASSERT_EQ(!index.orientations.empty(), c.found) << c.name;
    if (c.found) {
      EXPECT_LT(MisorientationDegrees(index.orientations.front().u, film.u, group), 0.05) << c.name;
    }
  }
}

}  // namespace
