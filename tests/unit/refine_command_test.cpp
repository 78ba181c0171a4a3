// The batch command "refine": its rows and sigmas, the setting angles, the written solution and
// its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "geometry/geometry.h"
#include "identify/laue_group.h"
#include "support/batch_command_support.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using batch_support::ReadWholeFileForTest;
using batch_support::RunBatch;
using batch_support::Split;

// The last number of the crystal argument is the film distance in cm; the two strings differ in
// nothing else.
const std::string kCubicF = "1,3,4.05,4.05,4.05,90,90,90,3";
const std::string kCubicFTooFar = "1,3,4.05,4.05,4.05,90,90,90,3.09";

using batch_support::Row;
using batch_support::Rows;

// A film of the true camera (3 cm, the beam 0.3 mm off the origin of the spots), its spots
// file, and the index table made with a distance 3 % too large.
class RefineCommand : public batch_support::ScratchDirectory {
 protected:
  // Runs before each test: it draws the film, then lets the index command produce the solution
  // table that refine starts from. The base class goes first because the files written here belong
  // in its scratch directory.
  void SetUp() override {
    ScratchDirectory::SetUp();
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
    synthetic::FilmRecipe recipe;
    // A share of 0.05 outliers is why the tests below expect somewhat fewer used spots than the
    // film has.
    recipe.outliers = 0.05;
    recipe.centre_dx_cm = 0.03;
    film_ = synthetic::MakeFilm(crystal, {12, 31, -17}, recipe, 7);
    spots_ = WriteSpots("spots.csv", film_.spots);
    const auto index = RunBatch(
        RunIndexCommand, {"--crystal", kCubicFTooFar, "--max-index", "12", "--angular-tolerance",
                          "0.5", "--index-tolerance", "0.15", "--spots-file", spots_});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test refines from a
    // missing table.
    ASSERT_EQ(index.status, 0) << index.err;
    solution_ = Write("index.csv", index.out);
  }
  // The tests replace values by position: 1 is the crystal, 3 the spots file and 5 the solution
  // file. Options added later must be appended, or those indices point at the wrong argument.
  std::vector<std::string> Arguments() const {
    return {"--crystal", kCubicFTooFar, "--spots-file", spots_, "--solution", solution_};
  }
  // Kept as the truth to compare with: the drawn orientation `u` and the spots.
  synthetic::Film film_;
  std::string spots_, solution_;
};

// The basic run, with the default free parameters and CSV output. The start is 0.09 cm too far in
// distance and has no beam offset, and the fit has to find both.
TEST_F(RefineCommand, RowsOfTheFittedValuesWithTheirSigmas) {
  const auto run = RunBatch(RunRefineCommand, Arguments());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Split(run.out, '\n')[0], "parameter,value,sigma");
  std::vector<std::string> order;
  // `order` receives the row names as printed, since looking rows up by name cannot show a change
  // in their sequence.
  auto rows = Rows(run.out, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"rot_x_deg", "rot_y_deg", "rot_z_deg", "distance_cm",
                                             "centre_dx_cm", "centre_dy_cm", "rms_cm", "rms_deg",
                                             "spots_used", "outliers", "downweighted",
                                             "mean_weight", "converged"}));
  EXPECT_EQ(rows["converged"].value, "1");
  for (const auto& [name, truth] : {std::pair{"distance_cm", 3.0}, std::pair{"centre_dx_cm", 0.03},
                                    std::pair{"centre_dy_cm", 0.0}}) {
    // std::stod throws on a word such as "fixed" or "undetermined", so this also proves that the
    // sigma is a number.
    const double sigma = std::stod(rows[name].sigma);
    EXPECT_GT(sigma, 0.0) << name;
    EXPECT_LT(std::fabs(std::stod(rows[name].value) - truth), 3.0 * sigma) << name;
  }
  EXPECT_LT(std::stod(rows["rms_cm"].value), 0.004);
  // The rms is a measure of the fit, not a fitted parameter, so its sigma stays empty.
  EXPECT_TRUE(rows["rms_cm"].sigma.empty());
  // Allows for the outliers and some unmatched spots: with 200 spots on the film, at least 170
  // must be used.
  EXPECT_GE(std::stoi(rows["spots_used"].value),
            0.9 * static_cast<double>(film_.spots.size()) - 10);
  EXPECT_NE(run.err.find("Outliers: a matched spot farther"), std::string::npos) << run.err;
}

