// Tests of the batch command "simulate": its rows, its output forms and its refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "simulation/simulate.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"

using namespace backlaue;

namespace {

// Keeps the two streams apart, so that a test can ask for rows in one and silence in the other.
struct CommandRun {
  int status;
  std::string out, err;
};

// Takes the options without the command's own name and runs the command inside the test process,
// on string streams. The streams are turned into text after the command has returned, and the
// status is passed on unjudged, since some tests expect a refusal.
CommandRun RunSimulate(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunSimulateCommand(args, SourceDataPaths(), out, err);
  return {status, out.str(), err.str()};
}

// A newline at the end of the text gives no extra empty line: "a\nb\n" yields two lines and an
// empty text yields none. The row counts below rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Options and values alternate, and the tests depend on that layout: args[3] is the value of
// --max-index, and names stand at even positions. The crystal text reads system, lattice, three
// lengths, three angles and distance. A new pair put before --max-index would make args[3] point
// elsewhere.
const std::vector<std::string> kAluminium = {"--crystal",   "1,3,4.05,4.05,4.05,90,90,90,3",
                                             "--max-index", "45",
                                             "--plane",     "1,1,0",
                                             "--rotations", "2,-3,4.5"};

// Simulates the same pattern twice, once through the command's text options and once by calling
// SimulatePattern directly, and compares row i + 1 with spot i. A change in the order of the spots
// therefore fails as surely as a wrong value.
TEST(RunSimulateCommand, WritesOneRowPerDrawnTripleInLoopOrder) {
  const CommandRun run = RunSimulate(kAluminium);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "spot,h,k,l,px,py,x_cm,y_cm,intensity,percent,code");

  // The request says in typed form what kAluminium says in text, so the two have to be changed
  // together.
  SimulationRequest request;
  request.crystal.system = CrystalSystem::kCubic;
  request.crystal.lattice = BravaisLattice::kFaceCentred;
  request.crystal.lengths = {4.05f, 4.05f, 4.05f};
  request.crystal.angles = {90, 90, 90};
  request.crystal.distance = 3.0f;
  request.max_index = 45;
  request.orientation = PlaneOrientation{{1, 1, 0}, {2.0f, -3.0f, 4.5f}};
  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  // The extra line is the header. The check has to stop the test, because the loop below reads
  // lines[i + 1] for each spot.
  ASSERT_EQ(lines.size(), result.spots.size() + 1);
  int unnumbered = 0;
  for (size_t i = 0; i < result.spots.size(); ++i) {
    const SimulatedSpot& s = result.spots[i];
    std::istringstream row(lines[i + 1]);
    std::vector<std::string> fields;
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    // getline yields nothing after a final comma, so a row with an empty code would split into 10
    // fields. The missing empty field is put back to make 11.
    if (lines[i + 1].back() == ',') fields.push_back("");
    ASSERT_EQ(fields.size(), 11u) << lines[i + 1];
    // The spots are numbered 1..N, as a spots table numbers them; the pattern's code stands last.
    EXPECT_EQ(fields[0], std::to_string(i + 1));
    // Number 0 marks a spot that got no code, and the row shows it as an empty field, not as "0".
    // The count of such spots proves at the end that this branch was really taken.
    EXPECT_EQ(fields[10], s.number == 0 ? "" : std::to_string(s.number));
    unnumbered += s.number == 0 ? 1 : 0;
    EXPECT_EQ(fields[1], std::to_string(s.h));
    EXPECT_EQ(fields[2], std::to_string(s.k));
    EXPECT_EQ(fields[3], std::to_string(s.l));
    EXPECT_EQ(fields[4], std::to_string(s.px));
    EXPECT_EQ(fields[5], std::to_string(s.py));
    EXPECT_EQ(std::stof(fields[6]), s.x_cm);  // the shortest text reads back exactly
    EXPECT_EQ(std::stof(fields[7]), s.y_cm);
    EXPECT_EQ(fields[8], "");  // no material: no intensity
    EXPECT_EQ(fields[9], "");
  }
  EXPECT_GT(unnumbered, 0);  // indices above 39 and spots past number 2147
}

TEST(RunSimulateCommand, WritesTheSameRowsAsJson) {
  std::vector<std::string> args = kAluminium;
  args[3] = "3";
  args.insert(args.end(), {"--format", "json"});
  const CommandRun json = RunSimulate(args);
  ASSERT_EQ(json.status, 0) << json.err;
  // Takes off the two entries of --format json again, which leaves the same arguments with the
  // default CSV form.
  args.resize(args.size() - 2);
  const CommandRun csv = RunSimulate(args);
  const std::vector<std::string> lines = Lines(json.out);
  // For n spots CSV has n + 1 lines, with its header, and JSON has n + 2, with its brackets.
  ASSERT_EQ(lines.size(), Lines(csv.out).size() + 1);  // "[" and "]" around one line per spot
  EXPECT_EQ(lines.front(), "[");
  EXPECT_EQ(lines.back(), "]");
  // rfind from position 0 can match at the start of the line alone, so this is a test of the
  // prefix.
  EXPECT_EQ(lines[1].rfind("  {\"spot\": 1, \"h\": ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("\"intensity\": null, \"percent\": null, \"code\": -2146}"),
            std::string::npos)
      << lines[1];
}

