// Decoding a JPEG 2000 image held in memory with OpenJPEG: a .jp2 file of boxes or a bare
// codestream, 1 to 16-bit grey or RGB, lossless or lossy.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "image/image_decoders.h"
#include "image/luminance.h"

namespace backlaue {

namespace {

// The codestream's tiles are at most as many as its tile numbers can count.
constexpr std::uint64_t kMaxTiles = 65535;

// The bytes are widened before the shift because a byte of 0x80 or more, promoted to int and moved
// up 24 bits, would reach the sign bit. The most significant byte comes first: 00 00 00 0c gives
// 12.
std::uint32_t Big32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}
std::uint16_t Big16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// The state that the three callbacks below share through OpenJPEG's user pointer. They keep
// position between 0 and bytes.size(), so the subtractions of one from the other cannot wrap.
struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::uint64_t position = 0;
  bool ran_out = false;  // more was asked for than the bytes hold
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  if (stream->position >= stream->bytes.size()) {
    stream->ran_out = true;
    // OpenJPEG takes -1, not 0, as the end of the stream.
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const std::uint64_t n = std::min<std::uint64_t>(count, stream->bytes.size() - stream->position);
  if (n < count) stream->ran_out = true;
  std::memcpy(buffer, stream->bytes.data() + stream->position, static_cast<size_t>(n));
  stream->position += n;
  return static_cast<OPJ_SIZE_T>(n);
}

// Moves by count, which may be negative. A skip to exactly the end succeeds: with 100 bytes and
// position 90, a count of 10 leaves position at 100, while 11 fails and parks it there too.
OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  const auto size = static_cast<OPJ_OFF_T>(stream->bytes.size());
  const auto position = static_cast<OPJ_OFF_T>(stream->position);
  // The count is compared with the room left rather than added to position first, so a huge count
  // from a damaged file cannot overflow the sum.
  if (count < 0 ? -count > position : count > size - position) {
    stream->ran_out = count > 0;
    stream->position = count < 0 ? 0 : stream->bytes.size();
    return -1;
  }
  stream->position = static_cast<std::uint64_t>(position + count);
  return count;
}

OPJ_BOOL SeekStream(OPJ_OFF_T to, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  // The end itself is a valid target; the next read there reports the end of the stream. A refused
  // seek leaves position as it was.
  if (to < 0 || static_cast<std::uint64_t>(to) > stream->bytes.size()) return OPJ_FALSE;
  stream->position = static_cast<std::uint64_t>(to);
  return OPJ_TRUE;
}

// Keeps OpenJPEG's first error text for the message; its other messages are dropped.
void KeepError(const char* text, void* user) {
  auto* kept = static_cast<std::string*>(user);
  // Later errors tend to follow from the first, so they don't replace it. The trailing newline
  // goes because Failure puts the text inside brackets.
  if (kept->empty() && text != nullptr) {
    *kept = text;
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == ' ')) kept->pop_back();
  }
}
void Drop(const char*, void*) {}

