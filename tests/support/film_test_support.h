// Helpers of the film tests: a scratch directory, and PNG and JPEG files written with the
// libraries themselves, independently of the film readers.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace backlaue {

using FilmBytes = std::vector<std::uint8_t>;
// The sample of a channel of a pixel: (col, row, channel).
using FilmSampleFn = std::function<unsigned(int, int, int)>;

// A directory of its own for each test, removed afterwards.
class FilmScratch {
 public:
  FilmScratch() {
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_film_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~FilmScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FilmScratch(const FilmScratch&) = delete;
  FilmScratch& operator=(const FilmScratch&) = delete;
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline void WriteFilmBytes(const std::filesystem::path& path, const FilmBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace film_test {

struct PngWriteState {
  FilmBytes bytes;
  int width = 0, height = 0, bit_depth = 8, colour_type = PNG_COLOR_TYPE_GRAY, channels = 1;
  bool interlaced = false;
  const FilmSampleFn* sample = nullptr;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
};

inline void PngAppend(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->bytes.insert(state->bytes.end(), data, data + length);
}
inline void PngNoFlush(png_structp) {}
inline void PngQuiet(png_structp, png_const_charp) {}

// All the state lives in `state`, so the longjmp of an error skips no destructor.
inline bool PngWriteAll(png_structp png, png_infop info, PngWriteState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &state, PngAppend, PngNoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(state.width),
               static_cast<png_uint_32>(state.height), state.bit_depth, state.colour_type,
               state.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (state.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
  }
  png_write_info(png, info);
  png_write_image(png, state.rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace film_test

// A PNG of the given layout written by libpng; samples are big-endian for 16 bits, as PNG stores
// them.
inline FilmBytes EncodeTestPng(int width, int height, int bit_depth, int colour_type,
                               bool interlaced, const FilmSampleFn& sample) {
  film_test::PngWriteState state;
  state.width = width;
  state.height = height;
  state.bit_depth = bit_depth;
  state.colour_type = colour_type;
  state.interlaced = interlaced;
  state.channels = colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_PALETTE ? 1
                   : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA                                  ? 2
                   : colour_type == PNG_COLOR_TYPE_RGB                                         ? 3
                                                                                               : 4;
  const size_t bits_per_row = static_cast<size_t>(width) * state.channels * bit_depth;
  const size_t row_bytes = (bits_per_row + 7) / 8;
  state.pixels.assign(row_bytes * height, 0);
  for (int r = 0; r < height; ++r) {
    png_byte* row = state.pixels.data() + r * row_bytes;
    for (int c = 0; c < width; ++c) {
      for (int k = 0; k < state.channels; ++k) {
        const unsigned v = sample(c, r, k);
        const size_t index = static_cast<size_t>(c) * state.channels + k;
        if (bit_depth == 16) {
          row[2 * index] = static_cast<png_byte>(v >> 8);
          row[2 * index + 1] = static_cast<png_byte>(v & 0xff);
        } else if (bit_depth == 8) {
          row[index] = static_cast<png_byte>(v);
        } else {
          const size_t bit = index * bit_depth;
          row[bit / 8] |=
              static_cast<png_byte>((v & ((1u << bit_depth) - 1)) << (8 - bit_depth - bit % 8));
        }
      }
    }
    state.rows.push_back(row);
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, film_test::PngQuiet);
  png_infop info = png_create_info_struct(png);
  const bool written = film_test::PngWriteAll(png, info, state);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(written);
  return state.bytes;
}

// A JPEG of 1 (grey) or 3 (RGB) components written by libjpeg at the quality given, without
// chroma subsampling.
inline FilmBytes EncodeTestJpeg(int width, int height, int components, int quality,
                                const FilmSampleFn& sample, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int k = 0; k < info.num_components; ++k) {
    info.comp_info[k].h_samp_factor = 1;
    info.comp_info[k].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    const int r = static_cast<int>(info.next_scanline);
    for (int c = 0; c < width; ++c) {
      for (int k = 0; k < components; ++k)
        row[static_cast<size_t>(c) * components + k] = static_cast<JSAMPLE>(sample(c, r, k));
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  FilmBytes bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

// The JPEG with its scan number `scan` (from 1) repeated until the file holds `scans` scans, as
// a hostile file repeats a scan of a few bytes that makes the decoder go over the image again.
inline FilmBytes RepeatJpegScan(const FilmBytes& jpeg, int scan, int scans) {
  // The start of each scan (its SOS marker) and the end of the last one (EOI).
  std::vector<size_t> starts;
  size_t at = 2, eoi = jpeg.size();
  while (at + 2 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xD9 || at + 4 > jpeg.size()) {
      eoi = at;
      break;
    }
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (marker == 0xDA) starts.push_back(at);
    at += 2 + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
    while (at + 1 < jpeg.size() &&
           !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7)))
      ++at;
  }
  EXPECT_LE(static_cast<size_t>(scan), starts.size());
  EXPECT_GE(static_cast<size_t>(scans), starts.size());
  starts.push_back(eoi);
  const auto begin =
      jpeg.begin() + static_cast<std::ptrdiff_t>(starts[static_cast<size_t>(scan) - 1]);
  const auto end = jpeg.begin() + static_cast<std::ptrdiff_t>(starts[static_cast<size_t>(scan)]);
  FilmBytes bytes(jpeg.begin(), end);
  for (size_t k = starts.size() - 1; k < static_cast<size_t>(scans); ++k)
    bytes.insert(bytes.end(), begin, end);
  bytes.insert(bytes.end(), end, jpeg.end());
  return bytes;
}

}  // namespace backlaue
