// The batch commands "identify" and "angles": their rows, output forms and refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "geometry/geometry.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "solutions/alternative_rotations.h"

using namespace backlaue;

namespace {

// What one call of a command leaves behind. Output and messages are kept apart, so that a test can
// check that a refusal writes no part of a table and that a notice stays out of the rows.
struct CommandRun {
  int status;
  std::string out, err;
};

// Calls the command's function inside the test process, with string streams in place of standard
// output and error. The arguments start at the first option: neither the program's name nor the
// command's is among them.
CommandRun RunCommand(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&),
                      const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = command(args, out, err);
  return {status, out.str(), err.str()};
}

// Empty parts between two separators are kept, but a separator at the very end adds no empty part,
// and an empty text gives no parts. So a table whose last line ends in a line feed splits into
// exactly its lines, which the row counts below rely on.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// ExampleArguments repeats the lengths 4, the angles 90 and the final 3 as numbers of its own when
// it computes the spots, so a change here has to be made there too.
const std::string kCubic4 = "1,1,4,4,4,90,90,90,3";

// The spots of the planes 201, 311, 100, 301, 411, 310 of the cubic crystal turned by (10, 8, 25).
std::vector<std::string> ExampleArguments(int max_index = 3) {
  // The eight entries before the first --spot are the options alone.
  // SpotsFileGivesTheSameTableAsTypedSpots cuts the list at that place, so an option added here
  // moves its cut.
  std::vector<std::string> args = {
      "--crystal",           kCubic4, "--max-index",       std::to_string(max_index),
      "--angular-tolerance", "1",     "--index-tolerance", "0.1"};
  // The order matters: the indices column names the planes in the order of the spots, and the
  // tests look for exactly this sequence.
  const int planes[6][3] = {{2, 0, 1}, {3, 1, 1}, {1, 0, 0}, {3, 0, 1}, {4, 1, 1}, {3, 1, 0}};
  for (const auto& p : planes) {
    // Each plane goes from indices to a Cartesian normal, is turned with the crystal, and only
    // then gives the direction of its diffracted beam. The turn has to come before the
    // diffraction, because the beam depends on where the normal points in the laboratory.
    math::Vec3f v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    v = IndicesToCartesian({4, 4, 4}, {90, 90, 90}, v);
    v = RotateVector({10, 8, 25}, v);
    v = DiffractedDirection(v);
    args.push_back("--spot");
    // Follows the beam to the film at distance 3 by scaling its first component away, with the
    // horizontal axis reversed. A direction (-1, 0.5, 0.25) would give x = -3 * 0.5 / -1 = 1.5 and
    // y = 3 * 0.25 / -1 = -0.75. The first component must not be zero, or the beam would never
    // meet the film.
    args.push_back(std::to_string(-3.0f * v[1] / v[0]) + "," + std::to_string(3.0f * v[2] / v[0]));
  }
  return args;
}

TEST(RunIdentifyCommand, OneRowPerSolutionWithItsIndicesAndMatrix) {
  const CommandRun run = RunCommand(RunIdentifyCommand, ExampleArguments());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  // The header and at least two solutions, so the loop below has to pick out the row it knows the
  // answer for.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "solution,alpha,beta,phi,omega,indices,u11,u12,u13,u21,u22,u23,u31,u32,u33");
  bool found = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Split(lines[i], ',');
    // Five fields, the indices and nine matrix elements. The indices stay one field because blanks
    // and semicolons separate them, not commas.
    ASSERT_EQ(f.size(), 15u) << lines[i];
    EXPECT_EQ(f[0], std::to_string(i));
    // Other rows may index the same spots differently and then have another matrix. Only this
    // assignment matches the turn that made the spots, and `found` keeps the test from passing
    // when no row has it.
    if (f[5] != "2 0 1;3 1 1;1 0 0;3 0 1;4 1 1;3 1 0") continue;
    found = true;
    // U carries the crystal's Cartesian vectors into the laboratory: here U = Rx(25) Ry(8) Rz(10).
    for (int column = 0; column < 3; ++column) {
      // Column by column: the image of the unit vector e under the turn is that column of U. The
      // fields hold U row by row from field 6, so row 1, column 2 (both from 0) is field 6 + 3 + 2
      // = 11, which is u23.
      math::Vec3f e{};
      e[static_cast<size_t>(column)] = 1.0f;
      e = RotateVector({10, 8, 25}, e);
      for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(std::stod(f[static_cast<size_t>(6 + 3 * row + column)]),
                    e[static_cast<size_t>(row)], 2e-4)
            << "u" << row + 1 << column + 1;
      }
    }
  }
  EXPECT_TRUE(found);
}