TEST(RunSimulateCommand, WithAMaterialGivesEachNumberedSpotItsIntensityAndPercent) {
  std::vector<std::string> args = kAluminium;
  args[3] = "12";
  // The material has to be the last pair, because the name trials and the missing file below
  // replace args.back().
  args.insert(args.end(), {"--material", std::string(BACKLAUE_SOURCE_DATA) + "/AL.mat"});
  const CommandRun run = RunSimulate(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GT(lines.size(), 10u);
  float largest = 0.0f, largest_percent = 0.0f;
  for (size_t i = 1; i < lines.size(); ++i) {
    // Unlike the first test, this one puts no empty field back, so a row that lacks its code
    // splits into 10 fields and stops the test.
    std::istringstream row(lines[i]);
    std::vector<std::string> f;
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 11u) << lines[i];  // every spot of this pattern has its code
    // stof throws on an empty text, so a row without an intensity or a percentage fails here too.
    const float intensity = std::stof(f[8]), percent = std::stof(f[9]);
    EXPECT_GE(intensity, 0.0f);
    if (intensity > largest) {
      largest = intensity;
      largest_percent = percent;
    }
    EXPECT_LE(percent, 100.0f);
  }
  EXPECT_GT(largest, 0.0f);
  EXPECT_FLOAT_EQ(largest_percent, 100.0f);

  // An installed sample is also found by its name, as the material dialogue finds it.
  for (const char* name : {"AL", "AL.mat", "al"}) {
    args.back() = name;
    EXPECT_EQ(RunSimulate(args).out, run.out) << name;
  }

  args.back() = "/nonexistent/AL.mat";
  const CommandRun missing = RunSimulate(args);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
}

TEST(RunSimulateCommand, RefusesBadArgumentsWithStatus2AndAnUnreadableFileWith1) {
  // Makes a valid argument list with one option changed: the value is replaced where kAluminium
  // has the option, and the pair is appended where it has not. A refusal then comes from that one
  // option.
  const auto with = [](const std::string& name, const std::string& value) {
    std::vector<std::string> args = kAluminium;
    for (size_t i = 0; i < args.size(); i += 2) {
      if (args[i] == name) {
        args[i + 1] = value;
        return args;
      }
    }
    args.push_back(name);
    args.push_back(value);
    return args;
  };
  // A material name longer than the system takes and a loop of links are files that cannot be
  // read, not a fault.
  const std::filesystem::path links = FreshWorkDirectory({});
  // Each link names the other by a relative path in the same directory, so following them never
  // reaches a file. A link may be made before its target exists, which lets the first one point at
  // the second.
  std::filesystem::create_symlink("loop_b.mat", links / "loop_a.mat");
  std::filesystem::create_symlink("loop_a.mat", links / "loop_b.mat");
  // The last two rows do not use the helper, because it can change or add a pair but not take one
  // away: one list lacks --rotations and the other ends at an option without its value.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {with("--material", std::string(256, 'm')), 1},
      {with("--material", std::string(5000, 'm')), 1},
      {with("--material", (links / "loop_a.mat").string()), 1},
      {with("--material", (links / "loop_a").string()), 1},
      {with("--crystal", std::string(256, 'c')), 1},
      {with("--max-index", "0"), 2},
      {with("--max-index", "50"), 2},
      {with("--max-index", "2.5"), 2},
      {with("--max-index", "x"), 2},
      {with("--plane", "0,0,0"), 2},
      {with("--plane", "1,0"), 2},
      {with("--plane", "1,0.5,0"), 2},
      {with("--rotations", "1,2"), 2},
      {with("--rotations", "1,2,nan"), 2},
      {with("--format", "xml"), 2},
      {with("--colour", "red"), 2},
      {with("--crystal", "1,3,4.05"), 2},
      {with("--crystal", "1,3,4.05,4.05,4.05,120,120,120,3"), 2},
      {with("--crystal", "/nonexistent/XTALULT.ORN"), 1},
      {{"--crystal", "1,3,4.05,4.05,4.05,90,90,90,3", "--max-index", "4", "--plane", "1,0,0"}, 2},
      {{"--max-index"}, 2},
  };
  for (const auto& c : cases) {
    const CommandRun run = RunSimulate(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    // A refusal must leave the output empty and explain itself on the error stream, so a caller
    // that stores the output gets no partial pattern.
    EXPECT_TRUE(run.out.empty()) << c.args.back();
    EXPECT_FALSE(run.err.empty()) << c.args.back();
  }
}

}  // namespace
