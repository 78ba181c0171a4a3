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

// Turns the shared film options into a loaded image with its calibration, and into the crystal and
// orientation to overlay on it. Option values are looked up by name, checked against their rows,
// and refused with the row's text as kBadInput, while files that cannot be read give kCannotRead.
// For the image, options given go over a calibration file, which goes over the kept one, and the
// image's own hints come last. A missing option looks up as an empty string, so a separate
// presence test is made wherever absence and an empty value must differ.
std::string Get(const BatchOptions& options, const std::string& name) {
  const auto it = options.values.find(name);
  return it == options.values.end() ? std::string() : it->second;
}
bool Has(const BatchOptions& options, const std::string& name) {
  return options.values.count(name) != 0;
}

}  // namespace

void SplitPositionalArguments(const std::vector<std::string>& args,
                              std::vector<std::string>& positional, std::vector<std::string>& rest,
                              const std::vector<std::string>& flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    // A lone "--" and anything with a single dash, such as -5, count as positional.
    const bool option = args[i].size() > 2 && args[i].compare(0, 2, "--") == 0;
    if (!option) {
      positional.push_back(args[i]);
      continue;
    }
    rest.push_back(args[i]);
    // A name not among the flags takes the next argument whatever it looks like, even one starting
    // with "--". With {"a.tif", "--frame", "2"}, a.tif is positional and the other two go to rest.
    // As the last argument, the name goes in alone.
    if (std::find(flags.begin(), flags.end(), args[i]) != flags.end()) continue;
    if (i + 1 < args.size()) rest.push_back(args[++i]);
  }
}

Result<CameraArguments> ParseCameraArguments(const BatchOptions& options) {
  CameraArguments camera;
  if (Has(options, "--placement")) {
    camera.placement = ParseDetectorPlacement(Get(options, "--placement"));
    if (!camera.placement) return Error{ErrorKind::kBadInput, RefusalText(PlacementRow())};
  }
  if (Has(options, "--calibration")) {
    camera.calibration_file = Get(options, "--calibration");
    // The larger of the two limits is used, so a file within either one is read before
    // ParseCameraCalibration sees its text.
    const auto text = ReadBoundedFile(camera.calibration_file,
                                      std::max(kMaxCalibrationFileBytes, kMaxLaueToolsDetBytes));
    if (!text) return Error{ErrorKind::kCannotRead, "--calibration: " + text.error};
    auto read = ParseCameraCalibration(*text, camera.calibration_file);
    if (!read) return Error{ErrorKind::kBadInput, "--calibration: " + read.error};
    camera.calibration = *read;
  }
  return camera;
}

void UseCalibrationDistance(CrystalDefinition& crystal, double distance_mm,
                            std::string_view command, std::ostream& err) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // distances; the crystal then keeps its own distance.
  if (!(distance_mm > 0.0)) return;
  // Millimetres become centimetres, 30 mm giving 3 cm. Narrowing before the comparison below means
  // the value compared is the very one stored.
  const float distance_cm = static_cast<float>(distance_mm / 10.0);
  if (distance_cm != crystal.distance) {
    err << command << ": the calibration's distance of " << ShortestText(distance_cm)
        << " cm replaces the crystal's " << ShortestText(crystal.distance) << " cm for this run\n";
  }
  crystal.distance = distance_cm;
}

void AddOrientationOptions(std::vector<std::pair<std::string, bool>>& options) {
  // These are the names that ParseOrientationOptions and OrientationOf look up; an option added
  // there has to be listed here too.
  for (const char* name : {"--crystal", "--max-index", "--plane", "--rotations", "--solution",
                           "--rank", "--material"}) {
    options.emplace_back(name, false);
  }
}

