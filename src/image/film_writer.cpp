// Writing a film image as a 16-bit grey TIFF or PNG, for synthetic films, tests and tools.
#include "image/film_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/png_writer.h"
#include "core/quoted_text.h"
#include "image/tiff_owner.h"

namespace backlaue {

namespace {

using Bytes = std::vector<std::uint8_t>;
using BytesResult = Result<Bytes>;

// The negated test also sends NaN to 0, since a comparison with NaN is false. The upper test comes
// before the rounding, so infinity and values too large for the cast never reach it. std::lround
// takes halves away from zero: 2.5 becomes 3.
std::uint16_t Clamped16(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(std::lround(value));
}

// Both encoders call this first, because FilmImage::At indexes the pixels without a bounds check.
// The sides are tested before they are multiplied, which holds the product to 8192 x 8192 =
// 67108864. An empty string means that the image can be encoded.
std::string SizeError(const FilmImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxFilmSide ||
      image.height > kMaxFilmSide ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    return "the image to write is empty, too large, or its pixels do not match its size";
  }
  return {};
}

// A growing file in memory for libtiff's client procedures.
struct MemoryOut {
  Bytes bytes;
  // May lie past the end of bytes after a seek; the next write then fills the gap with zeros.
  std::uint64_t position = 0;
};

// Gives a short count near the end of the bytes and 0 at or past it. The early return also keeps
// the subtraction below from wrapping.
tmsize_t OutRead(thandle_t handle, void* buffer, tmsize_t count) {
  auto* out = static_cast<MemoryOut*>(handle);
  if (count <= 0 || out->position >= out->bytes.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(count), out->bytes.size() - out->position);
  std::memcpy(buffer, out->bytes.data() + out->position, n);
  out->position += n;
  return static_cast<tmsize_t>(n);
}

// Overwrites from the position and grows the file as needed: with 100 bytes held and the position
// at 90, a write of 20 replaces the last 10 and leaves 110. libtiff goes back to patch offsets it
// wrote earlier, so a write in the middle must keep what follows it.
tmsize_t OutWrite(thandle_t handle, void* buffer, tmsize_t count) {
  auto* out = static_cast<MemoryOut*>(handle);
  if (count < 0) return -1;
  const size_t end = out->position + static_cast<size_t>(count);
  // Grows and never shrinks, since end may fall well inside what is already written.
  if (end > out->bytes.size()) out->bytes.resize(end);
  std::memcpy(out->bytes.data() + out->position, buffer, static_cast<size_t>(count));
  out->position = end;
  return count;
}

// The offset is unsigned, so a step backwards arrives as a huge number and the sum wraps to the
// right place: from 100, an offset of 2^64 - 10 gives 90. SEEK_SET keeps the base at 0. The bytes
// themselves do not change until a write.
toff_t OutSeek(thandle_t handle, toff_t offset, int whence) {
  auto* out = static_cast<MemoryOut*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = out->position;
  else if (whence == SEEK_END)
    base = out->bytes.size();
  out->position = base + offset;
  return out->position;
}

// Nothing to release: the buffer belongs to EncodeFilmTiff16, which still needs it after the TIFF
// is closed.
int OutClose(thandle_t) { return 0; }
toff_t OutSize(thandle_t handle) { return static_cast<MemoryOut*>(handle)->bytes.size(); }
// 0 tells libtiff that the file cannot be mapped, so it goes through OutRead instead.
int OutMap(thandle_t, void**, toff_t*) { return 0; }
void OutUnmap(thandle_t, void*, toff_t) {}

// Keeps the first message and drops later ones; user_data is the first_error string of
// EncodeFilmTiff16. The nonzero return stops libtiff from passing the message on to its global
// handler, which would print it.
int SilentHandler(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* first = static_cast<std::string*>(user_data);
  if (first != nullptr && first->empty()) {
    char text[512];
    // Cuts a message longer than 511 characters and still ends it with a null.
    std::vsnprintf(text, sizeof text, format, args);
    *first = text;
  }
  return 1;
}

int SilentWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

Result<std::vector<std::uint8_t>> EncodeFilmTiff16(const FilmImage& image, bool compress) {
  if (const std::string error = SizeError(image); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  // The buffer and first_error are declared before closer. Locals are destroyed in reverse order,
  // so when an early return closes the TIFF, libtiff can still write to both.
  MemoryOut out;
  std::string first_error;
  TiffOpenOptions options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), SilentHandler, &first_error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), SilentWarning, nullptr);
  // In the mode, "l" fixes little-endian output whatever the byte order of the host.
  TIFF* tiff = TIFFClientOpenExt("film", "wl", &out, OutRead, OutWrite, OutSeek, OutClose, OutSize,
                                 OutMap, OutUnmap, options.get());
  if (tiff == nullptr)
    return Error{ErrorKind::kCannotWrite, "the TIFF image cannot be made (" + first_error + ")"};
  TiffHandle closer(tiff);
  constexpr std::uint32_t kRowsPerStrip = 64;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // An image 1000 rows high makes 16 strips, the last of 40 rows.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
  // Set after the compression, because the predictor tag belongs to the Deflate codec and is
  // unknown to libtiff until that codec is chosen.
  if (compress) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  std::vector<std::uint16_t> row(static_cast<size_t>(image.width));
  for (int r = 0; r < image.height; ++r) {
    // The whole buffer is refilled for each row, so nothing that libtiff does to it in place
    // carries over.
    for (int c = 0; c < image.width; ++c) row[c] = Clamped16(image.At(c, r));
    if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(r), 0) != 1) {
      return Error{ErrorKind::kCannotWrite, "the TIFF image cannot be made (" + first_error + ")"};
    }
  }
  // Must come before the bytes are moved out, or the file would lack its directory. The call
  // reports no result, so a failure in this last write shows only in first_error, tested next.
  closer.reset();  // writes the directory
  if (!first_error.empty())
    return Error{ErrorKind::kCannotWrite, "the TIFF image cannot be made (" + first_error + ")"};
  return {std::move(out.bytes)};
}

