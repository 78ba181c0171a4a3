// The spots of a batch command: any CSV file with a header that names x_cm and y_cm columns.
#include "cli/spots_file.h"

#include <cmath>
#include <ostream>

#include "film/csv_table.h"
#include "film/film_files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace {
// Film coordinates and intensities far beyond any experiment are refused.
constexpr double kLargestValue = 1e6;
constexpr double kLargestIntensity = 1e30;
}  // namespace

std::optional<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option, std::ostream& err,
                                       int& status) {
  const auto text = ReadBoundedFilmFile(path, kLargestSpotsFileBytes);
  if (!text) {
    err << option << ": " << text.error << "\n";
    status = 1;
    return std::nullopt;
  }
  status = 2;
  const auto csv = ParseCsvTable(*text, path, kLargestSpotCount);
  if (!csv) {
    err << option << ": " << csv.error << "\n";
    return std::nullopt;
  }
  const int x_column = csv->Column("x_cm"), y_column = csv->Column("y_cm");
  const int intensity_column = csv->Column("intensity");
  if (x_column < 0 || y_column < 0) {
    err << option << ": " << QuotedText(path) << ": the header names no x_cm and y_cm columns\n";
    return std::nullopt;
  }
  SpotsFile file;
  // An intensity column left empty in every row (the simulation without a material) says
  // nothing of the spots' strength.
  file.has_intensity = false;
  for (size_t r = 0; r < csv->RowCount() && intensity_column >= 0 && !file.has_intensity; ++r) {
    file.has_intensity = !csv->Cell(r, static_cast<size_t>(intensity_column)).empty();
  }
  file.spots.reserve(csv->RowCount());
  for (size_t r = 0; r < csv->RowCount(); ++r) {
    const auto value = [&](int column, const char* name, double largest) -> std::optional<double> {
      const std::string_view field = csv->Cell(r, static_cast<size_t>(column));
      const auto v = ParseNumber(field);
      if (!v || std::fabs(*v) > largest) {
        err << option << ": " << QuotedText(path) << " line " << csv->line_numbers[r] << ": " << name
            << " is not a finite number of moderate size: " << QuotedText(field, kShownPieceBytes) << "\n";
        return std::nullopt;
      }
      return v;
    };
    LaueSpot spot;
    const auto x = value(x_column, "x_cm", kLargestValue);
    if (!x) return std::nullopt;
    const auto y = value(y_column, "y_cm", kLargestValue);
    if (!y) return std::nullopt;
    spot.x_cm = *x;
    spot.y_cm = *y;
    if (file.has_intensity) {
      const auto intensity = value(intensity_column, "intensity", kLargestIntensity);
      if (!intensity) return std::nullopt;
      spot.intensity = *intensity;
    }
    file.spots.push_back(spot);
  }
  if (file.spots.empty()) {
    err << option << ": " << QuotedText(path) << " holds no spots\n";
    return std::nullopt;
  }
  status = 0;
  return file;
}
