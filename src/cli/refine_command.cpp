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
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/index_table.h"
#include "cli/material_argument.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "cli/spots_file.h"
#include "core/atomic_file.h"
#include "core/quoted_text.h"
#include "crystal/index_code.h"
#include "film/calibration_file.h"
#include "film/lauetools_files.h"
#include "image/film_calibration.h"
#include "solutions/detector_refinement.h"
#include "solutions/intensity_score.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"

namespace backlaue {

namespace {

// Fits an orientation, and the camera with it, to measured spots, then prints a table of values
// and sigmas and writes the files asked for. RunRefineCommand checks the options before it reads
// the spots and the solution row, then takes one of two paths: RefineFilmRows fits film
// centimetres, RefineDetectorRows fits detector pixels. Both build their rows and end in
// FinishRefinement, which adds the shared rows, writes the files of a converged fit and prints the
// table. RefineOutput carries the output choices along this path and points to data that the run
// owns.
constexpr std::string_view kSummary =
    "Refines the orientation of row R (default 1) of a table of index (or identify) and the\n"
    "camera geometry by least squares (Levenberg-Marquardt) on the film distances between the\n"
    "measured spots and the predicted spots of the planes they are matched with. After each fit\n"
    "the spots are matched again with the new values, until the matches stop changing.\n";
// The numbers in this text are typed by hand, so a change to the fit's limits has to be repeated
// here. The weight formula meets the full weight without a step: at d = c it gives 2 / (1 + 1) =
// 1, and at d = 2c it gives 2 / (1 + 4) = 0.4.
constexpr std::string_view kDetails =
    "The setting angles of --plane are those of the plane's equivalent (under the Laue group, or\n"
    "its opposite) nearest to the beam, which the smallest turns bring onto it; standard error\n"
    "names it when it is not the plane given.\n"
    "\n"
    "Rows: parameter,value,sigma, the last named converged: 1 when the matches stopped changing\n"
    "within the rounds, else 0, and then the status is 1 and no solution is written. The sigmas\n"
    "come from the covariance at the solution scaled by the residual variance; sigma is \"fixed\"\n"
    "for a parameter that is not fitted and \"undetermined\" for one the spots cannot determine\n"
    "(too few spots, or a parameter that trades off with others, such as a centre and a tilt);\n"
    "standard error says why. A spot far from its predicted place weighs less: fully within c, 4\n"
    "robust spreads of the residuals (at least 0.002 cm), 2 / (1 + (d / c)^2) at a distance d\n"
    "beyond (a Cauchy tail); only spots beyond 10 robust spreads, wrong matches, are left out of\n"
    "the fit as outliers; standard error says how. downweighted counts the spots weighed down\n"
    "and mean_weight is the mean weight of the spots used.\n"
    "\n"
    "With cell free the rows b_over_a, c_over_a, alpha_deg, beta_deg and gamma_deg follow the\n"
    "camera's (sigma \"fixed\" for those the crystal system fixes), then strain_11, strain_22,\n"
    "strain_33, strain_12, strain_13 and strain_23: the deviatoric strain of the refined cell\n"
    "against the given one in the crystal's Cartesian frame (a along x, b in the xy plane), in\n"
    "units of 1e-3, with sigmas from the covariance. A film fixes the shape of the cell, not its\n"
    "scale: a is kept. --write-solution then adds the refined cell (a,b,c in angstroms, alpha,\n"
    "beta, gamma in degrees) to its row.\n"
    "\n"
    "With a detector (--calibration, or turn set free) the fit is made on the distances in the\n"
    "detector's plane between the measured pixels and the predicted ones, and the rows are\n"
    "rot_x_deg, rot_y_deg, rot_z_deg, distance_mm (perpendicular, crystal to plane), normal_col,\n"
    "normal_row (the pixel at the foot of the perpendicular), tilt_x_deg, tilt_y_deg, turn_deg,\n"
    "rms_px (the RMS distance in pixels of the fitted spots), rms_cm, rms_deg, spots_used, "
    "outliers\n"
    "and converged. Above the crystal tilt_y stays fixed: it turns the plane about the beam, as a\n"
    "turn of the crystal does; the free values are then the peer's five. The calibration's\n"
    "distance replaces the crystal's.\n";
// Caps the default index limit that is taken from the solution row.
constexpr int kLargestMaxIndex = kLargestCodedIndex;
// In degrees. The help line and the run both take the default from here, so they cannot drift
// apart.
constexpr double kDefaultTolerance = 0.5;
// Upper end of --rounds. The default of 20 in that option's help is plain text, while the run
// starts from the value RefinementSettings holds, so the two must be changed together.
constexpr int kLargestRounds = 1000;

const CommandTable& Table() {
  static const CommandTable table{
      .name = "refine",
      .options =
          {CrystalRow(),
           [] {
             // The shared row is changed in a copy, so the other commands that use it keep their
             // own rule; here there is nothing to fit without spots.
             OptionRow row = SpotsFileRow();
             row.required = true;
             return row;
           }(),
           {.name = "--solution",
            .value = "INDEX.csv",
            .required = true,
            .help = "a table of index (or identify) whose row R is refined"},
           RankRow(),
           {.name = "--free",
            .value = "orientation,distance,centre,tilt,turn,cell",
            .refusal = "--free is a list of orientation, distance, centre, tilt, turn and cell",
            .help = "what is fitted, from orientation (three small rotations about the\n"
                    "laboratory axes), distance, centre (where the beam pierces the film,\n"
                    "in the coordinates of the spots file; on a detector the foot of the\n"
                    "perpendicular from the crystal), tilt (two film tilts; above the\n"
                    "crystal only tilt_x), turn (of a detector's pixel grid) and cell\n"
                    "(the ratios and angles the crystal system leaves free; not cubic);\n"
                    "default orientation,distance,centre",
            .new_line = true},
           IndicesRow("--plane", {-1e6, 1e6}, "--plane is H,K,L, not all 0, each {range}",
                      "also the four setting-angle pairs of this plane, with uncertainties"),
           OnNewLine(WithHelp(CalibrationRow(),
                              "the detector: this program's IMAGE.calib or a LaueTools .det; the\n"
                              "spots' pixels follow from their film coordinates through it")),
           {.name = "--write-calibration",
            .value = "FILE",
            .help = "the refined detector, as a LaueTools .det when FILE ends in .det,\n"
                    "else in this program's calibration form"},
           {.name = "--write-solution",
            .value = "FILE",
            .help = "the refined orientation as a one-row table of index",
            .new_line = true},
           MatchMaxIndexRow("planes a spot may be matched with (default: the largest index of\n"
                            "the row)",
                            false),
           AngularToleranceRow("largest angle of a spot's normal to its plane (default " +
                                   BoundText(kDefaultTolerance) + ")",
                               false),
           OnNewLine(WholeRow("--rounds", "N", {2, kLargestRounds},
                              "most rounds of matching and fitting (default 20)")),
           WithHelp(MaterialRow(),
                    "a row intensity_r: the rank correlation of the spots file's\n"
                    "intensities and the simulated ones of the matched spots"),
           PlacementRow(),
           FormatRow()},
      .summary = std::string(kSummary),
      .details = std::string(kDetails),
  };
  return table;
}

}  // namespace

// Turns a comma-separated list into a set of bits, or nothing when the list is refused. Names must
// match exactly, without spaces or capitals. Order and repeats do not matter, since each name just
// sets its bit: tilt,tilt equals tilt. An empty item between two commas matches no name and
// refuses the whole list.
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
    } else if (item == "cell") {
      free |= kFreeCell;
    } else {
      return std::nullopt;
    }
  }
  // An empty text yields no item at all, so the loop never refuses it; this line does, because a
  // fit needs at least one free group.
  if (free == 0) return std::nullopt;
  return free;
}

