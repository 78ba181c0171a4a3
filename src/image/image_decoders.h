// The decoders behind ReadFilmImageFromMemory, one for each format (used by the reader only).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "image/film_image.h"
#include "image/image_reader.h"

namespace backlaue {

// Each gets bytes that start with its signature, and a quoted name for its error texts. A large
// TIFF's strips or tiles are decoded on `threads` threads (0: every core).
Result<FilmImage> DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& name,
                             int frame = 0, int threads = 0);
Result<FilmImage> DecodePng(std::span<const std::uint8_t> bytes, const std::string& name);
Result<FilmImage> DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name);
Result<FilmImage> DecodeJpeg2000(std::span<const std::uint8_t> bytes, const std::string& name);
Result<FilmImage> DecodeGif(std::span<const std::uint8_t> bytes, const std::string& name);
Result<FilmImage> DecodeEdf(std::span<const std::uint8_t> bytes, const std::string& name,
                            int frame);
Result<FilmImage> DecodeHdf5(std::span<const std::uint8_t> bytes, const std::string& name,
                             const FilmReadOptions& options);
Result<FilmImage> DecodeCbf(std::span<const std::uint8_t> bytes, const std::string& name);
// A TIFF whose MarCCD header (at header_offset) gives the hints.
Result<FilmImage> DecodeMarCcd(std::span<const std::uint8_t> bytes, const std::string& name,
                               size_t header_offset, int frame, int threads = 0);

// Where the MarCCD header of a TIFF lies (its private tag, and a header whose byte-order field
// reads), or nullopt for any other TIFF.
std::optional<size_t> MarCcdHeaderOffset(std::span<const std::uint8_t> bytes);

// The error for an image whose size cannot be read, or empty when width x height may be read.
std::string ImageSizeError(const std::string& name, std::uint64_t width, std::uint64_t height);
// The error for a frame that the file does not hold.
std::string ImageFrameError(const std::string& name, std::uint64_t frame, std::uint64_t frames);

}  // namespace backlaue
