// A MarCCD image: a TIFF whose private header holds the distance, the beam centre and the pixel
// size, which become the hints of the image read.
#include <cmath>
#include <cstring>

#include "image/film_calibration.h"
#include "image/image_decoders.h"

namespace backlaue {

namespace {

// The private TIFF tag whose value is the offset of the 3072-byte frame header.
constexpr std::uint16_t kMarCcdHeaderTag = 34710;

// Offsets in the frame header: its byte order (1234 as written by a little-endian machine, 4321
// by a big-endian one), the goniostat fields (1000 x distance in mm, 1000 x beam centre in
// pixels) and the detector's pixel size in nanometres.
constexpr size_t kHeaderByteOrder = 28;
constexpr size_t kDistanceField = 640;
constexpr size_t kBeamX = 644;
constexpr size_t kBeamY = 648;
constexpr size_t kStartDistance = 696;
constexpr size_t kPixelSizeX = 772;
constexpr size_t kHeaderNeeded = 780;

std::uint32_t Read32(std::span<const std::uint8_t> bytes, size_t at, bool big) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t byte = bytes[at + (big ? i : 3 - i)];
    value = value << 8 | byte;
  }
  return value;
}

std::uint16_t Read16(std::span<const std::uint8_t> bytes, size_t at, bool big) {
  return static_cast<std::uint16_t>(big ? (bytes[at] << 8 | bytes[at + 1])
                                        : (bytes[at + 1] << 8 | bytes[at]));
}

std::int32_t ReadSigned32(std::span<const std::uint8_t> bytes, size_t at, bool big) {
  const std::uint32_t bits = Read32(bytes, at, big);
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The header's byte order: nullopt when its byte-order field holds neither mark.
std::optional<bool> HeaderIsBigEndian(std::span<const std::uint8_t> bytes, size_t header) {
  if (Read32(bytes, header + kHeaderByteOrder, false) == 1234) return false;
  if (Read32(bytes, header + kHeaderByteOrder, true) == 4321) return true;
  return std::nullopt;
}

}  // namespace

std::optional<size_t> MarCcdHeaderOffset(std::span<const std::uint8_t> bytes) {
  // MarCCD writes classic TIFF; its tag sits in the first directory.
  if (bytes.size() < 8 || bytes[2 + (bytes[0] == 'M')] != 42) return std::nullopt;
  const bool big = bytes[0] == 'M';
  const std::uint64_t directory = Read32(bytes, 4, big);
  if (directory > bytes.size() || bytes.size() - directory < 2) return std::nullopt;
  const std::uint64_t entries = Read16(bytes, static_cast<size_t>(directory), big);
  if ((bytes.size() - directory - 2) / 12 < entries) return std::nullopt;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const size_t entry = static_cast<size_t>(directory + 2 + 12 * i);
    if (Read16(bytes, entry, big) != kMarCcdHeaderTag) continue;
    const std::uint16_t type = Read16(bytes, entry + 2, big);
    const std::uint64_t header =
        type == 3 ? Read16(bytes, entry + 8, big) : Read32(bytes, entry + 8, big);
    if (header > bytes.size() || bytes.size() - header < kHeaderNeeded) return std::nullopt;
    if (!HeaderIsBigEndian(bytes, static_cast<size_t>(header))) return std::nullopt;
    return static_cast<size_t>(header);
  }
  return std::nullopt;
}

Result<FilmImage> DecodeMarCcd(std::span<const std::uint8_t> bytes, const std::string& name,
                               size_t header_offset, int frame, int threads) {
  auto image = DecodeTiff(bytes, name, frame, threads);
  if (!image) return image;
  const bool big = *HeaderIsBigEndian(bytes, header_offset);
  const auto field = [&](size_t at) { return ReadSigned32(bytes, header_offset + at, big); };
  FilmImageHints& hints = image->hints;
  // A field of 0 was not filled in; values beyond what a calibration holds are not hints.
  const std::int32_t distance =
      field(kDistanceField) > 0 ? field(kDistanceField) : field(kStartDistance);
  if (distance > 0) hints.distance_mm = distance / 1000.0;
  const std::int32_t beam_x = field(kBeamX), beam_y = field(kBeamY);
  if ((beam_x != 0 || beam_y != 0) && std::abs(beam_x / 1000.0) <= kMaxCentrePx &&
      std::abs(beam_y / 1000.0) <= kMaxCentrePx) {
    hints.centre_col = beam_x / 1000.0;
    hints.centre_row = beam_y / 1000.0;
  }
  const std::int32_t pixel_nm = field(kPixelSizeX);
  if (pixel_nm > 0 && pixel_nm / 1e6 <= kMaxPixelSizeMm) hints.pixel_size_mm = pixel_nm / 1e6;
  return image;
}

}  // namespace backlaue
