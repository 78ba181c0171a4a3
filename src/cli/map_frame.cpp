// One frame of a map: spots, index and refine in one pure step, and the row it gives.
#include "cli/map_frame.h"

#include <glob.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/index_grains.h"
#include "cli/material_argument.h"
#include "cli/option_groups.h"
#include "cli/spots_file.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/index_code.h"
#include "image/film_calibration.h"
#include "image/image_reader.h"
#include "image/spots_table.h"
#include "solutions/detector_refinement.h"
#include "solutions/grains.h"

namespace backlaue {

namespace {

// Takes one frame through film reading, spot search, indexing and refinement, and turns the
// outcome into a summary row. MapSettingsOf gathers the options once, ExpandFrameArguments lists
// the frames, and MapFrame then works from constant settings and its own copies, so several
// threads can run it at once. Whatever stops a frame ends up as a status and message in its row.
// RefinedNames ties the parts together: it orders the columns in MapSummaryColumns and finds the
// values in MapRowCells.
const char* const kMatrixColumns[9] = {"u11", "u12", "u13", "u21", "u22",
                                       "u23", "u31", "u32", "u33"};

// The first line of what a step wrote on its error stream, without the command's name.
std::string FirstLine(const std::string& text) {
  // The text runs up to the first newline, or whole if there is none. "map: no such file" becomes
  // "no such file", because the message stands in a row where the command's name says nothing.
  std::string line = text.substr(0, text.find('\n'));
  if (line.rfind("map: ", 0) == 0) line.erase(0, 5);
  return line;
}

// Every line a step wrote, for the log.
void KeepNotes(const std::string& text, std::vector<std::string>& notes) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // From the usage line on the text explains the command line, which says nothing about the
    // frame.
    if (line.rfind("usage:", 0) == 0) break;
    if (!line.empty()) notes.push_back(line);
  }
}

// Must pick the parameter set by the same flag as MapFrame does for its fit, as MapRowCells looks
// the fitted values up by these names.
std::vector<std::string> RefinedNames(const MapSettings& settings) {
  std::vector<std::string> names;
  if (settings.detector) {
    for (int k = 0; k < kDetectorRefinedParameters; ++k)
      names.emplace_back(DetectorRefinedParameterName(k));
  } else {
    for (int k = 0; k < kRefinedParameters; ++k) names.emplace_back(RefinedParameterName(k));
  }
  return names;
}

// Signs do not matter: (1, -3, 2) gives 3. With no indexed spot the result is 0, which MapFrame
// raises to 1.
int LargestIndex(const std::vector<std::optional<MillerTriple>>& indices) {
  int largest = 0;
  for (const auto& t : indices) {
    if (!t) continue;
    for (const int v : *t) largest = std::max(largest, std::abs(v));
  }
  return largest;
}

namespace fs = std::filesystem;

bool IsStackFile(const fs::path& path) {
  std::string extension = path.extension().string();
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // can hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".h5" || extension == ".hdf5" || extension == ".hdf" || extension == ".nxs";
}

}  // namespace

std::vector<FrameRef> ExpandFrameArguments(const std::vector<std::string>& operands,
                                           const std::string& dataset) {
  std::vector<FrameRef> frames;
  // A stack is read here just to learn its number of frames. One that cannot be read, or that has
  // a single frame, is listed by its path alone, so a reading error shows up later as that frame's
  // failed row.
  const auto add_file = [&](const std::string& path) {
    std::error_code error;
    if (IsStackFile(path) && fs::is_regular_file(path, error)) {
      FilmReadOptions which;
      which.dataset = dataset;
      const auto image = ReadFilmImage(path, which);
      if (image && image->frame_count > 1) {
        for (int k = 0; k < image->frame_count; ++k) frames.push_back({path, k});
        return;
      }
    }
    frames.push_back({path, std::nullopt});
  };
  for (const std::string& operand : operands) {
    std::error_code error;
    // An existing path is taken literally before anything else, so a file whose name holds a
    // colon, a star or a bracket can still be given.
    if (fs::exists(operand, error)) {
      add_file(operand);
      continue;
    }
    // FILE:K, a frame of a file.
    if (const size_t colon = operand.rfind(':');
        colon != std::string::npos && colon + 1 < operand.size()) {
      const std::string digits = operand.substr(colon + 1);
      // At most 6 digits, so std::stoi cannot overflow. "scan.h5:12" becomes frame 12 of scan.h5;
      // the last colon is the one that counts, so the path may contain others.
      if (digits.size() <= 6 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        frames.push_back({operand.substr(0, colon), std::stoi(digits)});
        continue;
      }
    }
    // For patterns the shell left alone, such as quoted ones. Each match goes through add_file, so
    // a matched stack is spread out into its frames; a pattern without a match falls through to
    // the plain entry.
    if (operand.find_first_of("*?[") != std::string::npos) {
      glob_t found{};
      if (::glob(operand.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) add_file(found.gl_pathv[i]);
        ::globfree(&found);
        continue;
      }
      ::globfree(&found);
    }
    // A frame that is not there is a row that says so.
    frames.push_back({operand, std::nullopt});
  }
  return frames;
}