struct StreamCloser {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct CodecCloser {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct ImageCloser {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// Serves one Decode call: the error texts and the stream position are not reset for another. It
// borrows the bytes, which must outlive it, and the library's callbacks point at its members, so
// it must stay in place while decoding.
class Jpeg2000Decoder {
 public:
  Jpeg2000Decoder(std::span<const std::uint8_t> bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  Result<FilmImage> Decode() {
    // A .jp2 file opens with a signature box whose length field is 12. A bare codestream opens
    // with the marker ff4f, so its first four bytes cannot give 12.
    const bool boxes = bytes_.size() >= 4 && Big32(bytes_.data()) == 12;
    const auto codestream = boxes ? FindCodestream() : std::optional<size_t>(0);
    if (!codestream) return Error{ErrorKind::kDamaged, error_};
    if (const std::string refused = CheckSize(*codestream); !refused.empty())
      return Error{ErrorKind::kDamaged, refused};

    MemoryStream& memory = memory_;
    // The library gets the whole file, boxes included, since its JP2 codec parses them itself; the
    // offset found above serves CheckSize alone.
    memory.bytes = bytes_;
    std::unique_ptr<opj_stream_t, StreamCloser> stream(
        opj_stream_create(OPJ_SIZE_T{64} * 1024, OPJ_TRUE));
    std::unique_ptr<opj_codec_t, CodecCloser> codec(
        opj_create_decompress(boxes ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!stream || !codec)
      return Error{ErrorKind::kOutOfMemory, name_ + " cannot be read: out of memory"};
    // No free function is given, as the stream does not own the memory.
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    // OpenJPEG cannot learn the size from the callbacks; it uses this number to tell how many
    // bytes are left.
    opj_stream_set_user_data_length(stream.get(), bytes_.size());
    opj_stream_set_read_function(stream.get(), ReadStream);
    opj_stream_set_skip_function(stream.get(), SkipStream);
    opj_stream_set_seek_function(stream.get(), SeekStream);
    opj_set_info_handler(codec.get(), Drop, nullptr);
    opj_set_warning_handler(codec.get(), Drop, nullptr);
    opj_set_error_handler(codec.get(), KeepError, &library_error_);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
      return Failure("cannot be read: the decoder cannot be set up");
    // A codestream cut short is an error, not an image with its last parts missing.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(stream.get(), codec.get(), &raw);
    // Ownership is taken before the result is tested, so each return below frees the image.
    std::unique_ptr<opj_image_t, ImageCloser> image(raw);
    if (!header || !image)
      return Failure(Cut() ? "is truncated" : "is not a readable JPEG 2000 image");
    // This has to come before opj_decode, which allocates the samples.
    if (const std::string refused = CheckImage(*image); !refused.empty())
      return Error{ErrorKind::kDamaged, refused};
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get())) {
      return Failure(Cut() ? "is truncated" : "is damaged");
    }
    return Convert(*image);
  }

 private:
  // The decoder asked for bytes past the end, or found a part longer than what is left.
  bool Cut() const {
    return memory_.ran_out ||
           library_error_.find("inconsistent with stream length") != std::string::npos ||
           library_error_.find("Stream too short") != std::string::npos;
  }

  // Joins the file name, the reason and the library's text if there is one: "a.jp2 is truncated
  // (Stream too short)".
  Result<FilmImage> Failure(const std::string& what) const {
    std::string text = name_ + " " + what;
    if (!library_error_.empty()) text += " (" + library_error_ + ")";
    return Error{ErrorKind::kDamaged, text};
  }

  // The start of the contiguous codestream box of a .jp2 file.
  std::optional<size_t> FindCodestream() {
    // Walks the boxes from the start of the file. Each begins with a 4-byte length, which counts
    // the box's own header, and a 4-byte type: after a 12-byte box at 0 and a 20-byte one at 12,
    // the next is at 32.
    std::uint64_t at = 0;
    while (bytes_.size() - at >= 8) {
      std::uint64_t length = Big32(bytes_.data() + at);
      std::uint64_t header = 8;
      // A length of 1 says that the real one follows the type as 8 bytes, which makes the header
      // 16 bytes long.
      if (length == 1) {
        if (bytes_.size() - at < 16) break;
        length = static_cast<std::uint64_t>(Big32(bytes_.data() + at + 8)) << 32 |
                 Big32(bytes_.data() + at + 12);
        header = 16;
      } else if (length == 0) {
        // A length of 0 means that the box runs to the end of the file.
        length = bytes_.size() - at;
      }
      // Besides refusing an impossible box, this guarantees that at advances by 8 or more on each
      // pass, so the loop ends.
      if (length < header) {
        error_ = name_ + " is damaged: a box of its JPEG 2000 file claims " +
                 std::to_string(length) + " bytes";
        return std::nullopt;
      }
      // The type is tested before the length is held against the file, so a codestream box that
      // was cut short is still found and the decoder can judge its contents.
      if (std::memcmp(bytes_.data() + at + 4, "jp2c", 4) == 0)
        return static_cast<size_t>(at + header);
      // Comparing with what is left avoids at + length, which a 64-bit length could wrap.
      if (length > bytes_.size() - at) break;
      at += length;
    }
    error_ = name_ + " is truncated: its JPEG 2000 file has no codestream";
    return std::nullopt;
  }

