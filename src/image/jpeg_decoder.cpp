// Decoding a JPEG image held in memory with libjpeg: grey, or colour taken to its luminance.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "core/quoted_text.h"
#include "image/image_decoders.h"

namespace backlaue {

namespace {

// A file of many scans (each a few bytes that may go over the whole image again) could keep the
// reader busy for minutes. Encoders write a few tens of scans at most, and successive
// approximation sends a coefficient at most 14 times (its low bit from 13 down to 0).
constexpr int kMaxJpegScans = 256;
constexpr std::uint64_t kMaxJpegCoefficientPasses = 16;

// The error manager and everything the function that calls setjmp touches, so that the longjmp
// from libjpeg's error exit skips no destructor and leaves no local in doubt.
struct JpegState {
  jpeg_error_mgr manager{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  std::string refusal;                  // why the file is refused before all its scans are read
  bool reading_scans = false;           // the scans are being read into the coefficients
  int scans_counted = 0;                // the scans whose work is in coefficients_read
  std::uint64_t coefficients_read = 0;  // of the blocks of every scan so far
  std::uint64_t coefficient_limit = 0;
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

// Called by libjpeg as it reads the scans of a multi-scan file: each new scan adds its
// coefficients (blocks of its components times its spectral band) to the work of the file.
void MonitorScans(j_common_ptr common) {
  auto* state = reinterpret_cast<JpegState*>(common->err);
  if (!state->reading_scans) return;
  const auto& info = *reinterpret_cast<j_decompress_ptr>(common);
  if (info.input_scan_number <= state->scans_counted) return;
  state->scans_counted = info.input_scan_number;
  if (info.input_scan_number > kMaxJpegScans) {
    state->refusal = "has more than " + std::to_string(kMaxJpegScans) +
                     " scans; JPEG images of that many are not read";
    std::longjmp(state->jump, 1);
  }
  const std::uint64_t band = static_cast<std::uint64_t>(std::clamp(info.Se - info.Ss + 1, 1, 64));
  for (int k = 0; k < info.comps_in_scan; ++k) {
    const jpeg_component_info& component = *info.cur_comp_info[k];
    state->coefficients_read +=
        std::uint64_t{component.width_in_blocks} * component.height_in_blocks * band;
  }
  if (state->coefficients_read > state->coefficient_limit) {
    state->refusal = "has scans that go over its pixels more than " +
                     std::to_string(kMaxJpegCoefficientPasses) +
                     " times; JPEG images of so much work are not read";
    std::longjmp(state->jump, 1);
  }
}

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
  std::uint64_t blocks = 0;
  for (int k = 0; k < info.num_components; ++k)
    blocks += std::uint64_t{info.comp_info[k].width_in_blocks} * info.comp_info[k].height_in_blocks;
  state.coefficient_limit = kMaxJpegCoefficientPasses * DCTSIZE2 * blocks;
  state.progress.progress_monitor = MonitorScans;
  info.progress = &state.progress;
  state.reading_scans = true;
  jpeg_start_decompress(&info);
  state.reading_scans = false;
  // Only now, so that a file refused while its scans are read never holds the image too.
  state.image->pixels.assign(static_cast<size_t>(state.width) * state.height, 0.0f);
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

Result<FilmImage> DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name) {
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
    if (state.damage_code == JWRN_JPEG_EOF)
      return Error{ErrorKind::kDamaged, name + " is truncated"};
    return Error{ErrorKind::kDamaged,
                 name + " is not a readable JPEG image (" + PrintableText(state.message) + ")"};
  }
  if (const std::string error = ImageSizeError(name, state.width, state.height); !error.empty()) {
    return Error{ErrorKind::kDamaged, error};
  }
  const bool grey = state.components == 1 && state.colour_space == JCS_GRAYSCALE;
  const bool colour =
      state.components == 3 && (state.colour_space == JCS_YCbCr || state.colour_space == JCS_RGB);
  if (!grey && !colour) {
    return Error{ErrorKind::kDamaged,
                 name + " holds JPEG pixels of " + std::to_string(state.components) +
                     " components in colour space " + std::to_string(state.colour_space) +
                     "; the JPEG images read are grey or colour (YCbCr or RGB)"};
  }

  FilmImage image;
  image.width = static_cast<int>(state.width);
  image.height = static_cast<int>(state.height);
  image.full_scale = 255.0f;
  state.image = &image;
  state.row.assign(state.width, 0);

  if (!ReadRows(info, state)) {
    if (!state.refusal.empty()) return Error{ErrorKind::kDamaged, name + " " + state.refusal};
    return Error{ErrorKind::kDamaged, name + " is damaged (" + PrintableText(state.message) + ")"};
  }
  if (state.damage_code == JWRN_JPEG_EOF) return Error{ErrorKind::kDamaged, name + " is truncated"};
  if (state.damage_code != 0)
    return Error{ErrorKind::kDamaged,
                 name + " is damaged (" + PrintableText(state.damage_message) + ")"};
  return Result<FilmImage>::Ok(std::move(image));
}

}  // namespace backlaue
