// Fuzz harness of a camera's calibration file: this program's calibration with its camera keys
// (placement, distance, tilts, turn) or a LaueTools .det in its place. What is accepted is usable,
// reads back the same when written, and makes a detector with no value that is not a number.
#include "camera_fuzz_check.h"
#include "film/calibration_file.h"
#include "image/film_calibration.h"

using namespace backlaue;

namespace {

// A calibration on an image of unknown size and on a small one, at the crystal's distance when it
// gives none.
void CheckCalibrationDetectors(const FilmCalibration& calibration, int width_px, int height_px) {
  for (const auto& [w, h] :
       {std::pair{width_px, height_px}, std::pair{0, 0}, std::pair{640, 480}}) {
    const auto detector = CalibrationDetector(calibration, 67.5, w, h);
    if (!detector) {
      FuzzCheck(!detector.error.empty(), "a refusal without a reason");
      // Only a tilted film can miss the crystal.
      FuzzCheck(calibration.tilt_x_deg != 0.0 || calibration.tilt_y_deg != 0.0,
                "an untilted film makes no detector");
      continue;
    }
    FuzzCheck(detector->placement == calibration.placement, "the detector is placed elsewhere");
    CheckDetector(*detector);
    // The detector's calibration gives the same detector back.
    const auto again = CalibrationOfDetector(*detector);
    if (!again) continue;  // a film whose plane runs along the beam has no centre
    FuzzCheck(FilmCalibrationError(*again).empty(), "a detector's calibration is not usable");
    const auto same = CalibrationDetector(*again, 67.5, w, h);
    FuzzCheck(same.ok(), "a detector's calibration makes no detector");
    FuzzCheck(Close(same->distance_mm, detector->distance_mm) &&
                  Close(same->normal_col, detector->normal_col) &&
                  Close(same->normal_row, detector->normal_row),
              "a detector's calibration makes another detector");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  if (const auto calibration = ParseFilmCalibration(text, "fuzz")) {
    FuzzCheck(FilmCalibrationError(*calibration).empty(), "an unusable calibration accepted");
    const std::string written = FilmCalibrationText(*calibration);
    const auto again = ParseFilmCalibration(written, "again");
    FuzzCheck(again.ok(), "a written calibration is not read back");
    FuzzCheck(FilmCalibrationText(*again) == written, "the calibration changes when written");
    CheckCalibrationDetectors(*calibration, 0, 0);
  } else {
    FuzzCheck(!calibration.error.empty(), "a refusal without a reason");
  }
  const auto camera = ParseCameraCalibration(text, "fuzz");
  if (!camera) {
    FuzzCheck(!camera.error.empty(), "a refusal without a reason");
    return 0;
  }
  FuzzCheck(FilmCalibrationError(camera->calibration).empty(),
            "an unusable camera calibration accepted");
  FuzzCheck(camera->width_px >= 0 && camera->height_px >= 0, "a negative image size");
  FuzzCheck(!camera->from_laue_tools || camera->calibration.placement == DetectorPlacement::kTop,
            "a .det that is not a top detector");
  CheckCalibrationDetectors(camera->calibration, camera->width_px, camera->height_px);
  return 0;
}
