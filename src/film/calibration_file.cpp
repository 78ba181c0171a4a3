// The calibration file kept beside a film image (IMAGE.calib): key = value lines.
#include "film/calibration_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// The keys of the file, in the order of kKeyNames.
enum class Key {
  kPixelSize,
  kCentreCol,
  kCentreRow,
  kFlip,
  kMaskRadius,
  kPlacement,
  kDistance,
  kTiltX,
  kTiltY,
  kTurn
};
// Also the "not found" value of the parser's key search. The enum, kKeyNames and the fields table
// in ParseFilmCalibration are all indexed by the same positions, so a key is added to all three at
// the same place.
constexpr size_t kKeyCount = 10;
constexpr size_t At(Key key) { return static_cast<size_t>(key); }
constexpr std::array<const char*, kKeyCount> kKeyNames = {
    "pixel_size_mm", "centre_col",  "centre_row", "flip",       "mask_radius_px",
    "placement",     "distance_mm", "tilt_x_deg", "tilt_y_deg", "turn_deg"};

// A piece of a bad line, without flooding the message.
std::string Shown(std::string_view text) { return QuotedText(text, kShownPieceBytes); }

// Written only when set, so that files without it read and write as before.
std::string DarkSpotsLine(const FilmCalibration& calibration) {
  return calibration.dark_spots ? "dark_spots = yes\n" : "";
}

}  // namespace

// Appends to the whole file name and keeps the image's extension: film.tif gives film.tif.calib,
// so film.tif and film.png in one directory do not share a calibration.
std::filesystem::path FilmCalibrationPath(const std::filesystem::path& image) {
  std::filesystem::path path = image;
  path += ".calib";
  return path;
}

// The key names are spelled out here and not taken from kKeyNames, so renaming a key means
// changing both, or the parser refuses what this writes. The first five lines are written whatever
// their values.
std::string FilmCalibrationText(const FilmCalibration& calibration) {
  std::string text = std::string("pixel_size_mm = ") + ShortestText(calibration.pixel_size_mm) +
                     "\n" + "centre_col = " + ShortestText(calibration.centre_col) + "\n" +
                     "centre_row = " + ShortestText(calibration.centre_row) + "\n" +
                     "flip = " + DetectorFlipName(calibration.flip) + "\n" +
                     "mask_radius_px = " + ShortestText(calibration.mask_radius_px) + "\n";
  // The camera's lines only where they say more than an untilted back film at the crystal's
  // distance, so that the files of such films stay as they were.
  if (calibration.placement != DetectorPlacement::kBack) {
    text += std::string("placement = ") + DetectorPlacementName(calibration.placement) + "\n";
  }
  const std::pair<const char*, double> camera[] = {{"distance_mm", calibration.distance_mm},
                                                   {"tilt_x_deg", calibration.tilt_x_deg},
                                                   {"tilt_y_deg", calibration.tilt_y_deg},
                                                   {"turn_deg", calibration.turn_deg}};
  // A key left out here keeps the default of FilmCalibration when the file is read back, so
  // leaving out zeros loses nothing only while those defaults are zero.
  for (const auto& [key, value] : camera) {
    if (value != 0.0) text += std::string(key) + " = " + ShortestText(value) + "\n";
  }
  return text + DarkSpotsLine(calibration);
}

