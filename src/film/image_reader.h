// Reading a film image (TIFF, PNG or JPEG, told apart by their first bytes) into one grey image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "film/film_image.h"
#include "film/film_result.h"

enum class FilmFormat { kUnknown, kTiff, kPng, kJpeg };

// The format whose signature the bytes start with.
FilmFormat DetectFilmFormat(std::span<const std::uint8_t> bytes);

// Reads the image in the file. TIFF: 8, 16 or 32-bit unsigned or signed integer or 32-bit float
// samples, grey or RGB (an extra alpha sample is ignored), in strips or tiles, contiguous or
// planar, uncompressed, LZW, Deflate or PackBits. PNG: 8 or 16-bit grey or RGB, alpha ignored.
// JPEG: 8-bit grey or colour. Colour becomes its Rec. 601 luminance. Any other file, a damaged or
// truncated one, or one wider or taller than kMaxFilmSide gives an error that names the file and
// says what is wrong; the libraries print nothing.
FilmResult<FilmImage> ReadFilmImage(const std::filesystem::path& path);

// The same for an image held in memory; name stands for the file in the error texts.
FilmResult<FilmImage> ReadFilmImageFromMemory(std::span<const std::uint8_t> bytes,
                                              std::string_view name);
