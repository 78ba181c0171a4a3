// The batch command "index": its rows, the spots file it reads, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "cli/commands.h"
#include "geometry/geometry.h"
#include "identify/laue_group.h"
#include "support/batch_command_support.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using batch_support::RunBatch;
using batch_support::Split;

// This text must describe the same crystal as kFilmCrystals[1], because the tests make their films
// from that entry and index them with this argument.
const std::string kCubicF = "1,3,4.05,4.05,4.05,90,90,90,3";
// The partner of kFilmCrystals[5] in the same way.
const std::string kHexagonal = "5,1,3.21,3.21,5.21,120,90,90,3";

// Each test writes its spots file into the scratch directory of the base class and hands its path
// to the command.
class IndexCommand : public batch_support::ScratchDirectory {
 protected:
  // The order matters to the callers. The value of --max-index must stay at place 3, where one
  // test overwrites it, and each option must be followed directly by its value, because the
  // refusal tests replace the element after the name. Further options go at the end.
  std::vector<std::string> Arguments(const std::string& crystal,
                                     const std::string& spots_file) const {
    return {"--crystal",         crystal, "--max-index",  "12",      "--angular-tolerance", "0.3",
            "--index-tolerance", "0.15",  "--spots-file", spots_file};
  }
};

TEST_F(IndexCommand, RowsOfTheDistinctOrientationsWithTheIndicesOfEverySpot) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  synthetic::FilmRecipe recipe;
  // Some of the spots belong to no plane of the crystal, so the expectations below ask for most of
  // them to be matched, not all.
  recipe.outliers = 0.05;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {12, 31, -17}, recipe, 7);
  auto args = Arguments(kCubicF, WriteSpots("spots.csv", film.spots));
  args.insert(args.end(), {"--top", "2"});
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Split(run.out, '\n');
  // The header and the two rows asked for by --top.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "rank,matched,spots,rms_deg,equivalents,alpha,beta,phi,omega,u11,u12,u13,u21,u22,u23,"
            "u31,u32,u33,"
            "indices");
  // Fields 0 to 4 are the rank and the counts, 5 to 8 the angles, 9 to 17 the matrix and 18 the
  // indices. The indices use semicolons between spots and spaces within a spot, so a split at
  // commas leaves them whole.
  const auto f = Split(lines[1], ',');
  ASSERT_EQ(f.size(), 19u);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[2], std::to_string(film.spots.size()));
  EXPECT_GE(std::stoi(f[1]), 0.8 * static_cast<double>(film.spots.size()));
  EXPECT_LT(std::stod(f[3]), 0.05);
  // A cubic crystal has 24 proper rotations, and each gives an equivalent description of the same
  // orientation.
  EXPECT_GE(std::stoi(f[4]), 24);
  math::Mat3d u{};
  // The matrix is printed row by row: k = 5 reads f[14], the column u23, into u[1][2].
  for (size_t k = 0; k < 9; ++k) u[k / 3][k % 3] = std::stod(f[9 + k]);
  // The command may report any of the equivalent orientations, so the matrix is compared with the
  // true one under the Laue group and not element by element.
  EXPECT_LT(MisorientationDegrees(u, film.u, CrystalLaueGroup(crystal)), 0.05);
  const auto indices = Split(f[18], ';');
  // There is one entry for each line of spots, in the order of the file, with a dash for a spot
  // that was not indexed. The entries that are not dashes must add up to the matched column.
  ASSERT_EQ(indices.size(), film.spots.size());
  int matched = 0;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] == "-") continue;
    ++matched;
    EXPECT_EQ(Split(indices[i], ' ').size(), 3u) << indices[i];
  }
  EXPECT_EQ(std::to_string(matched), f[1]);
  EXPECT_EQ(Split(lines[2], ',')[0], "2");
  // Searching backwards from position 0 can only match at the very start, so this asks for the
  // message to begin with the text.
  EXPECT_EQ(run.err.rfind(
                "Uniqueness: the best orientation indexes " + f[1] + " of " + f[2] + " spots, ", 0),
            0u)
      << run.err;

  // The turns of the row, with its first indexed plane as the axis, give the angles that U gives.
  std::string axis;
  for (const auto& t : indices) {
    if (t == "-") continue;
    const auto hkl = Split(t, ' ');
    axis = hkl[0] + "," + hkl[1] + "," + hkl[2];
    break;
  }
  const auto angles = RunBatch(RunAnglesCommand, {"--crystal", kCubicF, "--orientation",
                                                  f[5] + "," + f[6] + "," + f[7] + "," + f[8],
                                                  "--axis", axis, "--plane", "1,0,0"});
  ASSERT_EQ(angles.status, 0) << angles.err;
  // The expected angles come straight from the matrix: the plane 1 0 0 is taken to Cartesian axes,
  // turned by u into the laboratory and converted to angles. The angles command must reach the
  // same direction from the four printed turns.
  math::Vec3f p{1, 0, 0};
  p = IndicesToCartesian(crystal.lengths, crystal.angles, p);
  const math::Vec3d lab = u * math::VectorCast<double>(p);
  math::Vec3f ab{};
  ab = VectorToAngles({float(lab[0]), float(lab[1]), float(lab[2])});
  const auto pair1 = Split(Split(angles.out, '\n')[1], ',');
  // The first angle is compared modulo a full turn, so that 359.9999 and 0.0001 differ by 0.0002
  // and not by nearly 360.
  EXPECT_NEAR(std::remainder(std::stod(pair1[2]) - ab[0], 360.0), 0.0, 1e-3);
  EXPECT_NEAR(std::stod(pair1[4]), ab[1], 1e-3);
}