std::string FrameName(const FrameRef& frame) {
  // Has the form ExpandFrameArguments reads, so the name in a summary row, such as scan.h5:3, can
  // be given back as an operand.
  return frame.frame ? frame.path + ":" + std::to_string(*frame.frame) : frame.path;
}

std::string FrameFileStem(const FrameRef& frame) {
  // Keeps the extension, so scan.tif and scan.h5 do not share files, and joins the frame with a
  // dash: scan.h5-3. The folder is lost, which is why SharedStemProblem checks for doubles.
  const std::string name = std::filesystem::path(frame.path).filename().string();
  return frame.frame ? name + "-" + std::to_string(*frame.frame) : name;
}

const char* FrameStatusName(FrameStatus status) {
  // In the order of the enumeration.
  static constexpr const char* kNames[] = {"ok", "unindexed", "not converged", "failed",
                                           "interrupted"};
  // A value beyond the names reads as "failed" and not past the end of the array.
  const auto index = static_cast<size_t>(status);
  return index < std::size(kNames) ? kNames[index] : "failed";
}

Result<MapSettings> MapSettingsOf(const CommandArguments& arguments) {
  const CommandTable& table = MapCommandTable();
  MapSettings settings;
  auto matching = ReadMatchingOptions(table, arguments);
  if (!matching) return matching.failure();
  settings.crystal = matching->crystal;
  settings.index.max_index = *matching->max_index;
  // More threads here would multiply with the workers of the map and crowd the cores.
  settings.index.threads = 1;
  settings.spots.threads = 1;  // the frames run side by side, each search on one thread
  if (matching->angular_tolerance) settings.index.angular_tolerance = *matching->angular_tolerance;
  if (matching->index_tolerance) settings.index.index_tolerance = *matching->index_tolerance;
  if (const Status read = ReadSpotSearchOptions(table, arguments, settings.spots); !read)
    return read.failure();
  const auto grains = ReadGrainOptions(table, arguments);
  if (!grains) return grains.failure();
  if (*grains) settings.grains = **grains;
  auto material = ReadMaterialOption(arguments, DataPaths{".", ChooseDataDirectory("")});
  if (!material) return material.failure();
  // Held as a shared pointer to const: the workers read one material, and copying the settings
  // does not copy it.
  if (*material)
    settings.material = std::make_shared<const MaterialArgument>(std::move(**material));
  // Zero is a mark for MapFrame to choose the limit from the indices found in each frame.
  settings.refine.max_index = 0;
  if (arguments.Has("--refine")) {
    const auto free = FreeGroups(arguments.Text("--refine"));
    if (!free) return Error{ErrorKind::kBadInput, RefusalText(RowOf(table, "--refine"))};
    settings.refine.free = *free;
  }
  // Passed on as text, to be read for each frame by LoadFilmArgument and ParseCameraArguments. The
  // frame number is not among them; MapFrame adds it to its own copy.
  for (const char* name : {"--pixel-size", "--centre", "--flip", "--mask-radius", "--dataset",
                           "--placement", "--calibration"}) {
    if (arguments.Has(name)) settings.film.values[name] = arguments.Text(name);
  }
  settings.detector = arguments.Has("--calibration");
  // Without a calibration the film fit is used, so a free turn is refused here, before any frame
  // is read.
  if (!settings.detector && (settings.refine.free & kFreeTurn) != 0) {
    return Error{ErrorKind::kBadInput,
                 "--refine turn fits the pixel grid of a detector: give its --calibration"};
  }
  if ((settings.refine.free & kFreeCell) != 0) {
    return Error{ErrorKind::kBadInput,
                 "--refine cell is not offered by map: refine such frames one by one"};
  }
  return settings;
}