// Leaving the orientation out of --free holds it, so its turn from the starting orientation is
// exactly 0 and the word "fixed" takes the place of a sigma. A row without a sigma, empty in CSV,
// becomes null in JSON.
TEST_F(RefineCommand, FixedAndTiltRowsFollowTheFreeParameters) {
  auto args = Arguments();
  args.insert(args.end(), {"--free", "distance,tilt", "--format", "json"});
  const auto run = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("{\"parameter\": \"rot_x_deg\", \"value\": 0, \"sigma\": \"fixed\"}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"parameter\": \"tilt_y_deg\""), std::string::npos);
  EXPECT_NE(run.out.find("{\"parameter\": \"outliers\", \"value\": "), std::string::npos);
  EXPECT_NE(run.out.find(", \"sigma\": null}"), std::string::npos);
}

// Follows one solution through three commands: refine writes it, angles must derive the same
// setting angles from it, and a second refine must accept it and stay where it is.
TEST_F(RefineCommand, SettingAnglesOfAPlaneAndTheWrittenSolution) {
  auto args = Arguments();
  args.insert(args.end(), {"--plane", "1,1,1", "--write-solution", Path("refined.csv")});
  const auto run = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = Rows(run.out);
  const char* names[8] = {"pair1_alpha_deg", "pair1_beta_deg",  "pair2_beta_deg",
                          "pair2_alpha_deg", "pair3_gamma_deg", "pair3_alpha_deg",
                          "pair4_gamma_deg", "pair4_beta_deg"};
  for (const char* name : names) {
    ASSERT_TRUE(rows.count(name)) << name;
    EXPECT_GT(std::stod(rows[name].sigma), 0.0) << name;
    EXPECT_LT(std::stod(rows[name].sigma), 0.05) << name;
  }
  // The written solution is a table of index: "angles" gives the same pairs from its turns.
  const auto written = Split(*ReadWholeFileForTest(Path("refined.csv")), '\n');
  // A header and one row. The fields read below are the rank (0), the spots used (1), the four
  // numbers of the orientation (5 to 8) and the indices of the spots (18), separated by
  // semicolons.
  ASSERT_EQ(written.size(), 2u);
  const auto f = Split(written[1], ',');
  ASSERT_EQ(f.size(), 19u);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], rows["spots_used"].value);
  std::string axis;
  // Takes the indices of the first spot that has some, "-" marking a spot without. An entry "1 -1
  // 3" becomes the axis "1,-1,3", with commas as the option expects.
  for (const auto& t : Split(f[18], ';')) {
    if (t == "-") continue;
    const auto hkl = Split(t, ' ');
    axis = hkl[0] + "," + hkl[1] + "," + hkl[2];
    break;
  }
  const auto angles = RunBatch(RunAnglesCommand, {"--crystal", kCubicF, "--orientation",
                                                  f[5] + "," + f[6] + "," + f[7] + "," + f[8],
                                                  "--axis", axis, "--plane", "1,1,1"});
  ASSERT_EQ(angles.status, 0) << angles.err;
  const auto pairs = Split(angles.out, '\n');
  const auto pair3 = Split(pairs[3], ',');
  EXPECT_NEAR(std::stod(pair3[2]), std::stod(rows["pair3_gamma_deg"].value), 1e-3);
  EXPECT_NEAR(std::stod(pair3[4]), std::stod(rows["pair3_alpha_deg"].value), 1e-3);
  // And refine takes it again: nothing left to move.
  auto again = Arguments();
  // The second run starts from the refined distance. With the 3.09 cm of Arguments() it would
  // begin 3 % off again, and the check for no further turn would lose its meaning.
  again[1] = "1,3,4.05,4.05,4.05,90,90,90," + rows["distance_cm"].value;
  again[5] = Path("refined.csv");
  const auto second = RunBatch(RunRefineCommand, again);
  ASSERT_EQ(second.status, 0) << second.err;
  auto second_rows = Rows(second.out);
  // The rotation is counted from the orientation in the table, so at the solution it must be
  // smaller than its own uncertainty.
  EXPECT_LT(std::fabs(std::stod(second_rows["rot_z_deg"].value)),
            std::stod(second_rows["rot_z_deg"].sigma));
}

