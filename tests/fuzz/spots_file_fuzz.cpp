// Fuzz harness of the spots file of the batch commands (a CSV, or a LaueTools .dat or .cor). The
// reader takes a path, so the input goes to a file of this process first. It is read without a
// camera and with a few: what is accepted holds finite spots, each either seen by the detector
// with a unit plane normal or counted unseen; what is refused says why with status 2.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "camera_fuzz_check.h"
#include "cli/spots_file.h"
#include "film/calibration_file.h"

using namespace backlaue;

namespace {

std::vector<CameraArguments> Cameras() {
  std::vector<CameraArguments> cameras(4);
  // A top detector of the peer's.
  const auto det = ParseCameraCalibration(
      "67.9641, 1050.8000, 1116.4285, 0.1561, -0.2539, 0.079142, 2048, 2048\n", "top.det");
  FuzzCheck(det.ok(), "the harness's .det is not read");
  cameras[1].calibration = *det;
  // A placement alone: film centimetres as the pixels of a transmission detector.
  cameras[2].placement = DetectorPlacement::kTransmission;
  // A back film with a collimator hole, at the crystal's distance.
  const auto back = ParseCameraCalibration(
      "pixel_size_mm = 0.1\ncentre_col = 500\ncentre_row = 480\nflip = x\n"
      "mask_radius_px = 30\n",
      "back.calib");
  FuzzCheck(back.ok(), "the harness's calibration is not read");
  cameras[3].calibration = *back;
  return cameras;
}

void CheckSpots(const Result<SpotsFile>& file) {
  if (!file) {
    FuzzCheck(ExitStatus(file.kind) == 2, "a refused spots file without status 2");
    FuzzCheck(file.error.find("fuzz: ") == 0, "a refusal without its option and reason");
    return;
  }
  FuzzCheck(!file->spots.empty() && file->spots.size() <= kLargestSpotCount,
            "no spots or too many");
  FuzzCheck(file->detector.has_value() == file->calibration.has_value(),
            "a detector without its calibration");
  int unseen = 0;
  for (const LaueSpot& spot : file->spots) {
    FuzzCheck(std::isfinite(spot.x_cm) && std::isfinite(spot.y_cm) && std::isfinite(spot.intensity),
              "a spot value that is not finite");
    if (!file->detector) {
      FuzzCheck(!spot.normal && !spot.pixel, "an unplaced spot with a normal");
      continue;
    }
    FuzzCheck(spot.normal && spot.pixel && FinitePixel(*spot.pixel),
              "a placed spot without its pixel and normal");
    FuzzCheck(FiniteVector(*spot.normal), "a spot's normal that is not finite");
    const double length = math::Norm(*spot.normal);
    if (length == 0.0) {
      ++unseen;
    } else {
      FuzzCheck(std::fabs(length - 1.0) < 1e-9, "a spot's normal that is not a unit vector");
    }
  }
  if (file->detector) {
    FuzzCheck(DetectorError(*file->detector).empty(), "spots placed by an unusable detector");
    FuzzCheck(unseen == file->unseen && unseen < static_cast<int>(file->spots.size()),
              "the unseen spots are miscounted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<CameraArguments> cameras = Cameras();
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("backlaue_spots_fuzz_" + std::to_string(::getpid()) + ".txt"))
                                      .string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FuzzCheck(static_cast<bool>(out.flush()), "the harness cannot write its file");
  }
  for (const CameraArguments& camera : cameras) {
    std::ostringstream err;
    const auto file = ReadSpotsFile(path, "fuzz", camera, 30.0, err);
    CheckSpots(file);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
