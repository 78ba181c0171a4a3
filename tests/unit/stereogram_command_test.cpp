// Tests of the batch command "stereogram": the poles' projected positions against a computation of
// their own, the centring rules, the two ways of giving an orientation, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "core/vec3.h"
#include "support/batch_command_support.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

using batch_support::CommandRun;
using batch_support::Split;
using Triple = std::tuple<int, int, int>;

// Runs the command in-process with both streams captured, so a test can check the exit status, the
// table and the error text separately. The braces fill CommandRun in the order status, output,
// errors.
CommandRun RunStereogram(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunStereogramCommand(args, SourceDataPaths(), out, err);
  return {status, out.str(), err.str()};
}

// One data line of the CSV output after parsing. The member initialisers matter: a map lookup that
// creates a missing entry gets zeros and an empty hemisphere, which matches neither "+" nor "-".
struct Row {
  int h = 0, k = 0, l = 0;
  double x = 0.0, y = 0.0;
  std::string hemisphere;
};

// Splits the output into lines, checks the header and parses the rest. It uses EXPECT rather than
// ASSERT because gtest's ASSERT macros return without a value and cannot stand in a function that
// returns one.
std::vector<Row> Rows(const std::string& out) {
  const std::vector<std::string> lines = Split(out, '\n');
  EXPECT_FALSE(lines.empty());
  // A failed EXPECT does not stop the function, so this return is what keeps lines[0] from being
  // read in an empty vector.
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0], "h,k,l,x,y,hemisphere");
  std::vector<Row> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Split(lines[i], ',');
    EXPECT_EQ(f.size(), 6u) << lines[i];
    // The wrong field count is already recorded as a failure; skipping the line keeps f[0] to f[5]
    // within range.
    if (f.size() != 6) continue;
    rows.push_back({std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), std::stod(f[3]),
                    std::stod(f[4]), f[5]});
  }
  return rows;
}

// Right-handed turns about the laboratory axes, degrees.
math::Mat3d Turn(int axis, double degrees) {
  const double c = std::cos(degrees * M_PI / 180.0), s = std::sin(degrees * M_PI / 180.0);
  // The two axes that follow `axis` in cyclic order. For axis 1 (y) they are p = 2 and q = 0, so
  // the sine goes to m[0][2] and its negative to m[2][0]: a positive turn about y carries z
  // towards x.
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  math::Mat3d m{};
  m[axis][axis] = 1.0;
  m[p][p] = c;
  m[q][q] = c;
  m[q][p] = s;
  m[p][q] = -s;
  return m;
}

// A solutions table of one row whose U is `u`.
std::string SolutionTable(const math::Mat3d& u) {
  std::ostringstream text;
  // Seventeen significant digits bring a double back unchanged from its decimal text, so the table
  // does not add a rounding error of its own to the comparison.
  text.precision(17);
  // The text ends with the rank 1 and no comma, since the loop puts a comma before each entry.
  // Entries go row by row, to match u11, u12, u13, u21 in the header.
  text << "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1";
  for (const auto& row : u) {
    for (const double v : row) text << "," << v;
  }
  text << "\n";
  return text.str();
}

// The plane normal of (h k l) in the crystal frame with a along x, b in the xy plane and c above
// it: h a* + k b* + l c*, the reciprocal vectors by cross products of the cell's edges.
math::Vec3d CrystalNormal(double a, double b, double c, double gamma, double beta, double alpha,
                          int h, int k, int l) {
  // The angles arrive as gamma, beta, alpha, the order the tests also give them to --crystal:
  // 80,95,100 means 80 degrees between a and b, 95 between a and c, 100 between b and c.
  const double d = M_PI / 180.0;
  const math::Vec3d va{a, 0.0, 0.0};
  const math::Vec3d vb{b * std::cos(gamma * d), b * std::sin(gamma * d), 0.0};
  // Solves cos(alpha) = cos(gamma) cx + sin(gamma) cy, the dot product of the unit vectors along b
  // and c, for the y part of c. With three right angles cx and cy vanish (to rounding) and c
  // points along z.
  const double cy =
      (std::cos(alpha * d) - std::cos(beta * d) * std::cos(gamma * d)) / std::sin(gamma * d);
  const double cx = std::cos(beta * d);
  // The positive root puts c above the xy plane and makes the axes right-handed. Angles that
  // cannot close a cell would make the root's argument negative.
  const math::Vec3d vc{c * cx, c * cy, c * std::sqrt(1.0 - cx * cx - cy * cy)};
  const auto bc = math::Cross(vb, vc), ca = math::Cross(vc, va), ab = math::Cross(va, vb);
  math::Vec3d n{};
  // The cross products are not divided by the cell volume, so n has the direction of the
  // reciprocal vector but not its length. A caller that needs a unit normal has to scale it.
  for (size_t i = 0; i < 3; ++i) n[i] = h * bc[i] + k * ca[i] + l * ab[i];
  return n;
}

