// The batch command "identify": the solutions of an orientation search as CSV or JSON rows.
#include <charconv>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "solutions/solution_orientation.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue identify --crystal CRYSTAL --max-index N --angular-tolerance DEG\n"
    "                         --index-tolerance T --spot X,Y --spot X,Y [--spot X,Y ...]\n"
    "                         [--threads N] [--time-limit SECONDS] [--format csv|json]\n";
// Film coordinates and tolerances far beyond any experiment are refused rather than overflowed.
constexpr double kLargestValue = 1e6;

std::optional<float> FiniteValue(const std::string& text) {
  const auto v = ParseNumberList(text, 1);
  if (!v || std::fabs((*v)[0]) > kLargestValue) return std::nullopt;
  return static_cast<float>((*v)[0]);
}

// One row of the table: the solution, its angles, the indices of the spots and the matrix U.
std::vector<BatchCell> SolutionRow(int number, const Solution& s, int spot_count,
                                   const CrystalDefinition& crystal) {
  std::string indices;
  for (int i = 0; i < spot_count; ++i) {
    const Vec3 hkl = DecodeIndexCode(s.codes[static_cast<size_t>(i)]);
    if (i > 0) indices += ';';
    indices += std::to_string(static_cast<int>(hkl[0])) + ' ' + std::to_string(static_cast<int>(hkl[1])) +
               ' ' + std::to_string(static_cast<int>(hkl[2]));
  }
  std::vector<BatchCell> row{{std::to_string(number)}, {FloatText(s.alpha)}, {FloatText(s.beta)},
                             {FloatText(s.phi)},       {FloatText(s.omega)}, {indices, true}};
  // Column j of U is the image of the j-th crystal Cartesian axis.
  const SolutionOrientation o = OrientationOfSolution(s, crystal);
  std::array<std::string, 9> u;
  for (size_t j = 0; j < 3; ++j) {
    Vec3 e{};
    e[j] = 1.0f;
    const Vec3 column = CarryToLaboratory(o, e);
    for (size_t i = 0; i < 3; ++i) u[3 * i + j] = FloatText(column[i]);
  }
  for (const std::string& value : u) row.push_back({value});
  return row;
}

}  // namespace

int RunIdentifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message) {
    return BatchUsageError(err, "identify", kUsage, message);
  };
  std::string error;
  auto options = ParseBatchOptions(args,
                                   {{"--crystal", true}, {"--max-index", true},
                                    {"--angular-tolerance", true}, {"--index-tolerance", true},
                                    {"--threads", false}, {"--time-limit", false}},
                                   "--spot", error);
  if (!options) return fail(error);
  const std::string& crystal_text = options->values["--crystal"];
  const std::string& max_index_text = options->values["--max-index"];
  const std::string& angular_text = options->values["--angular-tolerance"];
  const std::string& index_text = options->values["--index-tolerance"];
  const std::vector<std::string>& spot_texts = options->repeated;

  SearchOptions search;
  if (const auto threads = options->values.find("--threads"); threads != options->values.end()) {
    const auto count = ParseThreadCount(threads->second);
    if (!count) return fail(kThreadsRefusal);
    search.threads = *count;
  }
  std::string time_limit;
  if (const auto limit = options->values.find("--time-limit"); limit != options->values.end()) {
    const auto seconds = ParseNumberList(limit->second, 1);
    if (!seconds || !((*seconds)[0] > 0.0) || (*seconds)[0] > kLargestValue) {
      return fail("--time-limit is a number of seconds above 0");
    }
    time_limit = limit->second;
    search.time_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>((*seconds)[0]));
  }

  int status = 0;
  const auto crystal = ParseCrystalArgument(crystal_text, err, status);
  if (!crystal) return status;

  SearchSettings settings;
  const auto n = ParseNumberList(max_index_text, 1);
  if (!n || (*n)[0] != std::floor((*n)[0]) || (*n)[0] > kLargestCodedIndex || (*n)[0] < -32768) {
    return fail("--max-index is a whole number of at most 39");
  }
  settings.max_test_index = static_cast<int16_t>((*n)[0]);
  const auto angular = FiniteValue(angular_text);
  if (!angular) return fail("--angular-tolerance is a number of degrees");
  settings.angular_tolerance = *angular;
  const auto index_tolerance = FiniteValue(index_text);
  if (!index_tolerance) return fail("--index-tolerance is a number");
  settings.index_tolerance = *index_tolerance;

  if (spot_texts.size() < 2 || spot_texts.size() > static_cast<size_t>(kMaxSpots)) {
    return fail("give 2 to 9 spots with --spot X,Y");
  }
  MeasuredSpots spots;
  for (const std::string& text : spot_texts) {
    const auto xy = ParseNumberList(text, 2);
    if (!xy || std::fabs((*xy)[0]) > kLargestValue || std::fabs((*xy)[1]) > kLargestValue) {
      return fail("--spot is the film coordinates X,Y in cm");
    }
    const size_t i = static_cast<size_t>(spots.count);
    spots.x[i] = static_cast<float>((*xy)[0]);
    spots.y[i] = static_cast<float>((*xy)[1]);
    // In the dialogue 0, 0 ends the list of further spots, so no further spot lies there.
    if (i >= 2 && spots.x[i] == 0.0f && spots.y[i] == 0.0f) {
      return fail("only the two fundamental spots may lie at 0,0");
    }
    spots.normal[i] = SpotToNormal(spots.x[i], spots.y[i], crystal->distance);
    ++spots.count;
  }

  const SearchRun run = RunSearch(*crystal, settings, spots, search);
  if (run.end == SearchEnd::kTimedOut) {
    err << "identify: the search did not finish within the time limit of " << time_limit
        << " seconds; no solutions are written\n";
    return 1;
  }
  const SolutionTable& table = run.table;
  BatchTable rows({"solution", "alpha", "beta", "phi", "omega", "indices", "u11", "u12", "u13",
                   "u21", "u22", "u23", "u31", "u32", "u33"});
  for (size_t i = 0; i < table.solutions.size(); ++i) {
    rows.AddRow(SolutionRow(static_cast<int>(i + 1), table.solutions[i], spots.count, *crystal));
  }
  rows.Write(out, options->format);
  if (table.overflowed) err << "There are more than 1000 solutions\n";
  return 0;
}
