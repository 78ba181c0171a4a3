// Several grains on one film: a twin and a second grain found among the spots the first leaves.
#include "solutions/grains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/angles.h"
#include "identify/laue_group.h"
#include "solutions/misorientation.h"
#include "support/synthetic_spot_film.h"
#include "support/two_grain_film.h"

using namespace backlaue;

namespace {

struct GrainCase {
  const char* name;
  size_t crystal;  // of kFilmCrystals
  // The second grain is the weaker one in each case (0.4 or 0.2). The checks rely on this, as they
  // expect the grains in the order first, second.
  double second_share;
  bool twin;  // the second grain is the Sigma 3 twin, else at a random turn
};

TEST(Grains, BothGrainsOfATwinOrOfASecondGrainAreFoundWithTheirSpots) {
  const GrainCase cases[] = {
      {"cubic F twin 60/40", 1, 0.4, true},
      {"cubic F twin 80/20", 1, 0.2, true},
      {"hexagonal P second grain 60/40", 5, 0.4, false},
      {"hexagonal P second grain 80/20", 5, 0.2, false},
  };
  // One seed drives both the orientation and the film and goes up with each case. Adding or moving
  // a case therefore changes the films of those after it.
  unsigned seed = 3;
  for (const GrainCase& c : cases) {
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[c.crystal]);
    const math::Mat3d turn = c.twin ? math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.0 * kDegToRad)
                                    : math::Mat3d::Rotation({0.31, -0.72, 0.45}, 47.0 * kDegToRad);
    const synthetic::TwoGrainFilm film = synthetic::MakeTwoGrains(
        crystal, synthetic::RandomRotations(seed), turn, c.second_share, seed);
    ++seed;
    GrainSettings grains;
    // One more than the film holds, so finding exactly two shows that the search stops by itself
    // and does not fill the number allowed.
    grains.grains = 3;
    const GrainIndex index = IndexGrains(crystal, film.spots, ManySpotSettings{}, grains);
    ASSERT_EQ(index.grains.size(), 2u) << c.name;
    const LaueGroup group = CrystalLaueGroup(crystal);
    const math::Mat3d& found1 = index.grains[0].rows.front().u;
    const math::Mat3d& found2 = index.grains[1].rows.front().u;
    // Compared through the Laue group because indexing may return any symmetry-equivalent
    // orientation; the matrices themselves could differ widely for a correct result.
    EXPECT_LT(MisorientationDegrees(found1, film.u1, group), 0.05) << c.name;
    EXPECT_LT(MisorientationDegrees(found2, film.u2, group), 0.05) << c.name;
    // Computed from the film's own orientations and not taken as 60 or 47, since crystal symmetry
    // can describe the same relation by a smaller angle.
    const double truth = GrainMisorientation(film.u1, film.u2, group, crystal).angle_degrees;
    const auto relations = GrainRelations(index, crystal);
    ASSERT_EQ(relations.size(), 1u) << c.name;
    EXPECT_NEAR(relations[0].misorientation.angle_degrees, truth, 0.05) << c.name;
    if (c.twin) {
      // The twin is read through a pointer-like access just below, so an absent one has to end the
      // test here.
      ASSERT_TRUE(relations[0].twin) << c.name;
      EXPECT_EQ(relations[0].twin->sigma, 3) << c.name;
      const std::string text = GrainRelationText(relations[0], crystal);
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the text begins with the prefix.
      EXPECT_EQ(text.rfind("grain 2 to grain 1: ", 0), 0u) << text;
      EXPECT_NE(text.find(" degrees about [1 1 1] (twin: Sigma 3)"), std::string::npos) << text;
    } else {
      EXPECT_FALSE(relations[0].twin) << GrainRelationText(relations[0], crystal);
    }
    // The lines of standard error and of the report, and the status line, name both grains and
    // the relation.
    const std::vector<std::string> lines = GrainNoteLines(index, crystal);
    // One line for each of the two grains, one summary and one relation; the checks below index up
    // to lines[3].
    ASSERT_EQ(lines.size(), 4u) << c.name;
    EXPECT_EQ(lines[0].rfind("grain 1: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("grain 2: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("index: 2 grains; ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], GrainRelationText(relations[0], crystal));
    const std::string status = GrainsFoundText(index, crystal);
    // With 30 and 20 spots matched of 50, the text must begin "2 grains: grain 1 30 of 50 spots,
    // grain 2 20 (".
    EXPECT_EQ(status.rfind("2 grains: grain 1 " + std::to_string(index.grains[0].rows[0].matched) +
                               " of " + std::to_string(index.spot_count) + " spots, grain 2 " +
                               std::to_string(index.grains[1].rows[0].matched) + " (",
                           0),
              0u)
        << status;
    EXPECT_NE(status.find("; " + lines[3]), std::string::npos) << status;
    // A spot that both grains put on one place may go to either.
    int right = 0, counted = 0;
    for (size_t i = 0; i < film.spots.size(); ++i) {
      // A negative entry marks a spot that belongs to neither grain; it has no right owner and is
      // left out of the count.
      if (film.grain[i] < 0) continue;
      ++counted;
      // The conditional applies to the whole "or". An ambiguous spot counts as right with either
      // grain, but not when it is left without an owner.
      right +=
          index.owner[i] == film.grain[i] || (film.ambiguous[i] && index.owner[i] >= 0) ? 1 : 0;
    }
    EXPECT_GE(right, 0.9 * counted) << c.name << ": " << right << " of " << counted;
    // A grain's rows index no spot of the other grain.
    for (size_t g = 0; g < 2; ++g) {
      // The spots of a grain must be exclusive: one owned by the other grain must have no indices
      // in this grain's first row, or it would be used twice.
      for (size_t i = 0; i < film.spots.size(); ++i) {
        if (index.owner[i] >= 0 && index.owner[i] != static_cast<int>(g)) {
          EXPECT_FALSE(index.grains[g].rows.front().indices[i]) << c.name;
        }
      }
    }
  }
}

// Each twin law that FindTwinLaw names as a half turn is one of the rotations, once.
TEST(Grains, TwinRotationsAreTheHalfTurnsOfTheTwinLaws) {
  for (const size_t number : {size_t{1}, size_t{5}, size_t{8}}) {
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[number]);
    const LaueGroup group = CrystalLaueGroup(crystal);
    const std::vector<math::Mat3d> rotations = TwinRotations(crystal);
    ASSERT_FALSE(rotations.empty());
    const math::Mat3d u = math::Mat3d::Rotation({0.2, 0.9, -0.4}, 1.1);
    for (size_t i = 0; i < rotations.size(); ++i) {
      const math::Mat3d& r = rotations[i];
      // The trace of a rotation is 1 + 2 cos(angle), which is -1 for 180 degrees.
      EXPECT_NEAR(r[0][0] + r[1][1] + r[2][2], -1.0, 1e-9) << number << ": a half turn";
      // The transpose of one rotation times the other is the turn between them, and its angle is
      // zero when they are equal. Half turns about n and -n are the same rotation, so listing both
      // would fail here.
      for (size_t j = 0; j < i; ++j)
        EXPECT_GT(RotationAngle(math::Transpose(rotations[i]) * rotations[j]), 1e-6);
    }
    // u R is a twin of u whatever R, and the Sigma 3 twin of a cubic crystal is among them.
    const auto twin = FindTwinLaw(u, u * rotations.back(), group, crystal);
    EXPECT_TRUE(twin) << number;
    if (crystal.system == CrystalSystem::kCubic) {
      // The threefold axis of a cubic crystal makes 60 degrees about [1 1 1] equivalent to 60 +
      // 120 = 180, which is how this twin can appear among half turns. The comparison must go
      // through the group to see it.
      const math::Mat3d sigma3 = u * math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.0 * kDegToRad);
      const bool among = std::any_of(rotations.begin(), rotations.end(), [&](const math::Mat3d& r) {
        return MisorientationDegrees(u * r, sigma3, group) < 1e-6;
      });
      EXPECT_TRUE(among);
    }
  }
}

TEST(Grains, ASingleCrystalGivesOneGrain) {
  for (const size_t crystal_number : {size_t{1}, size_t{5}}) {
    const CrystalDefinition crystal =
        synthetic::CrystalOf(synthetic::kFilmCrystals[crystal_number]);
    synthetic::FilmRecipe recipe;
    // Spurious and missing spots give the search something left over that it must not take for a
    // second grain, although four grains are allowed.
    recipe.outliers = 0.1;
    recipe.missing = 0.1;
    const synthetic::Film film =
        synthetic::MakeFilm(crystal, synthetic::RandomRotations(21), recipe, 21);
    GrainSettings grains;
    grains.grains = 4;
    const GrainIndex index = IndexGrains(crystal, film.spots, ManySpotSettings{}, grains);
    ASSERT_EQ(index.grains.size(), 1u) << crystal_number;
    // With a single grain no spot can be claimed twice, and there is no pair to relate.
    EXPECT_EQ(index.shared, 0);
    EXPECT_TRUE(GrainRelations(index, crystal).empty());
  }
}

}  // namespace