// Goes through the text once and stops at the first bad line, naming the file and line. Checks
// that need the whole file, for required keys and for values that fit together, come after the
// loop because keys may stand in any order. `name` serves only the messages.
Result<FilmCalibration> ParseFilmCalibration(std::string_view text, std::string_view name) {
  const std::string file = QuotedText(name);
  // Checked here as well as on reading, since ReadCameraCalibration reads up to the larger of two
  // limits before it knows which form it has.
  if (text.size() > kMaxCalibrationFileBytes)
    return Error{ErrorKind::kCannotRead, file + " is too large for a calibration file"};
  FilmCalibration calibration;
  // Marks the keys already met, to refuse repeats and to find missing required ones. dark_spots is
  // not in kKeyNames and so has its own flag.
  std::array<bool, kKeyCount> seen{};
  bool seen_dark_spots = false;
  // A byte order mark and the line ends of any system, as editors write them.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t line_number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so that messages give the line number an
    // editor shows.
    ++line_number;
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // Steps past the line end, taking CR LF as one: in "a\r\nb" the CR is at 1 and the next line
    // starts at 3. Stopping at 2 would make the LF an extra empty line and throw the line numbers
    // off. A last line without a line end runs to the end of the text.
    size_t line_end = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() &&
        text[end + 1] == '\n')
      ++line_end;
    text.remove_prefix(line_end);
    line = TrimText(line);
    // A # opens a comment only at the start of a line; in "flip = x # note" it belongs to the
    // value, which is then refused.
    if (line.empty() || line.front() == '#') continue;

    const std::string where = file + " line " + std::to_string(line_number) + ": ";
    // The first = divides the line, and any later one stays in the value.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return Error{ErrorKind::kDamaged, where + Shown(line) + " is not of the form key = value"};
    const std::string_view key = TrimText(line.substr(0, equals));
    const std::string_view value = TrimText(line.substr(equals + 1));
    if (key == "dark_spots") {
      if (seen_dark_spots)
        return Error{ErrorKind::kDamaged, where + "dark_spots is given a second time"};
      seen_dark_spots = true;
      if (value != "yes" && value != "no")
        return Error{ErrorKind::kDamaged,
                     where + "dark_spots is " + Shown(value) + ", not yes or no"};
      calibration.dark_spots = value == "yes";
      continue;
    }
    size_t which = kKeyCount;
    for (size_t k = 0; k < kKeyCount; ++k) {
      if (key == kKeyNames[k]) which = k;
    }
    if (which == kKeyCount) {
      return Error{ErrorKind::kDamaged,
                   where + "unknown key " + Shown(key) +
                       " (the keys are pixel_size_mm, centre_col, centre_row, flip, "
                       "mask_radius_px, placement, "
                       "distance_mm, tilt_x_deg, tilt_y_deg, turn_deg and dark_spots)"};
    }
    if (seen[which])
      return Error{ErrorKind::kDamaged, where + kKeyNames[which] + " is given a second time"};
    seen[which] = true;

    if (which == At(Key::kFlip)) {
      const auto flip = ParseDetectorFlip(value);
      if (!flip)
        return Error{ErrorKind::kDamaged, where + "flip is " + Shown(value) + ", not none, x or y"};
      calibration.flip = *flip;
      continue;
    }
    if (which == At(Key::kPlacement)) {
      const auto placement = ParseDetectorPlacement(value);
      if (!placement)
        return Error{ErrorKind::kDamaged,
                     where + "placement is " + Shown(value) + ", not back, transmission or top"};
      calibration.placement = *placement;
      continue;
    }
    const auto number = ParseFiniteNumber(value);
    if (!number)
      return Error{ErrorKind::kDamaged,
                   where + kKeyNames[which] + " is " + Shown(value) + ", not a finite number"};
    // In the order of Key. The null entries keep the places of flip and placement, whose values
    // are words; both branches above continue before reaching this table, so neither null is
    // dereferenced.
    double* const fields[] = {&calibration.pixel_size_mm,  &calibration.centre_col,
                              &calibration.centre_row,     nullptr,
                              &calibration.mask_radius_px, nullptr,
                              &calibration.distance_mm,    &calibration.tilt_x_deg,
                              &calibration.tilt_y_deg,     &calibration.turn_deg};
    *fields[which] = *number;
  }
  // Any other key may be missing and then keeps its default.
  for (const Key required : {Key::kPixelSize, Key::kCentreCol, Key::kCentreRow}) {
    if (!seen[At(required)])
      return Error{ErrorKind::kDamaged, file + " has no " + kKeyNames[At(required)] + " line"};
  }
  if (const std::string error = FilmCalibrationError(calibration); !error.empty()) {
    return Error{ErrorKind::kDamaged, file + ": " + error};
  }
  return Result<FilmCalibration>::Ok(calibration);
}

