// Decoding a JPEG image held in memory with libjpeg: grey, or colour taken to its luminance.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "core/quoted_text.h"
#include "film/image_decoders.h"

namespace {

using Result = FilmResult<FilmImage>;

// The error manager and everything the function that calls setjmp touches, so that the longjmp
// from libjpeg's error exit skips no destructor and leaves no local in doubt.
struct JpegState {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  int damage_code = 0;  // the first warning that means the data is cut short or damaged
  char damage_message[JMSG_LENGTH_MAX] = {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  J_COLOR_SPACE colour_space = JCS_UNKNOWN;
  std::vector<JSAMPLE> row;
  FilmImage* image = nullptr;
};

void ErrorExit(j_common_ptr info) {
  auto* state = reinterpret_cast<JpegState*>(info->err);
  info->err->format_message(info, state->message);
  std::longjmp(state->jump, 1);
}

// Warnings (level -1) that mean the decoded pixels are not the stored ones are kept; the rest of
// libjpeg's messages (traces, and benign warnings such as padding between markers) are dropped.
void EmitMessage(j_common_ptr info, int level) {
  if (level != -1) return;
  auto* state = reinterpret_cast<JpegState*>(info->err);
  const int code = info->err->msg_code;
  const bool damaging = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER ||
                        code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL;
  if (damaging && state->damage_code == 0) {
    state->damage_code = code;
    info->err->format_message(info, state->damage_message);
  }
}

void OutputMessage(j_common_ptr) {}

bool ReadHeader(jpeg_decompress_struct& info, std::span<const std::uint8_t> bytes,
                JpegState& state) {
  if (setjmp(state.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  state.width = info.image_width;
  state.height = info.image_height;
  state.components = info.num_components;
  state.colour_space = info.jpeg_color_space;
  return true;
}

bool ReadRows(jpeg_decompress_struct& info, JpegState& state) {
  if (setjmp(state.jump)) return false;
  // libjpeg makes grey from colour by taking the Y of YCbCr, or the Rec. 601 luma of RGB.
  info.out_color_space = JCS_GRAYSCALE;
  info.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_start_decompress(&info);
  float* const out = state.image->pixels.data();
  while (info.output_scanline < info.output_height) {
    const size_t r = info.output_scanline;
    JSAMPROW row = state.row.data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    for (std::uint32_t c = 0; c < state.width; ++c)
      out[r * state.width + c] = static_cast<float>(state.row[c]);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

FilmResult<FilmImage> DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name) {
  JpegState state;
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&state.manager);
  state.manager.error_exit = ErrorExit;
  state.manager.emit_message = EmitMessage;
  state.manager.output_message = OutputMessage;
  struct Owner {
    jpeg_decompress_struct* info;
    ~Owner() { jpeg_destroy_decompress(info); }
  } owner{&info};

  if (!ReadHeader(info, bytes, state)) {
    if (state.damage_code == JWRN_JPEG_EOF) return Result::Fail(name + " is truncated");
    return Result::Fail(name + " is not a readable JPEG image (" + PrintableText(state.message) + ")");
  }
  if (const std::string error = FilmSizeError(name, state.width, state.height); !error.empty()) {
    return Result::Fail(error);
  }
  const bool grey = state.components == 1 && state.colour_space == JCS_GRAYSCALE;
  const bool colour =
      state.components == 3 && (state.colour_space == JCS_YCbCr || state.colour_space == JCS_RGB);
  if (!grey && !colour) {
    return Result::Fail(name + " holds JPEG pixels of " + std::to_string(state.components) +
                        " components in colour space " + std::to_string(state.colour_space) +
                        "; the JPEG images read are grey or colour (YCbCr or RGB)");
  }

  FilmImage image;
  image.width = static_cast<int>(state.width);
  image.height = static_cast<int>(state.height);
  image.full_scale = 255.0f;
  image.pixels.assign(static_cast<size_t>(state.width) * state.height, 0.0f);
  state.image = &image;
  state.row.assign(state.width, 0);

  if (!ReadRows(info, state)) return Result::Fail(name + " is damaged (" + PrintableText(state.message) + ")");
  if (state.damage_code == JWRN_JPEG_EOF) return Result::Fail(name + " is truncated");
  if (state.damage_code != 0)
    return Result::Fail(name + " is damaged (" + PrintableText(state.damage_message) + ")");
  return Result::Ok(std::move(image));
}
