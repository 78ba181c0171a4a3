// The calibration file kept beside a film image (IMAGE.calib): key = value lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "film/lauetools_files.h"
#include "image/film_calibration.h"

namespace backlaue {

// Calibration files longer than this are refused unread.
inline constexpr std::size_t kMaxCalibrationFileBytes = std::size_t{64} * 1024;

// IMAGE.calib for IMAGE (the whole file name with ".calib" added).
std::filesystem::path FilmCalibrationPath(const std::filesystem::path& image);

// The lines pixel_size_mm, centre_col, centre_row, flip and mask_radius_px, each "key = value",
// the numbers in the shortest form that reads back exactly; then placement, distance_mm,
// tilt_x_deg, tilt_y_deg and turn_deg, each only when it is not that of an untilted back film at
// the crystal's distance (back, 0), so that such a calibration is written as it always was.
std::string FilmCalibrationText(const FilmCalibration& calibration);

// Reads the text of a calibration file. Blank lines and lines starting with # are skipped; every
// other line is "key = value" with one of the ten keys, each at most once. pixel_size_mm,
// centre_col and centre_row are required; flip defaults to none, placement to back, and
// mask_radius_px, distance_mm (the crystal's), the tilts and the turn to 0. A bad
// line gives an error with the name and line number that says what is wrong. A UTF-8 byte order
// mark is skipped, and lines may end in LF, CR LF or CR alone.
// The key dark_spots (yes or no, no by default) may stand besides; it is written only when yes.
Result<FilmCalibration> ParseFilmCalibration(std::string_view text, std::string_view name);

// Reads the calibration file (at most kMaxCalibrationFileBytes).
Result<FilmCalibration> ReadFilmCalibration(const std::filesystem::path& calib_file);
// The same, but a file that does not exist is no error: the value is then nullopt.
Result<std::optional<FilmCalibration>> ReadFilmCalibrationIfPresent(
    const std::filesystem::path& calib_file);

// Writes the file atomically (the old one stays whole when writing fails). The calibration must
// be usable (FilmCalibrationError empty).
Status WriteFilmCalibration(const std::filesystem::path& calib_file,
                            const FilmCalibration& calibration);

// A camera's calibration from a file of either kind: this program's calibration file, or a
// LaueTools .det (a top detector), told apart by the content.
struct CameraCalibration {
  FilmCalibration calibration;
  int width_px = 0;  // the image size the file gives (0: none)
  int height_px = 0;
  bool from_laue_tools = false;
};
// The calibration of a usable peer's calibration, and the image size it gives; fails only where
// this program's bounds are narrower (a foot a pixel beyond them).
Result<CameraCalibration> CameraOfLaueTools(const LaueToolsCalibration& calibration);
// A LaueTools .det when the first line is numbers separated by commas (dd, xcen, ycen, ...), read
// by ParseLaueToolsDet; otherwise a calibration file of this program, read by ParseFilmCalibration.
Result<CameraCalibration> ParseCameraCalibration(std::string_view text, std::string_view name);
Result<CameraCalibration> ReadCameraCalibration(const std::filesystem::path& path);

}  // namespace backlaue