Result<FilmCalibration> ReadFilmCalibration(const std::filesystem::path& calib_file) {
  const auto text = ReadBoundedFile(calib_file, kMaxCalibrationFileBytes);
  if (!text) return text.failure();
  return ParseFilmCalibration(*text, calib_file.string());
}

Result<std::optional<FilmCalibration>> ReadFilmCalibrationIfPresent(
    const std::filesystem::path& calib_file) {
  using Maybe = Result<std::optional<FilmCalibration>>;
  struct stat info {};
  // lstat does not follow links, so a link to a missing file counts as present and goes on to the
  // read instead of passing for no calibration. Errors other than ENOENT, such as a directory that
  // may not be searched, go the same way.
  if (::lstat(calib_file.c_str(), &info) != 0 && errno == ENOENT) return Maybe::Ok(std::nullopt);
  auto read = ReadFilmCalibration(calib_file);
  if (!read) return read.failure();
  return Maybe::Ok(*read);
}

Status WriteFilmCalibration(const std::filesystem::path& calib_file,
                            const FilmCalibration& calibration) {
  // Checked before the file is touched, so a refused calibration leaves an existing file as it
  // was. The parser applies the same check.
  if (const std::string error = FilmCalibrationError(calibration); !error.empty()) {
    return Error{ErrorKind::kBadInput,
                 QuotedText(calib_file.string()) + " is not written: " + error};
  }
  return WithFileName(calib_file,
                      WriteFileAtomically(calib_file, FilmCalibrationText(calibration)));
}

Result<CameraCalibration> CameraOfLaueTools(const LaueToolsCalibration& peer) {
  const DetectorParameters detector = DetectorOfLaueTools(peer);
  const auto calibration = CalibrationOfDetector(detector);
  if (!calibration) return calibration.failure();
  CameraCalibration camera;
  camera.calibration = *calibration;
  camera.width_px = detector.width_px;
  camera.height_px = detector.height_px;
  camera.from_laue_tools = true;
  return Result<CameraCalibration>::Ok(camera);
}

// The first line decides the form: a finite number before its first comma, as in "70.5,1024",
// means the LaueTools form. A line such as "pixel_size_mm = 0.1" has no comma, and "# 1, 2" has no
// number before it, so both go to the key = value parser.
Result<CameraCalibration> ParseCameraCalibration(std::string_view text, std::string_view name) {
  using Camera = Result<CameraCalibration>;
  // An editor's byte order mark is no part of either form.
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::string_view first = TrimText(body.substr(0, body.find_first_of("\r\n")));
  const size_t comma = first.find(',');
  if (comma != std::string_view::npos && ParseFiniteNumber(TrimText(first.substr(0, comma)))) {
    const auto peer = ParseLaueToolsDet(body, name);
    if (!peer) return peer.failure();
    auto camera = CameraOfLaueTools(*peer);
    // The conversion is given only numbers and cannot name the file, so the name is added here.
    if (!camera) return Error{ErrorKind::kDamaged, QuotedText(name) + ": " + camera.error};
    return camera;
  }
  // Takes the text with any byte order mark still on it, since ParseFilmCalibration removes the
  // mark itself. The image size and from_laue_tools keep their defaults on this path.
  const auto own = ParseFilmCalibration(text, name);
  if (!own) return own.failure();
  CameraCalibration camera;
  camera.calibration = *own;
  return Camera::Ok(camera);
}

Result<CameraCalibration> ReadCameraCalibration(const std::filesystem::path& path) {
  // The form is known only once the text is read, so the larger of the two limits applies.
  const auto text =
      ReadBoundedFile(path, std::max(kMaxCalibrationFileBytes, kMaxLaueToolsDetBytes));
  if (!text) return text.failure();
  return ParseCameraCalibration(*text, path.string());
}

}  // namespace backlaue