namespace {

Error Refused(const OptionRow& row) { return Error{ErrorKind::kBadInput, RefusalText(row)}; }

// The calibration options given, over whatever the image and its files say.
Result<FilmCalibrationOverrides> CalibrationOverrides(const BatchOptions& options) {
  // Fields whose options are absent stay unset, which lets LoadFilmArgument fill some of them from
  // the image's hints.
  FilmCalibrationOverrides given;
  if (Has(options, "--pixel-size")) {
    given.pixel_size_mm = NumberOf(PixelSizeRow(), Get(options, "--pixel-size"));
    if (!given.pixel_size_mm) return Refused(PixelSizeRow());
  }
  if (Has(options, "--centre")) {
    const auto c = NumbersOf(CentreRow(), Get(options, "--centre"));
    if (!c) return Refused(CentreRow());
    // The indexing relies on CentreRow asking for two numbers, column first. Both are set
    // together, so a later test of the column alone covers the pair.
    given.centre_col = (*c)[0];
    given.centre_row = (*c)[1];
  }
  if (Has(options, "--flip")) {
    given.flip = ParseDetectorFlip(Get(options, "--flip"));
    if (!given.flip) return Refused(FlipRow());
  }
  if (Has(options, "--mask-radius")) {
    given.mask_radius_px = NumberOf(MaskRadiusRow(), Get(options, "--mask-radius"));
    if (!given.mask_radius_px) return Refused(MaskRadiusRow());
  }
  return given;
}

// Which image of the file: --dataset and --frame.
Result<FilmReadOptions> ImageChoice(const BatchOptions& options, std::string_view command) {
  FilmReadOptions which;
  if (command == "map") which.threads = 1;  // the frames are read side by side
  which.dataset = Get(options, "--dataset");
  // An empty dataset name is refused only when the option was given; without it, the empty name
  // goes on to the reader.
  if (Has(options, "--dataset") && which.dataset.empty()) return Refused(DatasetRow());
  if (Has(options, "--frame")) {
    const auto frame = WholeOf(FrameRow(), Get(options, "--frame"));
    if (!frame) return Refused(FrameRow());
    which.frame = *frame;
  }
  return which;
}

}  // namespace

Result<LoadedFilm> LoadFilmArgument(const std::string& image, const BatchOptions& options,
                                    std::string_view command, std::ostream& err, bool keep) {
  // All options are checked, and a --calibration file read, before the image is opened, so a bad
  // option is refused without reading the image.
  auto overrides = CalibrationOverrides(options);
  if (!overrides) return overrides.failure();
  FilmCalibrationOverrides& given = *overrides;
  const auto which = ImageChoice(options, command);
  if (!which) return which.failure();
  const auto camera = ParseCameraArguments(options);
  if (!camera) return camera.failure();
  given.placement = camera->placement;

  auto read = ReadFilmImage(image, *which);
  if (!read) return Error{ErrorKind::kCannotRead, read.error};
  const std::filesystem::path calib_file = FilmCalibrationPath(image);
  // Read even when --calibration is given, because the comparison below needs it. No kept file is
  // a success holding no value; a failure ends the load.
  auto kept = ReadFilmCalibrationIfPresent(calib_file);
  if (!kept) return Error{ErrorKind::kCannotRead, kept.error};
  // What the detector's file says of its calibration counts only where nothing is kept or given.
  if (!camera->calibration && !kept->has_value()) {
    const FilmImageHints& hints = read->hints;
    if (!given.pixel_size_mm) given.pixel_size_mm = hints.pixel_size_mm;
    // The centre is taken from the hints only as a pair, never one coordinate from the options and
    // the other from the file.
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
    return Error{ErrorKind::kBadInput, calibration.error +
                                           " (give --pixel-size and --centre, or keep them in " +
                                           QuotedText(calib_file.string()) + ")"};
  }
  // The result is compared with the kept calibration, not with the base, so a --calibration file
  // that differs from it is kept for later runs. Comparing the texts avoids rewriting a file whose
  // content would be the same.
  const bool changed =
      !kept->has_value() || FilmCalibrationText(**kept) != FilmCalibrationText(*calibration);
  if (changed && keep) {
    if (const Status saved = WriteFilmCalibration(calib_file, *calibration); !saved) {
      // Failing to save is only a notice; the film is still returned with the merged calibration.
      err << command << ": the calibration is used but not kept: " << saved.error << "\n";
    }
  }
  return LoadedFilm{std::move(*read), *calibration};
}

