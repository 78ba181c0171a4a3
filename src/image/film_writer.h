// Writing a film image as a 16-bit grey TIFF or PNG, for synthetic films, tests and tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "image/film_image.h"

namespace backlaue {

// The pixels rounded to the nearest integer and held within 0 to 65535.
// TIFF: little-endian, one strip of at most 64 rows at a time; compressed (Deflate with the
// horizontal predictor) when asked, else uncompressed.
Result<std::vector<std::uint8_t>> EncodeFilmTiff16(const FilmImage& image, bool compress);
Result<std::vector<std::uint8_t>> EncodeFilmPng16(const FilmImage& image);

// The same written to a file atomically.
Status WriteFilmTiff16(const std::filesystem::path& path, const FilmImage& image, bool compress);
Status WriteFilmPng16(const std::filesystem::path& path, const FilmImage& image);

}  // namespace backlaue
