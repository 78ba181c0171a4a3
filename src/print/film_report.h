// The one-page PDF report of a film: the image with the overlay, the crystal, the calibration,
// the orientation matrix, the refined values with their uncertainties, the setting angles and
// how unique the orientation is.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "crystal/crystal.h"
#include "film/overlay_drawing.h"
#include "film/stereogram_drawing.h"

namespace backlaue {

// A refined value; `determined` false when the spots cannot fix it (then sigma means nothing).
struct ReportValue {
  std::string name;
  double value = 0.0;
  double sigma = 0.0;
  bool determined = true;
  bool has_sigma = true;  // false for a figure of the fit such as its rms
};

struct FilmReport {
  std::string image_name;
  OverlayPicture picture;
  CrystalDefinition crystal;
  std::optional<math::Mat3d> u;  // the orientation matrix
  std::vector<ReportValue> refined;
  std::vector<std::string> setting_angles;  // lines already in their final form
  std::string uniqueness;                   // one line
  // The stereographic projection of the orientation beside the film: its poles (none: no
  // projection) and the measured spots' normals.
  std::vector<StereoPole> poles{};
  std::vector<math::Vec3d> measured{};
  // The grains found and their relations, as index gives them on standard error; none for one
  // orientation.
  std::vector<std::string> grains{};
};

// The uniqueness note as the page shows it under its heading "Uniqueness": without a leading
// "Uniqueness: " of its own, and opening with a capital.
std::string ReportUniquenessText(std::string_view note);

// A line of a listing broken at blanks into pieces of at most `columns` characters (a word
// longer than that is cut), without the blanks where it was broken.
std::vector<std::string> ReportWrappedLines(std::string_view line, size_t columns);

// The page's title: the kind of camera, then the image: "Back-reflection Laue film NAME",
// "Transmission Laue film NAME", "Laue frame, detector above the crystal: NAME".
std::string ReportTitle(DetectorPlacement placement, std::string_view image_name);
// The lines under the heading "Calibration": the pixel size, the centre (where the beam meets a
// back or transmission film, the foot of the perpendicular on a top detector), the flip, the
// collimator hole or the beam stop, and the distance, tilts and turn that the calibration gives.
std::vector<std::string> ReportCalibrationLines(const FilmCalibration& calibration);

// Writes the page as OUT.pdf (A4) or OUT.png (A4 at 150 dots per inch), told by the extension,
// through an AtomicFile: a failure leaves the old file as it was.
Status WriteFilmReport(const FilmReport& report, const std::filesystem::path& out);
// The same page into each of `outs`; none takes its place until all are written, so that a
// failure leaves every old file as it was.
Status WriteFilmReports(const FilmReport& report, const std::vector<std::filesystem::path>& outs);

}  // namespace backlaue