// Each step needs the one before, and the first that cannot go on returns through `fail`. The
// cancel flag is looked at after the long steps, ahead of their results, so that a search cut
// short is not taken for a finding about the frame.
MapFrameResult MapFrame(const FrameRef& frame, const MapSettings& settings,
                        const std::atomic<bool>* cancel) {
  MapFrameResult result;
  MapRow& row = result.row;
  row.frame = FrameName(frame);
  const auto stopped = [&] { return cancel != nullptr && cancel->load(); };
  // Returns a copy of the result as filled so far, so the spots, notes and counts gathered before
  // the stop still reach the row and the log.
  const auto fail = [&](FrameStatus status, std::string message) {
    row.status = status;
    row.message = std::move(message);
    return result;
  };

  // A copy, because the settings are shared by all workers and the frame number differs for each.
  BatchOptions film_options = settings.film;
  if (frame.frame) film_options.values["--frame"] = std::to_string(*frame.frame);
  std::ostringstream err;
  // The image files are only read: a map never writes a calibration beside a frame.
  auto film = LoadFilmArgument(frame.path, film_options, "map", err, false);
  if (!film) return fail(FrameStatus::kFailed, FirstLine(film.error));
  if (stopped()) return fail(FrameStatus::kInterrupted, "stopped");
  const SpotSearchStop stop = [&] { return stopped(); };
  auto found = FindSpots(film->image, film->calibration, settings.spots, stop);
  if (!found) {
    // Asked first: a cancelled search also comes back without spots, and calling it failed would
    // put a failed row into the folder.
    if (stopped()) return fail(FrameStatus::kInterrupted, "stopped");
    return fail(FrameStatus::kFailed, QuotedText(frame.path) + ": " + found.error);
  }
  result.spots = std::move(found->spots);
  row.spots = static_cast<int>(result.spots.size());
  if (found->invalid_pixels > 0) {
    row.notes.push_back(std::to_string(found->invalid_pixels) +
                        " pixels are NaN or infinite and left out");
  }

  // The spots go to the index as the spots command's table goes to --spots-file: film
  // coordinates with their intensities, placed by the camera of --placement and --calibration.
  CrystalDefinition crystal = settings.crystal;
  std::vector<LaueSpot> laue;
  laue.reserve(result.spots.size());
  for (const FilmSpot& s : result.spots) laue.push_back({s.x_cm, s.y_cm, s.intensity});
  // The row is unindexed and not failed, so it is kept and a later run does not try the frame
  // again.
  if (laue.size() < 2) return fail(FrameStatus::kUnindexed, "fewer than two spots");
  const auto camera = ParseCameraArguments(settings.film);
  if (!camera) return fail(FrameStatus::kFailed, FirstLine(camera.error));
  std::ostringstream place_err;
  auto placed = PlaceFilmSpots(laue, "of the frame", *camera,
                               static_cast<double>(crystal.distance) * 10.0, "map", place_err);
  KeepNotes(place_err.str(), row.notes);
  if (!placed) {
    // The refusal is a note of the log too, as every line the step writes.
    KeepNotes(placed.error, row.notes);
    return fail(FrameStatus::kUnindexed, FirstLine(placed.error));
  }
  // `crystal` is this frame's own copy, so setting its distance leaves the shared settings as they
  // were.
  if (placed->calibration) {
    std::ostringstream distance_note;
    UseCalibrationDistance(crystal, placed->calibration->distance_mm, "map", distance_note);
    KeepNotes(distance_note.str(), row.notes);
  }

  ManySpotSettings index_settings = settings.index;
  index_settings.by_intensity = true;
  IndexControl control;
  control.cancel = cancel;
  // With grains, the first grain is the best orientation of all spots, and it is refined on the
  // spots given to it alone.
  GrainIndex grain_index =
      IndexGrains(crystal, placed->spots, index_settings, settings.grains, control);
  // Comes before the test for no grains, which a cancelled search could also give and which would
  // be kept as unindexed.
  if (stopped()) return fail(FrameStatus::kInterrupted, "stopped");
  if (grain_index.grains.empty())
    return fail(FrameStatus::kUnindexed, "no orientation indexes the spots");
  // A reference, so the ranking below reorders the list that `best` is later taken from.
  ManySpotIndex& index = grain_index.grains.front().found;
  // With a material, orientations that index nearly the same spots rank by their intensities.
  const IndexIntensities intensities{
      settings.material.get(), true,
      placed->detector && placed->detector->placement != DetectorPlacement::kBack};
  const std::string decided =
      RankIndexByIntensities(index.orientations, crystal, placed->spots, intensities);
  // Intensities had to break a tie, so the count must not claim a lead: 5 becomes 0, while a value
  // of 0 or below stays.
  if (!decided.empty()) index.uniqueness = std::min(index.uniqueness, 0);
  if (settings.grains.grains > 1) {
    std::vector<LaueSpot> own;
    for (size_t i = 0; i < placed->spots.size() && i < grain_index.owner.size(); ++i) {
      // `owner` runs parallel to the spots, and 0 is the first grain. Spots of other grains would
      // pull the refinement away from the orientation it starts at.
      if (grain_index.owner[i] == 0) own.push_back(placed->spots[i]);
    }
    placed->spots = std::move(own);
  }
  row.notes.push_back(UniquenessNote(index) + decided);
  if (const std::string chance = ChanceNote(index); !chance.empty()) row.notes.push_back(chance);
  if (index.orientations.empty())
    return fail(FrameStatus::kUnindexed, "no orientation indexes the spots");
  const IndexedOrientation& best = index.orientations.front();
  row.matched = best.matched;
  row.rms_degrees = best.rms_degrees;
  // Without a runner-up there is no lead to measure, so the number of matched spots stands in: 14
  // matched and no rival gives 14.
  row.uniqueness = index.has_runner_up ? index.uniqueness : best.matched;
  row.grains = 0;
  for (const Grain& grain : grain_index.grains)
    row.grains += grain.found.orientations.empty() ? 0 : 1;
  // The unrefined matrix goes in first; it stays in the row if the fit below uses no spot.
  row.u = best.u;

  RefinementSettings refine = settings.refine;
  // Indices up to (1, -3, 2) give a limit of 3. The clamp keeps it at 1 or more even without
  // indexed spots, and within what the index code can hold.
  if (refine.max_index <= 0)
    refine.max_index = std::clamp(LargestIndex(best.indices), 1, kLargestCodedIndex);
  RefinementControl refine_control;
  refine_control.cancel = cancel;
  // Names each value by its position with the function that RefinedNames also uses for this kind
  // of fit; with the other function MapRowCells would not find the values.
  const auto take = [&](const auto& parameters, const char* (*name)(int)) {
    for (size_t k = 0; k < parameters.size(); ++k)
      row.refined.push_back({name(static_cast<int>(k)), parameters[k]});
  };
  bool settled = false;
  int used = 0;
  if (settings.detector && placed->calibration) {
    const int width = placed->detector ? placed->detector->width_px : 0;
    const int height = placed->detector ? placed->detector->height_px : 0;
    // The crystal's distance is in centimetres and is given here in millimetres: 3 cm becomes 30.
    const auto start =
        CalibrationDetector(*placed->calibration, 10.0 * crystal.distance, width, height);
    if (!start)
      return fail(FrameStatus::kFailed, "the calibration makes no detector: " + start.error);
    const DetectorRefinement fit =
        RefineDetector(crystal, placed->spots, best.u, *start, refine, refine_control);
    used = fit.spots_used;
    settled = fit.settled && !fit.cancelled;
    // With no spot used the fit has nothing to say, so the index's orientation and error stay.
    if (used > 0) {
      take(fit.parameters, DetectorRefinedParameterName);
      row.rms_px = fit.rms_px;
      row.rms_degrees = fit.rms_degrees;
      row.u = fit.u;
    }
    row.notes.insert(row.notes.end(), fit.notes.begin(), fit.notes.end());
  } else {
    FilmGeometry start;
    start.distance_cm = crystal.distance;
    const Refinement fit =
        RefineOrientation(crystal, placed->spots, best.u, start, refine, refine_control);
    used = fit.spots_used;
    settled = fit.settled && !fit.cancelled;
    // The pixel error needs a known pixel size, else its cell stays blank: 0.01 cm is 0.1 mm,
    // which is 1 pixel at 0.1 mm a pixel.
    if (used > 0) {
      take(fit.parameters, RefinedParameterName);
      // Film centimetres to the frame's pixels.
      if (film->calibration.pixel_size_mm > 0.0)
        row.rms_px = fit.rms_cm * 10.0 / film->calibration.pixel_size_mm;
      row.rms_degrees = fit.rms_degrees;
      row.u = fit.u;
    }
    row.notes.insert(row.notes.end(), fit.notes.begin(), fit.notes.end());
  }
  // Comes before the next two tests, as a cancelled fit would otherwise be kept as not converged
  // and never be done again.
  if (stopped()) return fail(FrameStatus::kInterrupted, "stopped");
  if (used == 0)
    return fail(FrameStatus::kNotConverged,
                "no spot matches a plane of the orientation within the angular tolerance");
  row.converged = settled;
  if (!settled) return fail(FrameStatus::kNotConverged, "the refinement did not converge");
  row.status = FrameStatus::kOk;
  return result;
}

