// The options that the film commands share: the image with its calibration, and the crystal and
// orientation whose simulated spots are drawn over it.
#include "cli/film_options.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "cli/commands.h"
#include "cli/material_argument.h"
#include "cli/option_rows.h"
#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "film/calibration_file.h"
#include "film/solution_file.h"
#include "image/image_reader.h"

namespace backlaue {

namespace {

std::string Get(const BatchOptions& options, const std::string& name) {
  const auto it = options.values.find(name);
  return it == options.values.end() ? std::string() : it->second;
}
bool Has(const BatchOptions& options, const std::string& name) {
  return options.values.count(name) != 0;
}

int Fail(std::ostream& err, std::string_view command, std::string_view usage,
         const std::string& message, int status) {
  BatchUsageError(err, command, usage, message);
  return status;
}

}  // namespace

void SplitPositionalArguments(const std::vector<std::string>& args,
                              std::vector<std::string>& positional, std::vector<std::string>& rest,
                              const std::vector<std::string>& flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const bool option = args[i].size() > 2 && args[i].compare(0, 2, "--") == 0;
    if (!option) {
      positional.push_back(args[i]);
      continue;
    }
    rest.push_back(args[i]);
    if (std::find(flags.begin(), flags.end(), args[i]) != flags.end()) continue;
    if (i + 1 < args.size()) rest.push_back(args[++i]);
  }
}

std::optional<FilmCommandArguments> ParseFilmCommandArguments(
    const std::vector<std::string>& args, std::string_view command, std::string_view usage,
    size_t positional_count, std::string_view what,
    const std::vector<std::pair<std::string, bool>>& known, const std::vector<std::string>& flags,
    std::ostream& out, std::ostream& err, int& status) {
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    out << usage;
    status = 0;
    return std::nullopt;
  }
  FilmCommandArguments parsed;
  std::vector<std::string> rest, valued;
  SplitPositionalArguments(args, parsed.positional, rest, flags);
  for (const std::string& arg : rest) {
    if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      parsed.flags.push_back(arg);
    } else {
      valued.push_back(arg);
    }
  }
  const bool empty = std::any_of(parsed.positional.begin(), parsed.positional.end(),
                                 [](const std::string& a) { return a.empty(); });
  if (parsed.positional.size() != positional_count || empty) {
    status = Fail(err, command, usage, "give " + std::string(what), 2);
    return std::nullopt;
  }
  std::string error;
  auto options = ParseBatchOptions(valued, known, "", error);
  if (!options) {
    status = Fail(err, command, usage, error, 2);
    return std::nullopt;
  }
  parsed.options = std::move(*options);
  return parsed;
}

void AddCalibrationOptions(std::vector<std::pair<std::string, bool>>& options) {
  AddCameraOptions(options);
  for (const char* name :
       {"--pixel-size", "--centre", "--flip", "--mask-radius", "--dataset", "--frame"}) {
    options.emplace_back(name, false);
  }
}

void AddCameraOptions(std::vector<std::pair<std::string, bool>>& options) {
  for (const char* name : {"--placement", "--calibration"}) options.emplace_back(name, false);
}

std::optional<CameraArguments> ParseCameraArguments(const BatchOptions& options,
                                                    std::string_view command,
                                                    std::string_view usage, std::ostream& err,
                                                    int& status) {
  CameraArguments camera;
  if (Has(options, "--placement")) {
    camera.placement = ParseDetectorPlacement(Get(options, "--placement"));
    if (!camera.placement) {
      status = Fail(err, command, usage, RefusalText(PlacementRow()), 2);
      return std::nullopt;
    }
  }
  if (Has(options, "--calibration")) {
    camera.calibration_file = Get(options, "--calibration");
    const auto text = ReadBoundedFile(camera.calibration_file,
                                      std::max(kMaxCalibrationFileBytes, kMaxLaueToolsDetBytes));
    if (!text) {
      status = Fail(err, command, usage, "--calibration: " + text.error, 1);
      return std::nullopt;
    }
    auto read = ParseCameraCalibration(*text, camera.calibration_file);
    if (!read) {
      status = Fail(err, command, usage, "--calibration: " + read.error, 2);
      return std::nullopt;
    }
    camera.calibration = *read;
  }
  return camera;
}