TEST_F(RefineCommand, ParametersTheSpotsCannotDetermineAreSaidToBe) {
  // Three spots give six film coordinates, against eight free parameters: three of orientation,
  // the distance, two of the centre and two of tilt.
  std::vector<LaueSpot> three(film_.spots.begin(), film_.spots.begin() + 3);
  auto args = Arguments();
  args[3] = WriteSpots("three.csv", three);
  args.insert(args.end(), {"--free", "orientation,distance,centre,tilt", "--plane", "1,0,0",
                           "--max-index", "12"});
  const auto run = RunBatch(RunRefineCommand, args);
  // Too few spots are no failure: the status stays 0, and the rows and standard error say what
  // could not be determined.
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = Rows(run.out);
  // A sample from each group of parameters, and a setting angle, which loses its uncertainty
  // because it is derived from the orientation.
  for (const char* name :
       {"rot_x_deg", "distance_cm", "centre_dy_cm", "tilt_x_deg", "pair2_alpha_deg"}) {
    EXPECT_EQ(rows[name].sigma, "undetermined") << name;
  }
  EXPECT_NE(run.err.find("distance_cm is undetermined (too few spots: "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" film coordinates for 8 free parameters): held at its starting value"),
            std::string::npos);
  EXPECT_NE(
      run.err.find("Setting angles: no uncertainties: the spots do not determine the orientation"),
      std::string::npos);
}

TEST_F(RefineCommand, TakesATableOfIdentify) {
  // Solution 2 of an identify table holds the true orientation.
  std::ostringstream table;
  // The default of six digits would round the matrix more coarsely, and refine refuses a U that is
  // not a rotation.
  table.precision(9);
  // Solution 1 is the identity, a wrong orientation for this film, so the fit succeeds only if
  // --rank 2 picks the second row.
  table << "solution,alpha,beta,phi,omega,indices,u11,u12,u13,u21,u22,u23,u31,u32,u33\n"
        << "1,0,0,0,0,1 0 0;0 1 0,1,0,0,0,1,0,0,0,1\n2,0,0,0,0,1 1 1;2 0 0";
  // Written row by row, to match the column order u11, u12, u13, u21 and so on.
  for (const auto& row : film_.u) {
    for (const double v : row) table << "," << v;
  }
  table << "\n";
  auto args = Arguments();
  // The true distance of 3 cm this time, because here the reading of the table is under test.
  args[1] = kCubicF;
  args[5] = Write("identify.csv", table.str());
  args.insert(args.end(), {"--rank", "2", "--max-index", "12"});
  const auto run = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = Rows(run.out);
  EXPECT_LT(std::fabs(std::stod(rows["distance_cm"].value) - 3.0),
            3.0 * std::stod(rows["distance_cm"].sigma));
  EXPECT_GE(std::stoi(rows["spots_used"].value),
            0.9 * static_cast<double>(film_.spots.size()) - 10);
}