namespace {

// Gives a number only for a parameter that was really fitted; the other states become words, so a
// reader of the table must not expect a number in this column. The second member of the cell is
// set for words and left out for numbers, as in the other rows of this file.
BatchCell SigmaCell(const RefinedParameter& p) {
  switch (p.state) {
    case ParameterState::kRefined:
      return {ShortestText(static_cast<float>(p.sigma))};
    case ParameterState::kFixed:
      return {"fixed", true};
    default:
      return {"undetermined", true};
  }
}

// The rows of the refined cell and its strain, when the cell was set free.
void AddCellRows(BatchTable& table, const std::optional<CellRefinement>& cell) {
  // The cell is absent unless it was refined, and then the table simply has no such rows.
  if (!cell) return;
  // The name and the value are looked up by the same index, so the order of CellShapeName must
  // follow that of the parameters.
  for (int k = 0; k < kCellShapeParameters; ++k) {
    const RefinedParameter& p = cell->parameters[static_cast<size_t>(k)];
    table.AddRow(
        {{CellShapeName(k), true}, {ShortestText(static_cast<float>(p.value))}, SigmaCell(p)});
  }
  // A strain component is derived from the refined cell and has no parameter state of its own, so
  // its sigma is printed as a number and not through SigmaCell.
  for (int k = 0; k < kStrainComponents; ++k) {
    const size_t i = static_cast<size_t>(k);
    table.AddRow({{StrainName(k), true},
                  {ShortestText(static_cast<float>(cell->strain.value[i]))},
                  {ShortestText(static_cast<float>(cell->strain.sigma[i]))}});
  }
}

// A fitted parameter's row.
void AddParameterRow(BatchTable& table, const std::string& name, const RefinedParameter& p) {
  // The value is narrowed to float before it is printed, which leaves about seven significant
  // digits; the double in the result is untouched.
  table.AddRow({{name, true}, {ShortestText(static_cast<float>(p.value))}, SigmaCell(p)});
}

// The rows every fit ends with: its RMS angle, the spots it used and left out, and how they were
// weighed.
void AddFitRows(BatchTable& table, double rms_degrees, int spots_used, int outliers,
                const WeightSummary& weights) {
  // These rows describe the fit as a whole, so their sigma stays empty, which differs from the
  // words fixed and undetermined used for parameters.
  table.AddRow({{"rms_deg", true}, {ShortestText(static_cast<float>(rms_degrees))}, {""}});
  table.AddRow({{"spots_used", true}, {std::to_string(spots_used)}, {""}});
  table.AddRow({{"outliers", true}, {std::to_string(outliers)}, {""}});
  table.AddRow({{"downweighted", true}, {std::to_string(weights.downweighted)}, {""}});
  table.AddRow({{"mean_weight", true}, {ShortestText(static_cast<float>(weights.mean))}, {""}});
}

// What a refinement writes besides its rows.
struct RefineOutput {
  // The H,K,L of --plane; absent means no setting-angle rows.
  std::optional<math::Vec3f> plane;
  // The paths are set only when their options are given, and a fit that does not converge leaves
  // both files unwritten.
  std::optional<std::string> write_solution;
  std::optional<std::string> write_calibration;
  std::string format = "csv";
  // With a material, the row intensity_r of the refined orientation on these spots.
  const MaterialArgument* material = nullptr;
  // Borrowed, like the material: both must outlive the call that prints the rows. They are set
  // together, and the row intensity_r is left out when either is null.
  const std::vector<LaueSpot>* spots = nullptr;
  // Set when the detector stands anywhere but behind the film's usual back position; it is passed
  // on to the intensity comparison.
  bool any_direction = false;
};

// A file name that ends in .det (in any case) names the peer's calibration.
bool NamesADet(const std::string& path) {
  // A dot in a folder's name does not count, as the extension is that of the last path component,
  // and a file called just .det has none by the rules of std::filesystem. The check before the fit
  // and the writer after it both ask this function, so that they agree on the format.
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".det";
}

// The rows and the files that every refinement ends with: converged, the setting angles of the
// plane, the refined orientation; then the table, and the notes on standard error. `also_write`
// writes what else a converged refinement keeps (false: it failed and said why).
int FinishRefinement(BatchTable& table, const Refinement& orientation,
                     std::vector<std::string> notes,
                     const std::vector<std::optional<MillerTriple>>& written_indices,
                     int spot_count, const CrystalDefinition& crystal, const RefineOutput& output,
                     const std::function<bool()>& also_write, std::ostream& out,
                     std::ostream& err) {
  // Values of matches that still change are a step of the fit, not its result.
  const bool converged = orientation.settled && !orientation.cancelled;
  // The comparison uses the refined rotation with the indices of the final matches, in which
  // outliers are empty. When no correlation can be given the row stays, with an empty value, so
  // that the table keeps its shape.
  if (output.material && output.spots) {
    IndexedOrientation refined;
    refined.u = orientation.u;
    refined.indices = written_indices;
    const auto r = IntensityCorrelation(crystal, refined, *output.spots, output.any_direction,
                                        *output.material->material, *output.material->spectrum);
    table.AddRow({{"intensity_r", true}, {r ? ShortestText(static_cast<float>(*r)) : ""}, {""}});
  }
  table.AddRow({{"converged", true}, {converged ? "1" : "0"}, {""}});
  // A plane without a direction ends the command here, before a file is written or the table
  // printed, so standard output stays empty and the status is 2.
  if (output.plane) {
    const auto setting = SettingAnglesOfPlane(orientation, crystal, *output.plane);
    if (!setting) {
      err << "refine: the plane has no direction in this cell\n";
      return 2;
    }
    // The first rotation speaks for all three, because --free orientation sets them free as one
    // group. It decides only which word stands in for a missing sigma.
    const bool orientation_fixed = orientation.parameters[kRotX].state == ParameterState::kFixed;
    for (const SettingAngle& a : setting->angles) {
      const BatchCell sigma = a.has_sigma
                                  ? BatchCell{ShortestText(static_cast<float>(a.sigma))}
                                  : BatchCell{orientation_fixed ? "fixed" : "undetermined", true};
      table.AddRow({{a.name, true}, {ShortestText(static_cast<float>(a.value))}, sigma});
    }
    if (!setting->note.empty()) notes.push_back("Setting angles: " + setting->note);
  }

  const bool writes = output.write_solution || output.write_calibration;
  // A fit that did not converge still prints its table, with converged 0 and this note, so that
  // the values can be looked at; the files are skipped and the status is 1.
  if (!converged) {
    notes.push_back("refine: the refinement did not converge: the values above are not a solution" +
                    std::string(writes ? " and none is written" : "") +
                    " (--rounds allows more rounds)");
  }
  // Writes the orientation in the columns of an index table, so that it can serve as the
  // --solution of a later run, where the default rank of 1 picks its single row.
  if (output.write_solution && converged) {
    IndexRow row;
    // The spots used by the fit count as matched, against the number of all spots given: with 40
    // spots, of which 35 were used, the row says 35 of 40.
    row.matched = orientation.spots_used;
    row.spots = spot_count;
    row.rms_degrees = orientation.rms_degrees;
    row.u = orientation.u;
    row.indices = written_indices;
    std::vector<std::string> columns = IndexTableColumns();
    std::vector<BatchCell> cells = IndexTableCells(row, crystal);
    // Names and values are appended in two separate loops, so both lists must keep the same order
    // and length, or the values would stand under the wrong headings.
    if (orientation.cell) {
      // The refined cell is kept with the orientation it goes with.
      const CrystalDefinition& c = orientation.cell->crystal;
      for (const char* name :
           {"cell_a", "cell_b", "cell_c", "cell_alpha", "cell_beta", "cell_gamma"}) {
        columns.emplace_back(name);
      }
      // The angles are taken from the last to the first: element 2 goes under cell_alpha, element
      // 1 under cell_beta and element 0 under cell_gamma. Putting them in index order would swap
      // alpha and gamma.
      for (const float v :
           {c.lengths[0], c.lengths[1], c.lengths[2], c.angles[2], c.angles[1], c.angles[0]}) {
        cells.push_back({ShortestText(v)});
      }
    }
    BatchTable written(columns);
    written.AddRow(cells);
    std::ostringstream text;
    written.Write(text, "csv");
    // The whole text is built first and then written and committed. A failure of either step
    // returns before the table is printed, so the rows never appear beside a solution that was not
    // kept.
    AtomicFile kept(*output.write_solution);
    if (!kept.Write(text.str()) || !kept.Commit()) {
      err << "--write-solution: cannot write " << QuotedText(*output.write_solution) << ": "
          << kept.reason() << "\n";
      return 1;
    }
  }
  // Runs after the solution is committed, so a failure here leaves that file in place but still
  // stops the table. An empty function means there is nothing more to write.
  if (converged && also_write && !also_write()) return 1;
  // Printed last, so that a table with converged 1 on standard output also says that the requested
  // steps above succeeded.
  table.Write(out, output.format);
  for (const std::string& note : notes) err << note << "\n";
  return converged ? 0 : 1;
}

// The refinement of the back film of today's command: the spots in film centimetres.
int RefineFilmRows(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                   const math::Mat3d& u, const RefinementSettings& settings,
                   const RefineOutput& output, std::ostream& out, std::ostream& err) {
  // The fit starts from the crystal's distance; the other members of the geometry keep their
  // initial values.
  FilmGeometry start;
  start.distance_cm = crystal.distance;
  const Refinement result = RefineOrientation(crystal, spots, u, start, settings);
  // Without a matched spot there is nothing to report, so the command ends with status 2 and no
  // table, unlike a fit that ran but did not settle, which prints its rows and returns 1.
  if (result.spots_used == 0) {
    err << "refine: no spot matches a plane of the solution within the angular tolerance\n";
    return 2;
  }

  BatchTable table({"parameter", "value", "sigma"});
  // The tilt rows appear only when tilt is free. Other parameters that are not fitted keep their
  // rows, with the sigma fixed.
  const bool tilt_free = (settings.free & kFreeTilt) != 0;
  for (int k = 0; k < kRefinedParameters; ++k) {
    if ((k == kTiltX || k == kTiltY) && !tilt_free) continue;
    AddParameterRow(table, RefinedParameterName(k), result.parameters[static_cast<size_t>(k)]);
  }
  AddCellRows(table, result.cell);
  table.AddRow({{"rms_cm", true}, {ShortestText(static_cast<float>(result.rms_cm))}, {""}});
  AddFitRows(table, result.rms_degrees, result.spots_used, result.outliers, result.weights);
  std::vector<std::optional<MillerTriple>> indices;
  // An outlier keeps its place as an empty entry and is not dropped, so the list still has one
  // entry for each fitted spot record.
  for (const SpotFit& s : result.spots) indices.push_back(s.outlier ? std::nullopt : s.indices);
  return FinishRefinement(table, result, result.notes, indices, static_cast<int>(spots.size()),
                          crystal, output, {}, out, err);
}

// Writes the refined detector as the output asks: the peer's .det, or this program's calibration.
bool WriteRefinedCalibration(const DetectorParameters& detector, const std::string& path,
                             std::ostream& err) {
  // Either format takes two steps that can fail, the conversion and the write. Both are brought
  // into one Status, so a detector the format cannot express is reported like a disk error. The
  // false returned then makes FinishRefinement end with status 1.
  if (NamesADet(path)) {
    const auto det = LaueToolsOfDetector(detector);
    const Status written = det ? WriteLaueToolsDet(path, *det) : Status(det.failure());
    if (!written) err << "--write-calibration: " << written.error << "\n";
    return written.ok();
  }
  const auto calibration = CalibrationOfDetector(detector);
  const Status written =
      calibration ? WriteFilmCalibration(path, *calibration) : Status(calibration.failure());
  if (!written) err << "--write-calibration: " << written.error << "\n";
  return written.ok();
}

// The refinement of any detector: the spots with the pixels they were measured at
// (LaueSpot::pixel), and the calibration that places the detector, on an image of the given size
// (0: not known; a .det needs it). The crystal's distance stands in where the calibration gives
// none. Writes the rows of the fitted values, and returns the command's status.
int RefineDetectorRows(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                       const FilmCalibration& calibration, int width_px, int height_px,
                       const math::Mat3d& u, const RefinementSettings& settings,
                       const RefineOutput& output, std::ostream& out, std::ostream& err) {
  // The crystal's distance is in centimetres and the detector's in millimetres: 3 cm becomes 30
  // mm.
  const auto start = CalibrationDetector(calibration, 10.0 * crystal.distance, width_px, height_px);
  if (!start) {
    err << "refine: the calibration makes no detector: " << start.error << "\n";
    return 2;
  }
  // A .det that cannot be written is known before the fit: the peer keeps only its detector above
  // the crystal, of square pixels, untilted about its y axis, of a known size.
  if (output.write_calibration && NamesADet(*output.write_calibration)) {
    // Tested on the starting detector, to spare a long fit whose result could not be kept. The
    // refined detector is converted again when it is written, since the fit may have changed it.
    if (const auto det = LaueToolsOfDetector(*start); !det) {
      err << "refine: --write-calibration: " << det.error << "\n";
      return 2;
    }
  }
  // One spot with a pixel is enough to go on; the check stops a spot list that has none, since
  // this fit measures its distances between pixels.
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
  // Every detector parameter gets a row here, fitted or not, unlike the film path, which hides
  // tilts that are not free.
  for (int k = 0; k < kDetectorRefinedParameters; ++k) {
    AddParameterRow(table, DetectorRefinedParameterName(k),
                    result.parameters[static_cast<size_t>(k)]);
  }
  AddCellRows(table, result.cell);
  table.AddRow({{"rms_px", true}, {ShortestText(static_cast<float>(result.rms_px))}, {""}});
  // Divided by 10 to turn millimetres into centimetres, so that the row compares with the one of
  // the film path: 0.5 mm is shown as 0.05.
  table.AddRow({{"rms_cm", true}, {ShortestText(static_cast<float>(result.rms_mm / 10.0))}, {""}});
  AddFitRows(table, result.rms_degrees, result.spots_used, result.outliers, result.weights);
  std::vector<std::optional<MillerTriple>> indices;
  for (const DetectorSpotFit& s : result.spots)
    indices.push_back(s.outlier ? std::nullopt : s.indices);
  // Holds references to the result, the output and the error stream, which is sound because
  // FinishRefinement calls it before this function returns. It answers true when no calibration
  // was asked for, as false would be taken for a failed write.
  const std::function<bool()> write_calibration = [&]() {
    return !output.write_calibration ||
           WriteRefinedCalibration(result.detector, *output.write_calibration, err);
  };
  // The detector's result is reduced to the part the film path also has, so that both paths share
  // one ending and one set of status rules.
  return FinishRefinement(table, OrientationPartOf(result), result.notes, indices,
                          static_cast<int>(spots.size()), crystal, output, write_calibration, out,
                          err);
}

}  // namespace

