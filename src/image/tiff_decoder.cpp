// Decoding a TIFF image held in memory with libtiff, within the layouts the film reader accepts.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/parallel_parts.h"
#include "core/quoted_text.h"
#include "image/image_decoders.h"
#include "image/luminance.h"
#include "image/tiff_owner.h"

namespace backlaue {

namespace {

// The bytes libtiff reads through its client procedures.
struct MemoryFile {
  // Points into the caller's bytes, which must outlive every handle opened on them.
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  // May lie beyond size after a seek; ReadProc then returns 0 bytes.
  std::uint64_t position = 0;
};

// A read that crosses the end is cut to what is left: with 10 bytes remaining, a request for 64
// copies 10 and returns 10. libtiff sees the short count and reports the error itself.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (count <= 0 || file->position >= file->size) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file->size - file->position);
  std::memcpy(buffer, file->data + file->position, static_cast<size_t>(n));
  file->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

// Seeking past the end succeeds, as with ordinary files. An unknown whence or a sum that would
// wrap around 64 bits returns -1 and leaves the position as it was.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = file->position;
  else if (whence == SEEK_END)
    base = file->size;
  else if (whence != SEEK_SET)
    return static_cast<toff_t>(-1);
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  file->position = base + offset;
  return file->position;
}

// Nothing to release, because the bytes belong to the caller; 0 reports success.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Returning 0 tells libtiff that the file cannot be mapped.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps libtiff's first error text for the message instead of letting it reach standard error.
struct Messages {
  std::string first_error;
};

int ErrorHandler(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<Messages*>(user_data);
  // Only the first error is kept, since later ones are often just its consequences.
  if (messages != nullptr && messages->first_error.empty()) {
    char text[512];
    // Longer messages are cut to 511 characters and the closing zero.
    std::vsnprintf(text, sizeof text, format, args);
    messages->first_error =
        (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : text;
  }
  return 1;  // handled: the global handler is not called
}

// Returning 1 marks a warning as handled, so it vanishes without a trace and decoding goes on.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Errors raised before a handle exists go to the global handlers: silence them once for all.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  // The handlers are global to the process, and decoders may start on several threads at once,
  // hence the once flag.
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// Used only to word a refusal. The compressions DecodeOpen accepts are absent because they never
// get here, and the caller prints the number too, so "unknown" still tells which one it was.
const char* CompressionName(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_CCITTRLE:
      return "CCITT RLE";
    case COMPRESSION_CCITTFAX3:
      return "CCITT Group 3";
    case COMPRESSION_CCITTFAX4:
      return "CCITT Group 4";
    case COMPRESSION_OJPEG:
      return "old JPEG";
    case COMPRESSION_JPEG:
      return "JPEG";
    case COMPRESSION_LZMA:
      return "LZMA";
    case COMPRESSION_ZSTD:
      return "ZSTD";
    case COMPRESSION_WEBP:
      return "WebP";
    case COMPRESSION_JBIG:
      return "JBIG";
    default:
      return "unknown";
  }
}

// Also only for refusals: DecodeOpen handles the two accepted kinds, black-is-zero grey and RGB,
// before it asks for a name.
const char* PhotometricName(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      return "grey with 0 as white";
    case PHOTOMETRIC_PALETTE:
      return "palette colour";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "CMYK";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
      return "CIE L*a*b*";
    default:
      return "unknown";
  }
}

// Together with the sample size this picks the C++ type to read. kFloat occurs only with 4 bytes,
// as DecodeOpen refuses other widths.
enum class SampleKind { kUnsigned, kSigned, kFloat };

// Images of this many pixels or more are decoded on several threads.
constexpr std::uint64_t kParallelPixels = std::uint64_t{1} << 20;

template <typename T>
float SampleAs(const std::uint8_t* at) {
  T value;
  // Copied rather than cast, because the address need not be aligned for T. Integers of 32 bits
  // beyond 2^24 are rounded to the nearest float.
  std::memcpy(&value, at, sizeof value);
  return static_cast<float>(value);
}

