// Decoding a PNG image held in memory with libpng: 8 or 16-bit grey or RGB, alpha ignored.
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/quoted_text.h"
#include "image/image_decoders.h"
#include "image/luminance.h"

namespace backlaue {

namespace {

// Everything the functions that call setjmp touch lives here, outside their frames, so that a
// longjmp from libpng's error handler skips no destructor and leaves no local in doubt.
struct PngState {
  std::span<const std::uint8_t> bytes;
  size_t position = 0;
  // Set by ReadFn before it raises its error, so that Failure can tell a short file from a corrupt
  // one.
  bool truncated = false;
  char message[256] = {};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  std::vector<std::uint8_t> rows;  // one row, or every row of an interlaced image
  size_t row_bytes = 0;
  FilmImage* image = nullptr;
};

// libpng relies on its error handler not returning. The text is copied, cut to 255 characters if
// longer, before the jump to the setjmp of ReadHeader or ReadRows, whichever is running, which
// then returns false.
void ErrorFn(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on; with a null handler libpng would print them to
// stderr.
void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  // position never exceeds the size, so this subtraction cannot wrap, as position + length could.
  // With 10 bytes left, a request for 12 is refused whole, and png_error does not return to the
  // copy below.
  if (state->bytes.size() - state->position < length) {
    state->truncated = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(data, state->bytes.data() + state->position, length);
  state->position += length;
}

bool ReadHeader(png_structp png, png_infop info, PngState& state) {
  // A jump target holds only while the function that called setjmp is active, so ReadRows sets its
  // own.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &state, ReadFn);
  png_read_info(png, info);
  png_get_IHDR(png, info, &state.width, &state.height, &state.bit_depth, &state.colour_type,
               &state.interlace, nullptr, nullptr);
  return true;
}

// Samples per pixel. 0 stands for a palette or an unknown type, which DecodePng refuses before any
// row is read.
int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 0;
  }
}

// One decoded row of native samples (big-endian for 16 bits) into a row of grey floats.
void ConvertRow(const std::uint8_t* in, const PngState& state, float* out) {
  const int channels = Channels(state.colour_type);
  const bool colour = channels >= 3;
  const int bytes = state.bit_depth / 8;
  const auto sample = [bytes](const std::uint8_t* at) -> double {
    return bytes == 1 ? at[0] : (at[0] << 8 | at[1]);
  };
  // A 16-bit RGB pixel takes 3 x 2 = 6 bytes: red at in, green at in + 2, blue at in + 4. Alpha
  // comes last in a pixel, so the step passes over it unread.
  for (png_uint_32 c = 0; c < state.width; ++c, in += static_cast<size_t>(channels) * bytes) {
    out[c] = colour ? static_cast<float>(Luminance(sample(in), sample(in + bytes),
                                                   sample(in + std::ptrdiff_t{2} * bytes)))
                    : static_cast<float>(sample(in));
  }
}

bool ReadRows(png_structp png, png_infop info, PngState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Must come before png_read_update_info, which fixes the row layout. Gives 1 for a plain image
  // and 7 for an interlaced one.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  float* const out = state.image->pixels.data();
  if (passes == 1) {
    for (png_uint_32 r = 0; r < state.height; ++r) {
      png_read_row(png, state.rows.data(), nullptr);
      ConvertRow(state.rows.data(), state, out + static_cast<size_t>(r) * state.width);
    }
    return true;
  }
  // A pass fills in only its own pixels of a row, so the same buffer must be handed back with the
  // earlier passes still in it; conversion waits for the last pass.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 r = 0; r < state.height; ++r) {
      png_read_row(png, state.rows.data() + r * state.row_bytes, nullptr);
    }
  }
  for (png_uint_32 r = 0; r < state.height; ++r) {
    ConvertRow(state.rows.data() + r * state.row_bytes, state,
               out + static_cast<size_t>(r) * state.width);
  }
  return true;
}

Result<FilmImage> Failure(const std::string& name, const PngState& state, const char* what) {
  if (state.truncated) return Error{ErrorKind::kDamaged, name + " is truncated"};
  std::string text = name + " " + what;
  if (state.message[0] != '\0') text += " (" + PrintableText(state.message) + ")";
  return Error{ErrorKind::kDamaged, text};
}

}  // namespace

Result<FilmImage> DecodePng(std::span<const std::uint8_t> bytes, const std::string& name) {
  PngState state;
  state.bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, ErrorFn, WarningFn);
  if (png == nullptr)
    return Error{ErrorKind::kOutOfMemory, name + " cannot be read: out of memory"};
  png_infop info = png_create_info_struct(png);
  // Frees both structs on every return below, including the one where info is null.
  struct Owner {
    png_structp* png;
    png_infop* info;
    ~Owner() { png_destroy_read_struct(png, info, nullptr); }
  } owner{&png, &info};
  if (info == nullptr)
    return Error{ErrorKind::kOutOfMemory, name + " cannot be read: out of memory"};

  if (!ReadHeader(png, info, state)) {
    // A header read far enough to give the size says first whether the image is too large.
    const png_uint_32 width = png_get_image_width(png, info),
                      height = png_get_image_height(png, info);
    // The jump skipped png_get_IHDR, so state.width and state.height are still 0 and the size is
    // asked of libpng instead; 0 means that it was not reached.
    if (width != 0 && height != 0) {
      if (const std::string error = ImageSizeError(name, width, height); !error.empty())
        return Error{ErrorKind::kDamaged, error};
    }
    return Failure(name, state, "is not a readable PNG image");
  }
  // Settled before the size is narrowed to int and memory is taken for the pixels.
  if (const std::string error = ImageSizeError(name, state.width, state.height); !error.empty()) {
    return Error{ErrorKind::kDamaged, error};
  }
  const int channels = Channels(state.colour_type);
  // Depths of 1, 2 and 4 bits pack several samples in a byte, which ConvertRow cannot step
  // through.
  if (channels == 0 || (state.bit_depth != 8 && state.bit_depth != 16)) {
    const char* kind = state.colour_type == PNG_COLOR_TYPE_PALETTE ? "palette colour" : "";
    return Error{
        ErrorKind::kDamaged,
        name + " holds " + std::to_string(state.bit_depth) + "-bit " +
            (kind[0] != '\0' ? std::string(kind)
                             : "samples of colour type " + std::to_string(state.colour_type)) +
            "; the PNG images read are 8 or 16-bit grey or RGB, with or without alpha"};
  }

  FilmImage image;
  image.width = static_cast<int>(state.width);
  image.height = static_cast<int>(state.height);
  image.full_scale = state.bit_depth == 8 ? 255.0f : 65535.0f;
  image.pixels.assign(static_cast<size_t>(state.width) * state.height, 0.0f);
  state.image = &image;
  // A 16-bit RGB image with alpha, 100 pixels wide, has rows of 100 x 4 x 2 = 800 bytes. If it is
  // interlaced and 50 rows high, the buffer takes 40000 bytes, otherwise 800.
  state.row_bytes = static_cast<size_t>(state.width) * channels * (state.bit_depth / 8);
  state.rows.assign(state.row_bytes * (state.interlace == PNG_INTERLACE_NONE ? 1 : state.height),
                    0);

  if (!ReadRows(png, info, state)) return Failure(name, state, "is damaged");
  return Result<FilmImage>::Ok(std::move(image));
}

}  // namespace backlaue