void UseCalibrationDistance(CrystalDefinition& crystal, double distance_mm,
                            std::string_view command, std::ostream& err) {
  if (!(distance_mm > 0.0)) return;
  const float distance_cm = static_cast<float>(distance_mm / 10.0);
  if (distance_cm != crystal.distance) {
    err << command << ": the calibration's distance of " << ShortestText(distance_cm)
        << " cm replaces the crystal's " << ShortestText(crystal.distance) << " cm for this run\n";
  }
  crystal.distance = distance_cm;
}

void AddOrientationOptions(std::vector<std::pair<std::string, bool>>& options) {
  for (const char* name : {"--crystal", "--max-index", "--plane", "--rotations", "--solution",
                           "--rank", "--material"}) {
    options.emplace_back(name, false);
  }
}

std::optional<LoadedFilm> LoadFilmArgument(const std::string& image, const BatchOptions& options,
                                           std::string_view command, std::string_view usage,
                                           std::ostream& err, int& status, bool keep) {
  FilmCalibrationOverrides given;
  if (Has(options, "--pixel-size")) {
    given.pixel_size_mm = NumberOf(PixelSizeRow(), Get(options, "--pixel-size"));
    if (!given.pixel_size_mm) {
      status = Fail(err, command, usage, RefusalText(PixelSizeRow()), 2);
      return std::nullopt;
    }
  }
  if (Has(options, "--centre")) {
    const auto c = NumbersOf(CentreRow(), Get(options, "--centre"));
    if (!c) {
      status = Fail(err, command, usage, RefusalText(CentreRow()), 2);
      return std::nullopt;
    }
    given.centre_col = (*c)[0];
    given.centre_row = (*c)[1];
  }
  if (Has(options, "--flip")) {
    given.flip = ParseFilmFlip(Get(options, "--flip"));
    if (!given.flip) {
      status = Fail(err, command, usage, RefusalText(FlipRow()), 2);
      return std::nullopt;
    }
  }
  if (Has(options, "--mask-radius")) {
    given.mask_radius_px = NumberOf(MaskRadiusRow(), Get(options, "--mask-radius"));
    if (!given.mask_radius_px) {
      status = Fail(err, command, usage, RefusalText(MaskRadiusRow()), 2);
      return std::nullopt;
    }
  }

  FilmReadOptions which;
  if (command == "map") which.threads = 1;  // the frames are read side by side
  which.dataset = Get(options, "--dataset");
  if (Has(options, "--dataset") && which.dataset.empty()) {
    status = Fail(err, command, usage, RefusalText(DatasetRow()), 2);
    return std::nullopt;
  }
  if (Has(options, "--frame")) {
    const auto frame = WholeOf(FrameRow(), Get(options, "--frame"));
    if (!frame) {
      status = Fail(err, command, usage, RefusalText(FrameRow()), 2);
      return std::nullopt;
    }
    which.frame = *frame;
  }
  const auto camera = ParseCameraArguments(options, command, usage, err, status);
  if (!camera) return std::nullopt;
  given.placement = camera->placement;

  auto read = ReadFilmImage(image, which);
  if (!read) {
    status = Fail(err, command, usage, read.error, 1);
    return std::nullopt;
  }
  const std::filesystem::path calib_file = FilmCalibrationPath(image);
  auto kept = ReadFilmCalibrationIfPresent(calib_file);
  if (!kept) {
    status = Fail(err, command, usage, kept.error, 1);
    return std::nullopt;
  }
  // What the detector's file says of its calibration counts only where nothing is kept or given.
  if (!camera->calibration && !kept->has_value()) {
    const FilmImageHints& hints = read->hints;
    if (!given.pixel_size_mm) given.pixel_size_mm = hints.pixel_size_mm;
    if (!given.centre_col && hints.centre_col && hints.centre_row) {
      given.centre_col = hints.centre_col;
      given.centre_row = hints.centre_row;
    }
  }
  // A calibration file given takes the place of the one kept; the options still go over it.
  const std::optional<FilmCalibration> base =
      camera->calibration ? std::optional<FilmCalibration>(camera->calibration->calibration)
                          : *kept;
  auto calibration = MergeFilmCalibration(base, given);
  if (!calibration) {
    status = Fail(err, command, usage,
                  calibration.error + " (give --pixel-size and --centre, or keep them in " +
                      QuotedText(calib_file.string()) + ")",
                  2);
    return std::nullopt;
  }
  const bool changed =
      !kept->has_value() || FilmCalibrationText(**kept) != FilmCalibrationText(*calibration);
  if (changed && keep) {
    if (const Status saved = WriteFilmCalibration(calib_file, *calibration); !saved) {
      err << command << ": the calibration is used but not kept: " << saved.error << "\n";
    }
  }
  return LoadedFilm{std::move(*read), *calibration};
}