Result<std::vector<std::uint8_t>> EncodeFilmPng16(const FilmImage& image) {
  if (const std::string error = SizeError(image); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  const PngLayout layout{image.width, image.height, 16, PngColour::kGrey, {}};
  const EncodedPng png = EncodePng(layout, [&image](int r, std::uint8_t* row) {
    for (int c = 0; c < image.width; ++c) {
      const std::uint16_t v = Clamped16(image.At(c, r));
      // PNG stores 16-bit samples high byte first whatever the host: 0x1234 at column 3 puts 0x12
      // in byte 6 and 0x34 in byte 7.
      const std::ptrdiff_t at = std::ptrdiff_t{2} * c;
      row[at] = static_cast<std::uint8_t>(v >> 8);
      row[at + 1] = static_cast<std::uint8_t>(v & 0xff);
    }
  });
  if (!png.ok())
    return Error{ErrorKind::kCannotWrite, "the PNG image cannot be made (" + png.problem + ")"};
  return Bytes(png.bytes.begin(), png.bytes.end());
}

namespace {

// The image is fully encoded before this runs, so a failed encoding returns here without touching
// the path. The error keeps its kind and gains the file name in front.
Status WriteEncoded(const std::filesystem::path& path, const BytesResult& encoded) {
  if (!encoded)
    return Error{encoded.kind, QuotedText(path.string()) + " is not written: " + encoded.error};
  return WithFileName(
      path,
      WriteFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size())));
}

}  // namespace

Status WriteFilmTiff16(const std::filesystem::path& path, const FilmImage& image, bool compress) {
  return WriteEncoded(path, EncodeFilmTiff16(image, compress));
}

Status WriteFilmPng16(const std::filesystem::path& path, const FilmImage& image) {
  return WriteEncoded(path, EncodeFilmPng16(image));
}

}  // namespace backlaue
