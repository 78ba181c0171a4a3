// Decoding an EDF image held in memory: a text header in braces of "key = value ;" lines, then
// the samples; a file may hold several such blocks, its frames.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string>

#include "image/image_decoders.h"
#include "image/raw_samples.h"

namespace backlaue {

namespace {

// Headers longer than this are refused (real ones take one to four blocks of 512 bytes).
constexpr size_t kMaxEdfHeaderBytes = size_t{64} * 1024;

// Names are matched through SameText, so their case in the file does not matter. The entries leave
// the byte order unset; Layout fills it in from the header's ByteOrder.
struct EdfType {
  const char* name;
  RawSampleType type;
};

// The data types EDF writers use, with the aliases some of them spell.
constexpr EdfType kEdfTypes[] = {
    {"UnsignedByte", {1, RawSampleKind::kUnsigned}},
    {"UnsignedChar", {1, RawSampleKind::kUnsigned}},
    {"SignedByte", {1, RawSampleKind::kSigned}},
    {"SignedChar", {1, RawSampleKind::kSigned}},
    {"UnsignedShort", {2, RawSampleKind::kUnsigned}},
    {"UnsignedShortInteger", {2, RawSampleKind::kUnsigned}},
    {"SignedShort", {2, RawSampleKind::kSigned}},
    {"SignedShortInteger", {2, RawSampleKind::kSigned}},
    {"UnsignedInteger", {4, RawSampleKind::kUnsigned}},
    {"UnsignedInt", {4, RawSampleKind::kUnsigned}},
    {"UnsignedLong", {4, RawSampleKind::kUnsigned}},
    {"UnsignedLongInteger", {4, RawSampleKind::kUnsigned}},
    {"SignedInteger", {4, RawSampleKind::kSigned}},
    {"SignedInt", {4, RawSampleKind::kSigned}},
    {"SignedLong", {4, RawSampleKind::kSigned}},
    {"SignedLongInteger", {4, RawSampleKind::kSigned}},
    {"Unsigned64", {8, RawSampleKind::kUnsigned}},
    {"Signed64", {8, RawSampleKind::kSigned}},
    {"FloatValue", {4, RawSampleKind::kFloat}},
    {"Float", {4, RawSampleKind::kFloat}},
    {"FloatIEEE32", {4, RawSampleKind::kFloat}},
    {"Real", {4, RawSampleKind::kFloat}},
    {"DoubleValue", {8, RawSampleKind::kFloat}},
    {"Double", {8, RawSampleKind::kFloat}},
    {"DoubleIEEE64", {8, RawSampleKind::kFloat}},
};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since std::tolower is undefined for a negative char.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The result is a view into the caller's text, so it lives no longer than that text; a text of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be one decimal number: "2048" gives 2048, while "", "-1", "2048.0" and a
// number beyond 64 bits give nullopt. Blanks are refused too, so values have to be trimmed first,
// as ReadHeader does.
std::optional<std::uint64_t> Whole(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One block: its keys (in lower case) and where its samples start.
struct EdfBlock {
  // A key that occurs twice in a header keeps its last value.
  std::map<std::string, std::string> keys;
  // Counted from the start of the file, not of the block.
  size_t data_start = 0;
};

// The header of the block at `start`, or the error.
Status ReadHeader(std::span<const std::uint8_t> bytes, size_t start, const std::string& name,
                  EdfBlock& block) {
  // The bound counts from this block's opening brace, so each frame's header has the full
  // allowance.
  const size_t limit = std::min(bytes.size(), start + kMaxEdfHeaderBytes);
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(start);
  // The first closing brace ends the header, even one that stands inside a value.
  const auto close = std::find(begin, bytes.begin() + static_cast<std::ptrdiff_t>(limit), '}');
  if (close == bytes.begin() + static_cast<std::ptrdiff_t>(limit)) {
    // The search stopped at the end of the file rather than at the bound, so the file is reported
    // as cut short and not as having an overlong header.
    if (limit == bytes.size())
      return Error{ErrorKind::kDamaged,
                   name + " is truncated: its EDF header has no closing brace"};
    return Error{ErrorKind::kDamaged, name + " is damaged: its EDF header runs past " +
                                          std::to_string(kMaxEdfHeaderBytes) +
                                          " bytes without a closing brace"};
  }
  // Skips the opening brace. Decode calls this only where bytes[start] is '{', so close lies at
  // least one past begin and the length cannot wrap below zero; "{}" gives an empty text.
  const std::string_view text(reinterpret_cast<const char*>(&*begin) + 1,
                              static_cast<size_t>(close - begin) - 1);
  size_t at = 0;
  while (at < text.size()) {
    // A semicolon or a line end closes an entry, so a line that lacks its semicolon still ends.
    // "Dim_1 = 2048 ;" with its newline gives that entry and then an empty one, which is skipped
    // for want of an equals sign.
    size_t end = text.find_first_of(";\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The split is at the first equals sign, so a value may hold others.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, equals)));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The value keeps its case for the error messages; only the key is lowered, to match the
    // lower-case names that Layout looks up.
    if (!key.empty()) block.keys[key] = std::string(Trim(line.substr(equals + 1)));
  }
  // The samples follow the brace and its line end.
  size_t data = static_cast<size_t>(close - bytes.begin()) + 1;
  // At most one line end is skipped (CR, LF or CR LF); any byte after it already belongs to the
  // samples, whatever its value.
  if (data < bytes.size() && bytes[data] == '\r') ++data;
  if (data < bytes.size() && bytes[data] == '\n') ++data;
  block.data_start = data;
  return {};
}

// Decode walks the blocks: ReadHeader finds the keys, Layout turns them into checked sizes and a
// sample type, and Read converts the samples of the one frame wanted.
class EdfDecoder {
 public:
  EdfDecoder(std::span<const std::uint8_t> bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  // Frames count from 0. A damaged block is an error only when it is the wanted one; if it comes
  // earlier, the walk stops there and the wanted frame is reported as not in the file.
  Result<FilmImage> Decode(int frame) {
    // Blocks follow one another; the frame asked for is read, the rest only counted.
    size_t start = 0;
    int frames = 0;
    // Kept aside instead of returned at once, because frame_count is known only after the
    // remaining blocks have been walked.
    std::optional<Result<FilmImage>> chosen;
    // Bytes after the last block that do not begin with a brace, such as padding, end the walk
    // without an error.
    while (start < bytes_.size() && bytes_[start] == '{') {
      EdfBlock block;
      const Status header = ReadHeader(bytes_, start, name_, block);
      const bool wanted = frames == frame;
      if (!header) {
        if (wanted) return header.failure();
        break;  // a damaged block after the one read ends the count
      }
      const auto layout = Layout(block);
      if (!layout) {
        if (wanted) return layout.failure();
        break;
      }
      if (wanted) chosen = Read(block, *layout);
      ++frames;
      // Layout has made sure that the samples are present, so start moves forward each round and
      // never passes the end of the file.
      start = block.data_start + layout->bytes;
    }
    // A file without a readable block still reports one frame in the message, hence the maximum.
    if (!chosen)
      return Error{ErrorKind::kBadInput, ImageFrameError(name_, frame, std::max(frames, 1))};
    if (chosen->ok()) (*chosen)->frame_count = frames;
    return std::move(*chosen);
  }

 private:
  struct BlockLayout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    RawSampleType type;
    size_t bytes = 0;  // of the samples, all present in the file
  };

  // The key must be given in lower case. The pointer leads into the block's map and is valid only
  // as long as the block; nullptr means the header lacks the key.
  const std::string* Key(const EdfBlock& block, const char* key) const {
    const auto it = block.keys.find(key);
    return it == block.keys.end() ? nullptr : &it->second;
  }

  // Checks everything that Read and the step to the next block rely on, so that Read needs no
  // checks of its own. It runs for skipped blocks as well, since their length is needed to find
  // the next one.
  Result<BlockLayout> Layout(const EdfBlock& block) const {
    using LayoutResult = Result<BlockLayout>;
    BlockLayout layout;
    const std::string* dim_1 = Key(block, "dim_1");
    const std::string* dim_2 = Key(block, "dim_2");
    if (dim_1 == nullptr || dim_2 == nullptr)
      return Error{ErrorKind::kDamaged, name_ + " is damaged: its EDF header lacks Dim_1 or Dim_2"};
    const auto width = Whole(*dim_1), height = Whole(*dim_2);
    if (!width || !height) {
      return Error{ErrorKind::kDamaged,
                   name_ + " is damaged: its EDF size is \"" + *dim_1 + "\" x \"" + *dim_2 + "\""};
    }
    // Comes before the product in needed and before Read narrows both numbers to int.
    if (const std::string error = ImageSizeError(name_, *width, *height); !error.empty())
      return Error{ErrorKind::kDamaged, error};
    // A Dim_3 of 1 is still a plain image and passes. The comparison is of text, so "01" is
    // refused.
    if (const std::string* dim_3 = Key(block, "dim_3"); dim_3 != nullptr && *dim_3 != "1") {
      return Error{ErrorKind::kDamaged, name_ + " holds a 3-dimensional EDF block (Dim_3 = " +
                                            *dim_3 + "); the EDF images read are 2-dimensional"};
    }
    layout.width = *width;
    layout.height = *height;
    if (const std::string* compression = Key(block, "compression");
        compression != nullptr && !SameText(*compression, "none") &&
        !SameText(*compression, "no")) {
      return Error{ErrorKind::kDamaged, name_ + " holds EDF samples compressed as \"" +
                                            *compression +
                                            "\"; the EDF images read are uncompressed"};
    }
    const std::string* type = Key(block, "datatype");
    if (type == nullptr)
      return Error{ErrorKind::kDamaged, name_ + " is damaged: its EDF header lacks DataType"};
    const auto known = std::find_if(std::begin(kEdfTypes), std::end(kEdfTypes),
                                    [&](const EdfType& t) { return SameText(t.name, *type); });
    if (known == std::end(kEdfTypes)) {
      return Error{ErrorKind::kDamaged,
                   name_ + " holds EDF samples of type \"" + *type +
                       "\"; the EDF images read are signed or unsigned integers of 8 to "
                       "64 bits, or floats of 32 or 64 bits"};
    }
    layout.type = known->type;
    // Samples of one byte have no byte order, so their header may leave ByteOrder out.
    if (layout.type.bytes > 1) {
      const std::string* order = Key(block, "byteorder");
      if (order == nullptr)
        return Error{ErrorKind::kDamaged, name_ + " is damaged: its EDF header lacks ByteOrder"};
      if (SameText(*order, "HighByteFirst")) {
        layout.type.big_endian = true;
      } else if (!SameText(*order, "LowByteFirst")) {
        return Error{ErrorKind::kDamaged, name_ + " is damaged: its EDF byte order is \"" + *order +
                                              "\" (LowByteFirst or HighByteFirst)"};
      }
    }
    // For 2048 x 2048 samples of UnsignedShort this is 2048 * 2048 * 2 = 8388608 bytes.
    const std::uint64_t needed = *width * *height * static_cast<std::uint64_t>(layout.type.bytes);
    // Size may be missing, but when stated it must match exactly: the next block is looked for
    // right after the computed bytes.
    if (const std::string* size = Key(block, "size")) {
      const auto stated = Whole(*size);
      if (!stated || *stated != needed) {
        return Error{ErrorKind::kDamaged,
                     name_ + " is damaged: its EDF header says Size = " + *size + " bytes, but " +
                         std::to_string(*width) + " x " + std::to_string(*height) + " samples of " +
                         *type + " take " + std::to_string(needed)};
      }
    }
    // Cannot wrap: ReadHeader leaves data_start at most at the end of the file.
    const std::uint64_t present = bytes_.size() - block.data_start;
    if (present < needed) {
      return Error{ErrorKind::kDamaged, name_ + " is truncated: its EDF data holds " +
                                            std::to_string(present) + " bytes of " +
                                            std::to_string(needed)};
    }
    // needed is no larger than the bytes in memory here, so the cast loses nothing.
    layout.bytes = static_cast<size_t>(needed);
    return LayoutResult::Ok(layout);
  }

  // Takes only a layout that Layout returned for this same block; the sizes and the presence of
  // the samples are not checked again.
  Result<FilmImage> Read(const EdfBlock& block, const BlockLayout& layout) const {
    FilmImage image;
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    image.full_scale = RawFullScale(layout.type);
    // The pixels must have their full size before ConvertRawSamples writes into them.
    image.pixels.resize(static_cast<size_t>(layout.width * layout.height));
    image.invalid_pixels = ConvertRawSamples(bytes_.data() + block.data_start, image.pixels.size(),
                                             layout.type, image.pixels.data());
    return Result<FilmImage>::Ok(std::move(image));
  }

  // A view only: the caller's bytes must outlive the decoder.
  std::span<const std::uint8_t> bytes_;
  std::string name_;
};

}  // namespace

Result<FilmImage> DecodeEdf(std::span<const std::uint8_t> bytes, const std::string& name,
                            int frame) {
  return EdfDecoder(bytes, name).Decode(frame);
}

}  // namespace backlaue
