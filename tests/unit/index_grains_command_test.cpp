// The batch command "index" with several grains and with a material's intensities.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "core/angles.h"
#include "identify/laue_group.h"
#include "materials/material_file.h"
#include "support/batch_command_support.h"
#include "support/file_support.h"
#include "support/layered_material.h"
#include "support/two_grain_film.h"

using namespace backlaue;

namespace {

using batch_support::RunBatch;
using batch_support::Split;

// The --crystal value of the film that TwinSpots writes: three equal edges of 4.05 and three right
// angles sit between the leading codes and the last field.
const std::string kCubicF = "1,3,4.05,4.05,4.05,90,90,90,3";
// The edge 5.431 has to agree with the lengths that the material test gives its film, or the spots
// would be indexed with a cell of another size.
const std::string kSilicon = "1,3,5.431,5.431,5.431,90,90,90,3";

// The tests share the scratch directory of the base class, where the spot lists and solution files
// are written, so a name such as spots.csv is free for each test to use.
class IndexGrainsCommand : public batch_support::ScratchDirectory {
 protected:
  // Gives a complete and valid command line; a test appends its own options at the end, so a
  // changed result comes from those options.
  std::vector<std::string> Arguments(const std::string& crystal,
                                     const std::string& spots_file) const {
    return {"--crystal",         crystal, "--max-index",  "12",      "--angular-tolerance", "0.3",
            "--index-tolerance", "0.15",  "--spots-file", spots_file};
  }
  // The second grain is the first turned by 60 degrees about [1 1 1], which is the Sigma 3 twin of
  // a cubic crystal. The tests rely on that relation being named, so the axis and the angle cannot
  // be changed alone.
  std::string TwinSpots() const {
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
    const auto film = synthetic::MakeTwoGrains(
        crystal, {12, 31, -17}, math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.0 * kDegToRad), 0.4, 7);
    return WriteSpots("twin.csv", film.spots);
  }
};

TEST_F(IndexGrainsCommand, RowsOfEachGrainWithItsOwnRanksAndTheTwinOnStandardError) {
  auto args = Arguments(kCubicF, TwinSpots());
  // Three grains are asked for although the film holds two, so the run also shows that the search
  // ends when no further grain is found.
  args.insert(args.end(), {"--grains", "3", "--top", "2"});
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Split(run.out, '\n');
  // One header and two ranks for each of two grains make 1 + 2 * 2 = 5 lines; a third grain would
  // add more.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  // Searching backwards from position 0 can match at the start alone, so this is a test of the
  // prefix.
  EXPECT_EQ(lines[0].rfind("grain,rank,matched,spots,rms_deg,equivalents,alpha,", 0), 0u)
      << lines[0];
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) rows.push_back(Split(lines[i], ','));
  // The grain and rank of the four rows are joined as 11, 12, 21 and 22: the ranks start again at
  // 1 for the second grain.
  EXPECT_EQ(rows[0][0] + rows[0][1] + rows[1][0] + rows[1][1] + rows[2][0] + rows[2][1] +
                rows[3][0] + rows[3][1],
            "11122122");
  // No spot is indexed by the best orientations of both grains.
  const auto first = Split(rows[0].back(), ';');
  // Row 2 is the first rank of grain 2, as row 0 is that of grain 1. The last column holds one
  // label for each spot, separated by semicolons, with a dash where the orientation does not index
  // it.
  const auto second = Split(rows[2].back(), ';');
  ASSERT_EQ(first.size(), second.size());
  int both = 0, each = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    // The conditional binds more loosely than the logical operators, so the whole test decides
    // between adding 1 and 0.
    both += first[i] != "-" && second[i] != "-" ? 1 : 0;
    each += first[i] != "-" || second[i] != "-" ? 1 : 0;
  }
  EXPECT_EQ(both, 0);
  // As no spot is counted twice, this is the sum of the two grains' spots: together they must
  // explain nine tenths of the film.
  EXPECT_GE(each, 0.9 * static_cast<double>(first.size()));
  EXPECT_NE(run.err.find("grain 1: Uniqueness: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("index: 2 grains; "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" (shared) "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("grain 2 to grain 1: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" degrees about [1 1 1] (twin: Sigma 3)\n"), std::string::npos) << run.err;
}