// One sample of the decoded (host byte order) buffer as a float.
float Sample(const std::uint8_t* at, int bytes, SampleKind kind) {
  switch (bytes) {
    case 1:
      return kind == SampleKind::kSigned ? SampleAs<std::int8_t>(at) : SampleAs<std::uint8_t>(at);
    case 2:
      return kind == SampleKind::kSigned ? SampleAs<std::int16_t>(at) : SampleAs<std::uint16_t>(at);
    // Only 4 bytes can arrive here, since DecodeOpen lets through 8, 16 and 32 bits alone.
    default:
      if (kind == SampleKind::kFloat) return SampleAs<float>(at);
      return kind == SampleKind::kSigned ? SampleAs<std::int32_t>(at) : SampleAs<std::uint32_t>(at);
  }
}

// The largest value the type can store: 65535 for unsigned 16-bit samples, 32767 for signed ones,
// whose sign takes a bit. Floating-point samples have no such fixed top and get 0.
float FullScale(int bytes, SampleKind kind) {
  if (kind == SampleKind::kFloat) return 0.0f;
  const int bits = 8 * bytes - (kind == SampleKind::kSigned ? 1 : 0);
  return static_cast<float>(std::ldexp(1.0, bits) - 1.0);
}

// Filled by DecodeOpen from the tags before any pixel is read and not changed afterwards, so the
// decoding threads can read it without a lock.
struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int samples_per_pixel = 1;
  int colour_channels = 1;  // 1 grey, 3 RGB; samples past them (alpha) are ignored
  int sample_bytes = 1;
  SampleKind kind = SampleKind::kUnsigned;
  bool planar = false;  // one plane a channel instead of the samples of a pixel together
  bool compressed = false;
};

// Decodes one frame, once. Decode opens the handle and selects the directory, and DecodeOpen
// checks the tags and fills layout_. ReadStrips or ReadTiles then lists the blocks of each plane,
// DecodeBlocks decompresses them, and AddBlock converts the samples into image_. The result is
// moved out at the end, so a decoder cannot be used a second time.
class TiffDecoder {
 public:
  TiffDecoder(std::span<const std::uint8_t> bytes, const std::string& name, int frame, int threads)
      : name_(name), frame_(frame), threads_(threads) {
    // Only the pointer and size are kept, not a copy of the bytes.
    file_.data = bytes.data();
    file_.size = bytes.size();
  }

  Result<FilmImage> Decode() {
    SilenceGlobalHandlers();
    // Checked before opening, because afterwards a file cut short could not be told from one that
    // is no TIFF at all.
    if (FirstDirectoryPastTheEnd())
      return Error{ErrorKind::kDamaged,
                   name_ + " is truncated: its directory lies past the end of the file"};
    bool out_of_memory = false;
    tiff_ = Open(file_, messages_, out_of_memory);
    if (out_of_memory)
      return Error{ErrorKind::kOutOfMemory, name_ + " cannot be read: out of memory"};
    if (tiff_ == nullptr) return Failure("is not a readable TIFF image");
    // Closes the handle on every way out of this function, including the error returns below;
    // tiff_ itself owns nothing.
    const TiffHandle closer(tiff_);
    // Each directory of a multi-page TIFF is a frame.
    const auto frames = static_cast<std::uint64_t>(TIFFNumberOfDirectories(tiff_));
    // The clamp makes the 64-bit count fit an int and reports at least one frame.
    image_.frame_count = static_cast<int>(std::clamp<std::uint64_t>(frames, 1, 1 << 30));
    // Frames count from 0, and a newly opened handle already stands at the first directory, so
    // only later frames need a switch. With 3 directories, frames 1 and 2 are selected here and 3
    // is refused.
    if (frame_ > 0) {
      if (static_cast<std::uint64_t>(frame_) >= frames)
        return Error{ErrorKind::kBadInput,
                     ImageFrameError(name_, frame_, std::max<std::uint64_t>(frames, 1))};
      if (!TIFFSetDirectory(tiff_, static_cast<tdir_t>(frame_)))
        return Failure("is damaged: its frame " + std::to_string(frame_) + " cannot be read");
    }
    return DecodeOpen();
  }

