// The spots of a batch command: any CSV file with a header that names x_cm and y_cm columns.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "identify/many_spot_index.h"

inline constexpr size_t kLargestSpotsFileBytes = 32u << 20;
inline constexpr size_t kLargestSpotCount = 100000;

struct SpotsFile {
  std::vector<LaueSpot> spots;  // in the order of the rows
  bool has_intensity = false;   // an `intensity` column was there
};

// The x_cm and y_cm columns (film centimetres) and, when there is one, the intensity column of
// every row (a column empty in every row is none). A file that cannot be read sets status 1; a file that is too large, lacks a column,
// or holds a value that is not a finite number of moderate size sets status 2. The reason,
// with the line, goes to err after "<option>: ".
std::optional<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option, std::ostream& err,
                                       int& status);