// Whichever equivalent orientation the table holds (the spots labelled otherwise), the setting
// angles of 1 1 1 are those of the {111} plane nearest to the beam, and standard error names it
// when the labels make it another than 1 1 1.
TEST_F(RefineCommand, SettingAnglesTakeTheEquivalentPlaneNearestToTheBeam) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  // The oracle: of the eight directions <1 1 1>, the one the true orientation turns nearest to +x.
  math::Vec3d nearest{};
  // Below any cosine, so the first direction tried is always taken.
  double towards = -2.0;
  for (const int h : {1, -1}) {
    for (const int k : {1, -1}) {
      for (const int l : {1, -1}) {
        const math::Vec3d d{h / std::sqrt(3.0), k / std::sqrt(3.0), l / std::sqrt(3.0)};
        // For a unit vector the x component in the laboratory is the cosine of its angle to the
        // beam, so the largest one marks the nearest direction.
        const math::Vec3d lab = film_.u * d;
        if (lab[0] > towards) {
          towards = lab[0];
          nearest = d;
        }
      }
    }
  }
  math::Vec3f ab{};
  const math::Vec3d lab = film_.u * nearest;
  // The expected alpha and beta of pair 1, worked out from the true orientation and thus the same
  // for every table in the loop.
  ab = VectorToAngles({float(lab[0]), float(lab[1]), float(lab[2])});
  const LaueGroup group = CrystalLaueGroup(crystal);
  int named = 0;
  // Takes rotations 0, 5, 10 and so on, since each one costs a whole refinement.
  for (size_t g = 0; g < group.rotations.size(); g += 5) {
    const math::Mat3d& r = group.rotations[g];
    // Multiplying by a symmetry rotation on the crystal side relabels the reflections but puts the
    // spots in the same places, so the same spots file fits each of these orientations.
    const math::Mat3d u = film_.u * r;
    std::ostringstream table;
    table.precision(12);
    table << "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1";
    for (const auto& row : u) {
      for (const double v : row) table << "," << v;
    }
    table << "\n";
    auto args = Arguments();
    args[1] = kCubicF;
    args[5] = Write("equivalent.csv", table.str());
    args.insert(args.end(), {"--max-index", "12", "--plane", "1,1,1"});
    const auto run = RunBatch(RunRefineCommand, args);
    ASSERT_EQ(run.status, 0) << run.err;
    auto rows = Rows(run.out);
    EXPECT_NEAR(std::stod(rows["pair1_alpha_deg"].value), ab[0], 0.05) << g;
    EXPECT_NEAR(std::stod(rows["pair1_beta_deg"].value), ab[1], 0.05) << g;
    // Under u the nearest plane is labelled R^T of it.
    const math::Vec3d label = math::Transpose(r) * nearest;
    // The components are plus or minus 0.57735, and times the square root of 3 they come to plus
    // or minus 1. Rounding matters here: plain truncation would turn 0.9999999 into 0.
    const std::string text = std::to_string(std::lround(label[0] * std::sqrt(3.0))) + " " +
                             std::to_string(std::lround(label[1] * std::sqrt(3.0))) + " " +
                             std::to_string(std::lround(label[2] * std::sqrt(3.0)));
    const std::string note = "Setting angles: the plane 1 1 1 is set as its equivalent " + text +
                             ", the nearest to the beam";
    if (text == "1 1 1") {
      EXPECT_EQ(run.err.find("Setting angles: the plane"), std::string::npos) << run.err;
    } else {
      ++named;
      EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    }
  }
  // Guards the loop itself: if each label came out as 1 1 1, the note would never have been
  // tested.
  EXPECT_GT(named, 0);
}

// A refinement whose matches still change after the last round is no result: the converged row
// says 0, the status is 1 and no solution is written.
TEST_F(RefineCommand, ARefinementThatDidNotConvergeIsMarkedSo) {
  auto args = Arguments();
  // Two rounds, the fewest the option accepts, are too few from a distance 3 % off.
  args.insert(args.end(), {"--rounds", "2", "--write-solution", Path("refined.csv")});
  const auto run = RunBatch(RunRefineCommand, args);
  EXPECT_EQ(run.status, 1) << run.err;
  auto rows = Rows(run.out);
  EXPECT_EQ(rows["converged"].value, "0");
  // The values are still printed, so the user can see how far the fit came; the status and the
  // converged row mark them as unfinished.
  EXPECT_TRUE(rows.count("distance_cm"));
  EXPECT_NE(run.err.find("The matches still changed after 2 rounds"), std::string::npos) << run.err;
  EXPECT_NE(
      run.err.find(
          "refine: the refinement did not converge: the values above are not a solution and none "
          "is written (--rounds allows more rounds)"),
      std::string::npos)
      << run.err;
  // Must be checked before the second run, which writes this very file.
  EXPECT_FALSE(std::filesystem::exists(Path("refined.csv")));
  // With rounds enough it converges.
  args[args.size() - 3] = "20";
  const auto enough = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(enough.status, 0) << enough.err;
  EXPECT_EQ(Rows(enough.out)["converged"].value, "1");
  EXPECT_TRUE(std::filesystem::exists(Path("refined.csv")));
}

