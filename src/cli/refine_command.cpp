// The batch command "refine": an orientation and the camera geometry fitted to many spots.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
#include "film/calibration_file.h"
#include "film/film_calibration.h"
#include "film/lauetools_files.h"
#include "solutions/detector_refinement.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "core/quoted_text.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue refine --crystal CRYSTAL --spots-file FILE --solution INDEX.csv [--rank R]\n"
    "                       [--free orientation,distance,centre,tilt,turn] [--plane H,K,L]\n"
    "                       [--calibration FILE] [--write-calibration FILE]\n"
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
    "                          in the coordinates of the spots file; on a detector the foot of the\n"
    "                          perpendicular from the crystal), tilt (two film tilts; above the\n"
    "                          crystal only tilt_x) and turn (of a detector's pixel grid);\n"
    "                          default orientation,distance,centre\n"
    "  --calibration FILE      the detector: this program's IMAGE.calib or a LaueTools .det; the\n"
    "                          spots' pixels follow from their film coordinates through it\n"
    "  --write-calibration FILE  the refined detector, as a LaueTools .det when FILE ends in .det,\n"
    "                          else in this program's calibration form\n"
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
    "fit; standard error says how.\n"
    "\n"
    "With a detector (--calibration, or turn set free) the fit is made on the distances in the\n"
    "detector's plane between the measured pixels and the predicted ones, and the rows are\n"
    "rot_x_deg, rot_y_deg, rot_z_deg, distance_mm (perpendicular, crystal to plane), normal_col,\n"
    "normal_row (the pixel at the foot of the perpendicular), tilt_x_deg, tilt_y_deg, turn_deg,\n"
    "rms_px (the RMS distance in pixels of the fitted spots), rms_cm, rms_deg, spots_used, outliers\n"
    "and converged. Above the crystal tilt_y stays fixed: it turns the plane about the beam, as a\n"
    "turn of the crystal does; the free values are then the peer's five. The calibration's\n"
    "distance replaces the crystal's.\n";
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
    } else if (item == "turn") {
      free |= kFreeTurn;
    } else {
      return std::nullopt;
    }
  }
  if (free == 0) return std::nullopt;
  return free;
}

BatchCell SigmaCell(const RefinedParameter& p) {
  switch (p.state) {
    case ParameterState::kRefined: return {ShortestText(static_cast<float>(p.sigma))};
    case ParameterState::kFixed: return {"fixed", true};
    default: return {"undetermined", true};
  }
}

// What a refinement writes besides its rows.
struct RefineOutput {
  std::optional<Vec3> plane;
  std::optional<std::string> write_solution;
  std::optional<std::string> write_calibration;
  std::string format = "csv";
};

// A file name that ends in .det (in any case) names the peer's calibration.
bool NamesADet(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".det";
}

// The rows and the files that every refinement ends with: converged, the setting angles of the
// plane, the refined orientation; then the table, and the notes on standard error. `also_write`
// writes what else a converged refinement keeps (false: it failed and said why).
int FinishRefinement(BatchTable& table, const Refinement& orientation, std::vector<std::string> notes,
                     const std::vector<std::optional<MillerTriple>>& written_indices, int spot_count,
                     const CrystalDefinition& crystal, const RefineOutput& output,
                     const std::function<bool()>& also_write, std::ostream& out, std::ostream& err) {
  // Values of matches that still change are a step of the fit, not its result.
  const bool converged = orientation.settled && !orientation.cancelled;
  table.AddRow({{"converged", true}, {converged ? "1" : "0"}, {""}});
  if (output.plane) {
    const auto setting = SettingAnglesOfPlane(orientation, crystal, *output.plane);
    if (!setting) {
      err << "refine: the plane has no direction in this cell\n";
      return 2;
    }
    const bool orientation_fixed = orientation.parameters[kRotX].state == ParameterState::kFixed;
    for (const SettingAngle& a : setting->angles) {
      const BatchCell sigma = a.has_sigma ? BatchCell{ShortestText(static_cast<float>(a.sigma))}
                                          : BatchCell{orientation_fixed ? "fixed" : "undetermined", true};
      table.AddRow({{a.name, true}, {ShortestText(static_cast<float>(a.value))}, sigma});
    }
    if (!setting->note.empty()) notes.push_back("Setting angles: " + setting->note);
  }

  const bool writes = output.write_solution || output.write_calibration;
  if (!converged) {
    notes.push_back("refine: the refinement did not converge: the values above are not a solution" +
                    std::string(writes ? " and none is written" : "") + " (--rounds allows more rounds)");
  }
  if (output.write_solution && converged) {
    IndexRow row;
    row.matched = orientation.spots_used;
    row.spots = spot_count;
    row.rms_degrees = orientation.rms_degrees;
    row.u = orientation.u;
    row.indices = written_indices;
    BatchTable written(IndexTableColumns());
    written.AddRow(IndexTableCells(row, crystal));
    std::ostringstream text;
    written.Write(text, "csv");
    AtomicFile kept(*output.write_solution);
    if (!kept.Write(text.str()) || !kept.Commit()) {
      err << "--write-solution: cannot write " << QuotedText(*output.write_solution) << ": " << kept.reason() << "\n";
      return 1;
    }
  }
  if (converged && also_write && !also_write()) return 1;
  table.Write(out, output.format);
  for (const std::string& note : notes) err << note << "\n";
  return converged ? 0 : 1;
}

