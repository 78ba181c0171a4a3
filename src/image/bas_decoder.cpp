// Decoding a Fuji BAS image-plate scan: the raw big-endian quantum levels of its .img file, turned
// into PSL with the scan settings of its .inf file.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/quoted_text.h"
#include "image/image_decoders.h"
#include "image/image_reader.h"

namespace backlaue {

namespace {

// The lines of the .inf file (from 1) that the conversion needs.
enum class InfLine : size_t {
  kSignature = 1,
  kPixelSizeX = 4,  // micrometres
  kPixelSizeY = 5,
  kBits = 6,
  kWidth = 7,   // pixels a raster line
  kHeight = 8,  // raster lines
  kSensitivity = 9,
  // The highest line number needed, so DecodeBasScan also uses it as the number of lines to read
  // and the fewest it accepts. A setting further down the file would have to take over both uses.
  kLatitude = 10,
};
constexpr size_t LineNumber(InfLine line) { return static_cast<size_t>(line); }

// Strips '\r' too, so a file with CRLF line ends gives the same fields as one with LF. The result
// is a view into the caller's text.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Blank lines are kept as empty entries, since a setting is found by its line number alone. A
// final newline adds no entry: "a\nb\n" gives two lines.
std::vector<std::string_view> Lines(std::string_view text, size_t wanted) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < wanted) {
    const size_t end = text.find('\n');
    lines.push_back(Trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The whole text has to be one number: "100 um" and an empty line give nullopt. std::from_chars
// also reads "inf" and "nan", which the isfinite test turns away.
std::optional<double> Number(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

Result<FilmImage> DecodeBasScan(std::string_view inf_text, std::span<const std::uint8_t> img,
                                std::string_view name) {
  const std::string quoted = QuotedText(name);
  const auto lines = Lines(inf_text, LineNumber(InfLine::kLatitude));
  // Tested before the line count, so that a short file of another kind is reported as the wrong
  // kind and not as truncated. rfind from position 0 matches only at the start of the line.
  if (lines.empty() || lines[0].rfind("BAS_IMAGE_FILE", 0) != 0)
    return Error{ErrorKind::kDamaged, quoted + ": its .inf file is not that of a Fuji BAS scan"};
  if (lines.size() < LineNumber(InfLine::kLatitude))
    return Error{ErrorKind::kDamaged, quoted + ": its .inf file is truncated (" +
                                          std::to_string(lines.size()) +
                                          " lines, the scan settings take " +
                                          std::to_string(LineNumber(InfLine::kLatitude)) + ")"};
  // InfLine counts from 1 and the vector from 0. The index is in range only because the line count
  // was checked above.
  const auto field = [&lines](InfLine line) { return Number(lines[LineNumber(line) - 1]); };
  const auto bad = [&](InfLine line, const char* what) {
    return Error{ErrorKind::kDamaged, quoted + ": its .inf file gives \"" +
                                          std::string(lines[LineNumber(line) - 1]) + "\" on line " +
                                          std::to_string(LineNumber(line)) + ", where " + what +
                                          " belongs"};
  };
  const auto pixel_um = field(InfLine::kPixelSizeX);
  if (!pixel_um || *pixel_um <= 0.0 || *pixel_um > 10000.0)
    return bad(InfLine::kPixelSizeX, "the pixel size in micrometres");
  const auto bits = field(InfLine::kBits);
  if (!bits || (*bits != 8.0 && *bits != 16.0))
    return bad(InfLine::kBits, "the bits of a sample (8 or 16)");
  const auto width = field(InfLine::kWidth), height = field(InfLine::kHeight);
  // The bound keeps the later arithmetic within 64 bits: at most 1e9 x 1e9 x 2 bytes = 2e18. Zero
  // passes here and goes on to ImageSizeError.
  if (!width || *width < 0 || *width != std::floor(*width) || *width > 1e9)
    return bad(InfLine::kWidth, "the width in pixels");
  if (!height || *height < 0 || *height != std::floor(*height) || *height > 1e9)
    return bad(InfLine::kHeight, "the height in pixels");
  const auto sensitivity = field(InfLine::kSensitivity);
  if (!sensitivity || *sensitivity < 1.0 || *sensitivity > 1e6)
    return bad(InfLine::kSensitivity, "the sensitivity (1 to 1000000)");
  const auto latitude = field(InfLine::kLatitude);
  // With the limits on pixel size and sensitivity this keeps PSL within a float: at most 100^2 x
  // 4000 x 10^10 = 4e17.
  if (!latitude || *latitude <= 0.0 || *latitude > 20.0)
    return bad(InfLine::kLatitude, "the latitude");
  const auto w = static_cast<std::uint64_t>(*width), h = static_cast<std::uint64_t>(*height);
  if (const std::string error = ImageSizeError(quoted, w, h); !error.empty())
    return Error{ErrorKind::kDamaged, error};
  const int bytes = *bits == 16.0 ? 2 : 1;
  const std::uint64_t needed = w * h * static_cast<std::uint64_t>(bytes);
  // The size must match exactly, since the pixel loop indexes img without a check of its own. 2000
  // x 1000 samples of 16 bits take 4000000 bytes.
  if (img.size() != needed) {
    return Error{ErrorKind::kDamaged,
                 quoted + (img.size() < needed ? " is truncated" : " is damaged") +
                     ": its .img file holds " + std::to_string(img.size()) + " bytes, and " +
                     std::to_string(w) + " x " + std::to_string(h) + " samples of " +
                     std::to_string(8 * bytes) + " bits take " + std::to_string(needed)};
  }

  // PSL = (r / 100)^2 (4000 / S) 10^(L (QL / G - 1/2)), r the pixel size in micrometres, S the
  // sensitivity, L the latitude in decades and G = 2^bits - 1 the largest quantum level.
  const int levels = 1 << (8 * bytes);
  const double scale = (*pixel_um / 100.0) * (*pixel_um / 100.0) * (4000.0 / *sensitivity);
  // One entry for each possible level, 256 or 65536, so that pow runs once a level and not once a
  // pixel.
  std::vector<float> psl(static_cast<size_t>(levels));
  for (int level = 0; level < levels; ++level) {
    // For 100 micrometres, S = 4000 and L = 5 the scale is 1, and PSL runs from 10^-2.5 = 0.0032
    // at level 0 to 10^2.5 = 316 at the top level. Level 0 is therefore not zero PSL.
    psl[static_cast<size_t>(level)] = static_cast<float>(
        scale * std::pow(10.0, *latitude * (level / static_cast<double>(levels - 1) - 0.5)));
  }
  FilmImage image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  // The latitude is positive, so the table rises with the level and its last entry is the largest
  // value a pixel can take.
  image.full_scale = psl.back();
  image.pixels.resize(static_cast<size_t>(w * h));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // The high byte comes first: 0x12 0x34 is level 0x1234 = 4660. Either sample size stays below
    // `levels`, so the lookup is in range.
    const unsigned level = bytes == 2 ? (img[2 * i] << 8 | img[2 * i + 1]) : img[i];
    image.pixels[i] = psl[level];
  }
  image.hints.pixel_size_mm = *pixel_um / 1000.0;
  return Result<FilmImage>::Ok(std::move(image));
}

}  // namespace backlaue
