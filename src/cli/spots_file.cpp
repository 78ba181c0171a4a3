// The spots of a batch command: any CSV with x_cm and y_cm (film centimetres) or col and row
// (pixels) columns, and LaueTools .dat and .cor peak lists, placed through the camera's detector.
#include "cli/spots_file.h"

#include <cmath>
#include <ostream>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "film/lauetools_files.h"
#include "image/csv_table.h"
#include "image/spots_table.h"

namespace backlaue {

namespace {
// Film coordinates, pixels and intensities far beyond any experiment are refused.
constexpr double kLargestValue = 1e6;
// Intensities get a far wider limit than coordinates, since detector counts and calculated
// strengths have no common scale. CsvSpots compares the absolute value, and a value equal to the
// limit still passes.
constexpr double kLargestIntensity = 1e30;
// Film centimetres taken for pixels when a placement comes without a calibration.
constexpr double kCentimetrePixelMm = 10.0;

enum class SpotsKind { kCsv, kLaueToolsDat, kLaueToolsCor };

// The peer's peak lists have a header of names between blanks: peak_X ... for a .dat, 2theta chi
// X Y I for a .cor; anything else is read as CSV.
SpotsKind KindOf(std::string_view text) {
  // A UTF-8 byte order mark would stand before the first name of the header and make both the
  // "2theta" and the "peak_X" test fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    // Either character ends a line. A "\r\n" therefore yields an extra empty line, which the test
    // for empty lines skips.
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = TrimText(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The first line that is neither blank nor a comment decides the kind; the lines after it are
    // not looked at.
    if (line.empty() || line.front() == '#') continue;
    // Tested before the peer's names, so a header with commas is a CSV even when one of its
    // columns is called peak_X.
    if (line.find(',') != std::string_view::npos) return SpotsKind::kCsv;
    if (line.rfind("2theta", 0) == 0) return SpotsKind::kLaueToolsCor;
    // The name must stand as a whole word, and the search goes on after a partial match. In
    // "peak_Xmax peak_X" the match at 0 is followed by "m" and fails; the next, at 10, ends with
    // the line and makes it a .dat.
    for (size_t at = line.find("peak_X"); at != std::string_view::npos;
         at = line.find("peak_X", at + 1)) {
      const size_t after = at + 6;
      const bool starts = at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t';
      const bool ends = after == line.size() || line[after] == ' ' || line[after] == '\t';
      if (starts && ends) return SpotsKind::kLaueToolsDat;
    }
    return SpotsKind::kCsv;
  }
  // A text with nothing but blank lines and comments also goes to the CSV reader, which then has
  // to judge it.
  return SpotsKind::kCsv;
}

// A spot as the file gives it: a pixel, or film coordinates.
struct ReadSpot {
  double a = 0.0, b = 0.0;  // col, row or x_cm, y_cm
  double intensity = 0.0;
};
// One `pixels` flag covers the whole list, so a file's spots are either all pixels or all film
// coordinates, never a mixture.
struct ReadSpots {
  std::vector<ReadSpot> spots;
  bool pixels = false;
  bool has_intensity = false;
};

// The text has no "<option>: " in front; ReadSpotsFile adds that to what its readers report.
std::string NeedsCalibration(const std::string& path, std::string_view what) {
  return QuotedText(path) + " holds " + std::string(what) +
         ": give the camera's --calibration FILE (a calibration of this program or a LaueTools "
         ".det)";
}

// Appends the peaks as pixels. A list whose intensities are all 0 counts as having none, so
// has_intensity turns true at the first nonzero one and stays so.
void PeakSpots(const std::vector<LaueToolsPeak>& peaks, ReadSpots& read) {
  for (const LaueToolsPeak& peak : peaks) {
    read.spots.push_back({peak.pixel.col, peak.pixel.row, peak.intensity});
    read.has_intensity = read.has_intensity || peak.intensity != 0.0;
  }
  read.pixels = true;
}

// A CSV's spots: its pixels when `pixels_wanted` and it has them, else its film coordinates.
Result<ReadSpots> CsvSpots(std::string_view text, const std::string& path, bool calibrated) {
  const auto csv = ParseCsvTable(text, path, kLargestSpotCount);
  if (!csv) return Error{ErrorKind::kBadInput, csv.error};
  const int x_column = csv->Column("x_cm"), y_column = csv->Column("y_cm");
  const int col_column = csv->Column("col"), row_column = csv->Column("row");
  const int intensity_column = csv->Column("intensity");
  // A pair counts only when both of its columns are there. A table with both pairs gives its
  // pixels when there is a calibration and its film coordinates when there is none; one with col
  // and row alone is refused without a calibration.
  const bool film = x_column >= 0 && y_column >= 0, pixels = col_column >= 0 && row_column >= 0;
  if (!film && !(pixels && calibrated)) {
    return Error{
        ErrorKind::kBadInput,
        pixels ? NeedsCalibration(path, "pixels (col, row) and no film coordinates (x_cm, y_cm)")
               : QuotedText(path) +
                     ": the header names no x_cm and y_cm columns (film cm) nor col and "
                     "row (pixels)"};
  }
  ReadSpots read;
  read.pixels = pixels && calibrated;
  const int a_column = read.pixels ? col_column : x_column,
            b_column = read.pixels ? row_column : y_column;
  const char* a_name = read.pixels ? "col" : "x_cm";
  const char* b_name = read.pixels ? "row" : "y_cm";
  // An intensity column left empty in every row (the simulation without a material) says
  // nothing of the spots' strength.
  for (size_t r = 0; r < csv->RowCount() && intensity_column >= 0 && !read.has_intensity; ++r) {
    read.has_intensity = !csv->Cell(r, static_cast<size_t>(intensity_column)).empty();
  }
  read.spots.reserve(csv->RowCount());
  for (size_t r = 0; r < csv->RowCount(); ++r) {
    // Reads one field of row r. The message takes the line from the table's line_numbers, as r
    // counts data rows and would not match the file's lines.
    const auto value = [&](int column, const char* name, double largest) -> Result<double> {
      const std::string_view field = csv->Cell(r, static_cast<size_t>(column));
      const auto v = ParseNumber(field);
      if (!v || std::fabs(*v) > largest) {
        return Error{
            ErrorKind::kBadInput,
            QuotedText(path) + " line " + std::to_string(csv->line_numbers[r]) + ": " + name +
                " is not a finite number of moderate size: " + QuotedText(field, kShownPieceBytes)};
      }
      return *v;
    };
    ReadSpot spot;
    const auto a = value(a_column, a_name, kLargestValue);
    if (!a) return a.failure();
    const auto b = value(b_column, b_name, kLargestValue);
    if (!b) return b.failure();
    spot.a = *a;
    spot.b = *b;
    // Once a single row has an intensity, the column is read in every row, and a field that fails
    // there refuses the whole file. Without any, each spot keeps 0.
    if (read.has_intensity) {
      const auto intensity = value(intensity_column, "intensity", kLargestIntensity);
      if (!intensity) return intensity.failure();
      spot.intensity = *intensity;
    }
    read.spots.push_back(spot);
  }
  return read;
}

// Empty when a dimension is unknown (0), so that the message still reads as a sentence; 2000 and
// 1500 give " of 2000 x 1500 pixels".
std::string SizeText(const DetectorParameters& d) {
  if (d.width_px <= 0 || d.height_px <= 0) return "";
  return " of " + std::to_string(d.width_px) + " x " + std::to_string(d.height_px) + " pixels";
}

// The spots read, placed with the camera when there is one; a note on err after "<option>: " when
// the detector does not see some of them.
Result<SpotsFile> PlaceSpots(const ReadSpots& read,
                             const std::optional<CameraCalibration>& calibration,
                             std::optional<DetectorPlacement> placement, double crystal_distance_mm,
                             const std::string& what, std::string_view option, std::ostream& err) {
  SpotsFile file;
  file.has_intensity = read.has_intensity;
  file.spots.reserve(read.spots.size());
  // A back film without a calibration is the film of today: its spots keep their film
  // coordinates, and the index places them as it always has.
  const bool placed = calibration || (placement && *placement != DetectorPlacement::kBack);
  // Here a and b are film centimetres for certain, because `pixels` is set only when there is a
  // calibration. The calibration, the detector and the unseen count of the result stay unset,
  // which tells callers that no spot has a plane normal.
  if (!placed) {
    for (const ReadSpot& r : read.spots) {
      LaueSpot spot;
      spot.x_cm = r.a;
      spot.y_cm = r.b;
      spot.intensity = r.intensity;
      file.spots.push_back(spot);
    }
    return file;
  }

  // Without a calibration the image size stays 0 by 0, and a pixel of 10 mm makes one film
  // centimetre one pixel: 2.5 cm are 25 mm, or 2.5 pixels.
  FilmCalibration c;
  int width = 0, height = 0;
  if (calibration) {
    c = calibration->calibration;
    width = calibration->width_px;
    height = calibration->height_px;
  } else {
    c.pixel_size_mm = kCentimetrePixelMm;
  }
  // A placement given on its own account wins over the one inside the calibration, and must be set
  // before the detector is made from `c`.
  if (placement) c.placement = *placement;
  const auto detector_parameters = CalibrationDetector(c, crystal_distance_mm, width, height);
  if (!detector_parameters) {
    return Error{ErrorKind::kBadInput, std::string(option) + ": the camera makes no detector: " +
                                           detector_parameters.error};
  }
  const Detector detector(*detector_parameters);
  for (const ReadSpot& r : read.spots) {
    LaueSpot spot;
    spot.intensity = r.intensity;
    PixelPosition pixel;
    // Both branches fill the pixel and the film coordinates. The pair that was read is kept as it
    // is, and only the other pair is calculated.
    if (read.pixels) {
      pixel = {r.a, r.b};
      const FilmPoint film = PixelToFilm(c, r.a, r.b);
      spot.x_cm = film.x_cm;
      spot.y_cm = film.y_cm;
    } else {
      const PixelPosition p = FilmToPixel(c, r.a, r.b);
      pixel = {p.col, p.row};
      spot.x_cm = r.a;
      spot.y_cm = r.b;
    }
    spot.pixel = pixel;
    // A norm above 0.5 tells a unit normal from a zero one. The isfinite test is needed as well,
    // since an infinite norm would pass that comparison.
    math::Vec3d normal = detector.PixelToNormal(pixel);
    const bool seen = detector.InImage(pixel) && !detector.Masked(pixel) &&
                      std::isfinite(math::Norm(normal)) && math::Norm(normal) > 0.5;
    // An unseen spot stays in the list with a zero normal instead of being dropped, so that
    // positions still match the rows of the file.
    if (!seen) {
      normal = {};
      ++file.unseen;
    }
    spot.normal = normal;
    file.spots.push_back(spot);
  }
  const std::string name = DetectorPlacementName(c.placement);
  // Fails when no spot is left to work with. An empty list meets this too (0 == 0), though
  // ReadSpotsFile refuses one earlier with its own message.
  if (file.unseen == static_cast<int>(file.spots.size())) {
    return Error{ErrorKind::kBadInput,
                 std::string(option) + ": the " + name + " detector" +
                     SizeText(*detector_parameters) + " sees none of the " +
                     std::to_string(file.spots.size()) + " spots " + what +
                     " (each lies off its image, in its mask or on the beam): check --placement "
                     "and --calibration"};
  }
  if (file.unseen > 0) {
    err << option << ": " << file.unseen << " of the " << file.spots.size() << " spots " << what
        << (file.unseen == 1 ? " lies" : " lie") << " off the image of the " << name
        << " detector, in its mask or on the beam, and " << (file.unseen == 1 ? "takes" : "take")
        << " no part\n";
  }
  // Stored after the override, so `c` carries the placement really used. Both fields are set
  // together, also when a placement came without a calibration.
  file.calibration = c;
  file.detector = *detector_parameters;
  return file;
}

}  // namespace

// The number is the position in the vector, so the caller must pass the spots strongest first. The
// names col, row, x_cm, y_cm and intensity are those CsvSpots looks for, which lets --spots-file
// read this table back as CSV; renaming one here breaks that.
BatchTable FoundSpotsTable(const std::vector<FilmSpot>& spots) {
  BatchTable table(
      {"spot", "col", "row", "x_cm", "y_cm", "intensity", "background", "snr", "centre"});
  for (size_t i = 0; i < spots.size(); ++i) {
    const FilmSpot& s = spots[i];
    table.AddRow({{std::to_string(i + 1)},
                  {FixedText(s.col, 3)},
                  {FixedText(s.row, 3)},
                  {FixedText(s.x_cm, 5)},
                  {FixedText(s.y_cm, 5)},
                  {SignificantText(s.intensity, 7)},
                  {SignificantText(s.background, 7)},
                  {FixedText(s.snr, 2)},
                  {SpotCentreName(s.centre), true}});
  }
  return table;
}

// Reads the text within the size limit, lets KindOf choose the reader, gathers the spots in one
// ReadSpots whatever the format, and hands them to PlaceSpots.
Result<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option,
                                const CameraArguments& camera, double crystal_distance_mm,
                                std::ostream& err) {
  // Puts the option's name in front of a reader's error. PlaceSpots does this itself, so its
  // result is returned below without passing through here.
  const auto refused = [&](ErrorKind kind, const std::string& text) {
    return Error{kind, std::string(option) + ": " + text};
  };
  const auto text = ReadBoundedFile(path, kLargestSpotsFileBytes);
  if (!text) return refused(ErrorKind::kCannotRead, text.error);
  const auto bad = [&](const std::string& reason) { return refused(ErrorKind::kBadInput, reason); };
  // A copy, because a .cor may supply its own calibration while the caller's camera must stay as
  // it was.
  std::optional<CameraCalibration> calibration = camera.calibration;
  ReadSpots read;
  switch (KindOf(*text)) {
    case SpotsKind::kLaueToolsDat: {
      if (!calibration)
        return bad(NeedsCalibration(path, "the pixels of a LaueTools .dat peak list"));
      const auto peaks = ParseLaueToolsDat(*text, path);
      if (!peaks) return bad(peaks.error);
      PeakSpots(*peaks, read);
      break;
    }
    case SpotsKind::kLaueToolsCor: {
      const auto cor = ParseLaueToolsCor(*text, path);
      if (!cor) return bad(cor.error);
      // The calibration the peer placed the peaks with, unless another is given.
      if (!calibration && cor->calibration) {
        auto own = CameraOfLaueTools(*cor->calibration);
        if (!own) return bad(QuotedText(path) + ": " + own.error);
        calibration = *own;
      }
      if (!calibration) {
        return bad(
            NeedsCalibration(path, "the pixels of a LaueTools .cor without its calibration"));
      }
      std::vector<LaueToolsPeak> peaks;
      // Only the inner peak is kept, so that a .cor goes through PeakSpots just as a .dat does and
      // is placed afresh from its pixels.
      for (const LaueToolsCorPeak& peak : cor->peaks) peaks.push_back(peak.peak);
      PeakSpots(peaks, read);
      break;
    }
    case SpotsKind::kCsv: {
      auto csv = CsvSpots(*text, path, calibration.has_value());
      if (!csv) return bad(csv.error);
      read = std::move(*csv);
      break;
    }
  }
  // Checked before the placing, where an empty list would be reported as spots that the detector
  // does not see.
  if (read.spots.empty()) return bad(QuotedText(path) + " holds no spots");
  return PlaceSpots(read, calibration, camera.placement, crystal_distance_mm,
                    "of " + QuotedText(path), option, err);
}

