// The batch command "refine": an orientation and the camera geometry fitted to many spots.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "crystal/index_code.h"
#include "cli/index_table.h"
#include "cli/spots_file.h"
#include "core/atomic_file.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "core/quoted_text.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue refine --crystal CRYSTAL --spots-file FILE --solution INDEX.csv [--rank R]\n"
    "                       [--free orientation,distance,centre,tilt] [--plane H,K,L]\n"
    "                       [--write-solution FILE] [--max-index N] [--angular-tolerance DEG]\n"
    "                       [--rounds N] [--format csv|json]\n";
constexpr std::string_view kHelp =
    "Refines the orientation of row R (default 1) of a table of index (or identify) and the\n"
    "camera geometry by least squares (Levenberg-Marquardt) on the film distances between the\n"
    "measured spots and the predicted spots of the planes they are matched with. After each fit\n"
    "the spots are matched again with the new values, until the matches stop changing.\n"
    "\n"
    "  --free LIST             what is fitted, from orientation (three small rotations about the\n"
    "                          laboratory axes), distance, centre (where the beam pierces the film,\n"
    "                          in the coordinates of the spots file) and tilt (two film tilts);\n"
    "                          default orientation,distance,centre\n"
    "  --plane H,K,L           also the four setting-angle pairs of this plane, with uncertainties\n"
    "  --write-solution FILE   the refined orientation as a one-row table of index\n"
    "  --max-index N           planes a spot may be matched with (default: the largest index of\n"
    "                          the row)\n"
    "  --angular-tolerance DEG largest angle of a spot's normal to its plane (default 0.5)\n"
    "  --rounds N              most rounds of matching and fitting (default 20)\n"
    "\n"
    "The setting angles of --plane are those of the plane's equivalent (under the Laue group, or\n"
    "its opposite) nearest to the beam, which the smallest turns bring onto it; standard error\n"
    "names it when it is not the plane given.\n"
    "\n"
    "Rows: parameter,value,sigma, the last named converged: 1 when the matches stopped changing\n"
    "within the rounds, else 0, and then the status is 1 and no solution is written. The sigmas\n"
    "come from the covariance at the solution scaled by the residual variance; sigma is \"fixed\"\n"
    "for a parameter that is not fitted and \"undetermined\" for one the spots cannot determine\n"
    "(too few spots, or a parameter that trades off with others, such as a centre and a tilt);\n"
    "standard error says why. Outliers (spots far from their predicted place) are left out of the\n"
    "fit; standard error says how.\n";
constexpr int kLargestMaxIndex = kLargestCodedIndex;
constexpr double kDefaultTolerance = 0.5;
constexpr int kLargestRounds = 1000;


std::optional<unsigned> FreeGroups(const std::string& text) {
  unsigned free = 0;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    if (item == "orientation") {
      free |= kFreeOrientation;
    } else if (item == "distance") {
      free |= kFreeDistance;
    } else if (item == "centre") {
      free |= kFreeCentre;
    } else if (item == "tilt") {
      free |= kFreeTilt;
    } else {
      return std::nullopt;
    }
  }
  if (free == 0) return std::nullopt;
  return free;
}

BatchCell SigmaCell(const RefinedParameter& p) {
  switch (p.state) {
    case ParameterState::kRefined: return {FloatText(static_cast<float>(p.sigma))};
    case ParameterState::kFixed: return {"fixed", true};
    default: return {"undetermined", true};
  }
}

}  // namespace

int RunRefineCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    out << kUsage << "\n" << kHelp;
    return 0;
  }
  const auto fail = [&err](std::string_view message) { return BatchUsageError(err, "refine", kUsage, message); };
  std::string error;
  auto options = ParseBatchOptions(args,
                                   {{"--crystal", true}, {"--spots-file", true}, {"--solution", true},
                                    {"--rank", false}, {"--free", false}, {"--plane", false},
                                    {"--write-solution", false}, {"--max-index", false},
                                    {"--angular-tolerance", false}, {"--rounds", false},
                                    {"--placement", false}, {"--calibration", false}},
                                   "", error);
  if (!options) return fail(error);
  auto& given = options->values;

  int status = 0;
  auto crystal = ParseCrystalArgument(given["--crystal"], error, status);
  if (!crystal) {
    BatchUsageError(err, "refine", kUsage, error);
    return status;
  }
  int rank = 1;
  if (given.count("--rank")) {
    const auto r = WholeIn(given["--rank"], 1, 1000000);
    if (!r) return fail("--rank is a whole number from 1");
    rank = *r;
  }
  RefinementSettings settings;
  if (given.count("--free")) {
    const auto free = FreeGroups(given["--free"]);
    if (!free) return fail("--free is a list of orientation, distance, centre and tilt");
    settings.free = *free;
  }
  std::optional<Vec3> plane;
  if (given.count("--plane")) {
    const auto v = ParseNumberList(given["--plane"], 3);
    bool ok = v.has_value();
    for (size_t i = 0; ok && i < 3; ++i) ok = std::fabs((*v)[i]) <= 1e6;
    ok = ok && ((*v)[0] != 0.0 || (*v)[1] != 0.0 || (*v)[2] != 0.0);
    if (!ok) return fail("--plane is H,K,L, not all 0");
    plane = Vec3{static_cast<float>((*v)[0]), static_cast<float>((*v)[1]), static_cast<float>((*v)[2])};
  }
  settings.angular_tolerance = kDefaultTolerance;
  if (given.count("--angular-tolerance")) {
    const auto angular = NumberIn(given["--angular-tolerance"], NumberRange{0.0, 10.0, false, true});
    if (!angular) return fail("--angular-tolerance is a number of degrees above 0, at most 10");
    settings.angular_tolerance = *angular;
  }
  if (given.count("--rounds")) {
    const auto rounds = WholeIn(given["--rounds"], 2, kLargestRounds);
    if (!rounds) return fail("--rounds is a whole number from 2 to 1000");
    settings.max_rounds = *rounds;
  }
  std::optional<int> max_index;
  if (given.count("--max-index")) {
    max_index = WholeIn(given["--max-index"], 1, kLargestMaxIndex);
    if (!max_index) return fail("--max-index is a whole number from 1 to 39");
  }

  const auto file = ReadSpotsArgument(*options, *crystal, "refine", kUsage, err, status);
  if (!file) return status;
  const auto solution = ReadTableOrientation(given["--solution"], rank, "refine: --solution", err, status);
  if (!solution) return status;
  if (!max_index) {
    if (solution->largest_index < 1) return fail("the row has no indices: give --max-index");
    max_index = std::min(solution->largest_index, kLargestMaxIndex);
  }
  settings.max_index = *max_index;

  FilmGeometry start;
  start.distance_cm = crystal->distance;
  const Refinement result = RefineOrientation(*crystal, file->spots, solution->u, start, settings);
  if (result.spots_used == 0) {
    err << "refine: no spot matches a plane of the solution within the angular tolerance\n";
    return 2;
  }

  BatchTable table({"parameter", "value", "sigma"});
  const bool tilt_free = (settings.free & kFreeTilt) != 0;
  for (int k = 0; k < kRefinedParameters; ++k) {
    if ((k == kTiltX || k == kTiltY) && !tilt_free) continue;
    const RefinedParameter& p = result.parameters[static_cast<size_t>(k)];
    table.AddRow({{RefinedParameterName(k), true}, {FloatText(static_cast<float>(p.value))}, SigmaCell(p)});
  }
  table.AddRow({{"rms_cm", true}, {FloatText(static_cast<float>(result.rms_cm))}, {""}});
  table.AddRow({{"rms_deg", true}, {FloatText(static_cast<float>(result.rms_degrees))}, {""}});
  table.AddRow({{"spots_used", true}, {std::to_string(result.spots_used)}, {""}});
  table.AddRow({{"outliers", true}, {std::to_string(result.outliers)}, {""}});
  // Values of matches that still change are a step of the fit, not its result.
  const bool converged = result.settled && !result.cancelled;
  table.AddRow({{"converged", true}, {converged ? "1" : "0"}, {""}});
  std::vector<std::string> notes = result.notes;
  if (plane) {
    const auto setting = SettingAnglesOfPlane(result, *crystal, *plane);
    if (!setting) {
      err << "refine: the plane has no direction in this cell\n";
      return 2;
    }
    const bool orientation_fixed = result.parameters[kRotX].state == ParameterState::kFixed;
    for (const SettingAngle& a : setting->angles) {
      const BatchCell sigma = a.has_sigma ? BatchCell{FloatText(static_cast<float>(a.sigma))}
                                          : BatchCell{orientation_fixed ? "fixed" : "undetermined", true};
      table.AddRow({{a.name, true}, {FloatText(static_cast<float>(a.value))}, sigma});
    }
    if (!setting->note.empty()) notes.push_back("Setting angles: " + setting->note);
  }

  if (!converged) {
    notes.push_back("refine: the refinement did not converge: the values above are not a solution" +
                    std::string(given.count("--write-solution") ? " and none is written" : "") +
                    " (--rounds allows more rounds)");
  }
  if (given.count("--write-solution") && converged) {
    IndexRow row;
    row.matched = result.spots_used;
    row.spots = static_cast<int>(file->spots.size());
    row.rms_degrees = result.rms_degrees;
    row.u = result.u;
    for (const SpotFit& s : result.spots) row.indices.push_back(s.outlier ? std::nullopt : s.indices);
    BatchTable written(IndexTableColumns());
    written.AddRow(IndexTableCells(row, *crystal));
    std::ostringstream text;
    written.Write(text, "csv");
    AtomicFile kept(given["--write-solution"]);
    if (!kept.Write(text.str()) || !kept.Commit()) {
      err << "--write-solution: cannot write " << QuotedText(given["--write-solution"]) << ": " << kept.reason() << "\n";
      return 1;
    }
  }
  table.Write(out, options->format);
  for (const std::string& note : notes) err << note << "\n";
  return converged ? 0 : 1;
}