// The refinement of the back film of today's command: the spots in film centimetres.
int RefineFilmRows(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots, const Matrix3d& u,
                   const RefinementSettings& settings, const RefineOutput& output, std::ostream& out,
                   std::ostream& err) {
  FilmGeometry start;
  start.distance_cm = crystal.distance;
  const Refinement result = RefineOrientation(crystal, spots, u, start, settings);
  if (result.spots_used == 0) {
    err << "refine: no spot matches a plane of the solution within the angular tolerance\n";
    return 2;
  }

  BatchTable table({"parameter", "value", "sigma"});
  const bool tilt_free = (settings.free & kFreeTilt) != 0;
  for (int k = 0; k < kRefinedParameters; ++k) {
    if ((k == kTiltX || k == kTiltY) && !tilt_free) continue;
    const RefinedParameter& p = result.parameters[static_cast<size_t>(k)];
    table.AddRow({{RefinedParameterName(k), true}, {ShortestText(static_cast<float>(p.value))}, SigmaCell(p)});
  }
  table.AddRow({{"rms_cm", true}, {ShortestText(static_cast<float>(result.rms_cm))}, {""}});
  table.AddRow({{"rms_deg", true}, {ShortestText(static_cast<float>(result.rms_degrees))}, {""}});
  table.AddRow({{"spots_used", true}, {std::to_string(result.spots_used)}, {""}});
  table.AddRow({{"outliers", true}, {std::to_string(result.outliers)}, {""}});
  std::vector<std::optional<MillerTriple>> indices;
  for (const SpotFit& s : result.spots) indices.push_back(s.outlier ? std::nullopt : s.indices);
  return FinishRefinement(table, result, result.notes, indices, static_cast<int>(spots.size()), crystal, output, {},
                          out, err);
}

// Writes the refined detector as the output asks: the peer's .det, or this program's calibration.
bool WriteRefinedCalibration(const DetectorParameters& detector, const std::string& path, std::ostream& err) {
  if (NamesADet(path)) {
    const auto det = LaueToolsOfDetector(detector);
    const Status written = det ? WriteLaueToolsDet(path, *det) : Status(det.failure());
    if (!written) err << "--write-calibration: " << written.error << "\n";
    return written.ok();
  }
  const auto calibration = CalibrationOfDetector(detector);
  const Status written = calibration ? WriteFilmCalibration(path, *calibration) : Status(calibration.failure());
  if (!written) err << "--write-calibration: " << written.error << "\n";
  return written.ok();
}