TEST(RunIdentifyCommand, JsonAndTheFullTable) {
  std::vector<std::string> args = ExampleArguments();
  args.push_back("--format");
  args.push_back("json");
  const CommandRun json = RunCommand(RunIdentifyCommand, args);
  ASSERT_EQ(json.status, 0) << json.err;
  // 17 is the length of the expected opening, up to the blank before the first solution's number.
  EXPECT_EQ(json.out.substr(0, 17), "[\n  {\"solution\": ");
  EXPECT_NE(json.out.find("\"indices\": \"2 0 1;3 1 1;1 0 0;3 0 1;4 1 1;3 1 0\""),
            std::string::npos);

  // Two spots and a wide tolerance: the first 1000 solutions and the notice.
  const CommandRun full = RunCommand(
      RunIdentifyCommand, {"--crystal", kCubic4, "--max-index", "4", "--angular-tolerance", "4",
                           "--index-tolerance", "0.1", "--spot", "1.5,0.5", "--spot", "-2,1"});
  ASSERT_EQ(full.status, 0) << full.err;
  // The header and 1000 rows. Cutting the list is no failure: the status stays 0 and the notice
  // goes to standard error.
  EXPECT_EQ(Split(full.out, '\n').size(), 1001u);
  EXPECT_EQ(full.err, "There are more than 1000 solutions\n");
}

// Status 2 stands for arguments that are refused, status 1 for a crystal file that cannot be read.
// Either way standard output stays empty and standard error says something.
TEST(RunIdentifyCommand, RefusesBadArguments) {
  const std::vector<std::string> base = {
      "--crystal",           kCubic4, "--max-index",       "3",
      "--angular-tolerance", "1",     "--index-tolerance", "0.1"};
  // Extends a copy of the base, which has no spots, so each case brings its own. The cases that
  // need another crystal or --max-index are written out in full, since appending would repeat the
  // option instead of replacing it.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  struct Refusal {
    std::vector<std::string> args;
    int status;
  };
  const Refusal refusals[] = {
      {with({"--spot", "1,1"}), 2},                                      // one spot
      {with({"--spot", "1,1", "--spot", "2"}), 2},                       // not X,Y
      {with({"--spot", "1,1", "--spot", "2,2", "--spot", "0,0"}), 2},    // a further spot at 0,0
      {with({"--spot", "1,1", "--spot", "2,2", "--format", "xml"}), 2},  // unknown format
      {with({"--spot", "1,1", "--spot", "2,2", "--bogus", "1"}), 2},
      {{"--crystal", kCubic4, "--max-index", "40", "--angular-tolerance", "1", "--index-tolerance",
        "0.1", "--spot", "1,1", "--spot", "2,2"},
       2},  // above 39
      {{"--crystal", kCubic4, "--max-index", "2.5", "--angular-tolerance", "1", "--index-tolerance",
        "0.1", "--spot", "1,1", "--spot", "2,2"},
       2},
      {{"--crystal", "no_such_file.orn", "--max-index", "2", "--angular-tolerance", "1",
        "--index-tolerance", "0.1", "--spot", "1,1", "--spot", "2,2"},
       1},
  };
  for (const Refusal& r : refusals) {
    const CommandRun run = RunCommand(RunIdentifyCommand, r.args);
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.err.empty());
  }
  // Too many typed spots are refused, while a spots file with too many rows is cut to its first
  // nine and still succeeds.
  std::vector<std::string> nine = base;
  for (int i = 0; i < 10; ++i) {
    nine.push_back("--spot");
    nine.push_back(std::to_string(i + 1) + ",1");
  }
  EXPECT_EQ(RunCommand(RunIdentifyCommand, nine).status, 2);  // ten spots
}