TEST_F(IndexGrainsCommand, TheJsonFormHoldsTheOrientationsAndTheRelations) {
  auto args = Arguments(kCubicF, TwinSpots());
  // With one rank for each grain the second orientation follows at once, and the relation list
  // needs a single entry for the pair.
  args.insert(args.end(), {"--grains", "2", "--top", "1", "--format", "json"});
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\n\"orientations\": [\n  {\"grain\": 1, \"rank\": 1, ", 0), 0u)
      << run.out;
  // The search text includes the end of the orientation list, so it also fails if a comma is left
  // after the last entry.
  EXPECT_NE(
      run.out.find("\n],\n\"relations\": [\n  {\"grain\": 2, \"to_grain\": 1, \"angle_deg\": "),
      std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("\"axis\": \"1 1 1\", \"twin\": \"Sigma 3\", \"text\": \"grain 2 to grain 1: "),
      std::string::npos)
      << run.out;
  // The last four characters close the relation list and the object, so nothing may be printed
  // after them.
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "]\n}\n");
}

TEST_F(IndexGrainsCommand, ASingleCrystalGivesOneGrainAndNoRelation) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  synthetic::FilmRecipe recipe;
  // The stray spots are left over once the crystal is indexed; they must not be gathered into a
  // second grain.
  recipe.outliers = 0.05;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {12, 31, -17}, recipe, 7);
  auto args = Arguments(kCubicF, WriteSpots("spots.csv", film.spots));
  args.insert(args.end(), {"--grains", "3", "--top", "1"});
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  // A header and one row, though three grains were allowed.
  EXPECT_EQ(Split(run.out, '\n').size(), 2u) << run.out;
  EXPECT_NE(run.err.find("index: 1 grain; 0 spots fit"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("grain 2"), std::string::npos) << run.err;
}

TEST_F(IndexGrainsCommand, RefusesBadGrainOptions) {
  const std::string spots = TwinSpots();
  // Status 2 goes with options that are out of range or do not belong together, and status 1 with
  // a well-formed command whose material file cannot be read.
  struct Case {
    std::vector<std::string> extra;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--grains", "0"}, 2, "--grains is a whole number from 1 to 16"},
      {{"--grains", "17"}, 2, "--grains is a whole number from 1 to 16"},
      {{"--grains", "2", "--min-grain-spots", "1"},
       2,
       "--min-grain-spots is a whole number from 2 to 100000"},
      {{"--min-grain-spots", "9"}, 2, "--min-grain-spots needs --grains K"},
      {{"--material", Path("none.mat")}, 1, "cannot read the material"},
  };
  for (const Case& c : cases) {
    auto args = Arguments(kCubicF, spots);
    // The rest of the command line is valid, so the refusal must come from the added options.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = RunBatch(RunIndexCommand, args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused command leaves standard output empty, so a script that reads the table gets no
    // partial rows.
    EXPECT_TRUE(run.out.empty());
  }
}

TEST_F(IndexGrainsCommand, AMaterialGivesTheRankCorrelationOfTheIntensities) {
  const DataPaths paths = SourceDataPaths();
  const auto silicon =
      LoadMaterialFile(paths, std::filesystem::path(BACKLAUE_SOURCE_DATA) / "SI.mat");
  const auto spectrum = LoadSpectrumWeights(paths);
  // The recipe below takes pointers into these two optionals, so both must hold a value and stay
  // alive until the film is made.
  ASSERT_TRUE(silicon && spectrum);
  CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  crystal.lengths = {5.431f, 5.431f, 5.431f};
  synthetic::FilmRecipe recipe;
  recipe.material = &*silicon;
  recipe.spectrum = &*spectrum;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {12, 31, -17}, recipe, 7);
  auto args = Arguments(kSilicon, WriteSpots("spots.csv", film.spots));
  args.insert(args.end(), {"--top", "2", "--material", "SI"});
  std::ostringstream out, err;
  // Called directly, not through RunBatch, because the material and the spectrum must be looked up
  // in the same data paths that made the film.
  ASSERT_EQ(RunIndexCommand(args, paths, out, err), 0) << err.str();
  const auto lines = Split(out.str(), '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("rank,matched,spots,rms_deg,equivalents,intensity_r,alpha,", 0), 0u)
      << lines[0];
  // Without --grains the row starts at the rank, so intensity_r is field 5, after rank, matched,
  // spots, rms_deg and equivalents.
  const auto best = Split(lines[1], ',');
  EXPECT_GT(std::stod(best[5]), 0.9) << lines[1];
  // refine gives the same correlation of its refined orientation.
  const std::string solution = Write("solution.csv", out.str());
  std::ostringstream refined, refine_err;
  ASSERT_EQ(RunRefineCommand({"--crystal", kSilicon, "--spots-file", Path("spots.csv"),
                              "--solution", solution, "--material", "SI"},
                             paths, refined, refine_err),
            0)
      << refine_err.str();
  const auto at = refined.str().find("\nintensity_r,");
  ASSERT_NE(at, std::string::npos) << refined.str();
  // The searched text is 13 characters long with its line break and comma, so the number starts 13
  // after the match. The margin of 0.05 leaves room for the change that refinement makes to the
  // orientation.
  EXPECT_NEAR(std::stod(refined.str().substr(at + 13)), std::stod(best[5]), 0.05) << refined.str();
  const auto other = Split(lines[2], ',');
  // The field may be empty when there is no correlation, and std::stod throws on empty text.
  if (!other[5].empty()) {
    EXPECT_LT(std::stod(other[5]), std::stod(best[5]));
  }
}

