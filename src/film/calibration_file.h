// The calibration file kept beside a film image (IMAGE.calib): key = value lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "film/film_calibration.h"
#include "film/film_result.h"

// Calibration files longer than this are refused unread.
inline constexpr std::size_t kMaxCalibrationFileBytes = 64 * 1024;

// IMAGE.calib for IMAGE (the whole file name with ".calib" added).
std::filesystem::path FilmCalibrationPath(const std::filesystem::path& image);

// The lines pixel_size_mm, centre_col, centre_row, flip and mask_radius_px, each "key = value",
// the numbers in the shortest form that reads back exactly.
std::string FilmCalibrationText(const FilmCalibration& calibration);

// Reads the text of a calibration file. Blank lines and lines starting with # are skipped; every
// other line is "key = value" with one of the five keys, each at most once. pixel_size_mm,
// centre_col and centre_row are required; flip defaults to none and mask_radius_px to 0. A bad
// line gives an error with the name and line number that says what is wrong. A UTF-8 byte order
// mark is skipped, and lines may end in LF, CR LF or CR alone.
// The key dark_spots (yes or no, no by default) may stand besides; it is written only when yes.
FilmResult<FilmCalibration> ParseFilmCalibration(std::string_view text, std::string_view name);

// Reads the calibration file (at most kMaxCalibrationFileBytes).
FilmResult<FilmCalibration> ReadFilmCalibration(const std::filesystem::path& calib_file);
// The same, but a file that does not exist is no error: the value is then nullopt.
FilmResult<std::optional<FilmCalibration>> ReadFilmCalibrationIfPresent(
    const std::filesystem::path& calib_file);

// Writes the file atomically (the old one stays whole when writing fails). The calibration must
// be usable (FilmCalibrationError empty).
FilmStatus WriteFilmCalibration(const std::filesystem::path& calib_file,
                                const FilmCalibration& calibration);