// Only the coordinates and the intensity of each spot are taken over; pixel and normal are worked
// out anew. has_intensity stays false, even when the spots passed in carry intensities.
Result<SpotsFile> PlaceFilmSpots(const std::vector<LaueSpot>& spots, std::string_view what,
                                 const CameraArguments& camera, double crystal_distance_mm,
                                 std::string_view option, std::ostream& err) {
  ReadSpots read;
  for (const LaueSpot& spot : spots) read.spots.push_back({spot.x_cm, spot.y_cm, spot.intensity});
  return PlaceSpots(read, camera.calibration, camera.placement, crystal_distance_mm,
                    std::string(what), option, err);
}

// The distance of 0.0 matters only when spots are placed, which without a camera happens for a
// .cor that brings its own calibration.
Result<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option,
                                std::ostream& err) {
  return ReadSpotsFile(path, option, CameraArguments{}, 0.0, err);
}

// Does nothing for spots that were not placed, as they carry no calibration.
void UseSpotsCalibration(CrystalDefinition& crystal, const SpotsFile& spots,
                         std::string_view command, std::ostream& err) {
  if (spots.calibration)
    UseCalibrationDistance(crystal, spots.calibration->distance_mm, command, err);
}

Result<SpotsFile> ReadSpotsArgument(const BatchOptions& options, const CameraArguments& camera,
                                    CrystalDefinition& crystal, std::string_view command,
                                    std::ostream& err) {
  const auto path = options.values.find("--spots-file");
  const std::string file = path == options.values.end() ? std::string() : path->second;
  // The crystal's distance is in centimetres and the reader wants millimetres: 3 becomes 30. It is
  // read before UseSpotsCalibration may replace it.
  auto spots = ReadSpotsFile(file, std::string(command) + ": --spots-file", camera,
                             static_cast<double>(crystal.distance) * 10.0, err);
  // Done only on success, so that a refused file leaves the crystal unchanged.
  if (spots) UseSpotsCalibration(crystal, *spots, command, err);
  return spots;
}

}  // namespace backlaue