// The reference run leaves --threads out. Comparing the whole output also fixes the order and
// numbering of the solutions, which must not depend on which thread finds one first.
TEST(RunIdentifyCommand, AnyThreadCountGivesTheSameTable) {
  const CommandRun every_core = RunCommand(RunIdentifyCommand, ExampleArguments());
  ASSERT_EQ(every_core.status, 0) << every_core.err;
  // 0 is every core, as in the window and without the option.
  for (const std::string threads : {"0", "1", "3", "16"}) {
    std::vector<std::string> args = ExampleArguments();
    args.insert(args.end(), {"--threads", threads, "--time-limit", "600"});
    const CommandRun run = RunCommand(RunIdentifyCommand, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, every_core.out) << threads << " threads";
  }
  EXPECT_NE(RunCommand(RunIdentifyCommand, {"--help"})
                .out.find("or 0, the default, for one on every core"),
            std::string::npos);
}

// The larger --max-index widens the search and the limit is a microsecond, so the time runs out
// first. No partial table may appear.
TEST(RunIdentifyCommand, StopsWithStatusOneAtItsTimeLimit) {
  std::vector<std::string> args = ExampleArguments(8);
  args.insert(args.end(), {"--time-limit", "0.000001"});
  const CommandRun run = RunCommand(RunIdentifyCommand, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty());
  // The limit is shown in plain decimals, not as 1e-06.
  EXPECT_EQ(run.err,
            "identify: the search did not finish within the time limit of 0.000001 seconds; no "
            "solutions are written\n");
}

TEST(RunIdentifyCommand, RefusesBadThreadCountsAndTimeLimits) {
  // -1 and 1025 lie just outside the accepted range of 0 to 1024.
  for (const std::string threads : {"-1", "-2", "1.5", "many", "", "1025"}) {
    std::vector<std::string> args = ExampleArguments();
    args.insert(args.end(), {"--threads", threads});
    const CommandRun run = RunCommand(RunIdentifyCommand, args);
    EXPECT_EQ(run.status, 2) << threads;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("--threads is a whole number from 0 (one thread on every core) to 1024"),
              std::string::npos)
        << run.err;
  }
  // A comparison such as `limit <= 0` is false for nan, so nan needs a check of its own. 1e9 is
  // above 0 and still refused: there is an upper bound as well.
  for (const std::string limit : {"0", "-1", "soon", "", "nan", "1e9"}) {
    std::vector<std::string> args = ExampleArguments();
    args.insert(args.end(), {"--time-limit", limit});
    const CommandRun run = RunCommand(RunIdentifyCommand, args);
    EXPECT_EQ(run.status, 2) << limit;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("--time-limit is a number of seconds above 0"), std::string::npos)
        << run.err;
  }
}