TEST_F(IndexCommand, GivesTheSameRowsOnAnyNumberOfThreads) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  synthetic::FilmRecipe recipe;
  recipe.outliers = 0.1;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {7, -11, 23}, recipe, 3);
  auto args = Arguments(kCubicF, WriteSpots("spots.csv", film.spots));
  // The threads option goes last because the loop below changes its value through args.back().
  args.insert(args.end(), {"--top", "3", "--threads", "1"});
  const auto one = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"3", "0"}) {
    args.back() = threads;
    const auto many = RunBatch(RunIndexCommand, args);
    EXPECT_EQ(many.status, one.status);
    // Output and messages must be equal byte for byte, so neither the order nor the last digit of
    // a row may depend on how the work was shared out.
    EXPECT_EQ(many.out, one.out) << threads;
    EXPECT_EQ(many.err, one.err) << threads;
  }
}

TEST_F(IndexCommand, HexagonalIndicesHaveFourFigures) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[5]);
  const synthetic::Film film =
      synthetic::MakeFilm(crystal, {5, 20, 35}, synthetic::FilmRecipe{}, 3);
  auto args = Arguments(kHexagonal, WriteSpots("spots.csv", film.spots));
  args.insert(args.end(), {"--top", "1", "--format", "json"});
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("[\n  {\"rank\": 1, \"matched\": ", 0), 0u) << run.out.substr(0, 80);
  const size_t at = run.out.find("\"indices\": \"");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 12 characters long, its opening quote included, so at + 12 is the
  // first character of the indices; they run to the next quote.
  const std::string indices = run.out.substr(at + 12, run.out.find('"', at + 12) - at - 12);
  int four = 0;
  for (const auto& t : Split(indices, ';')) {
    if (t == "-") continue;
    const auto v = Split(t, ' ');
    ASSERT_EQ(v.size(), 4u) << t;
    // The third of the four figures is fixed by the first two: 1 1 gives -2. It is redundant, and
    // a wrong sign or order would show here.
    EXPECT_EQ(std::stoi(v[2]), -(std::stoi(v[0]) + std::stoi(v[1])));
    ++four;
  }
  // If every spot were a dash the loop would check nothing, so some indexed spots are required.
  EXPECT_GT(four, 10);
}