// The refinement of any detector: the spots with the pixels they were measured at (LaueSpot::pixel),
// and the calibration that places the detector, on an image of the given size (0: not known; a
// .det needs it). The crystal's distance stands in where the calibration gives none. Writes the
// rows of the fitted values, and returns the command's status.
int RefineDetectorRows(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                       const FilmCalibration& calibration, int width_px, int height_px, const Matrix3d& u,
                       const RefinementSettings& settings, const RefineOutput& output, std::ostream& out,
                       std::ostream& err) {
  const auto start = CalibrationDetector(calibration, 10.0 * crystal.distance, width_px, height_px);
  if (!start) {
    err << "refine: the calibration makes no detector: " << start.error << "\n";
    return 2;
  }
  // A .det that cannot be written is known before the fit: the peer keeps only its detector above
  // the crystal, of square pixels, untilted about its y axis, of a known size.
  if (output.write_calibration && NamesADet(*output.write_calibration)) {
    if (const auto det = LaueToolsOfDetector(*start); !det) {
      err << "refine: --write-calibration: " << det.error << "\n";
      return 2;
    }
  }
  size_t with_pixel = 0;
  for (const LaueSpot& spot : spots) with_pixel += spot.pixel ? 1 : 0;
  if (with_pixel == 0) {
    err << "refine: the spots carry no pixels to refine a detector with\n";
    return 2;
  }
  const DetectorRefinement result = RefineDetector(crystal, spots, u, *start, settings);
  if (result.spots_used == 0) {
    err << "refine: no spot matches a plane of the solution within the angular tolerance\n";
    return 2;
  }

  BatchTable table({"parameter", "value", "sigma"});
  for (int k = 0; k < kDetectorRefinedParameters; ++k) {
    const RefinedParameter& p = result.parameters[static_cast<size_t>(k)];
    table.AddRow({{DetectorRefinedParameterName(k), true}, {ShortestText(static_cast<float>(p.value))}, SigmaCell(p)});
  }
  table.AddRow({{"rms_px", true}, {ShortestText(static_cast<float>(result.rms_px))}, {""}});
  table.AddRow({{"rms_cm", true}, {ShortestText(static_cast<float>(result.rms_mm / 10.0))}, {""}});
  table.AddRow({{"rms_deg", true}, {ShortestText(static_cast<float>(result.rms_degrees))}, {""}});
  table.AddRow({{"spots_used", true}, {std::to_string(result.spots_used)}, {""}});
  table.AddRow({{"outliers", true}, {std::to_string(result.outliers)}, {""}});
  std::vector<std::optional<MillerTriple>> indices;
  for (const DetectorSpotFit& s : result.spots) indices.push_back(s.outlier ? std::nullopt : s.indices);
  const std::function<bool()> write_calibration = [&]() {
    return !output.write_calibration || WriteRefinedCalibration(result.detector, *output.write_calibration, err);
  };
  return FinishRefinement(table, OrientationPartOf(result), result.notes, indices, static_cast<int>(spots.size()),
                          crystal, output, write_calibration, out, err);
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
                                    {"--calibration", false}, {"--write-calibration", false},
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
    if (!free) return fail("--free is a list of orientation, distance, centre, tilt and turn");
    settings.free = *free;
  }
  RefineOutput output;
  output.format = options->format;
  if (given.count("--plane")) {
    const auto v = ParseNumberList(given["--plane"], 3);
    bool ok = v.has_value();
    for (size_t i = 0; ok && i < 3; ++i) ok = std::fabs((*v)[i]) <= 1e6;
    ok = ok && ((*v)[0] != 0.0 || (*v)[1] != 0.0 || (*v)[2] != 0.0);
    if (!ok) return fail("--plane is H,K,L, not all 0");
    output.plane = Vec3{static_cast<float>((*v)[0]), static_cast<float>((*v)[1]), static_cast<float>((*v)[2])};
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
  if (given.count("--write-solution")) output.write_solution = given["--write-solution"];
  if (given.count("--write-calibration")) output.write_calibration = given["--write-calibration"];
  // A detector is refined when one is given, or its grid's turn is asked for.
  const bool detector = given.count("--calibration") > 0;
  if (!detector && (settings.free & kFreeTurn) != 0) {
    return fail("--free turn fits the pixel grid of a detector: give its --calibration");
  }
  if (!detector && output.write_calibration) {
    return fail("--write-calibration writes a refined detector: give its --calibration");
  }
  if (output.write_calibration && output.write_calibration == output.write_solution) {
    return fail("--write-calibration and --write-solution name one file");
  }
  auto file = ReadSpotsArgument(*options, *crystal, "refine", kUsage, err, status);
  if (!file) return status;
  const auto solution = ReadTableOrientation(given["--solution"], rank, "refine: --solution", err, status);
  if (!solution) return status;
  if (!max_index) {
    if (solution->largest_index < 1) return fail("the row has no indices: give --max-index");
    max_index = std::min(solution->largest_index, kLargestMaxIndex);
  }
  settings.max_index = *max_index;

  // A detector given places the spots by their pixels; today's back film fits film coordinates.
  if (!detector || !file->calibration) return RefineFilmRows(*crystal, file->spots, solution->u, settings, output, out, err);
  const int width_px = file->detector ? file->detector->width_px : 0;
  const int height_px = file->detector ? file->detector->height_px : 0;
  return RefineDetectorRows(*crystal, file->spots, *file->calibration, width_px, height_px, solution->u, settings,
                            output, out, err);
}