 private:
  // The header's offset of the first directory (written last by many writers) beyond the bytes
  // present: a file cut short, which libtiff would only call unreadable.
  bool FirstDirectoryPastTheEnd() const {
    // The header starts with "II" for little-endian files and "MM" for big-endian ones.
    const bool little = file_.data[0] == 'I';
    // The version number follows in the file's own byte order: 42 for classic TIFF, 43 for
    // BigTIFF. Its low byte is therefore at 2 or at 3.
    const bool big_tiff = file_.data[little ? 2 : 3] == 43;
    // Classic TIFF keeps a 4-byte offset at byte 4, BigTIFF an 8-byte one at byte 8.
    const size_t at = big_tiff ? 8 : 4;
    const size_t width = big_tiff ? 8 : 4;
    if (file_.size < at + width) return false;  // too short for a header: libtiff says so
    std::uint64_t offset = 0;
    for (size_t i = 0; i < width; ++i) {
      // Takes the bytes from least to most significant in either order. Big-endian 00 00 01 00 at
      // bytes 4 to 7 is read from byte 7 backwards, and the 01 is shifted by 8 bits to give 256.
      const std::uint64_t byte = file_.data[at + (little ? i : width - 1 - i)];
      offset |= byte << (8 * i);
    }
    // An offset equal to the size counts as past the end too, since no byte is left to read there.
    return offset >= file_.size;
  }

  // A handle of libtiff on the bytes of `file`, whose errors go to `messages`.
  TIFF* Open(MemoryFile& file, Messages& messages, bool& out_of_memory) const {
    const TiffOpenOptions options(TIFFOpenOptionsAlloc());
    // Set only when the options cannot be allocated. If the open itself fails, the null handle
    // comes back with this flag false, and the caller reports an unreadable file instead.
    out_of_memory = !options;
    if (!options) return nullptr;
    // The handle keeps the addresses of messages and file, so both must outlive it.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, nullptr);
    // No single allocation beyond what the largest image we read needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                        static_cast<tmsize_t>(kMaxFilmSide) * kMaxFilmSide * 4 * 4);
    // "m": no memory mapping, so that libtiff reads through ReadProc and never into our bytes.
    return TIFFClientOpenExt(name_.c_str(), "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                             SizeProc, MapProc, UnmapProc, options.get());
  }

  // Builds the damage error with libtiff's first message in brackets, if there was one. Functions
  // that return a Status take the error out of the result with failure().
  Result<FilmImage> Failure(const std::string& what) const {
    std::string text = name_ + " " + what;
    if (!messages_.first_error.empty()) text += " (" + PrintableText(messages_.first_error) + ")";
    return Error{ErrorKind::kDamaged, text};
  }

  Result<FilmImage> DecodeOpen() {
    std::uint32_t width = 0, height = 0;
    // The size tags have no default, so a missing one is an error.
    if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height)) {
      return Failure("is damaged: it has no image size");
    }
    // Must come before the pixels are allocated: the size is only the header's claim, and a tiny
    // file can claim a huge image.
    if (const std::string error = ImageSizeError(name_, width, height); !error.empty())
      return Error{ErrorKind::kDamaged, error};
    layout_.width = width;
    layout_.height = height;