std::optional<FilmOverlaySource> ParseOrientationOptions(const BatchOptions& options,
                                                         const DataPaths& paths,
                                                         std::string_view command,
                                                         std::string_view usage, std::ostream& err,
                                                         int& status, bool orientation_required) {
  status = 0;
  const bool plane = Has(options, "--plane") || Has(options, "--rotations");
  const bool solution = Has(options, "--solution") || Has(options, "--rank");
  if (!Has(options, "--crystal")) {
    if (plane || solution || Has(options, "--max-index") || Has(options, "--material")) {
      status = Fail(err, command, usage, "an orientation needs --crystal", 2);
    }
    return std::nullopt;
  }
  FilmOverlaySource source;
  std::string error;
  const auto crystal = ParseCrystalArgument(Get(options, "--crystal"), error, status);
  if (!crystal) {
    Fail(err, command, usage, error, status);
    return std::nullopt;
  }
  source.crystal = *crystal;

  const auto n = WholeOf(FilmMaxIndexRow(), Get(options, "--max-index"));
  if (!n) {
    status = Fail(err, command, usage, RefusalText(FilmMaxIndexRow()), 2);
    return std::nullopt;
  }
  source.max_index = static_cast<int16_t>(*n);

  if (plane && solution) {
    status = Fail(err, command, usage,
                  "give either --plane H,K,L with --rotations A,B,G or --solution FILE", 2);
    return std::nullopt;
  }
  if (!plane && !solution) {
    if (orientation_required) {
      status = Fail(err, command, usage,
                    "give --plane H,K,L with --rotations A,B,G, or --solution FILE", 2);
      return std::nullopt;
    }
    source.oriented = false;
  } else if (plane) {
    const auto hkl = NumbersOf(PlaneRow(), Get(options, "--plane"));
    const auto abg = NumbersOf(RotationsRow(), Get(options, "--rotations"));
    PlaneOrientation o;
    const bool ok = hkl && abg;
    for (size_t i = 0; ok && i < 3; ++i) {
      o.plane[i] = static_cast<int16_t>((*hkl)[i]);
      o.rotations[i] = static_cast<float>((*abg)[i]);
    }
    if (!ok || (o.plane[0] == 0 && o.plane[1] == 0 && o.plane[2] == 0)) {
      status = Fail(err, command, usage, RefusalText(PlaneRow()), 2);
      return std::nullopt;
    }
    source.orientation = o;
  } else {
    int rank = 1;
    if (Has(options, "--rank")) {
      const auto r = WholeOf(RankRow(), Get(options, "--rank"));
      if (!r) {
        status = Fail(err, command, usage, RefusalText(RankRow()), 2);
        return std::nullopt;
      }
      rank = *r;
    }
    if (!Has(options, "--solution")) {
      status = Fail(err, command, usage, "--rank needs --solution FILE", 2);
      return std::nullopt;
    }
    const auto text = ReadBoundedFile(Get(options, "--solution"), kMaxSolutionFileBytes);
    if (!text) {
      status = Fail(err, command, usage, text.error, 1);
      return std::nullopt;
    }
    const auto row = ParseSolutionRow(*text, Get(options, "--solution"), rank);
    if (!row) {
      status = Fail(err, command, usage, row.error, 2);
      return std::nullopt;
    }
    source.orientation = row->orientation;
  }
  if (Has(options, "--material")) {
    const auto material = LoadMaterialArgument(Get(options, "--material"), paths);
    if (!material) {
      status = Fail(err, command, usage, material.error, ExitStatus(material.kind));
      return std::nullopt;
    }
    source.material = material->material;
    source.spectrum = material->spectrum;
  }
  return source;
}

}  // namespace backlaue