class StereogramCommand : public batch_support::ScratchDirectory {};

TEST_F(StereogramCommand, PolesLieWhereTheProjectionOfTheirNormalsPutsThem) {
  // A triclinic cell in a general orientation: every coprime direction of index up to 3, both
  // signs, each where the projection from the source side puts its laboratory normal.
  const math::Mat3d u = Turn(2, 37.0) * (Turn(1, -52.0) * Turn(0, 21.0));
  const std::string solution = Write("solution.csv", SolutionTable(u));
  // The solution is given without --rank, so this run also covers the default choice in a table
  // whose single row has rank 1.
  const CommandRun run = RunStereogram(
      {"--crystal", "7,1,5,6,7,80,95,100,3", "--solution", solution, "--max-index", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Row> rows = Rows(run.out);

  std::set<Triple> expected;
  for (int h = -3; h <= 3; ++h) {
    for (int k = -3; k <= 3; ++k) {
      for (int l = -3; l <= 3; ++l) {
        // std::gcd(0, 0) is 0, so 0 0 0 drops out here without a test of its own. 2 0 2 has
        // divisor 2 and is left out, while 0 0 1 has divisor 1 and stays.
        if (std::gcd(std::gcd(std::abs(h), std::abs(k)), std::abs(l)) == 1)
          expected.insert({h, k, l});
      }
    }
  }
  std::set<Triple> seen;
  int away = 0;
  for (const Row& r : rows) {
    // insert() reports false for a triple already present. Repeats have to be caught here, because
    // the set comparison after the loop shows only missing and surplus triples.
    EXPECT_TRUE(seen.insert({r.h, r.k, r.l}).second)
        << r.h << " " << r.k << " " << r.l << " stands twice";
    const auto c = CrystalNormal(5, 6, 7, 80, 95, 100, r.h, r.k, r.l);
    math::Vec3d n = u * c;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The projection formula below holds for unit normals only.
    for (double& v : n) v /= length;
    // The first laboratory axis lies along the beam, and the picture's x is the negative of the
    // second. The absolute value folds both hemispheres into the unit circle: (0.6, 0, 0.8) and
    // (-0.6, 0, 0.8) both give y = 0.8 / 1.6 = 0.5.
    EXPECT_NEAR(r.x, -n[1] / (1.0 + std::fabs(n[0])), 1e-6) << r.h << " " << r.k << " " << r.l;
    EXPECT_NEAR(r.y, n[2] / (1.0 + std::fabs(n[0])), 1e-6) << r.h << " " << r.k << " " << r.l;
    EXPECT_EQ(r.hemisphere, n[0] >= 0.0 ? "+" : "-") << r.h << " " << r.k << " " << r.l;
    away += r.hemisphere == "-" ? 1 : 0;
  }
  EXPECT_EQ(seen, expected);
  // This needs an orientation with no normal exactly square to the beam: at n[0] = 0 a pole and
  // its opposite would both count as "+".
  EXPECT_EQ(2 * away, static_cast<int>(rows.size()));  // a pole and its opposite on either side

  // By |h| + |k| + |l|, then h, k, l from the largest down.
  for (size_t i = 1; i < rows.size(); ++i) {
    // Negated indices turn the descending order into an ascending one. 1 0 0 gives (1, -1, 0, 0),
    // 0 1 0 gives (1, 0, -1, 0) and -1 0 0 gives (1, 1, 0, 0), so they follow in that order.
    const auto key = [](const Row& r) {
      return std::make_tuple(std::abs(r.h) + std::abs(r.k) + std::abs(r.l), -r.h, -r.k, -r.l);
    };
    EXPECT_LT(key(rows[i - 1]), key(rows[i]));
  }
}

TEST_F(StereogramCommand, ThePlaneFacingTheBeamStandsAtTheCentre) {
  const CommandRun run = RunStereogram({"--crystal", "1,1,4,4,4,90,90,90,3", "--plane", "1,1,1",
                                        "--rotations", "0,0,0", "--max-index", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<Triple, Row> by_indices;
  for (const Row& r : Rows(run.out)) by_indices[{r.h, r.k, r.l}] = r;
  // Three values for each of three indices make 27 triples; without 0 0 0, 26 remain, and with no
  // index above 1 they are all coprime.
  ASSERT_EQ(by_indices.size(), 26u);
  for (const auto& [t, hemisphere] :
       std::vector<std::pair<Triple, std::string>>{{{1, 1, 1}, "+"}, {{-1, -1, -1}, "-"}}) {
    // For a missing pole operator[] would insert a default Row at 0, 0 and pass both position
    // checks; the hemisphere check is the one that would fail.
    const Row& r = by_indices[t];
    EXPECT_NEAR(r.x, 0.0, 1e-6);
    EXPECT_NEAR(r.y, 0.0, 1e-6);
    EXPECT_EQ(r.hemisphere, hemisphere);
  }
  // 0 0 1 at 54.7 degrees from the beam: tan(54.7 / 2) from the centre.
  const Row& r = by_indices[{0, 0, 1}];
  // Only the distance from the centre is checked, about 0.518 here, not the direction in which 0 0
  // 1 lies.
  EXPECT_NEAR(std::hypot(r.x, r.y), std::tan(std::acos(1.0 / std::sqrt(3.0)) / 2.0), 1e-6);
}

TEST_F(StereogramCommand, TheSolutionAndThePlaneGiveTheSameRows) {
  // A cubic cell with 1 0 0 on the beam: the rotations A, B, G are the turns Rx(G) Ry(B) Rz(A).
  const math::Mat3d u = Turn(0, 10.0) * (Turn(1, -35.0) * Turn(2, 20.0));
  const std::string solution = Write("solution.csv", SolutionTable(u));
  const std::vector<std::string> crystal = {"--crystal", "1,2,3.3,3.3,3.3,90,90,90,3",
                                            "--max-index", "3"};
  // Both runs share the crystal and the index limit, so they differ only in how the orientation is
  // given.
  std::vector<std::string> by_plane = crystal, by_solution = crystal;
  // The angles stand in the order they are applied: 20 about z first, then -35 about y, then 10
  // about x, which is u read from its rightmost factor.
  by_plane.insert(by_plane.end(), {"--plane", "1,0,0", "--rotations", "20,-35,10"});
  by_solution.insert(by_solution.end(), {"--solution", solution, "--rank", "1"});
  const CommandRun plane = RunStereogram(by_plane);
  const CommandRun table = RunStereogram(by_solution);
  ASSERT_EQ(plane.status, 0) << plane.err;
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<Row> a = Rows(plane.out), b = Rows(table.out);
  ASSERT_EQ(a.size(), b.size());
  // Two empty tables would agree with each other, so an empty result has to fail here.
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i) {
    // Rows are paired by position. That works because the order of the output depends on the
    // indices and not on the orientation.
    EXPECT_EQ(std::tie(a[i].h, a[i].k, a[i].l, a[i].hemisphere),
              std::tie(b[i].h, b[i].k, b[i].l, b[i].hemisphere));
    EXPECT_NEAR(a[i].x, b[i].x, 1e-6);
    EXPECT_NEAR(a[i].y, b[i].y, 1e-6);
  }
}

TEST_F(StereogramCommand, ADirectionStandsAsTheFirstOrderTheLatticeReflects) {
  // One pole looked up in one run. `shown` tells whether it must be listed or must be absent, so
  // the table tests omissions as well as entries.
  struct Case {
    const char* crystal;
    const char* max_index;
    Triple pole;
    bool shown;
  };
  const Case cases[] = {
      {"1,3,4.05,4.05,4.05,90,90,90,3", "2", {1, 0, 0}, false},  // face-centred: 1 0 0 forbidden
      {"1,3,4.05,4.05,4.05,90,90,90,3", "2", {2, 0, 0}, true},   // its first order
      {"1,3,4.05,4.05,4.05,90,90,90,3", "1", {2, 0, 0}, false},  // beyond the index
      {"1,3,4.05,4.05,4.05,90,90,90,3", "1", {1, 1, 1}, true},
      {"1,3,4.05,4.05,4.05,90,90,90,3", "2", {1, 1, 0}, false},
      {"1,3,4.05,4.05,4.05,90,90,90,3", "2", {-2, 2, 0}, true},
      {"1,3,4.05,4.05,4.05,90,90,90,3", "3", {2, 2, 2}, false},  // a harmonic of 1 1 1
      {"1,2,3.3,3.3,3.3,90,90,90,3", "1", {1, 1, 0}, true},      // body-centred
      {"1,2,3.3,3.3,3.3,90,90,90,3", "1", {1, 0, 0}, false},
      {"1,2,3.3,3.3,3.3,90,90,90,3", "2", {0, 0, -2}, true},
      {"1,1,3.3,3.3,3.3,90,90,90,3", "2", {2, 0, 0}, false},  // primitive: 1 0 0 itself
      {"1,1,3.3,3.3,3.3,90,90,90,3", "2", {1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunStereogram({"--crystal", c.crystal, "--plane", "1,1,0", "--rotations",
                                          "3,4,5", "--max-index", c.max_index});
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<Triple> poles;
    for (const Row& r : Rows(run.out)) poles.insert({r.h, r.k, r.l});
    const auto [h, k, l] = c.pole;
    // The count in a set is 0 or 1, so one comparison serves both kinds of case.
    EXPECT_EQ(poles.count(c.pole) == 1, c.shown)
        << c.crystal << " N " << c.max_index << ": " << h << " " << k << " " << l;
  }
}

TEST_F(StereogramCommand, HexagonalAxesGiveTheFourthIndex) {
  const CommandRun run =
      RunStereogram({"--crystal", "5,1,3.2,3.2,5.2,120,90,90,3", "--plane", "0,0,1", "--rotations",
                     "0,0,0", "--max-index", "1", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The searched text stops before the value of y, which is left unchecked; x must be printed as a
  // plain 0.
  EXPECT_NE(run.out.find(R"({"h": 0, "k": 0, "i": 0, "l": 1, "x": 0, "y": )"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(R"("h": 1, "k": 1,)"), std::string::npos) << "i = -2 is beyond the index";
  // The prism poles lie on the circle, both signs on the side of the source although the
  // rounding of the orientation leaves some of them a hair behind it.
  for (const char* pole :
       {R"({"h": 1, "k": 0, "i": -1, "l": 0,)", R"({"h": -1, "k": 0, "i": 1, "l": 0,)",
        R"({"h": 1, "k": -1, "i": 0, "l": 0,)", R"({"h": -1, "k": 1, "i": 0, "l": 0,)"}) {
    const size_t at = run.out.find(pole);
    ASSERT_NE(at, std::string::npos) << pole << "\n" << run.out;
    // Cuts out this pole's own line, so that the hemisphere of a later pole cannot satisfy the
    // check. If no line break follows, the length becomes huge and substr stops at the end of the
    // text.
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_NE(line.find(R"("hemisphere": "+")"), std::string::npos) << line;
  }
}

TEST_F(StereogramCommand, RefusesBadArguments) {
  // A turn by zero gives the identity. The table holds rank 1 alone, which is what makes --rank 2
  // below a request for a missing row.
  const std::string solution = Write("solution.csv", SolutionTable(Turn(0, 0.0)));
  const std::string crystal = "1,3,4.05,4.05,4.05,90,90,90,3";
  // `message` is a fragment that the error text must contain. Status 2 stands for bad arguments,
  // including a rank the table lacks; status 1 is expected where a named file was never written.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0"},
       2,
       "missing --max-index"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "0"},
       2,
       "--max-index"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "50"},
       2,
       "--max-index"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "2.5"},
       2,
       "--max-index"},
      {{"--crystal", crystal, "--max-index", "2"}, 2, "give --plane"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--max-index", "2"}, 2, "--plane is three"},
      {{"--crystal", crystal, "--plane", "0,0,0", "--rotations", "0,0,0", "--max-index", "2"},
       2,
       "--plane is three"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--solution", solution,
        "--max-index", "2"},
       2,
       "either"},
      {{"--crystal", crystal, "--rank", "1", "--max-index", "2"}, 2, "--rank needs --solution"},
      {{"--crystal", crystal, "--solution", solution, "--rank", "0", "--max-index", "2"},
       2,
       "--rank"},
      {{"--crystal", crystal, "--solution", solution, "--rank", "2", "--max-index", "2"},
       2,
       "solution.csv"},
      {{"--crystal", crystal, "--solution", Path("none.csv"), "--max-index", "2"}, 1, "none.csv"},
      {{"--crystal", Path("none.xtl"), "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index",
        "2"},
       1,
       "none.xtl"},
      {{"--crystal", "1,3,4", "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "2"},
       2,
       "--crystal"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "2",
        "--material", "al.mat"},
       2,
       "unknown argument"},
      {{"--crystal", crystal, "--plane", "1,0,0", "--rotations", "0,0,0", "--max-index", "2",
        "--format", "xml"},
       2,
       "--format"},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunStereogram(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    // A refused command must leave the output empty, so that nothing there can be taken for a
    // table.
    EXPECT_EQ(run.out, "") << line;
    // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(run.err.rfind("stereogram: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    EXPECT_NE(run.err.find("usage: backlaue stereogram"), std::string::npos) << run.err;
  }
  // Asked for by --help, the usage text goes to the output with status 0; in the refusals above it
  // goes to the error stream.
  const CommandRun help = RunStereogram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: backlaue stereogram", 0), 0u);
}

}  // namespace
