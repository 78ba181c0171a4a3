// LaueTools' files: its detector calibration (.det) and its peak lists (.dat and .cor), read and
// turned into this program's detector and pixels with the peer's own conventions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "geometry/detector.h"

namespace backlaue {

// Files longer than these, or with more peaks or columns, are refused unread.
inline constexpr std::size_t kMaxLaueToolsDetBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxLaueToolsPeakFileBytes = 64u << 20;
inline constexpr std::size_t kMaxLaueToolsPeaks = 1000000;
inline constexpr std::size_t kMaxLaueToolsColumns = 64;

// The peer's calibration of a detector above the crystal, in the peer's own numbers:
//  - dd, the perpendicular distance from the crystal to the plane (mm);
//  - xcen, ycen, the pixel at the foot of that perpendicular, in the peer's pixels, which put the
//    centre of the first pixel at (1, 1) (X along the columns, Y down the rows);
//  - xbet, the angle (degrees) by which the plane's normal leans from the vertical towards the
//    incoming beam, about the plane's X axis; xgam, the turn (degrees) of the pixel grid in it;
//  - pixelsize (mm, square pixels); dim1, dim2 the image's rows and columns (0: not given);
//  - kf_direction, the peer's name of the geometry: "Z>0" for the detector above the crystal.
struct LaueToolsCalibration {
  double dd_mm = 0.0;
  double xcen = 0.0;
  double ycen = 0.0;
  double xbet_deg = 0.0;
  double xgam_deg = 0.0;
  double pixel_size_mm = 0.0;
  int dim1 = 0;
  int dim2 = 0;
  std::string kf_direction = "Z>0";
};

// Empty when the calibration is one this program can use: dd from 0.01 to 10000 mm, xcen and ycen
// within 1000000 pixels, xbet within 45 degrees, xgam within 180, the pixel size from 0.0001 to
// 100 mm (the detector's bounds), dim1 and dim2 from 0 to 1000000, and the top-reflection geometry
// "Z>0" (the only one read so far). Otherwise the text that says which value is wrong.
std::string LaueToolsCalibrationError(const LaueToolsCalibration& calibration);

// This program's pixel of a peer's pixel (X, Y): the peer counts from 1, this program from 0.
PixelPosition PixelOfLaueTools(double x, double y);

// The top detector of a usable calibration: the distance and foot as they are (the foot moved to
// this program's pixels), tilt_x = -xbet (the peer leans the normal from +z towards the source
// side, a right-handed turn about the plane's x axis, +y, by -xbet), no tilt_y (the peer's frame
// takes its z so that the normal leans in the plane of the beam and z), turn = +xgam, no flip,
// width dim2 and height dim1.
DetectorParameters DetectorOfLaueTools(const LaueToolsCalibration& calibration);
// The peer's calibration of a top detector, unflipped, with square pixels, no tilt_y and a known
// image size; an error that says which of these it lacks.
Result<LaueToolsCalibration> LaueToolsOfDetector(const DetectorParameters& detector);

// Reads a .det: its first line holds dd, xcen, ycen, xbet, xgam, pixelsize, dim1, dim2 separated
// by commas (more values after them are not looked at, as the peer does); later lines "# key :
// value" may name the kf_direction; nothing else is looked at. The result is checked with
// LaueToolsCalibrationError; an error names the file, the line and the value.
Result<LaueToolsCalibration> ParseLaueToolsDet(std::string_view text, std::string_view name);
Result<LaueToolsCalibration> ReadLaueToolsDet(const std::filesystem::path& path);
// The text of a .det as the peer writes it: the eight values, the line that names them, and the
// kf_direction; the numbers in the shortest form that reads back exactly.
std::string LaueToolsDetText(const LaueToolsCalibration& calibration);
// Writes the file atomically; the calibration must be usable.
Status WriteLaueToolsDet(const std::filesystem::path& path,
                         const LaueToolsCalibration& calibration);

// A peak of a peer's peak list, in this program's pixels (the peer's X - 1, Y - 1), with its
// intensity (0 when the list has none).
struct LaueToolsPeak {
  PixelPosition pixel;
  double intensity = 0.0;
};

// A .dat peak list: a header line of column names separated by blanks, among them peak_X and
// peak_Y, and the intensity in peak_Itot (else peak_I, else none); then one line of as many
// numbers a peak. Lines starting with # (the peer's comments after the peaks) and blank lines are
// skipped. At most kMaxLaueToolsPeaks peaks of at most kMaxLaueToolsColumns columns; every value a
// finite number and every pixel within 1000000 of the image; an error names the file and line.
Result<std::vector<LaueToolsPeak>> ParseLaueToolsDat(std::string_view text, std::string_view name);
Result<std::vector<LaueToolsPeak>> ReadLaueToolsDat(const std::filesystem::path& path);

// A peak of a .cor: the peer's 2-theta and chi (degrees) besides its pixel and intensity.
struct LaueToolsCorPeak {
  LaueToolsPeak peak;
  double two_theta_deg = 0.0;
  double chi_deg = 0.0;
};
struct LaueToolsCorFile {
  std::vector<LaueToolsCorPeak> peaks;
  // The calibration the peer computed the angles with, from the comment lines after the peaks
  // ("# dd : 67.96", ... "# pixelsize : 0.079142"); nullopt when they give none of it.
  std::optional<LaueToolsCalibration> calibration;
};
// A .cor peak list: the header "2theta chi X Y I" (other columns may follow, as the peer's
// saturation flag), a peak a line as for a .dat, 2-theta from 0 to 180 and chi from -180 to 180.
// A calibration in the comments must give dd, xcen, ycen, xbet and xgam and a pixel size
// (pixelsize, xpixelsize or ypixelsize; those given must agree: the peer reads square pixels
// only), may give framedim "(dim1, dim2)" and kf_direction, and must pass
// LaueToolsCalibrationError.
Result<LaueToolsCorFile> ParseLaueToolsCor(std::string_view text, std::string_view name);
Result<LaueToolsCorFile> ReadLaueToolsCor(const std::filesystem::path& path);

}  // namespace backlaue
