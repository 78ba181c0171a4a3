// Fuzz harness of the LaueTools peak lists (.dat and .cor): a list accepted holds peaks of finite
// values within the bounds it promises, and a .cor's calibration is usable and makes a detector.
#include <cmath>

#include "camera_fuzz_check.h"
#include "film/calibration_file.h"
#include "film/lauetools_files.h"

using namespace backlaue;

namespace {

void CheckPeak(const LaueToolsPeak& peak) {
  FuzzCheck(FinitePixel(peak.pixel) && std::isfinite(peak.intensity),
            "a peak value that is not finite");
  // The peer's pixels (counted from 1) within 1000000.
  FuzzCheck(std::fabs(peak.pixel.col + 1.0) <= 1e6 && std::fabs(peak.pixel.row + 1.0) <= 1e6,
            "a peak beyond 1000000 pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  if (const auto dat = ParseLaueToolsDat(text, "fuzz")) {
    FuzzCheck(!dat->empty() && dat->size() <= kMaxLaueToolsPeaks, "a .dat of no peaks or too many");
    for (const LaueToolsPeak& peak : *dat) CheckPeak(peak);
  } else {
    FuzzCheck(!dat.error.empty(), "a refusal without a reason");
  }
  const auto cor = ParseLaueToolsCor(text, "fuzz");
  if (!cor) {
    FuzzCheck(!cor.error.empty(), "a refusal without a reason");
    return 0;
  }
  FuzzCheck(!cor->peaks.empty() && cor->peaks.size() <= kMaxLaueToolsPeaks,
            "a .cor of no peaks or too many");
  for (const LaueToolsCorPeak& peak : cor->peaks) {
    CheckPeak(peak.peak);
    FuzzCheck(peak.two_theta_deg >= 0.0 && peak.two_theta_deg <= 180.0, "a 2theta beyond 0 to 180");
    FuzzCheck(peak.chi_deg >= -180.0 && peak.chi_deg <= 180.0, "a chi beyond -180 to 180");
  }
  if (cor->calibration) {
    FuzzCheck(LaueToolsCalibrationError(*cor->calibration).empty(),
              "an unusable calibration in a .cor accepted");
    // The batch commands place a .cor's peaks with its own calibration.
    if (const auto camera = CameraOfLaueTools(*cor->calibration)) {
      const auto detector =
          CalibrationDetector(camera->calibration, 1.0, camera->width_px, camera->height_px);
      FuzzCheck(detector.ok(), "a .cor's calibration makes no detector");
      CheckDetector(*detector);
    } else {
      FuzzCheck(!camera.error.empty(), "a refusal without a reason");
    }
  }
  return 0;
}
