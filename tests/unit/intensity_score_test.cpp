// The intensities in the score: the rank correlation, and a pseudo-cubic crystal whose two
// orientations the geometry ties.
#include "solutions/intensity_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "identify/laue_group.h"
#include "materials/material_file.h"
#include "support/file_support.h"
#include "support/layered_material.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

TEST(RankCorrelation, AgreesWithHandValues) {
  struct Case {
    std::vector<double> a, b;
    double r;
  };
  // By hand: 1 - 6 sum d^2 / (n (n^2 - 1)) without ties; with ties, Pearson's r of mean ranks.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}, 1.0},
      {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, -1.0},
      {{1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}, 0.8},                   // sum d^2 = 4
      {{1, 2, 3, 4}, {1, 3, 2, 2}, 1.5 / std::sqrt(5.0 * 4.5)},  // ranks 1 4 2.5 2.5
  };
  for (const Case& c : cases) {
    const auto r = RankCorrelation(c.a, c.b);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, c.r, 1e-12);
  }
  EXPECT_FALSE(RankCorrelation(std::vector<double>{1, 2}, std::vector<double>{1, 2}));
  EXPECT_FALSE(RankCorrelation(std::vector<double>{1, 2, 3}, std::vector<double>{4, 4, 4}));
}

MaterialData LayeredMaterial(SpectrumWeights& spectrum) {
  const std::filesystem::path file = std::filesystem::path(BACKLAUE_BUILD_DIR) / "layered_test.mat";
  layered::WriteLayeredMaterial(file);
  const auto material = LoadMaterialFile(SourceDataPaths(), file);
  const auto weights = LoadSpectrumWeights(SourceDataPaths());
  EXPECT_TRUE(material && weights);
  spectrum = weights.value_or(SpectrumWeights{});
  return material.value_or(MaterialData{});
}

TEST(IntensityScore, IntensitiesPickTheTrueOfTwoOrientationsThatTheGeometryTies) {
  const CrystalDefinition crystal = layered::PseudoCubicCrystal();
  SpectrumWeights spectrum{};
  const MaterialData material = LayeredMaterial(spectrum);
  ASSERT_GT(material.atom_count, 0);
  const LaueGroup group = CrystalLaueGroup(crystal);
  ManySpotSettings settings;
  settings.max_index = 8;
  settings.angular_tolerance = 0.5;
  int picked = 0, tied = 0;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    synthetic::FilmRecipe recipe;
    recipe.max_index = 8;
    recipe.noise_cm = 0.01;
    recipe.centre_dx_cm = 0.03;
    recipe.centre_dy_cm = -0.02;
    recipe.material = &material;
    recipe.spectrum = &spectrum;
    const synthetic::Film film =
        synthetic::MakeFilm(crystal, synthetic::RandomRotations(seed), recipe, seed);
    ManySpotIndex index = IndexManySpots(crystal, film.spots, settings);
    ASSERT_GE(index.orientations.size(), 2u) << seed;
    std::vector<std::optional<double>> r;
    for (const IndexedOrientation& o : index.orientations) {
      r.push_back(IntensityCorrelation(crystal, o, film.spots, false, material, spectrum));
    }
    // The geometry ties the true orientation with one turned by 90 degrees, c onto a: they
    // index the same spots, and only the RMS angle, which a calibration off by little more
    // than the noise would spoil, tells them apart.
    const IndexedOrientation& second = index.orientations[1];
    tied += std::abs(second.matched - index.orientations[0].matched) <=
                    0.02 * index.orientations[0].matched
                ? 1
                : 0;
    // Whichever of the two the geometry put first, the intensities put the true one first.
    if (MisorientationDegrees(index.orientations[0].u, film.u, group) < 0.5) {
      std::swap(index.orientations[0], index.orientations[1]);
      std::swap(r[0], r[1]);
    }
    EXPECT_TRUE(RankByIntensities(index.orientations, r)) << seed;
    picked += MisorientationDegrees(index.orientations[0].u, film.u, group) < 0.5 ? 1 : 0;
  }
  EXPECT_EQ(tied, 10);
  EXPECT_GE(picked, 9);
}

}  // namespace
