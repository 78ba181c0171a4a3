// The spots table of a film (IMAGE.spots.csv), and the film coordinates of any spots CSV.
#include "image/spots_table.h"

#include <array>
#include <cmath>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "image/csv_table.h"

namespace backlaue {

namespace {

// A piece of a bad line, without flooding the message.
std::string Shown(std::string_view text) { return QuotedText(text, kShownPieceBytes); }

// The number in a cell, or the error that names the table, the line and the column.
Result<double> CellNumber(const CsvTable& table, size_t row, int column, std::string_view name) {
  // The column must be an index that RequiredColumn has already found, since a negative one would
  // turn into a huge size_t in the cast.
  const std::string_view cell = table.Cell(row, static_cast<size_t>(column));
  const std::string where = QuotedText(name) + " line " + std::to_string(table.line_numbers[row]) +
                            ": " + table.header[static_cast<size_t>(column)];
  // An empty cell gets a message of its own; passed on to the parse, it would be reported as a
  // piece of text that shows nothing.
  if (cell.empty()) return Error{ErrorKind::kDamaged, where + " is empty"};
  const auto value = ParseFiniteNumber(cell);
  if (!value)
    return Error{ErrorKind::kDamaged, where + " is " + Shown(cell) + ", not a finite number"};
  return Result<double>::Ok(*value);
}

// The size is checked here as well as in the file readers, because ParseSpotsTable and
// ParseSpotCoordinates can be handed text that never came through ReadBoundedFile.
Result<CsvTable> ParseTable(std::string_view text, std::string_view name) {
  if (text.size() > kMaxSpotsTableBytes)
    return Error{ErrorKind::kCannotRead, QuotedText(name) + " is too large for a spots table"};
  return ParseCsvTable(text, name, kMaxSpotsTableRows);
}

// The column, or an error that says which column the table lacks.
Result<int> RequiredColumn(const CsvTable& table, const char* column, std::string_view name) {
  const int index = table.Column(column);
  if (index < 0)
    return Error{ErrorKind::kDamaged, QuotedText(name) + " has no " + column + " column"};
  return Result<int>::Ok(index);
}

}  // namespace

// ParseSpotsTable compares the centre cell with these same words, so a change here must be made
// there too. The empty text of kUnknown is read back as kUnknown.
const char* SpotCentreName(SpotCentre centre) {
  switch (centre) {
    case SpotCentre::kGaussian:
      return "gaussian";
    case SpotCentre::kCentroid:
      return "centroid";
    case SpotCentre::kUnknown:
      break;
  }
  return "";
}

// The suffix is appended and the image's own extension stays: film.tif gives film.tif.spots.csv,
// so film.tif and film.png in one folder have separate tables.
std::filesystem::path FilmSpotsPath(const std::filesystem::path& image) {
  std::filesystem::path path = image;
  path += ".spots.csv";
  return path;
}

// Recomputes the film coordinates of the spots from their pixel positions, and returns true if one
// of them differed by more than the table's rounding explains.
bool PlaceSpotsOnFilm(std::vector<FilmSpot>& spots, const FilmCalibration& calibration) {
  // The table keeps 5 decimals of a centimetre, and 3 of a pixel, whose rounding moves the film
  // coordinates too.
  const double rounding = 0.5e-5 + 0.5e-3 * calibration.pixel_size_mm / 10.0 + 1e-9;
  // With pixels of 0.1 mm the tolerance is 0.000005 + 0.000005 + 0.000000001 = 0.000010001 cm; the
  // division by 10 turns millimetres into centimetres.
  bool moved = false;
  for (FilmSpot& s : spots) {
    const FilmPoint film = PixelToFilm(calibration, s.col, s.row);
    // The comparison is written as a negated <= so that a NaN coordinate counts as moved. Once
    // moved is true the comparison is skipped, but the coordinates below are still replaced for
    // every spot.
    moved = moved || !(std::fabs(film.x_cm - s.x_cm) <= rounding &&
                       std::fabs(film.y_cm - s.y_cm) <= rounding);
    s.x_cm = film.x_cm;
    s.y_cm = film.y_cm;
  }
  return moved;
}

// The spot number is the place in the vector, counted from 1. The saturated flag, peak and sigma
// are not written, so a spot read back has their defaults.
std::string SpotsTableText(const std::vector<FilmSpot>& spots) {
  std::string text = std::string(kSpotsTableHeader) + "\n";
  for (size_t i = 0; i < spots.size(); ++i) {
    const FilmSpot& s = spots[i];
    // The fields must stay in the order of kSpotsTableHeader, and the decimals of the four
    // coordinates are those that the tolerance in PlaceSpotsOnFilm is built on.
    text += std::to_string(i + 1) + "," + FixedText(s.col, 3) + "," + FixedText(s.row, 3) + "," +
            FixedText(s.x_cm, 5) + "," + FixedText(s.y_cm, 5) + "," +
            SignificantText(s.intensity, 7) + "," + SignificantText(s.background, 7) + "," +
            FixedText(s.snr, 2) + "," + SpotCentreName(s.centre) + "\n";
  }
  return text;
}

Status WriteSpotsTable(const std::filesystem::path& path, const std::vector<FilmSpot>& spots) {
  // CellNumber refuses a value that is not finite, so a single one would make the whole table
  // unreadable. The check runs before the write, which leaves an earlier table as it was.
  for (const FilmSpot& s : spots) {
    for (const double v : {s.col, s.row, s.x_cm, s.y_cm, s.intensity, s.background, s.snr}) {
      if (!std::isfinite(v))
        return Error{
            ErrorKind::kBadInput,
            QuotedText(path.string()) + " is not written: a spot holds a value that is not finite"};
    }
  }
  return WithFileName(path, WriteFileAtomically(path, SpotsTableText(spots)));
}

// Columns are found by name, so their order in the file is free. The first bad cell fails the
// whole table; no partial list is returned.
Result<std::vector<FilmSpot>> ParseSpotsTable(std::string_view text, std::string_view name) {
  const auto table = ParseTable(text, name);
  if (!table) return table.failure();
  static constexpr std::array<const char*, 8> kColumns = {"spot", "col",       "row",        "x_cm",
                                                          "y_cm", "intensity", "background", "snr"};
  // columns[k] is the place in this table of kColumns[k], and values[k] below follows the same
  // order.
  std::array<int, 8> columns{};
  for (size_t k = 0; k < kColumns.size(); ++k) {
    const auto column = RequiredColumn(*table, kColumns[k], name);
    if (!column) return column.failure();
    columns[k] = *column;
  }
  // Unlike the eight above, this column may be absent; its spots then keep kUnknown.
  const int centre_column = table->Column("centre");
  std::vector<FilmSpot> spots;
  spots.reserve(table->RowCount());
  for (size_t row = 0; row < table->RowCount(); ++row) {
    std::array<double, 8> values{};
    for (size_t k = 0; k < kColumns.size(); ++k) {
      const auto value = CellNumber(*table, row, columns[k], name);
      if (!value) return value.failure();
      values[k] = *value;
    }
    // 3 passes, while 0 and 2.5 are refused. The number is only checked, not stored: the order of
    // the spots is that of the rows.
    if (values[0] < 1.0 || values[0] != std::floor(values[0])) {
      return Error{ErrorKind::kDamaged, QuotedText(name) + " line " +
                                            std::to_string(table->line_numbers[row]) +
                                            ": spot must be a whole number from 1"};
    }
    FilmSpot spot;
    spot.col = values[1];
    spot.row = values[2];
    spot.x_cm = values[3];
    spot.y_cm = values[4];
    spot.intensity = values[5];
    spot.background = values[6];
    spot.snr = values[7];
    if (centre_column >= 0) {
      const std::string_view centre =
          TrimText(table->Cell(row, static_cast<size_t>(centre_column)));
      // The match is exact after trimming, so "Gaussian" with a capital is an error.
      if (centre == "gaussian") {
        spot.centre = SpotCentre::kGaussian;
      } else if (centre == "centroid") {
        spot.centre = SpotCentre::kCentroid;
      } else if (!centre.empty()) {
        return Error{ErrorKind::kDamaged,
                     QuotedText(name) + " line " + std::to_string(table->line_numbers[row]) +
                         ": centre is " + Shown(centre) + ", not gaussian, centroid or empty"};
      }
    }
    spots.push_back(spot);
  }
  // Inside braces a local is not moved implicitly; without std::move the vector would be copied.
  return {std::move(spots)};
}

Result<std::vector<FilmSpot>> ReadSpotsTable(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxSpotsTableBytes);
  if (!text) return text.failure();
  return ParseSpotsTable(*text, path.string());
}

// Needs only the x_cm and y_cm columns, so a CSV without intensities or pixel positions will do.
// Point i comes from row i.
Result<std::vector<FilmPoint>> ParseSpotCoordinates(std::string_view text, std::string_view name) {
  const auto table = ParseTable(text, name);
  if (!table) return table.failure();
  const auto x = RequiredColumn(*table, "x_cm", name);
  if (!x) return x.failure();
  const auto y = RequiredColumn(*table, "y_cm", name);
  if (!y) return y.failure();
  std::vector<FilmPoint> points;
  points.reserve(table->RowCount());
  for (size_t row = 0; row < table->RowCount(); ++row) {
    const auto x_cm = CellNumber(*table, row, *x, name);
    if (!x_cm) return x_cm.failure();
    const auto y_cm = CellNumber(*table, row, *y, name);
    if (!y_cm) return y_cm.failure();
    points.push_back({*x_cm, *y_cm});
  }
  return {std::move(points)};
}

// The path serves as the table's name in the parse errors.
Result<std::vector<FilmPoint>> ReadSpotCoordinates(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxSpotsTableBytes);
  if (!text) return text.failure();
  return ParseSpotCoordinates(*text, path.string());
}

}  // namespace backlaue
