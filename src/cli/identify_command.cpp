// The batch command "identify": the solutions of an orientation search as CSV or JSON rows.
#include <charconv>
#include <algorithm>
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
#include "cli/film_options.h"
#include "cli/spots_file.h"
#include "identify/many_spot_index.h"
#include "core/quoted_text.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue identify --crystal CRYSTAL --max-index N --angular-tolerance DEG\n"
    "                         --index-tolerance T (--spot X,Y --spot X,Y [--spot X,Y ...] |\n"
    "                         --spots-file FILE) [--placement back|transmission|top] [--calibration FILE]\n"
    "                         [--threads N] [--time-limit SECONDS] [--format csv|json]\n"
    "       (FILE: any CSV with a header that has x_cm and y_cm columns, or col and row (pixels) with\n"
    "        --calibration, or a LaueTools .dat or .cor peak list: the first two rows are the\n"
    "        fundamental spots, up to seven more follow)\n"
    "       (--placement: back (the default), transmission or top; --calibration: a calibration of\n"
    "        this program or a LaueTools .det, whose distance replaces the crystal's)\n"
    "       (N: threads from 1 to 1024, or 0, the default, for one on every core)\n";
// Up to the largest index an index code holds.
constexpr NumberRange kMaxIndexRange{1, kLargestCodedIndex, true};
// A tolerance of 0 degrees matches no pair, and one beyond 90 degrees means nothing more.
constexpr NumberRange kAngularRange{0, 90, false, true};
// No fractional index lies farther than 0.5 from its nearest integer.
constexpr NumberRange kIndexToleranceRange{0, 0.5};
// Film coordinates far beyond any experiment are refused rather than overflowed.
constexpr NumberRange kSpotRange{-1e6, 1e6};
// Up to a year: a longer limit is no limit.
constexpr NumberRange kTimeLimitRange{0, 3.2e7, false, true};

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
  std::vector<BatchCell> row{{std::to_string(number)}, {ShortestText(s.alpha)}, {ShortestText(s.beta)},
                             {ShortestText(s.phi)},       {ShortestText(s.omega)}, {indices, true}};
  // Column j of U is the image of the j-th crystal Cartesian axis.
  const SolutionOrientation o = OrientationOfSolution(s, crystal);
  std::array<std::string, 9> u;
  for (size_t j = 0; j < 3; ++j) {
    Vec3 e{};
    e[j] = 1.0f;
    const Vec3 column = CarryToLaboratory(o, e);
    for (size_t i = 0; i < 3; ++i) u[3 * i + j] = ShortestText(column[i]);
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
  // The spots come from --spot, or from --spots-file instead.
  const bool from_file = std::find(args.begin(), args.end(), "--spots-file") != args.end();
  auto options = ParseBatchOptions(args,
                                   {{"--crystal", true}, {"--max-index", true},
                                    {"--angular-tolerance", true}, {"--index-tolerance", true},
                                    {"--spot", !from_file}, {"--spots-file", false}, {"--threads", false},
                                    {"--time-limit", false}, {"--placement", false}, {"--calibration", false}},
                                   "--spot", error);
  if (!options) return fail(error);
  if (options->help) {
    out << kUsage;
    return 0;
  }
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
    const auto seconds = ParseNumbersIn(limit->second, 1, kTimeLimitRange);
    if (!seconds) return fail("--time-limit is a number of seconds " + RangeText(kTimeLimitRange));
    time_limit = limit->second;
    search.time_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>((*seconds)[0]));
  }

  int status = 0;
  auto crystal = ParseCrystalArgument(crystal_text, error, status);
  if (!crystal) {
    BatchUsageError(err, "identify", kUsage, error);
    return status;
  }

  SearchSettings settings;
  const auto n = ParseNumbersIn(max_index_text, 1, kMaxIndexRange);
  if (!n) return fail("--max-index is a whole number " + RangeText(kMaxIndexRange));
  settings.max_test_index = static_cast<int16_t>((*n)[0]);
  const auto angular = ParseNumbersIn(angular_text, 1, kAngularRange);
  if (!angular) return fail("--angular-tolerance is a number of degrees " + RangeText(kAngularRange));
  settings.angular_tolerance = static_cast<float>((*angular)[0]);
  const auto index_tolerance = ParseNumbersIn(index_text, 1, kIndexToleranceRange);
  if (!index_tolerance) return fail("--index-tolerance is a number " + RangeText(kIndexToleranceRange));
  settings.index_tolerance = static_cast<float>((*index_tolerance)[0]);

  const auto camera = ParseCameraArguments(*options, "identify", kUsage, err, status);
  if (!camera) return status;
  // The spots, typed (film coordinates) or from a table, placed with the camera when one is given.
  std::vector<LaueSpot> places;
  const double crystal_distance_mm = static_cast<double>(crystal->distance) * 10.0;
  const auto file = options->values.find("--spots-file");
  if (file != options->values.end()) {
    if (!spot_texts.empty()) return fail("give either --spot X,Y or --spots-file FILE, not both");
    // A spots file that cannot be used is a file that cannot be read, for this command.
    auto read = ReadSpotsFile(file->second, "identify: --spots-file", *camera, crystal_distance_mm, err, status);
    if (!read) return 1;
    if (read->calibration) UseCalibrationDistance(*crystal, read->calibration->distance_mm, "identify", err);
    places = std::move(read->spots);
    if (places.size() > static_cast<size_t>(kMaxSpots)) {
      err << "identify: " << QuotedText(file->second) << " holds " << places.size() << " spots; the first " << kMaxSpots
          << " are used\n";
      places.resize(static_cast<size_t>(kMaxSpots));
    }
    if (places.size() < 2) return fail(QuotedText(file->second) + " holds fewer than the two fundamental spots");
  } else {
    if (spot_texts.size() < 2 || spot_texts.size() > static_cast<size_t>(kMaxSpots)) {
      return fail("give 2 to 9 spots with --spot X,Y, or --spots-file FILE");
    }
    for (const std::string& text : spot_texts) {
      const auto xy = ParseNumbersIn(text, 2, kSpotRange);
      if (!xy) return fail("--spot is the film coordinates X,Y in cm, each " + RangeText(kSpotRange));
      LaueSpot spot;
      spot.x_cm = (*xy)[0];
      spot.y_cm = (*xy)[1];
      places.push_back(spot);
    }
    if (camera->calibration || (camera->placement && *camera->placement != DetectorPlacement::kBack)) {
      auto placed = PlaceFilmSpots(places, "of the command line", *camera, crystal_distance_mm, "identify", err);
      if (!placed) return 2;
      if (placed->calibration) UseCalibrationDistance(*crystal, placed->calibration->distance_mm, "identify", err);
      places = std::move(placed->spots);
    }
  }
  MeasuredSpots spots;
  for (const LaueSpot& place : places) {
    const size_t i = static_cast<size_t>(spots.count);
    spots.x[i] = static_cast<float>(place.x_cm);
    spots.y[i] = static_cast<float>(place.y_cm);
    if (place.normal) {
      // Every spot is one the search needs.
      if (!(math::Norm(*place.normal) > 0.5)) {
        return fail("the detector does not see spot " + std::to_string(i + 1) + " (off its image, in its mask or on "
                    "the beam)");
      }
    } else if (i >= 2 && spots.x[i] == 0.0f && spots.y[i] == 0.0f) {
      // In the dialogue 0, 0 ends the list of further spots, so no further spot lies there.
      return fail("only the two fundamental spots may lie at 0,0");
    }
    spots.normal[i] = PairSearchNormal(place, crystal->distance);
    ++spots.count;
  }

  const SearchRun run = RunSearchAnyPlacement(*crystal, settings, spots, search);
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