// One refused call. `added` is appended to the usual arguments, `solution` is the text of a table
// and not a path, and `message` need only occur somewhere in standard error.
struct Refusal {
  const char* name;
  std::vector<std::string> added;
  const char* solution;  // replaces the solution file when given
  int status;
  const char* message;
};

// Shows the case by name in the messages of GoogleTest.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Adds a parameter to the existing fixture, so each case runs the whole SetUp and begins with
// arguments that work; the refusal then comes from the one thing the case changes.
class RefineRefusal : public RefineCommand, public testing::WithParamInterface<Refusal> {};

// The two bad matrices fail in different ways: `no_rotation` has a last row of length 1.2, while
// `mirror` has unit rows at right angles but a determinant of -1. `no_indices_no_index` holds a
// proper rotation, the identity, yet gives neither indices of the spots nor a --max-index to find
// them with.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefineRefusal,
    testing::Values(
        Refusal{"unknown_free", {"--free", "orientation,size"}, nullptr, 2, "--free is a list"},
        Refusal{"cubic_cell",
                {"--free", "orientation,cell"},
                nullptr,
                2,
                "--free cell: a cubic cell has no free shape"},
        Refusal{"rank_beyond_the_table", {"--rank", "9"}, nullptr, 2, "has no row 9"},
        Refusal{"zero_plane", {"--plane", "0,0,0"}, nullptr, 2, "--plane is H,K,L, not all 0"},
        Refusal{
            "angular_too_wide", {"--angular-tolerance", "45"}, nullptr, 2, "--angular-tolerance"},
        Refusal{"one_round",
                {"--rounds", "1"},
                nullptr,
                2,
                "--rounds is a whole number from 2 to 1000"},
        Refusal{"no_table", {}, "x,y\n1,2\n", 2, "is no table of index or identify"},
        Refusal{"no_rotation",
                {},
                "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1,1,0,0,0,1,0,0,0,1.2\n",
                2,
                "U is not a rotation"},
        Refusal{"mirror",
                {},
                "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1,-1,0,0,0,1,0,0,0,1\n",
                2,
                "U is not a rotation"},
        Refusal{"no_indices_no_index",
                {},
                "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1,1,0,0,0,1,0,0,0,1\n",
                2,
                "give --max-index"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_P(RefineRefusal, SaysWhyWithTheStatusOfTheFault) {
  const Refusal& r = GetParam();
  auto args = Arguments();
  if (r.solution) args[5] = Write("bad.csv", r.solution);
  args.insert(args.end(), r.added.begin(), r.added.end());
  const auto run = RunBatch(RunRefineCommand, args);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  // A refused call must leave standard output empty, so that a script reading it finds no partial
  // table.
  EXPECT_TRUE(run.out.empty());
}

// A tetragonal film drawn with c/a 1 % above the crystal given: the rows of the cell give the
// drawn c/a back within three sigma, the strain of the longer c, and the written solution keeps
// the refined cell.
TEST_F(RefineCommand, TheCellSetFreeGivesBackTheDrawnRatio) {
  // This entry and the crystal string below must describe the same cell, 3.3, 3.3, 5.1, because
  // the film is drawn from one and the commands are given the other.
  const CrystalDefinition given = synthetic::CrystalOf(synthetic::kFilmCrystals[2]);
  CrystalDefinition drawn = given;
  // c grows from 5.1 to 5.151, while both commands are told 5.1.
  drawn.lengths[2] *= 1.01f;
  synthetic::FilmRecipe recipe;
  recipe.max_index = 10;
  const synthetic::Film film = synthetic::MakeFilm(drawn, {25, -14, 33}, recipe, 11);
  const std::string crystal = "2,2,3.3,3.3,5.1,90,90,90,3";
  const std::string spots = WriteSpots("tetragonal.csv", film.spots);
  const auto index =
      RunBatch(RunIndexCommand, {"--crystal", crystal, "--max-index", "10", "--angular-tolerance",
                                 "0.5", "--index-tolerance", "0.15", "--spots-file", spots});
  ASSERT_EQ(index.status, 0) << index.err;
  // --free leaves out the distance and the centre, so their rows stay in the table, marked as
  // fixed.
  const auto run =
      RunBatch(RunRefineCommand, {"--crystal", crystal, "--spots-file", spots, "--solution",
                                  Write("tetragonal_index.csv", index.out), "--free",
                                  "orientation,cell", "--write-solution", Path("refined.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> order;
  auto rows = Rows(run.out, &order);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "rot_x_deg",    "rot_y_deg",    "rot_z_deg",   "distance_cm", "centre_dx_cm",
                       "centre_dy_cm", "b_over_a",     "c_over_a",    "alpha_deg",   "beta_deg",
                       "gamma_deg",    "strain_11",    "strain_22",   "strain_33",   "strain_12",
                       "strain_13",    "strain_23",    "rms_cm",      "rms_deg",     "spots_used",
                       "outliers",     "downweighted", "mean_weight", "converged"}));
  const double c_over_a = std::stod(rows["c_over_a"].value),
               sigma = std::stod(rows["c_over_a"].sigma);
  // 5.151 / 3.3 = 1.5609, against the 1.5455 of the crystal given.
  const double truth = 5.1 * 1.01 / 3.3;
  EXPECT_LT(sigma, 0.002);
  EXPECT_GT(sigma, 0.0);
  EXPECT_LT(std::fabs(c_over_a - truth), 3.0 * sigma) << c_over_a << " +- " << sigma;
  // Tetragonal symmetry fixes b/a and the angles; the distance is fixed because --free does not
  // list it.
  for (const char* fixed : {"b_over_a", "alpha_deg", "beta_deg", "gamma_deg", "distance_cm"}) {
    EXPECT_EQ(rows[fixed].sigma, "fixed") << fixed;
  }
  EXPECT_EQ(rows["b_over_a"].value, "1");
  // c 1 % longer at a constant volume: about +6.6e-3 along z, half that less along x and y.
  EXPECT_NEAR(std::stod(rows["strain_33"].value), 6.64, 3.0 * std::stod(rows["strain_33"].sigma));
  EXPECT_NEAR(std::stod(rows["strain_11"].value), -3.32, 3.0 * std::stod(rows["strain_11"].sigma));
  const auto written = Split(*ReadWholeFileForTest(Path("refined.csv")), '\n');
  ASSERT_EQ(written.size(), 2u);
  const auto header = Split(written[0], ',');
  const auto f = Split(written[1], ',');
  // The 19 columns of an ordinary solution and six more for the cell, which start at field 19 with
  // a; c is field 21.
  ASSERT_EQ(header.size(), 25u);
  ASSERT_EQ(f.size(), 25u);
  EXPECT_EQ(header[21], "cell_c");
  // The fit gives ratios, so the length c is rebuilt as a times c/a, with a kept at the given 3.3:
  // 3.3 * 1.5609 = 5.151.
  EXPECT_NEAR(std::stod(f[21]), 3.3 * c_over_a, 1e-4);
  EXPECT_EQ(f[19], "3.3");
}

// Faults of files end with status 1, whereas the refused arguments and tables above end with 2.
TEST_F(RefineCommand, FilesThatCannotBeReadOrWritten) {
  auto args = Arguments();
  args[5] = Path("absent.csv");
  auto run = RunBatch(RunRefineCommand, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("absent.csv\" cannot be opened"), std::string::npos);
  args = Arguments();
  // The parent folder does not exist, so opening the output fails although the refinement itself
  // can run.
  args.insert(args.end(), {"--write-solution", Path("no/such/folder/refined.csv")});
  run = RunBatch(RunRefineCommand, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--write-solution: cannot write"), std::string::npos);
  const auto help = RunBatch(RunRefineCommand, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests that the help
  // begins with the usage line.
  EXPECT_EQ(help.out.rfind("usage: backlaue refine --crystal CRYSTAL", 0), 0u);
}

}  // namespace
