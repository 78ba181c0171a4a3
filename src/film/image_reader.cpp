// Reading a film image (TIFF, PNG or JPEG, told apart by their first bytes) into one grey image.
#include "film/image_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "film/film_files.h"
#include "film/image_decoders.h"

namespace {

// Reads a grey film image from a path or from bytes in memory, choosing the decoder by the leading
// bytes and not by the file extension. ReadFilmImage loads the file within the size bound and
// hands its bytes to ReadFilmImageFromMemory, which picks the decoder through DetectFilmFormat.
// Failures come back as results whose text starts with the quoted name. FilmSizeError gives the
// shared limits on width and height.
bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

// The TIFF signatures cover both byte orders, II with the low byte first and MM with the high byte
// first, for classic TIFF (42) and BigTIFF (43). Input shorter than a signature simply does not
// match it.
FilmFormat DetectFilmFormat(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> kTiffLittle = {'I', 'I', 42, 0};
  static constexpr std::array<std::uint8_t, 4> kTiffBig = {'M', 'M', 0, 42};
  static constexpr std::array<std::uint8_t, 4> kBigTiffLittle = {'I', 'I', 43, 0};
  static constexpr std::array<std::uint8_t, 4> kBigTiffBig = {'M', 'M', 0, 43};
  static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<std::uint8_t, 3> kJpeg = {0xff, 0xd8, 0xff};
  if (StartsWith(bytes, kTiffLittle) || StartsWith(bytes, kTiffBig) ||
      StartsWith(bytes, kBigTiffLittle) || StartsWith(bytes, kBigTiffBig)) {
    return FilmFormat::kTiff;
  }
  if (StartsWith(bytes, kPng)) return FilmFormat::kPng;
  if (StartsWith(bytes, kJpeg)) return FilmFormat::kJpeg;
  return FilmFormat::kUnknown;
}

std::string FilmSizeError(const std::string& name, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return name + " is damaged: it claims an empty image (" + std::to_string(width) + " x " +
           std::to_string(height) + " pixels)";
  }
  // Each side is held to the limit by itself, and the comparison is made in 64 bits so that a huge
  // claimed size is not cut down to a small one first.
  if (width > static_cast<std::uint64_t>(kMaxFilmSide) ||
      height > static_cast<std::uint64_t>(kMaxFilmSide)) {
    return name + " is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, at most " + std::to_string(kMaxFilmSide) + " x " +
           std::to_string(kMaxFilmSide) + " are read";
  }
  return {};
}

FilmResult<FilmImage> ReadFilmImageFromMemory(std::span<const std::uint8_t> bytes,
                                              std::string_view name) {
  const std::string quoted = QuotedName(name);
  // ReadFilmImage has already applied this bound to the file, but callers that pass bytes directly
  // meet it only here.
  if (bytes.size() > kMaxFilmFileBytes) {
    return FilmResult<FilmImage>::Fail(quoted + " is too large (" + std::to_string(bytes.size()) +
                                       " bytes, at most " + std::to_string(kMaxFilmFileBytes) +
                                       ")");
  }
  // An image within the limits can still need more memory than there is; that becomes an error
  // result instead of an exception reaching the caller.
  try {
    switch (DetectFilmFormat(bytes)) {
      case FilmFormat::kTiff:
        return DecodeTiff(bytes, quoted);
      case FilmFormat::kPng:
        return DecodePng(bytes, quoted);
      case FilmFormat::kJpeg:
        return DecodeJpeg(bytes, quoted);
      case FilmFormat::kUnknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    return FilmResult<FilmImage>::Fail(quoted +
                                       " cannot be read: there is not enough memory for it");
  }
  // Empty input matches no signature, so it arrives here as an unknown format and gets its own
  // message.
  if (bytes.empty()) return FilmResult<FilmImage>::Fail(quoted + " is empty");
  return FilmResult<FilmImage>::Fail(quoted + " is not a TIFF, PNG or JPEG image");
}

FilmResult<FilmImage> ReadFilmImage(const std::filesystem::path& path) {
  auto bytes = ReadBoundedFilmFile(path, kMaxFilmFileBytes);
  if (!bytes) return FilmResult<FilmImage>::Fail(bytes.error);
  // The span only views the string held in bytes, which must therefore outlive the decoding call.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return ReadFilmImageFromMemory(std::span<const std::uint8_t>(data, bytes->size()), path.string());
}