  // The image size, components and tiles that the codestream's SIZ segment gives, refused before
  // the decoder allocates anything for them.
  std::string CheckSize(size_t at) const {
    // Two bytes each for SOC, the SIZ marker, its length and the capabilities, then eight 4-byte
    // fields: 8 + 32 = 40. The 2-byte component count follows.
    constexpr size_t kFixed = 40;  // SOC, SIZ marker and length, and the fixed fields
    if (bytes_.size() - at < kFixed + 2)
      return name_ + " is truncated: its image header is cut short";
    const std::uint8_t* siz = bytes_.data() + at;
    if (Big16(siz) != 0xff4f || Big16(siz + 2) != 0xff51)
      return name_ + " is damaged: its codestream does not start with an image header";
    // Held in 64 bits so that the rounding sums below, such as x1 + tile_w - 1, cannot wrap. The
    // image spans x0 to x1 and y0 to y1 on the reference grid, the ends excluded.
    const std::uint64_t x1 = Big32(siz + 8), y1 = Big32(siz + 12), x0 = Big32(siz + 16),
                        y0 = Big32(siz + 20), tile_w = Big32(siz + 24), tile_h = Big32(siz + 28),
                        tile_x0 = Big32(siz + 32), tile_y0 = Big32(siz + 36);
    const int components = Big16(siz + kFixed);
    if (x1 <= x0 || y1 <= y0) {
      // The values are unsigned, so a side whose end does not pass its start is given as 0 instead
      // of a wrapped, enormous difference.
      return ImageSizeError(name_, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
    }
    if (std::string error = ImageSizeError(name_, x1 - x0, y1 - y0); !error.empty()) return error;
    if (components < 1 || components > 4) {
      return name_ + " has " + std::to_string(components) +
             " components; the JPEG 2000 images read are grey or RGB, with or without alpha";
    }
    // Each component takes 3 bytes: its depth and its two sampling steps. RGB therefore needs 40 +
    // 2 + 9 = 51 bytes.
    if (bytes_.size() - at < kFixed + 2 + 3 * static_cast<size_t>(components))
      return name_ + " is truncated: its image header is cut short";
    for (int c = 0; c < components; ++c) {
      const std::uint8_t* component = siz + kFixed + 2 + 3 * static_cast<size_t>(c);
      // The low seven bits hold the depth less one and the top bit marks signed samples: 07 is
      // 8-bit unsigned, 8f is 16-bit signed.
      const int bits = (component[0] & 0x7f) + 1;
      if (bits > 16) {
        return name_ + " has " + std::to_string(bits) +
               "-bit samples; the JPEG 2000 images read have 1 to 16 bits";
      }
      // Convert pairs the samples of red, green and blue by one index, which needs planes of equal
      // size.
      if (component[1] != 1 || component[2] != 1) {
        return name_ +
               " has subsampled components; the JPEG 2000 images read have one sample of "
               "each component a pixel";
      }
    }
    // A zero tile side would divide by zero below, and a first tile that starts past the image's
    // origin would leave pixels uncovered.
    if (tile_w == 0 || tile_h == 0 || tile_x0 > x0 || tile_y0 > y0)
      return name_ + " is damaged: its tiles do not cover the image";
    // Rounded up, and counted from the tile origin rather than the image's. With tile_x0 = 0, x1 =
    // 1000 and tile_w = 256 this is 1255 / 256 = 4 tiles. Both counts stay below 2^32, so their
    // product fits 64 bits.
    const std::uint64_t across = (x1 - tile_x0 + tile_w - 1) / tile_w;
    const std::uint64_t down = (y1 - tile_y0 + tile_h - 1) / tile_h;
    if (across * down > kMaxTiles) {
      return name_ + " is damaged: its image of " + std::to_string(x1 - x0) + " x " +
             std::to_string(y1 - y0) + " pixels is cut into " + std::to_string(across * down) +
             " tiles";
    }
    return {};
  }

  // The header as OpenJPEG read it (a .jp2 file may say more than its codestream).
  std::string CheckImage(const opj_image_t& image) const {
    if (image.x1 <= image.x0 || image.y1 <= image.y0) return ImageSizeError(name_, 0, 0);
    if (std::string error = ImageSizeError(name_, image.x1 - image.x0, image.y1 - image.y0);
        !error.empty()) {
      return error;
    }
    if (image.numcomps < 1 || image.numcomps > 4 || image.comps == nullptr) {
      return name_ + " has " + std::to_string(image.numcomps) +
             " components; the JPEG 2000 images read are grey or RGB, with or without alpha";
    }
    // One or two components are read as grey, so their colour space does not matter. An
    // unspecified or unknown space is taken as RGB, since a bare codestream has no box to name
    // one.
    if (image.numcomps >= 3 && image.color_space != OPJ_CLRSPC_SRGB &&
        image.color_space != OPJ_CLRSPC_UNSPECIFIED && image.color_space != OPJ_CLRSPC_UNKNOWN) {
      return name_ +
             " holds colours in a colour space other than RGB; the JPEG 2000 images read "
             "are grey or RGB";
    }
    return {};
  }

  // Turns the decoded integer planes into one float image, using component 0 alone for grey or the
  // first three for colour; an alpha component is not read.
  Result<FilmImage> Convert(const opj_image_t& decoded) const {
    const std::uint64_t width = decoded.x1 - decoded.x0, height = decoded.y1 - decoded.y0;
    // A palette box may have added components: the decoded ones are checked again.
    const int channels = decoded.numcomps >= 3 ? 3 : 1;
    // With fewer than three components channels is 1, so the first test catches an image of none.
    if (decoded.numcomps < static_cast<OPJ_UINT32>(channels) || decoded.numcomps > 4 ||
        decoded.comps == nullptr) {
      return Error{ErrorKind::kDamaged, name_ + " is damaged: it decodes to " +
                                            std::to_string(decoded.numcomps) + " components"};
    }
    for (int c = 0; c < channels; ++c) {
      const opj_image_comp_t& comp = decoded.comps[c];
      // The loops below index each plane up to width * height without further checks, so its size
      // must match exactly.
      if (comp.data == nullptr || comp.w != width || comp.h != height || comp.dx != 1 ||
          comp.dy != 1 || comp.prec < 1 || comp.prec > 16) {
        return Error{ErrorKind::kDamaged, name_ + " is damaged: its component " +
                                              std::to_string(c) +
                                              " does not cover the image sample by sample"};
      }
    }
    const opj_image_comp_t& first = decoded.comps[0];
    FilmImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // The largest value the depth can hold: 2^8 - 1 = 255 for unsigned 8-bit, 2^15 - 1 = 32767 for
    // signed 16-bit, where one bit goes to the sign.
    image.full_scale = static_cast<float>(
        std::ldexp(1.0, static_cast<int>(first.prec) - (first.sgnd ? 1 : 0)) - 1.0);
    const size_t count = static_cast<size_t>(width * height);
    image.pixels.resize(count);
    if (channels == 1) {
      // A float represents integers of up to 16 bits exactly, so grey samples lose nothing;
      // negative ones stay negative.
      for (size_t i = 0; i < count; ++i) image.pixels[i] = static_cast<float>(first.data[i]);
    } else {
      const OPJ_INT32* red = decoded.comps[0].data;
      const OPJ_INT32* green = decoded.comps[1].data;
      const OPJ_INT32* blue = decoded.comps[2].data;
      for (size_t i = 0; i < count; ++i)
        image.pixels[i] = static_cast<float>(Luminance(red[i], green[i], blue[i]));
    }
    return Result<FilmImage>::Ok(std::move(image));
  }

  std::span<const std::uint8_t> bytes_;
  std::string name_;
  std::string error_;
  // Filled by KeepError through the pointer given to opj_set_error_handler; read by Cut and
  // Failure.
  std::string library_error_;
  MemoryStream memory_;
};

}  // namespace

Result<FilmImage> DecodeJpeg2000(std::span<const std::uint8_t> bytes, const std::string& name) {
  return Jpeg2000Decoder(bytes, name).Decode();
}

}  // namespace backlaue