std::string CsvField(std::string text) {
  // Line breaks become spaces so that a row is one line, which KeptRow relies on.
  for (char& c : text) c = c == '\n' || c == '\r' ? ' ' : c;
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  // Quotes inside are doubled and the whole is put in quotes: a,"b" becomes "a,""b""".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::vector<std::string> MapSummaryColumns(const MapSettings& settings) {
  std::vector<std::string> columns = {"frame",   "status", "spots",      "matched",
                                      "rms_deg", "rms_px", "uniqueness", "grains"};
  for (const char* name : kMatrixColumns) columns.emplace_back(name);
  for (const std::string& name : RefinedNames(settings)) {
    columns.push_back(name);
    columns.push_back(name + "_sigma");
  }
  columns.emplace_back("converged");
  columns.emplace_back("message");
  return columns;
}

// The cells must follow MapSummaryColumns one for one: 8 leading cells, 9 of the matrix, 2 for
// each refined name, then converged and message.
std::vector<BatchCell> MapRowCells(const MapRow& row, const MapSettings& settings) {
  const auto number = [](const std::optional<double>& v) -> BatchCell {
    // A missing value and a NaN or infinite one both give a blank cell.
    return v && std::isfinite(*v) ? BatchCell{ShortestText(static_cast<float>(*v))} : BatchCell{""};
  };
  std::vector<BatchCell> cells{{CsvField(row.frame), true},
                               {FrameStatusName(row.status), true},
                               {std::to_string(row.spots)},
                               {std::to_string(row.matched)},
                               number(row.rms_degrees),
                               number(row.rms_px),
                               {row.uniqueness ? std::to_string(*row.uniqueness) : ""},
                               {std::to_string(row.grains)}};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) cells.push_back(row.u ? number((*row.u)[i][j]) : BatchCell{""});
  }
  for (const std::string& name : RefinedNames(settings)) {
    const auto it = std::find_if(row.refined.begin(), row.refined.end(),
                                 [&](const MapRefinedValue& v) { return v.name == name; });
    // A row that ended before the refinement has no values; two blanks keep the later columns in
    // place.
    if (it == row.refined.end()) {
      cells.push_back({""});
      cells.push_back({""});
      continue;
    }
    cells.push_back(number(it->parameter.value));
    // The sigma column holds a number only for a fitted parameter; otherwise a word tells why
    // there is none.
    switch (it->parameter.state) {
      case ParameterState::kRefined:
        cells.push_back(number(it->parameter.sigma));
        break;
      case ParameterState::kFixed:
        cells.push_back({"fixed", true});
        break;
      default:
        cells.push_back({"undetermined", true});
        break;
    }
  }
  // Blank when no orientation was found, 0 when there is one but its refinement did not settle.
  cells.push_back({row.u ? (row.converged ? "1" : "0") : ""});
  cells.push_back({CsvField(row.message), true});
  return cells;
}

std::string MapSpotsText(const std::vector<FilmSpot>& spots) {
  std::ostringstream text;
  FoundSpotsTable(spots).Write(text, "csv");
  return text.str();
}

}  // namespace backlaue
