// Fuzz harness of the LaueTools .det reader: a calibration it accepts is usable, reads back the
// same from the text written of it, and makes a top detector whose pixels go to plane normals and
// back, and this program's calibration of the same detector.
#include "camera_fuzz_check.h"
#include "film/calibration_file.h"
#include "film/lauetools_files.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto det = ParseLaueToolsDet(InputText(data, size), "fuzz");
  if (!det) {
    FuzzCheck(!det.error.empty(), "a refusal without a reason");
    return 0;
  }
  FuzzCheck(LaueToolsCalibrationError(*det).empty(), "an unusable calibration accepted");

  const auto again = ParseLaueToolsDet(LaueToolsDetText(*det), "again");
  FuzzCheck(again.ok(), "a written .det is not read back");
  FuzzCheck(again->dd_mm == det->dd_mm && again->xcen == det->xcen && again->ycen == det->ycen &&
                again->xbet_deg == det->xbet_deg && again->xgam_deg == det->xgam_deg &&
                again->pixel_size_mm == det->pixel_size_mm && again->dim1 == det->dim1 &&
                again->dim2 == det->dim2 && again->kf_direction == det->kf_direction,
            "a .det changes when written");

  const DetectorParameters detector = DetectorOfLaueTools(*det);
  const auto camera = CameraOfLaueTools(*det);
  // The peer counts pixels from 1: a foot within a pixel of the peer's bound lies beyond this
  // program's, the one place where the two differ.
  if (detector.normal_col < -kMaxDetectorPixels || detector.normal_row < -kMaxDetectorPixels) {
    FuzzCheck(!camera.ok() && !camera.error.empty(),
              "a foot beyond the bounds taken without a word");
    return 0;
  }
  CheckDetector(detector);
  FuzzCheck(camera.ok(), "a usable .det makes no calibration");
  FuzzCheck(FilmCalibrationError(camera->calibration).empty(),
            "a .det's calibration is not usable");
  const auto same =
      CalibrationDetector(camera->calibration, 1.0, camera->width_px, camera->height_px);
  FuzzCheck(same.ok(), "a .det's calibration makes no detector");
  FuzzCheck(
      same->placement == detector.placement && same->distance_mm == detector.distance_mm &&
          same->normal_col == detector.normal_col && same->normal_row == detector.normal_row &&
          same->tilt_x_deg == detector.tilt_x_deg && same->tilt_y_deg == detector.tilt_y_deg &&
          same->turn_deg == detector.turn_deg && same->pixel_x_mm == detector.pixel_x_mm &&
          same->width_px == detector.width_px && same->height_px == detector.height_px,
      "a .det's calibration makes another detector");
  if (det->dim1 > 0 && det->dim2 > 0) {
    const auto peer = LaueToolsOfDetector(detector);
    FuzzCheck(peer.ok(), "the detector of a .det cannot be written as one");
    FuzzCheck(peer->dd_mm == det->dd_mm && Close(peer->xcen, det->xcen) &&
                  Close(peer->ycen, det->ycen) && peer->xbet_deg == det->xbet_deg &&
                  peer->xgam_deg == det->xgam_deg && peer->pixel_size_mm == det->pixel_size_mm &&
                  peer->dim1 == det->dim1 && peer->dim2 == det->dim2,
              "the detector of a .det gives another .det");
  }
  return 0;
}