TEST_F(IndexCommand, ReadsAnyTableWithFilmCoordinates) {
  // Quoted names, other columns, the line ends of every system, blank lines, no intensity.
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const synthetic::Film film =
      synthetic::MakeFilm(crystal, {30, 10, -50}, synthetic::FilmRecipe{}, 4);
  for (const std::string end : {"\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    // The y column stands before the x column, behind one the command has no use for. Columns must
    // therefore be found by name, and a space before a quoted name must be accepted.
    std::string text = "\"note\", \"y_cm\",\"x_cm\"";
    text += end;
    // A second line end makes a blank line between the header and the first spot.
    text += end;
    for (const LaueSpot& s : film.spots) {
      // The comma inside the quoted note must not split the field; if it did, every coordinate
      // would move one column on.
      text += "\"a, b\"," + std::to_string(s.y_cm) + "," + std::to_string(s.x_cm) + end;
    }
    const auto run =
        RunBatch(RunIndexCommand, Arguments("1,1,4,4,4,90,90,90,3", Write("plain.csv", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto f = Split(Split(run.out, '\n')[1], ',');
    EXPECT_GE(std::stoi(f[1]), 0.9 * static_cast<double>(film.spots.size()));
  }
}

TEST_F(IndexCommand, HelpGoesToStandardOutput) {
  // Help is given without the options that a search needs, and it is a success: status 0 and
  // nothing on standard error.
  const auto run = RunBatch(RunIndexCommand, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: backlaue index --crystal CRYSTAL", 0), 0u);
  EXPECT_TRUE(run.err.empty());
}

// Spots listed twice or ten times are one spot each: the same orientation, counted once, with
// the indices of the spot on every copy, and standard error says how many were merged.
TEST_F(IndexCommand, MergesSpotsListedMoreThanOnce) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const synthetic::Film film =
      synthetic::MakeFilm(crystal, {12, 31, -17}, synthetic::FilmRecipe{}, 7);
  const auto single =
      RunBatch(RunIndexCommand, Arguments(kCubicF, WriteSpots("once.csv", film.spots)));
  ASSERT_EQ(single.status, 0) << single.err;
  // A list without repeats must not mention merging at all.
  EXPECT_EQ(single.err.find("merged"), std::string::npos) << single.err;
  ASSERT_GE(Split(single.out, '\n').size(), 2u);
  const auto once = Split(Split(single.out, '\n')[1], ',');
  ASSERT_EQ(once.size(), 19u);
  const auto once_indices = Split(once[18], ';');
  for (const size_t copies : {2u, 10u}) {
    std::vector<LaueSpot> listed;
    // The whole list is repeated, not each spot in turn, so entry i of the long list is spot i
    // modulo the number of spots: with 50 spots, entry 120 is spot 20.
    for (size_t c = 0; c < copies; ++c)
      listed.insert(listed.end(), film.spots.begin(), film.spots.end());
    const auto run =
        RunBatch(RunIndexCommand, Arguments(kCubicF, WriteSpots("copies.csv", listed)));
    ASSERT_EQ(run.status, 0) << copies << " " << run.err;
    const auto lines = Split(run.out, '\n');
    ASSERT_GE(lines.size(), 2u) << copies << " " << run.err;
    const auto f = Split(lines[1], ',');
    ASSERT_EQ(f.size(), 19u);
    EXPECT_EQ(f[1], once[1]) << copies;
    // The spots column counts the distinct spots, while the indices still have one entry for every
    // line of the file.
    EXPECT_EQ(f[2], std::to_string(film.spots.size())) << copies;
    const auto indices = Split(f[18], ';');
    ASSERT_EQ(indices.size(), listed.size());
    for (size_t i = 0; i < indices.size(); ++i)
      EXPECT_EQ(indices[i], once_indices[i % film.spots.size()]) << i;
    // All copies but one are merged: 50 spots listed ten times give 450.
    EXPECT_NE(
        run.err.find(
            "index: " + std::to_string((copies - 1) * film.spots.size()) +
            " spots lie within the angular tolerance of a stronger spot and were merged into it"),
        std::string::npos)
        << run.err;
  }
}

// Random spots: whatever the search finds indexes no more spots than chance would; no row, and
// status 1. A true film says how many spots chance alone would index.
TEST_F(IndexCommand, SaysWhenTheBestIndexesNoMoreThanChance) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> x(-4.5, 4.5), y(-6.0, 6.0), intensity(0.0, 1.0);
  std::vector<LaueSpot> random;
  random.reserve(20);
  // The values in braces are drawn from left to right, so the order x, y, intensity is fixed.
  for (int i = 0; i < 20; ++i) random.push_back({x(rng), y(rng), intensity(rng)});
  auto args = Arguments(kCubicF, WriteSpots("random.csv", random));
  // Place 3 holds the value of --max-index, here lowered from 12 to 8.
  args[3] = "8";
  const auto run = RunBatch(RunIndexCommand, args);
  EXPECT_EQ(run.status, 1) << run.err;
  // The header is still written, so one line and status 1 mean that the search ran and found
  // nothing worth a row.
  EXPECT_EQ(Split(run.out, '\n').size(), 1u) << run.out;
  EXPECT_EQ(run.err.rfind("No orientation: the best found indexes ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" of 20 spots, not significantly more than chance alone would (about "),
            std::string::npos)
      << run.err;

  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const synthetic::Film film =
      synthetic::MakeFilm(crystal, {12, 31, -17}, synthetic::FilmRecipe{}, 7);
  const auto real =
      RunBatch(RunIndexCommand, Arguments(kCubicF, WriteSpots("spots.csv", film.spots)));
  ASSERT_EQ(real.status, 0) << real.err;
  const std::string chance = "Chance alone would index about ";
  const size_t at = real.err.find(chance);
  ASSERT_NE(at, std::string::npos) << real.err;
  // The conversion reads the number after the phrase and stops at the first character that is no
  // part of it. For a true film, chance must account for less than a tenth of the spots.
  EXPECT_LT(std::stod(real.err.substr(at + chance.size())),
            0.1 * static_cast<double>(film.spots.size()));
  EXPECT_NE(real.err.find(" of the " + std::to_string(film.spots.size()) +
                          " spots under the best orientation"),
            std::string::npos)
      << real.err;
}

// One way to make the command fail: a change to otherwise good arguments, or a faulty file, with
// the status and message expected.
struct Refusal {
  const char* name;
  // Either empty, for the usual arguments, or exactly one option and its value.
  std::vector<std::string> replaced;  // option, value
  const char* file_content;           // nullptr: no file written
  // Here 2 stands for arguments or file contents that are refused, and 1 for a file that cannot be
  // opened.
  int status;
  const char* message;
};

// GoogleTest finds this by its name and argument type and prints the case by name instead of as
// raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class IndexRefusal : public IndexCommand, public testing::WithParamInterface<Refusal> {};

// The last argument turns each case name into the name of a test, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRefusal,
    testing::Values(
        Refusal{"max_index_zero",
                {"--max-index", "0"},
                "x_cm,y_cm\n1,1\n",
                2,
                "--max-index is a whole number"},
        Refusal{
            "max_index_beyond_codes", {"--max-index", "40"}, "x_cm,y_cm\n1,1\n", 2, "--max-index"},
        Refusal{"max_index_fraction", {"--max-index", "2.5"}, "x_cm,y_cm\n1,1\n", 2, "--max-index"},
        Refusal{"angular_zero",
                {"--angular-tolerance", "0"},
                "x_cm,y_cm\n1,1\n",
                2,
                "--angular-tolerance"},
        Refusal{"angular_not_a_number",
                {"--angular-tolerance", "nan"},
                "x_cm,y_cm\n1,1\n",
                2,
                "--angular-tolerance"},
        Refusal{"index_tolerance_too_wide",
                {"--index-tolerance", "0.6"},
                "x_cm,y_cm\n1,1\n",
                2,
                "--index-tolerance"},
        Refusal{"top_zero", {"--top", "0"}, "x_cm,y_cm\n1,1\n", 2, "--top"},
        Refusal{"threads_negative",
                {"--threads", "-1"},
                "x_cm,y_cm\n1,1\n",
                2,
                "--threads is a whole number"},
        Refusal{"threads_too_many", {"--threads", "1025"}, "x_cm,y_cm\n1,1\n", 2, "to 1024"},
        Refusal{
            "unknown_option", {"--spot", "1,1"}, "x_cm,y_cm\n1,1\n", 2, "unknown argument --spot"},
        Refusal{"missing_file", {}, nullptr, 1, "absent.csv\" cannot be opened"},
        Refusal{"not_a_number",
                {},
                "x_cm,y_cm\n1,1\n2,nan\n",
                2,
                "line 3: y_cm is not a finite number"},
        Refusal{"infinite", {}, "x_cm,y_cm\ninf,1\n", 2, "line 2: x_cm is not a finite number"},
        Refusal{"too_large",
                {},
                "x_cm,y_cm\n1e7,1\n",
                2,
                "line 2: x_cm is not a finite number of moderate size"},
        Refusal{"no_columns", {}, "x,y\n1,1\n", 2, "the header names no x_cm and y_cm columns"},
        Refusal{"short_line",
                {},
                "x_cm,y_cm,intensity\n1,1,5\n2,2\n",
                2,
                "line 3: 2 fields where the header has 3"},
        Refusal{"open_quote", {}, "x_cm,y_cm\n\"1,1\n", 2, "line 2: a quoted field is not closed"},
        Refusal{"no_spots", {}, "x_cm,y_cm\n", 2, "holds no spots"},
        Refusal{"intensity_in_some_rows",
                {},
                "x_cm,y_cm,intensity\n1,1,\n2,2,5\n",
                2,
                "line 2: intensity is not a finite number"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_P(IndexRefusal, SaysWhyWithTheStatusOfTheFault) {
  const Refusal& r = GetParam();
  // Without contents no file is written, and the path leads to nothing.
  const std::string file = r.file_content ? Write("spots.csv", r.file_content) : Path("absent.csv");
  auto args = Arguments(kCubicF, file);
  if (!r.replaced.empty()) {
    // An option already among the arguments gets the new value in place, so it is not given twice.
    // Others, such as --top or --threads, are added at the end with their value.
    const auto at = std::find(args.begin(), args.end(), r.replaced[0]);
    if (at != args.end()) {
      *(at + 1) = r.replaced[1];
    } else {
      args.insert(args.end(), r.replaced.begin(), r.replaced.end());
    }
  }
  const auto run = RunBatch(RunIndexCommand, args);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  // A refusal leaves standard output empty, without even the header, unlike a search that ran and
  // found nothing better than chance.
  EXPECT_TRUE(run.out.empty());
}

TEST_F(IndexCommand, RefusesADirectoryAndAFileTooLargeToRead) {
  // A directory exists but is no file of spots, so it must be told apart from a missing path.
  std::filesystem::create_directories(dir_ / "folder");
  auto run = RunBatch(RunIndexCommand, Arguments(kCubicF, Path("folder")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
  const std::string big = Write("big.csv", "x_cm,y_cm\n");
  // One byte beyond the limit: 32 times 2 to the 20th is 33554432, and the file is made 33554433
  // bytes long. Growing it this way avoids writing that much text.
  std::filesystem::resize_file(big, (32u << 20) + 1);
  run = RunBatch(RunIndexCommand, Arguments(kCubicF, big));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is too large (more than 33554432 bytes)"), std::string::npos) << run.err;
}

}  // namespace