// Of the pseudo-cubic crystal's films, one whose RMS angles put the orientation turned by 90
// degrees first: the intensities put the true one first and the uniqueness line says so.
TEST_F(IndexGrainsCommand, TheIntensitiesDecideBetweenOrientationsTheSpotsTie) {
  const CrystalDefinition crystal = layered::PseudoCubicCrystal();
  const std::string material = Path("layered.mat");
  layered::WriteLayeredMaterial(material);
  const DataPaths paths = SourceDataPaths();
  const auto data = LoadMaterialFile(paths, material);
  const auto spectrum = LoadSpectrumWeights(paths);
  ASSERT_TRUE(data && spectrum);
  synthetic::FilmRecipe recipe;
  recipe.max_index = 8;
  recipe.noise_cm = 0.01;
  // The centre is off by about 0.036 cm, the length of (0.03, -0.02), against a noise of 0.01 cm.
  // This spoils the small difference in RMS angle that could otherwise separate the two
  // orientations.
  recipe.centre_dx_cm = 0.03;
  recipe.centre_dy_cm = -0.02;
  recipe.material = &*data;
  recipe.spectrum = &*spectrum;
  // The seed is part of the test: it picks a film on which geometry alone chooses wrongly, and
  // another seed may not do so.
  const synthetic::Film film =
      synthetic::MakeFilm(crystal, synthetic::RandomRotations(9), recipe, 9);
  const std::vector<std::string> args = {"--crystal",
                                         "2,1,4,4,4.012,90,90,90,3",
                                         "--max-index",
                                         "8",
                                         "--angular-tolerance",
                                         "0.5",
                                         "--index-tolerance",
                                         "0.15",
                                         "--spots-file",
                                         WriteSpots("spots.csv", film.spots),
                                         "--top",
                                         "2"};
  std::ostringstream plain_out, plain_err;
  ASSERT_EQ(RunIndexCommand(args, paths, plain_out, plain_err), 0) << plain_err.str();
  // The copy differs from the first run by the material alone, so a different winner is due to the
  // intensities.
  auto with_material = args;
  with_material.insert(with_material.end(), {"--material", material});
  std::ostringstream out, err;
  ASSERT_EQ(RunIndexCommand(with_material, paths, out, err), 0) << err.str();
  const auto u_of = [](const std::string& table) {
    const auto f = Split(Split(table, '\n')[1], ',');
    math::Mat3d u{};
    const size_t first = f.size() == 20 ? 10 : 9;  // after intensity_r when it is there
    for (size_t k = 0; k < 9; ++k) u[k / 3][k % 3] = std::stod(f[first + k]);
    return u;
  };
  const LaueGroup group = CrystalLaueGroup(crystal);
  // Shows that the premise holds: without intensities the winner is the turned orientation. If
  // this fails, the next check proves nothing about the intensities.
  EXPECT_GT(MisorientationDegrees(u_of(plain_out.str()), film.u, group), 45.0) << plain_out.str();
  EXPECT_LT(MisorientationDegrees(u_of(out.str()), film.u, group), 0.5) << out.str();
  EXPECT_NE(err.str().find("fit equally well"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("; the intensities decided: intensity_r 0.9"), std::string::npos)
      << err.str();
}

}  // namespace
