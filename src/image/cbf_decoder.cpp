// Decoding a CBF image held in memory: the binary section of a mini-CBF as pixel-array detectors
// write it, byte-offset compressed, and the pixel size, distance and beam centre of its header.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "image/film_calibration.h"
#include "image/image_decoders.h"

namespace backlaue {

namespace {

// The text before the binary section, and the MIME header of the section, are at most this long.
constexpr size_t kMaxCbfHeaderBytes = size_t{256} * 1024;
// The text before this mark goes to HeaderHints; the text after it, up to kBinaryMarker, is the
// MIME header that Decode looks its fields up in.
constexpr std::string_view kSectionStart = "--CIF-BINARY-FORMAT-SECTION--";
// The first compressed byte follows directly after these four.
constexpr std::uint8_t kBinaryMarker[] = {0x0c, 0x1a, 0x04, 0xd5};

// std::tolower is undefined for negative values other than EOF, so each char goes through unsigned
// char first; header bytes above 0x7f would otherwise be negative where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Quotes count as blanks here, so a quoted MIME value compares equal to the bare one. The result
// is a view into the caller's text and lives no longer than it.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The number must fill the trimmed text: an empty text, "-1", "12a" or a value beyond 64 bits
// gives nullopt.
std::optional<std::uint64_t> Whole(std::string_view text) {
  text = Trim(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number that text starts with (after blanks and an opening parenthesis), and what follows.
std::optional<double> LeadingNumber(std::string_view& text) {
  // The comma is skipped too, so that a second call on "(1231.50, 1263.50)" gets past ", " to the
  // second number.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '(' ||
                           text.front() == ',')) {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", which are turned away here.
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  // The caller's view moves past the number, so the next call or the unit check goes on from
  // there; on failure only the skipped characters are gone.
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

// A length with its unit ("172e-6 m", "0.172 mm") in millimetres.
std::optional<double> LengthMm(std::string_view& text) {
  const auto value = LeadingNumber(text);
  if (!value) return std::nullopt;
  // Three characters are enough for one blank and a two-letter unit. For "172e-6 m x 172e-6 m" the
  // value is 0.000172 and the rest is "m", which gives 0.172 mm.
  const std::string_view rest = Trim(text.substr(0, std::min<size_t>(text.size(), 3)));
  // "mm" must be tried before "m", since it also starts with an m and would otherwise come out a
  // thousand times too large.
  if (rest.rfind("mm", 0) == 0) return *value;
  if (rest.rfind('m', 0) == 0) return *value * 1000.0;
  return std::nullopt;
}

// The mini-CBF header lines "# Pixel_size 172e-6 m x 172e-6 m", "# Detector_distance 0.19 m"
// and "# Beam_xy (1231.50, 1263.50) pixels".
FilmImageHints HeaderHints(std::string_view header) {
  // A line that does not parse or is out of range leaves its hint as it was, and never fails the
  // image; of two good lines for one hint the later wins.
  FilmImageHints hints;
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = Trim(header.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() != '#') continue;
    line.remove_prefix(1);
    line = Trim(line);
    // Keys must be given in lower case, as only the line is lowered. On a match the key is cut
    // off, so that line then starts at the value; without one the line stays whole for the next
    // key.
    const auto take = [&line](std::string_view key) {
      if (line.size() < key.size() || Lower(line.substr(0, key.size())) != key) return false;
      line.remove_prefix(key.size());
      return true;
    };
    if (take("pixel_size")) {
      const auto size = LengthMm(line);
      if (size && *size > 0.0 && *size <= kMaxPixelSizeMm) hints.pixel_size_mm = *size;
    } else if (take("detector_distance")) {
      const auto distance = LengthMm(line);
      if (distance && *distance > 0.0) hints.distance_mm = *distance;
    } else if (take("beam_xy")) {
      const auto col = LeadingNumber(line);
      // The row is read only after the column succeeded, because it relies on the first call
      // having moved line past that number.
      const auto row = col ? LeadingNumber(line) : std::nullopt;
      // Both coordinates are set or neither, so a centre is never half from the header.
      if (row && std::fabs(*col) <= kMaxCentrePx && std::fabs(*row) <= kMaxCentrePx) {
        hints.centre_col = *col;
        hints.centre_row = *row;
      }
    }
  }
  return hints;
}

struct ElementType {
  bool is_signed = true;
  int bits = 32;
};

// Decode passes lower-case text such as "signed 32-bit integer", perhaps quoted; the match is on
// the full phrase, so other widths and real types give nullopt.
std::optional<ElementType> ParseElementType(std::string_view text) {
  const std::string type = Lower(Trim(text));
  for (const int bits : {8, 16, 32}) {
    const std::string size = std::to_string(bits) + "-bit integer";
    if (type == "signed " + size) return ElementType{true, bits};
    if (type == "unsigned " + size) return ElementType{false, bits};
  }
  return std::nullopt;
}

template <typename T>
T LittleEndian(const std::uint8_t* at) {
  // The value is put together by shifts in an unsigned type, so neither the byte order of the
  // machine nor the alignment of at matters. Bytes 00 80 make 0x8000, which is -32768 as int16_t.
  // The caller must have checked that sizeof(T) bytes are there.
  std::make_unsigned_t<T> bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    bits |= static_cast<std::make_unsigned_t<T>>(at[i]) << (8 * i);
  return static_cast<T>(bits);
}

// Decode finds the parts of the file, checks every field that sizes the image, and only then
// allocates the pixels and lets Unpack fill them. The object holds views of the caller's bytes,
// which must outlive it.
class CbfDecoder {
 public:
  CbfDecoder(std::span<const std::uint8_t> bytes, const std::string& name)
      : bytes_(bytes),
        text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        name_(name) {}

  Result<FilmImage> Decode() {
    // Only the first kMaxCbfHeaderBytes are searched, so a large file of another kind is turned
    // down without being read through.
    const size_t section = text_.substr(0, kMaxCbfHeaderBytes).find(kSectionStart);
    if (section == std::string_view::npos) {
      return Error{ErrorKind::kDamaged,
                   name_ + (text_.size() <= kMaxCbfHeaderBytes ? " is truncated" : " is damaged") +
                       ": it has no binary section"};
    }
    const std::string_view header = text_.substr(0, section);
    const size_t mime = section + kSectionStart.size();
    // The section mark was found within the text, so mime is at most bytes_.size() and the
    // subtraction cannot wrap.
    const auto window = bytes_.subspan(mime, std::min(bytes_.size() - mime, kMaxCbfHeaderBytes));
    const auto marker = std::search(window.begin(), window.end(), std::begin(kBinaryMarker),
                                    std::end(kBinaryMarker));
    if (marker == window.end()) {
      return Error{ErrorKind::kDamaged,
                   name_ + (window.size() < kMaxCbfHeaderBytes ? " is truncated" : " is damaged") +
                       ": its binary section has no start mark"};
    }
    // The marker's position counts from the window, which starts at mime; adding both and the
    // marker's length gives an offset into bytes_, at most its size.
    const size_t data = mime + static_cast<size_t>(marker - window.begin()) + sizeof kBinaryMarker;
    // The views that value and conversion yield point into this string, so it must stay alive and
    // unchanged until the last of them is used.
    const std::string mime_text = Lower(text_.substr(mime, data - mime));

    const auto value = [&mime_text](std::string_view key) -> std::optional<std::string_view> {
      // The line feed in front ties the key to the start of a line, and the colon ends it, so that
      // "x-binary-size" does not match "x-binary-size-fastest-dimension".
      const std::string needle = "\n" + std::string(key) + ":";
      const size_t at = mime_text.find(needle);
      if (at == std::string::npos) return std::nullopt;
      const size_t start = at + needle.size();
      // On a last line without a line feed, end is npos and the count below is larger than the
      // text, which substr cuts to what is there.
      const size_t end = mime_text.find('\n', start);
      return std::string_view(mime_text).substr(start, end - start);
    };
    // The conversion is a parameter within a header line rather than a line of its own, so value
    // cannot find it. The 12 below is the length of "conversions=".
    const size_t conversions = mime_text.find("conversions=");
    const std::string_view conversion =
        conversions == std::string::npos
            ? std::string_view()
            : Trim(std::string_view(mime_text).substr(
                  conversions + 12,
                  mime_text.find_first_of(";\r\n", conversions) - conversions - 12));
    if (conversion != "x-cbf_byte_offset") {
      return Error{ErrorKind::kDamaged,
                   name_ + " holds a binary section " +
                       (conversion.empty() ? std::string("of no stated compression")
                                           : "compressed as \"" + std::string(conversion) + "\"") +
                       "; the CBF images read are byte-offset compressed (x-CBF_BYTE_OFFSET)"};
    }
    const auto fastest = value("x-binary-size-fastest-dimension");
    const auto second = value("x-binary-size-second-dimension");
    const auto width = fastest ? Whole(*fastest) : std::nullopt;
    const auto height = second ? Whole(*second) : std::nullopt;
    if (!width || !height)
      return Error{ErrorKind::kDamaged,
                   name_ + " is damaged: its binary section does not give its two dimensions"};
    // The dimensions are still any 64-bit numbers here, so their check comes before they are
    // multiplied and narrowed to int.
    if (const std::string error = ImageSizeError(name_, *width, *height); !error.empty())
      return Error{ErrorKind::kDamaged, error};
    const std::uint64_t count = *width * *height;
    // The element count may be absent; when it is given it must agree with the dimensions, so 1000
    // x 1000 needs 1000000.
    if (const auto elements = value("x-binary-number-of-elements")) {
      const auto n = Whole(*elements);
      if (!n || *n != count) {
        return Error{ErrorKind::kDamaged, name_ + " is damaged: its binary section holds " +
                                              std::string(Trim(*elements)) + " elements, not " +
                                              std::to_string(*width) + " x " +
                                              std::to_string(*height)};
      }
    }
    const auto type_text = value("x-binary-element-type");
    const auto type = type_text ? ParseElementType(*type_text) : std::optional<ElementType>();
    if (!type) {
      return Error{ErrorKind::kDamaged,
                   name_ + " holds elements of type \"" +
                       std::string(type_text ? Trim(*type_text) : "") +
                       "\"; the CBF images read hold signed or unsigned 8, 16 or 32-bit integers"};
    }
    const auto size_text = value("x-binary-size");
    const auto size = size_text ? Whole(*size_text) : std::nullopt;
    if (!size)
      return Error{ErrorKind::kDamaged,
                   name_ + " is damaged: its binary section does not give its size"};
    // data is at most bytes_.size(), so the difference cannot wrap. Past this check the stated
    // size fits in size_t and the subspan for Unpack stays within the bytes.
    if (*size > bytes_.size() - data) {
      return Error{ErrorKind::kDamaged, name_ + " is truncated: its binary section holds " +
                                            std::to_string(bytes_.size() - data) + " bytes of " +
                                            std::to_string(*size)};
    }
    // Each pixel takes at least one byte: a smaller section is damaged, and nothing is allocated.
    if (*size < count) {
      return Error{ErrorKind::kDamaged, name_ + " is damaged: " + std::to_string(*size) +
                                            " bytes cannot hold " + std::to_string(count) +
                                            " pixels"};
    }

    FilmImage image;
    image.width = static_cast<int>(*width);
    image.height = static_cast<int>(*height);
    // The largest value of the type: 255 for unsigned 8-bit, 32767 for signed 16-bit. For 32-bit
    // types the float rounds it, 2147483647 becoming 2147483648.
    image.full_scale =
        static_cast<float>(std::ldexp(1.0, type->bits - (type->is_signed ? 1 : 0)) - 1.0);
    // count is by now no more than the bytes of the section, so the floats take at most about four
    // times the memory of the input. Unpack takes the number of pixels from this size.
    image.pixels.resize(static_cast<size_t>(count));
    if (const Status unpacked =
            Unpack(bytes_.subspan(data, static_cast<size_t>(*size)), *type, image.pixels);
        !unpacked) {
      return unpacked.failure();
    }
    image.hints = HeaderHints(header);
    return Result<FilmImage>::Ok(std::move(image));
  }

 private:
  // Byte-offset compression: each pixel is the previous one plus a delta of one byte; the byte
  // -128 announces a delta of two bytes, whose value -32768 announces one of four, whose least
  // value announces one of eight; all little-endian, starting from 0.
  Status Unpack(std::span<const std::uint8_t> packed, ElementType type,
                std::vector<float>& out) const {
    // The range is worked out in 64 bits so that 32-bit types fit: -32768 to 32767 for signed
    // 16-bit, 0 to 255 for unsigned 8-bit.
    const std::int64_t least = type.is_signed ? -(std::int64_t{1} << (type.bits - 1)) : 0;
    const std::int64_t most = type.is_signed ? (std::int64_t{1} << (type.bits - 1)) - 1
                                             : (std::int64_t{1} << type.bits) - 1;
    const std::uint8_t* at = packed.data();
    const std::uint8_t* const end = at + packed.size();
    std::int64_t value = 0;
    // The pixel count ends the loop, not the data; bytes left after the last pixel are not looked
    // at.
    for (size_t i = 0; i < out.size(); ++i) {
      if (at == end) return Truncated(i, out.size());
      // The byte is a signed delta: its sign is meant to carry into the wider value.
      std::int64_t delta = static_cast<std::int8_t>(*at++);  // NOLINT(bugprone-signed-char-misuse)
      // Bytes 05 80 2c 01 give two pixels: 5, then the escape 80 and the delta 0x012c = 300, so
      // 305.
      if (delta == std::numeric_limits<std::int8_t>::min()) {
        // What is left is compared as a count, so no pointer past end is formed, and LittleEndian
        // reads only bytes that exist.
        if (end - at < 2) return Truncated(i, out.size());
        delta = LittleEndian<std::int16_t>(at);
        at += 2;
        if (delta == std::numeric_limits<std::int16_t>::min()) {
          if (end - at < 4) return Truncated(i, out.size());
          delta = LittleEndian<std::int32_t>(at);
          at += 4;
          if (delta == std::numeric_limits<std::int32_t>::min()) {
            if (end - at < 8) return Truncated(i, out.size());
            delta = LittleEndian<std::int64_t>(at);
            at += 8;
          }
        }
      }
      // An eight-byte delta can overflow even the 64-bit sum, so the addition itself is checked
      // before the range. Negative pixels pass for signed types, and a sum of -1 fails for
      // unsigned ones.
      if (__builtin_add_overflow(value, delta, &value) || value < least || value > most) {
        return Error{ErrorKind::kDamaged, name_ + " is damaged: pixel " + std::to_string(i) +
                                              " lies beyond the range of its element type"};
      }
      // A float holds whole numbers exactly up to 16777216; larger 32-bit values are rounded.
      out[i] = static_cast<float>(value);
    }
    return {};
  }

  // Unpack passes the index of the pixel it could not finish, which is also the number of pixels
  // done before it.
  Status Truncated(size_t done, size_t count) const {
    return Error{ErrorKind::kDamaged, name_ + " is truncated: its binary section ends after " +
                                          std::to_string(done) + " of " + std::to_string(count) +
                                          " pixels"};
  }

  std::span<const std::uint8_t> bytes_;
  // The same memory as bytes_, seen as characters for the text searches; an offset found in one
  // holds in the other.
  std::string_view text_;
  std::string name_;
};

}  // namespace

Result<FilmImage> DecodeCbf(std::span<const std::uint8_t> bytes, const std::string& name) {
  return CbfDecoder(bytes, name).Decode();
}

}  // namespace backlaue
