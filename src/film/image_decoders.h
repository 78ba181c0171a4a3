// The decoders behind ReadFilmImageFromMemory, one for each format (used by the reader only).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "film/film_image.h"
#include "film/film_result.h"

// Each gets bytes that start with its signature, and a quoted name for its error texts.
FilmResult<FilmImage> DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& name);
FilmResult<FilmImage> DecodePng(std::span<const std::uint8_t> bytes, const std::string& name);
FilmResult<FilmImage> DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name);

// The error for an image whose size cannot be read, or empty when width x height may be read.
std::string FilmSizeError(const std::string& name, std::uint64_t width, std::uint64_t height);