TEST(RunAnglesCommand, TheFourPairsOfAPlane) {
  // The crystal in the laboratory axes: the plane 0 1 0 lies at a = -90, b = 0.
  const CommandRun run = RunCommand(
      RunAnglesCommand,
      {"--crystal", kCubic4, "--orientation", "0,0,0,0", "--axis", "1,0,0", "--plane", "0,1,0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Pairs 1 and 2 use the same two angles in opposite order and differ in their values, because
  // turns about different axes do not commute.
  EXPECT_EQ(run.out,
            "pair,first,first_deg,second,second_deg\n"
            "1,Alpha,-90,Beta,0\n"
            "2,Beta,90,Alpha,-90\n"
            "3,Gamma,0,Alpha,-90\n"
            "4,Gamma,90,Beta,90\n");
  // A turned crystal: the pairs are those of the plane's laboratory angles.
  const CommandRun turned =
      RunCommand(RunAnglesCommand, {"--crystal", kCubic4, "--orientation", "12,-7,30,0.4", "--axis",
                                    "2,0,1", "--plane", "1,1,1", "--format", "json"});
  ASSERT_EQ(turned.status, 0) << turned.err;
  EXPECT_NE(turned.out.find("{\"pair\": 4, \"first\": \"Gamma\", \"first_deg\": "),
            std::string::npos);
}

// A plane or an axis of three zeros has no direction, an orientation takes four numbers, and it
// may not be left out.
TEST(RunAnglesCommand, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> refusals = {
      {"--crystal", kCubic4, "--orientation", "0,0,0,0", "--axis", "1,0,0", "--plane", "0,0,0"},
      {"--crystal", kCubic4, "--orientation", "0,0,0,0", "--axis", "0,0,0", "--plane", "1,0,0"},
      {"--crystal", kCubic4, "--orientation", "0,0,0", "--axis", "1,0,0", "--plane", "1,0,0"},
      {"--crystal", kCubic4, "--axis", "1,0,0", "--plane", "1,0,0"},
  };
  for (const auto& args : refusals) {
    const CommandRun run = RunCommand(RunAnglesCommand, args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

}  // namespace

namespace {

// The film coordinates of ExampleArguments in a spots table, and what identify makes of them.
TEST(RunIdentifyCommand, SpotsFileGivesTheSameTableAsTypedSpots) {
  const std::vector<std::string> typed = ExampleArguments();
  // Splits the typed arguments: eight entries of options, then pairs of --spot and its "x,y",
  // which is why the loop steps by 2 and reads entry i + 1.
  std::vector<std::string> base(typed.begin(), typed.begin() + 8);
  std::string table = "spot,col,row,x_cm,y_cm,intensity\n";
  int n = 0;
  for (size_t i = 8; i < typed.size(); i += 2) {
    const std::vector<std::string> xy = Split(typed[i + 1], ',');
    // The coordinates are copied as text, so both runs parse the same digits and their outputs can
    // be compared exactly.
    table += std::to_string(++n) + ",0,0," + xy[0] + "," + xy[1] + ",5\n";
  }
  // The process number keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("backlaue_spots_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Returns the path of the file it wrote, so that a file can be made in the middle of an argument
  // list.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  std::vector<std::string> from_file = base;
  from_file.insert(from_file.end(), {"--spots-file", write("six.csv", table)});
  const CommandRun expected = RunCommand(RunIdentifyCommand, typed);
  const CommandRun run = RunCommand(RunIdentifyCommand, from_file);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.err, "");

  // Twelve rows: the first nine are used, and standard error says so.
  std::string twelve = table;
  // Adds spots 7 to 12 at x = 4.5 and y = 0 to 5. The first nine are then the six real ones and
  // those with y = 0, 1 and 2.
  for (int extra = 0; extra < 6; ++extra)
    twelve += std::to_string(++n) + ",0,0,4.5," + std::to_string(extra) + ",1\n";
  std::vector<std::string> long_file = base;
  long_file.insert(long_file.end(), {"--spots-file", write("twelve.csv", twelve)});
  const CommandRun first_nine = RunCommand(RunIdentifyCommand, long_file);
  EXPECT_EQ(first_nine.status, 0) << first_nine.err;
  EXPECT_NE(first_nine.err.find("holds 12 spots; the first 9 are used"), std::string::npos)
      << first_nine.err;

  struct Bad {
    std::vector<std::string> extra;
    int status;
  };
  // Status 1 is for a file that is missing or whose contents cannot be used as a table, status 2
  // for too few spots or for spots given in both ways.
  const std::vector<Bad> bad = {
      {{"--spots-file", write("nox.csv", "spot,y_cm\n1,2\n")}, 1},         // no x_cm column
      {{"--spots-file", write("nan.csv", "x_cm,y_cm\n1,nan\n2,3\n")}, 1},  // not a number
      {{"--spots-file", write("one.csv", "x_cm,y_cm\n1,2\n")}, 2},         // one spot only
      {{"--spots-file", (dir / "missing.csv").string()}, 1},
      {{"--spots-file", write("ok.csv", table), "--spot", "1,2"}, 2},  // both ways at once
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = base;
    args.insert(args.end(), b.extra.begin(), b.extra.end());
    const CommandRun r = RunCommand(RunIdentifyCommand, args);
    EXPECT_EQ(r.status, b.status) << b.extra[1] << ": " << r.err;
    EXPECT_EQ(r.out, "") << b.extra[1];
  }
  // The checks above are all EXPECT, which carry on after a failure, so a failed check does not
  // leave the folder behind.
  std::filesystem::remove_all(dir);
}

}  // namespace
