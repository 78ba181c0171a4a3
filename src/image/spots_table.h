// The spots table of a film (IMAGE.spots.csv), and the film coordinates of any spots CSV.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "image/film_calibration.h"
#include "image/spot_search.h"

namespace backlaue {

// Tables longer than this, or with more rows, are refused.
inline constexpr std::size_t kMaxSpotsTableBytes = 64u << 20;
inline constexpr std::size_t kMaxSpotsTableRows = 1000000;

// The columns of the spots table, in order. centre came last, so that tables without it read as
// before.
inline constexpr const char* kSpotsTableHeader =
    "spot,col,row,x_cm,y_cm,intensity,background,snr,centre";

// "gaussian", "centroid", or "" for a centre not known.
const char* SpotCentreName(SpotCentre centre);

// IMAGE.spots.csv for IMAGE (the whole file name with ".spots.csv" added).
std::filesystem::path FilmSpotsPath(const std::filesystem::path& image);

// Sets every spot's x_cm and y_cm from its pixel, which is what was measured, and the calibration
// in force. True when a coordinate moved by more than the table's rounding (the table read was
// written under another calibration).
bool PlaceSpotsOnFilm(std::vector<FilmSpot>& spots, const FilmCalibration& calibration);

// The header line and one row a spot in the order given, numbered from 1: col and row with 3
// decimals, x_cm and y_cm with 5, intensity and background with 7 significant digits, snr with 2,
// then how the centre was found.
std::string SpotsTableText(const std::vector<FilmSpot>& spots);
// Writes the table atomically.
Status WriteSpotsTable(const std::filesystem::path& path, const std::vector<FilmSpot>& spots);

// Reads a spots table: a CSV whose header holds (in any order, among others) the first eight
// columns of kSpotsTableHeader, every value a finite number (spot a whole number from 1), and may
// hold centre (gaussian, centroid or empty; without it every centre is not known). An error names
// the table, the line and the column of a bad value. The saturated flag is not kept in the table.
Result<std::vector<FilmSpot>> ParseSpotsTable(std::string_view text, std::string_view name);
Result<std::vector<FilmSpot>> ReadSpotsTable(const std::filesystem::path& path);

// The x_cm and y_cm columns of any CSV with a header line, one point a row in order; the other
// columns are not looked at. An error when either column is missing or a value is not a finite
// number.
Result<std::vector<FilmPoint>> ParseSpotCoordinates(std::string_view text, std::string_view name);
Result<std::vector<FilmPoint>> ReadSpotCoordinates(const std::filesystem::path& path);

}  // namespace backlaue