    // libtiff writes each tag through an untyped pointer, so these must be 16 bits wide and the
    // sizes above 32, or memory beside them would be overwritten.
    std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT,
                  photometric = 0;
    // Many writers leave out tags that have a standard default, such as one sample a pixel; the
    // defaulted call fills those in.
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
    // This tag has no default, and a guess could turn black into white, so its absence is an
    // error.
    if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) {
      return Failure("is damaged: it does not say whether it is grey or colour");
    }

    if (photometric == PHOTOMETRIC_MINISBLACK)
      layout_.colour_channels = 1;
    else if (photometric == PHOTOMETRIC_RGB)
      layout_.colour_channels = 3;
    else
      return Unsupported(std::string("holds ") + PhotometricName(photometric) + " pixels");
    // One extra sample is allowed: 1 or 2 for grey, 3 or 4 for RGB.
    if (spp < layout_.colour_channels || spp > layout_.colour_channels + 1) {
      return Unsupported("has " + std::to_string(spp) + " samples a pixel");
    }
    layout_.samples_per_pixel = spp;

    if (format == SAMPLEFORMAT_UINT)
      layout_.kind = SampleKind::kUnsigned;
    else if (format == SAMPLEFORMAT_INT)
      layout_.kind = SampleKind::kSigned;
    else if (format == SAMPLEFORMAT_IEEEFP)
      layout_.kind = SampleKind::kFloat;
    else
      return Unsupported("has samples of format " + std::to_string(format));
    const bool integer_bits = bits == 8 || bits == 16 || bits == 32;
    if (layout_.kind == SampleKind::kFloat ? bits != 32 : !integer_bits) {
      return Unsupported("has " + std::to_string(bits) + "-bit " +
                         (layout_.kind == SampleKind::kFloat ? "floating-point" : "integer") +
                         " samples");
    }
    layout_.sample_bytes = bits / 8;

    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
        compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE &&
        compression != COMPRESSION_PACKBITS) {
      return Unsupported("uses compression " + std::to_string(compression) + " (" +
                         CompressionName(compression) + ")");
    }
    // Decides whether CheckStoredBytes can compare the stored size with the decoded one.
    layout_.compressed = compression != COMPRESSION_NONE;
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
      return Failure("is damaged: its planar configuration is " + std::to_string(planar));
    }
    // With a single sample a pixel both arrangements are the same, so such a file is treated as
    // not planar.
    layout_.planar = planar == PLANARCONFIG_SEPARATE && spp > 1;
    if (orientation != ORIENTATION_TOPLEFT) {
      return Unsupported("stores its rows in orientation " + std::to_string(orientation) +
                         " (only the first row at the top, left to right, is read)");
    }

    image_.width = static_cast<int>(width);
    image_.height = static_cast<int>(height);
    image_.full_scale = FullScale(layout_.sample_bytes, layout_.kind);
    // The zeros matter for planar colour, where AddBlock adds each channel to what is already
    // there.
    image_.pixels.assign(static_cast<size_t>(width) * height, 0.0f);
    const Status status = TIFFIsTiled(tiff_) ? ReadTiles() : ReadStrips();
    if (!status) return status.failure();
    // Only floating-point samples can be NaN or infinite.
    for (size_t i = 0; layout_.kind == SampleKind::kFloat && i < image_.pixels.size(); ++i) {
      if (!std::isfinite(image_.pixels[i])) {
        // The mask is made at the first bad pixel, so an image without any keeps it empty.
        if (image_.invalid.empty()) image_.invalid.assign(image_.pixels.size(), false);
        // Zeroed so that later arithmetic does not spread the NaN or infinity; the mask tells this
        // 0 from a measured one.
        image_.pixels[i] = 0.0f;
        image_.invalid[i] = true;
        ++image_.invalid_pixels;
      }
    }
    // Moves the pixels out, leaving image_ unusable in this decoder.
    return Result<FilmImage>::Ok(std::move(image_));
  }

  // Uses the same error kind as damage, so only the text tells a caller that the file is of a type
  // not read.
  Result<FilmImage> Unsupported(const std::string& what) const {
    return Error{
        ErrorKind::kDamaged,
        name_ + " " + what +
            "; the TIFF images read are grey or RGB with 8, 16 or 32-bit integer or 32-bit "
            "floating-point samples, uncompressed or LZW, Deflate or PackBits compressed"};
  }

  // Samples a pixel within one decoded block: 4 for interleaved RGB with alpha, 1 when each
  // channel has its own plane.
  int ChunkSamples() const { return layout_.planar ? 1 : layout_.samples_per_pixel; }
  // Planes to decode, which leaves out alpha: a planar RGB file with alpha has 4 planes, and 3 are
  // read.
  int Planes() const { return layout_.planar ? layout_.colour_channels : 1; }

  // The stored bytes of a strip or tile must lie in the file, and an uncompressed one must hold
  // all its samples: a header that claims more is a truncated or damaged file.
  Status CheckStoredBytes(std::uint32_t strile, std::uint64_t decoded_bytes, const char* what) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff_, strile, &error);
    // Skipped when the offset failed, so that the first error stands.
    const std::uint64_t count = error ? 0 : TIFFGetStrileByteCountWithErr(tiff_, strile, &error);
    const std::string which = std::string(what) + " " + std::to_string(strile);
    if (error) return Failure("is damaged: the place of " + which + " cannot be read").failure();
    if (count == 0) return Failure("is damaged: " + which + " holds no data").failure();
    // Compares by subtraction, because offset + count could wrap around; the first test keeps the
    // subtraction itself from doing so. In a file of 1000 bytes, a strip at 900 with 200 bytes is
    // refused because only 100 remain.
    if (offset > file_.size || count > file_.size - offset) {
      return Error{ErrorKind::kDamaged,
                   name_ + " is truncated: " + which + " runs past the end of the file"};
    }
    // A compressed block is normally shorter than its samples, so a shortage there shows only in
    // DecodeBlocks. An uncompressed strip of 100 x 10 grey 16-bit pixels must hold 2000 bytes.
    if (!layout_.compressed && count < decoded_bytes) {
      return Error{ErrorKind::kDamaged, name_ + " is truncated: " + which + " holds " +
                                            std::to_string(count) + " bytes of " +
                                            std::to_string(decoded_bytes)};
    }
    return {};
  }

  // Adds the samples of a decoded block (rows x cols pixels of ChunkSamples() samples, row_stride
  // bytes apart) of the given plane to the image at (col0, row0).
  void AddBlock(const std::uint8_t* block, size_t row_stride, std::uint32_t col0,
                std::uint32_t row0, std::uint32_t cols, std::uint32_t rows, int plane) {
    // In the order of the planes: 0 is red, 1 green and 2 blue.
    static constexpr double kWeights[3] = {kLumaRed, kLumaGreen, kLumaBlue};
    const int bytes = layout_.sample_bytes;
    const int chunk = ChunkSamples();
    const bool grey = layout_.colour_channels == 1;
    // Grey samples of one type, converted in a loop that decides nothing.
    const auto convert = [&]<typename T>(T) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        // Rows are row_stride apart in the block even when fewer columns are used, as in a tile
        // that overhangs the right edge.
        const std::uint8_t* in = block + r * row_stride;
        float* out = image_.pixels.data() + static_cast<size_t>(row0 + r) * layout_.width + col0;
        // Stepping by chunk samples skips alpha: 16-bit grey with alpha advances 4 bytes a pixel
        // and reads the first 2.
        for (std::uint32_t c = 0; c < cols; ++c)
          out[c] = SampleAs<T>(in + static_cast<size_t>(c) * chunk * sizeof(T));
      }
    };
    if (grey) {
      if (bytes == 1) {
        // The argument's value is not used; it only carries the sample type into the template.
        layout_.kind == SampleKind::kSigned ? convert(std::int8_t{}) : convert(std::uint8_t{});
      } else if (bytes == 2) {
        layout_.kind == SampleKind::kSigned ? convert(std::int16_t{}) : convert(std::uint16_t{});
      } else if (layout_.kind == SampleKind::kFloat) {
        convert(float{});
      } else {
        layout_.kind == SampleKind::kSigned ? convert(std::int32_t{}) : convert(std::uint32_t{});
      }
      return;
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint8_t* in = block + r * row_stride;
      float* out = image_.pixels.data() + static_cast<size_t>(row0 + r) * layout_.width + col0;
      for (std::uint32_t c = 0; c < cols; ++c, in += static_cast<size_t>(chunk) * bytes) {
        if (grey) {
          out[c] = Sample(in, bytes, layout_.kind);
        } else if (!layout_.planar) {
          out[c] = static_cast<float>(
              Luminance(Sample(in, bytes, layout_.kind), Sample(in + bytes, bytes, layout_.kind),
                        Sample(in + std::ptrdiff_t{2} * bytes, bytes, layout_.kind)));
        } else {
          // Each plane adds its weighted share, so the luminance is complete only after the last
          // one. This needs the zeroed start, and decoding a block twice would count its channel
          // twice.
          out[c] = static_cast<float>(out[c] + kWeights[plane] * Sample(in, bytes, layout_.kind));
        }
      }
    }
  }

  // A strip or tile and where its pixels go.
  struct Block {
    // libtiff's own number of the strip or tile, counted over all planes.
    std::uint32_t index = 0;
    // In image pixels and already clipped to the image, so AddBlock needs no bounds test.
    std::uint32_t col0 = 0, row0 = 0, cols = 0, rows = 0;
    size_t bytes = 0;  // what its decoding must give
  };

  // Decodes the blocks of one plane into the image. Those of a large image are cut into as many
  // runs as there are threads, each read through a handle of its own (a handle reads one block
  // at a time); the first block that fails, in the order of the file, gives the error.
  Status DecodeBlocks(const std::vector<Block>& blocks, bool tiles, size_t row_stride, int plane) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout_.width) * layout_.height;
    // An image of 1024 x 1024 already reaches the limit and is split. There are never more runs
    // than blocks, so each run has at least one.
    const size_t runs = pixels < kParallelPixels
                            ? 1
                            : std::min(blocks.size(), static_cast<size_t>(ThreadsFor(threads_)));
    // One slot a run, so that threads report without a lock. A slot left untouched means success.
    std::vector<Status> failed(std::max<size_t>(runs, 1));
    RunParts(runs, static_cast<int>(runs), [&](size_t run) {
      // Copies the pointer and the position, not the bytes, so that each handle seeks on its own.
      // The file and messages are declared before the handle and so outlive it.
      MemoryFile file = file_;
      file.position = 0;
      Messages messages;
      TiffHandle own;
      TIFF* tiff = tiff_;
      const auto fail = [&](const std::string& what) {
        const std::string& first =
            messages_.first_error.empty() ? messages.first_error : messages_.first_error;
        std::string text = name_ + " " + what;
        if (!first.empty()) text += " (" + PrintableText(first) + ")";
        failed[run] = Error{ErrorKind::kDamaged, text};
      };
      // The first run works on the handle already open, so an image decoded in one run opens no
      // other.
      if (run > 0) {
        bool out_of_memory = false;
        own.reset(Open(file, messages, out_of_memory));
        tiff = own.get();
        if (out_of_memory) {
          failed[run] = Error{ErrorKind::kOutOfMemory, name_ + " cannot be read: out of memory"};
          return;
        }
        // A new handle stands at the first directory and must be moved to the wanted frame, or
        // this run would mix in pixels of another one.
        if (tiff == nullptr ||
            (frame_ > 0 && !TIFFSetDirectory(tiff, static_cast<tdir_t>(frame_)))) {
          fail("is not a readable TIFF image");
          return;
        }
      }
      // Splits evenly without gaps or overlap: 10 blocks in 4 runs give 0-2, 2-5, 5-7 and 7-10,
      // each end excluded. As blocks cover separate pixels, the runs write to image_ without a
      // lock.
      const size_t first = blocks.size() * run / runs, last = blocks.size() * (run + 1) / runs;
      // Kept outside the loop so that blocks of the same size reuse one allocation.
      std::vector<std::uint8_t> buffer;
      for (size_t b = first; b < last; ++b) {
        const Block& block = blocks[b];
        buffer.resize(block.bytes);
        const auto wanted = static_cast<tmsize_t>(block.bytes);
        const tmsize_t got = tiles ? TIFFReadEncodedTile(tiff, block.index, buffer.data(), wanted)
                                   : TIFFReadEncodedStrip(tiff, block.index, buffer.data(), wanted);
        // A short result is an error too; otherwise the end of the buffer would pass zeros or the
        // previous block's bytes off as pixels.
        if (got < 0 || static_cast<size_t>(got) < block.bytes) {
          fail(std::string("is damaged or truncated: ") + (tiles ? "tile " : "strip ") +
               std::to_string(block.index) + " cannot be decoded");
          return;
        }
        AddBlock(buffer.data(), row_stride, block.col0, block.row0, block.cols, block.rows, plane);
      }
    });
    // The runs follow the order of the blocks, so the first failed slot belongs to the earliest
    // failing block.
    for (const Status& run : failed) {
      if (!run) return run;
    }
    return {};
  }

  Status ReadStrips() {
    std::uint32_t rows_per_strip = layout_.height;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // Files with a single strip may give a huge number here, which is also the tag's default. The
    // clamp brings it down to the height, and its lower bound prevents a division by zero below.
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, layout_.height);
    // Rounds up: 1000 rows in strips of 300 make 4 strips, the last with 100 rows.
    const std::uint32_t strips_per_plane = (layout_.height + rows_per_strip - 1) / rows_per_strip;
    // Counts every plane of a planar file, alpha included, although that one is not decoded.
    const std::uint64_t needed = static_cast<std::uint64_t>(strips_per_plane) *
                                 (layout_.planar ? layout_.samples_per_pixel : 1);
    if (TIFFNumberOfStrips(tiff_) < needed)
      return Failure("is damaged: it has too few strips").failure();
    const size_t row_bytes =
        static_cast<size_t>(layout_.width) * ChunkSamples() * layout_.sample_bytes;
    for (int plane = 0; plane < Planes(); ++plane) {
      std::vector<Block> blocks;
      for (std::uint32_t s = 0; s < strips_per_plane; ++s) {
        Block block;
        block.row0 = s * rows_per_strip;
        block.rows = std::min(rows_per_strip, layout_.height - block.row0);
        block.cols = layout_.width;
        // Strips are numbered plane by plane: with 4 strips a plane, strip 1 of plane 2 has index
        // 9.
        block.index = plane * strips_per_plane + s;
        // The last strip is counted with the rows it really has, so a short one is not taken for
        // truncated.
        block.bytes = row_bytes * block.rows;
        // All the strips of a plane are checked before the first of them is decoded.
        if (Status stored = CheckStoredBytes(block.index, block.bytes, "strip"); !stored)
          return stored;
        blocks.push_back(block);
      }
      if (Status decoded = DecodeBlocks(blocks, false, row_bytes, plane); !decoded) return decoded;
    }
    return {};
  }

  Status ReadTiles() {
    std::uint32_t tile_width = 0, tile_height = 0;
    if (!TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width) ||
        !TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tile_height) || tile_width == 0 ||
        tile_height == 0) {
      return Failure("is damaged: its tiles have no size").failure();
    }
    // A tile may be larger than the image, but not so much larger that its buffer alone is huge.
    const std::uint64_t tile_pixels = static_cast<std::uint64_t>(tile_width) * tile_height;
    const std::uint64_t image_pixels = static_cast<std::uint64_t>(layout_.width) * layout_.height;
    // Limiting the sides first also bounds the products below.
    if (tile_width > static_cast<std::uint32_t>(kMaxFilmSide) ||
        tile_height > static_cast<std::uint32_t>(kMaxFilmSide) ||
        tile_pixels > std::max<std::uint64_t>(4 * image_pixels, 1 << 20)) {
      return Error{ErrorKind::kDamaged,
                   name_ + " is damaged: its tiles of " + std::to_string(tile_width) + " x " +
                       std::to_string(tile_height) + " pixels are far larger than the image"};
    }
    const size_t tile_row_bytes =
        static_cast<size_t>(tile_width) * ChunkSamples() * layout_.sample_bytes;
    const size_t tile_bytes = tile_row_bytes * tile_height;
    // Rounds up, so that a partly filled tile at the edge counts: 1000 columns in tiles of 256
    // need 4.
    const std::uint64_t across = (layout_.width + tile_width - 1) / tile_width;
    const std::uint64_t down = (layout_.height + tile_height - 1) / tile_height;
    if (TIFFNumberOfTiles(tiff_) <
        across * down * (layout_.planar ? layout_.samples_per_pixel : 1)) {
      return Failure("is damaged: it has too few tiles").failure();
    }
    for (int plane = 0; plane < Planes(); ++plane) {
      std::vector<Block> blocks;
      for (std::uint32_t row0 = 0; row0 < layout_.height; row0 += tile_height) {
        for (std::uint32_t col0 = 0; col0 < layout_.width; col0 += tile_width) {
          Block block;
          // The plane matters only for planar files, where each plane has its own set of tiles.
          block.index = TIFFComputeTile(tiff_, col0, row0, 0, static_cast<std::uint16_t>(plane));
          block.col0 = col0;
          block.row0 = row0;
          // Cuts off the padding at the edge: with 1000 columns and tiles of 256, the tile
          // starting at 768 gives 232 columns.
          block.cols = std::min(tile_width, layout_.width - col0);
          block.rows = std::min(tile_height, layout_.height - row0);
          // Edge tiles are stored at full size, padding included, so the whole tile must decode.
          block.bytes = tile_bytes;
          if (Status stored = CheckStoredBytes(block.index, tile_bytes, "tile"); !stored)
            return stored;
          blocks.push_back(block);
        }
      }
      // Called once a plane, with the full tile row as stride, since the clipped columns do not
      // change where the next row starts.
      if (Status decoded = DecodeBlocks(blocks, true, tile_row_bytes, plane); !decoded)
        return decoded;
    }
    return {};
  }

  std::string name_;
  int frame_ = 0;
  int threads_ = 0;
  MemoryFile file_;
  // Errors of the handle opened by Decode; the further handles of DecodeBlocks collect theirs
  // separately.
  Messages messages_;
  // Valid only while Decode runs, which closes it on return.
  TIFF* tiff_ = nullptr;
  Layout layout_;
  FilmImage image_;
};

}  // namespace

// Each call has a decoder of its own, so calls share no state but libtiff's silenced global
// handlers. The bytes are needed only until it returns, as the image holds its own pixels.
Result<FilmImage> DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& name,
                             int frame, int threads) {
  return TiffDecoder(bytes, name, frame, threads).Decode();
}

}  // namespace backlaue