const CommandTable& RefineCommandTable() { return Table(); }

int RunRefineCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // For callers without data paths of their own: it fills them in and hands over to the full
  // version below.
  return RunRefineCommand(args, DataPaths{".", ChooseDataDirectory("")}, out, err);
}

int RunRefineCommand(const std::vector<std::string>& args, const DataPaths& paths,
                     std::ostream& out, std::ostream& err) {
  const CommandContext command(RefineCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments& options = command.arguments();
  const auto given = [&](std::string_view name) { return options.Has(name); };

  auto crystal = CrystalOf(options);
  if (!crystal) return command.Fail(crystal.failure());
  // The default is set before the option is read and stands when the option is absent; the
  // tolerance below works in the same way.
  int rank = 1;
  if (const Status read = ReadOptional(command.table(), options, "--rank", rank); !read)
    return command.Fail(read.failure());
  RefinementSettings settings;
  if (given("--free")) {
    const auto free = FreeGroups(options.Text("--free"));
    if (!free) return command.Refuse("--free");
    settings.free = *free;
    // The refusal is worked out for every crystal but matters only when cell is among the free
    // groups, so a crystal whose shape leaves nothing to fit can still have its orientation
    // refined.
    if (const std::string refusal = CellShapeRefusal(*crystal);
        (*free & kFreeCell) != 0 && !refusal.empty()) {
      return command.Fail("--free cell: " + refusal);
    }
  }
  RefineOutput output;
  output.format = options.Format();
  if (given("--plane")) {
    const auto v = command.Numbers("--plane");
    if (!v) return command.Fail(v.failure());
    output.plane = math::Vec3f{static_cast<float>((*v)[0]), static_cast<float>((*v)[1]),
                               static_cast<float>((*v)[2])};
  }
  settings.angular_tolerance = kDefaultTolerance;
  if (const Status read =
          ReadOptional(command.table(), options, "--angular-tolerance", settings.angular_tolerance);
      !read)
    return command.Fail(read.failure());
  if (const Status read = ReadOptional(command.table(), options, "--rounds", settings.max_rounds);
      !read)
    return command.Fail(read.failure());
  // Left empty for now, because the default depends on the solution row, which is read further
  // down.
  std::optional<int> max_index;
  if (given("--max-index")) {
    const auto n = command.Whole("--max-index");
    if (!n) return command.Fail(n.failure());
    max_index = *n;
  }
  if (given("--write-solution")) output.write_solution = options.Text("--write-solution");
  if (given("--write-calibration")) output.write_calibration = options.Text("--write-calibration");
  // A detector is refined when one is given, or its grid's turn is asked for.
  const bool detector = given("--calibration");
  // This check and the next two need no file, so a wrong combination of options is reported before
  // the spots or the solution are read.
  if (!detector && (settings.free & kFreeTurn) != 0) {
    return command.Fail("--free turn fits the pixel grid of a detector: give its --calibration");
  }
  if (!detector && output.write_calibration) {
    return command.Fail("--write-calibration writes a refined detector: give its --calibration");
  }
  // The first condition is needed because two empty optionals compare equal, which would refuse a
  // run that writes neither file. One path for both would let the calibration replace the solution
  // just written.
  if (output.write_calibration && output.write_calibration == output.write_solution) {
    return command.Fail("--write-calibration and --write-solution name one file");
  }
  const auto material = ReadMaterialOption(options, paths);
  if (!material) return command.Fail(material.failure());
  const auto camera = ParseCameraArguments(options.options);
  if (!camera) return command.Fail(camera.failure());
  // The camera has to be parsed first, since the spots are read through it and the crystal.
  auto file = ReadSpotsArgument(options.options, *camera, *crystal, "refine", err);
  if (!file) return command.FailAlone(file.failure());
  // A material alone gives no intensity_r row: the spots file must carry intensities too. The
  // pointers refer to locals of this function, which live until the refinement has returned.
  if (*material && file->has_intensity) {
    output.material = &**material;
    output.spots = &file->spots;
    // Without a detector in the file the spots count as those of a back film, and the flag stays
    // false.
    output.any_direction = file->detector && file->detector->placement != DetectorPlacement::kBack;
  }
  const auto solution =
      ReadTableOrientation(options.Text("--solution"), rank, "refine: --solution");
  if (!solution) return command.FailAlone(solution.failure());
  // An explicit --max-index wins and the row's indices are not looked at. Otherwise the row's
  // largest index is the limit, so a row that reaches 7 lets spots match planes up to 7, capped at
  // the largest coded index. A row without indices gives no limit to start from, so the option is
  // then demanded.
  if (!max_index) {
    if (solution->largest_index < 1)
      return command.Fail("the row has no indices: give --max-index");
    max_index = std::min(solution->largest_index, kLargestMaxIndex);
  }
  settings.max_index = *max_index;

  // A detector given places the spots by their pixels; today's back film fits film coordinates.
  if (!detector || !file->calibration)
    return RefineFilmRows(*crystal, file->spots, solution->u, settings, output, out, err);
  // A size of 0 means not known; the fit can go on without it, but a .det cannot be written.
  const int width_px = file->detector ? file->detector->width_px : 0;
  const int height_px = file->detector ? file->detector->height_px : 0;
  return RefineDetectorRows(*crystal, file->spots, *file->calibration, width_px, height_px,
                            solution->u, settings, output, out, err);
}

}  // namespace backlaue