namespace {

// --plane with --rotations, or the row --rank (1 by default) of --solution.
using AnyOrientation = decltype(FilmOverlaySource::orientation);

Result<AnyOrientation> OrientationOf(const BatchOptions& options, bool plane) {
  // True when either --plane or --rotations was given, so the missing one of the pair arrives here
  // as an empty text.
  if (plane) {
    const auto hkl = NumbersOf(PlaneRow(), Get(options, "--plane"));
    const auto abg = NumbersOf(RotationsRow(), Get(options, "--rotations"));
    PlaneOrientation o;
    const bool ok = hkl && abg;
    for (size_t i = 0; ok && i < 3; ++i) {
      o.plane[i] = static_cast<int16_t>((*hkl)[i]);
      o.rotations[i] = static_cast<float>((*abg)[i]);
    }
    // The zero test runs on the narrowed indices, so 0.5,0,0 cannot pass as the plane 0,0,0. Bad
    // rotations are refused with the plane's text too.
    if (!ok || (o.plane[0] == 0 && o.plane[1] == 0 && o.plane[2] == 0)) return Refused(PlaneRow());
    return AnyOrientation(o);
  }
  int rank = 1;
  // The rank is checked before the solution is asked for, so a bad rank gets its own refusal even
  // when --solution is missing.
  if (Has(options, "--rank")) {
    const auto r = WholeOf(RankRow(), Get(options, "--rank"));
    if (!r) return Refused(RankRow());
    rank = *r;
  }
  if (!Has(options, "--solution"))
    return Error{ErrorKind::kBadInput, "--rank needs --solution FILE"};
  const auto text = ReadBoundedFile(Get(options, "--solution"), kMaxSolutionFileBytes);
  if (!text) return Error{ErrorKind::kCannotRead, text.error};
  const auto row = ParseSolutionRow(*text, Get(options, "--solution"), rank);
  if (!row) return Error{ErrorKind::kBadInput, row.error};
  return AnyOrientation(row->orientation);
}

}  // namespace

Result<std::optional<FilmOverlaySource>> ParseOrientationOptions(const BatchOptions& options,
                                                                 const DataPaths& paths,
                                                                 bool orientation_required) {
  const auto bad = [](std::string text) { return Error{ErrorKind::kBadInput, std::move(text)}; };
  // Half of a pair is enough to choose its form: --rotations alone counts as a plane, --rank alone
  // as a solution. OrientationOf then deals with the missing half.
  const bool plane = Has(options, "--plane") || Has(options, "--rotations");
  const bool solution = Has(options, "--solution") || Has(options, "--rank");
  if (!Has(options, "--crystal")) {
    if (plane || solution || Has(options, "--max-index") || Has(options, "--material"))
      return bad("an orientation needs --crystal");
    // A success holding no source, which callers must tell apart from an error: no crystal was
    // asked for, so there is nothing to overlay.
    return std::optional<FilmOverlaySource>();
  }
  FilmOverlaySource source;
  const auto crystal = ParseCrystalArgument(Get(options, "--crystal"));
  if (!crystal) return crystal.failure();
  source.crystal = *crystal;

  // There is no presence test here, so without --max-index WholeOf gets an empty text and its
  // answer decides whether the row's refusal is returned.
  const auto n = WholeOf(FilmMaxIndexRow(), Get(options, "--max-index"));
  if (!n) return Refused(FilmMaxIndexRow());
  source.max_index = static_cast<int16_t>(*n);

  if (plane && solution)
    return bad("give either --plane H,K,L with --rotations A,B,G or --solution FILE");
  if (!plane && !solution) {
    if (orientation_required)
      return bad("give --plane H,K,L with --rotations A,B,G, or --solution FILE");
    // A crystal without an orientation is accepted only when the caller does not require one; this
    // mark tells that the orientation field was not set from the options.
    source.oriented = false;
  } else {
    const auto orientation = OrientationOf(options, plane);
    if (!orientation) return orientation.failure();
    source.orientation = *orientation;
  }
  if (Has(options, "--material")) {
    const auto material = LoadMaterialArgument(Get(options, "--material"), paths);
    if (!material) return material.failure();
    source.material = material->material;
    source.spectrum = material->spectrum;
  }
  return std::optional<FilmOverlaySource>(std::move(source));
}

}  // namespace backlaue
