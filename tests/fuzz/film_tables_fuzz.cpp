// Fuzz harness of the small text files of a film: the calibration, the spots table, any table
// of film coordinates and a row of a solutions table. What they accept is usable and, for the
// calibration and the spots, reads back the same when written.
#include <cmath>
#include <string>

#include "film/calibration_file.h"
#include "film/solution_file.h"
#include "fuzz_check.h"
#include "image/spots_table.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  if (const auto calibration = ParseFilmCalibration(text, "fuzz")) {
    FuzzCheck(FilmCalibrationError(*calibration).empty(), "an unusable calibration accepted");
    const auto again = ParseFilmCalibration(FilmCalibrationText(*calibration), "again");
    FuzzCheck(again.ok(), "a written calibration is not read back");
    FuzzCheck(FilmCalibrationText(*again) == FilmCalibrationText(*calibration),
              "the calibration changes when written");
  }
  if (const auto spots = ParseSpotsTable(text, "fuzz")) {
    for (const FilmSpot& s : *spots) {
      for (const double v : {s.col, s.row, s.x_cm, s.y_cm, s.intensity, s.background, s.snr}) {
        FuzzCheck(std::isfinite(v), "a spot value that is not finite");
      }
    }
    const auto again = ParseSpotsTable(SpotsTableText(*spots), "again");
    FuzzCheck(again.ok() && again->size() == spots->size(),
              "a written spots table is not read back");
  }
  if (const auto points = ParseSpotCoordinates(text, "fuzz")) {
    for (const FilmPoint& p : *points)
      FuzzCheck(std::isfinite(p.x_cm) && std::isfinite(p.y_cm), "a coordinate that is not finite");
  }
  if (const auto row = ParseSolutionRow(text, "fuzz", 1)) {
    const auto& u = row->orientation.u;
    double determinant = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                         u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                         u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
    FuzzCheck(std::fabs(determinant - 1.0) < 1e-6, "an orientation that is not a rotation");
  }
  return 0;
}
