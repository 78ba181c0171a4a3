// The film image readers: TIFF, PNG and JPEG layouts read back, and damaged, truncated, oversized
// or foreign files refused with a message and without a word from the libraries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/luminance.h"
#include "support/film_test_support.h"

using namespace backlaue;

namespace {

// One row of a test table. WriteTestTiff turns it into tags and sample bytes, and TestSample gives
// the values to expect back, so both sides of a comparison follow from the same fields. The tables
// fill it by position, so a field added or moved here means changing each row.
struct TiffLayout {
  const char* name;
  int bits;
  int format;  // SAMPLEFORMAT_*
  int spp;     // samples a pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
  bool tiled;
  bool planar;
  int compression;  // COMPRESSION_*
  int predictor;    // 1 none, 2 horizontal, 3 floating point
  bool big_endian;
};

// Sample values every format holds exactly (a float holds integers up to 2^24).
double TestSample(const TiffLayout& layout, int c, int r, int k) {
  // The weights differ for column, row and sample index, so a swap of rows and columns or of two
  // colours changes the values. At c = 36, r = 20, k = 0 an 8-bit layout gives (252 + 260) % 256 =
  // 0, which is -128 when signed.
  const long long base = c * 7 + r * 13 + k * 50;
  // Steps of a quarter are exact in binary, so the value survives the narrowing to float in
  // StoreSample. Pixel 0,0 of sample 0 is -3.0, which puts negative samples into the float layouts
  // too.
  if (layout.format == SAMPLEFORMAT_IEEEFP) return (c - r) * 0.25 + k * 1.5 - 3.0;
  const bool is_signed = layout.format == SAMPLEFORMAT_INT;
  switch (layout.bits) {
    case 8:
      return static_cast<double>(base % 256) - (is_signed ? 128 : 0);
    case 16:
      return static_cast<double>((c * 997LL + r * 131LL + k * 5000LL) % 65536) -
             (is_signed ? 32768 : 0);
    default:
      // The remainder stays below 2^24 although the samples have 32 bits, because the reader
      // returns floats. The signed case moves the range to -2^23 .. 2^23 - 1.
      return static_cast<double>((c * 123457LL + r * 98765LL + k * 1000003LL) % (1 << 24)) -
             (is_signed ? (1 << 23) : 0);
  }
}

// Writes the value in the byte order of the machine, also for big-endian layouts: libtiff takes
// native samples and swaps them itself when the file needs it. The bytes go in by memcpy because
// the target is a plain byte buffer.
void StoreSample(const TiffLayout& layout, double value, std::uint8_t* at) {
  if (layout.format == SAMPLEFORMAT_IEEEFP) {
    const float f = static_cast<float>(value);
    std::memcpy(at, &f, 4);
    return;
  }
  // Masking a negative value keeps its two's complement bits, so one path serves signed and
  // unsigned samples: -128 & 0xff is 0x80, the byte of an int8 -128.
  const long long v = static_cast<long long>(value);
  if (layout.bits == 8) {
    const auto b = static_cast<std::uint8_t>(v & 0xff);
    std::memcpy(at, &b, 1);
  } else if (layout.bits == 16) {
    const auto h = static_cast<std::uint16_t>(v & 0xffff);
    std::memcpy(at, &h, 2);
  } else {
    const auto w = static_cast<std::uint32_t>(v & 0xffffffff);
    std::memcpy(at, &w, 4);
  }
}

// A nonzero return tells libtiff that the message is dealt with, so its global handler is not
// called and nothing is printed while a test file is written.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Writes the layout with libtiff itself: width x height pixels in strips of 5 rows or tiles of
// 16 x 16, so that the last strip and the edge tiles are partial.
void WriteTestTiff(const std::filesystem::path& path, const TiffLayout& layout, int width,
                   int height) {
  // The handlers are attached through the options of this one handle, which leaves the global
  // libtiff handlers as they were. The options can be freed as soon as the file is open.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
  // In a libtiff mode string the second letter sets the byte order of a new file: "b" is
  // big-endian here, not binary, and "l" is little-endian.
  TIFF* tiff = TIFFOpenExt(path.c_str(), layout.big_endian ? "wb" : "wl", options);
  TIFFOpenOptionsFree(options);
  // A fatal assertion returns from this function alone, which must therefore be void. The calling
  // test goes on and then fails at its own check of the read.
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.spp);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               layout.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  // The predictor tag belongs to the LZW and Deflate codecs and is known to libtiff after the
  // compression has been set, so this line has to stay below that one.
  if (layout.predictor != 1) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
  // The sample beyond grey or RGB has to be declared as an extra one. It is tagged as unassociated
  // alpha, meaning that the colours are not multiplied by it.
  if (layout.spp == 2 || layout.spp == 4) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const int bytes = layout.bits / 8;
  // A planar file holds spp planes of one sample a pixel, a contiguous one a single plane of spp
  // interleaved samples. For 16-bit RGB that is three planes of 2 bytes a pixel or one of 6 bytes.
  // The loops below cover both through planes and chunk.
  const int planes = layout.planar ? layout.spp : 1;
  const int chunk = layout.planar ? 1 : layout.spp;
  if (layout.tiled) {
    constexpr int kTile = 16;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> tile(static_cast<size_t>(kTile) * kTile * chunk * bytes);
    for (int plane = 0; plane < planes; ++plane) {
      for (int r0 = 0; r0 < height; r0 += kTile) {
        for (int c0 = 0; c0 < width; c0 += kTile) {
          // Clears what the previous tile left, so the padding of an edge tile is zero. With a
          // width of 37 the last tile starts at column 32 and has 5 real columns and 11 of
          // padding.
          std::fill(tile.begin(), tile.end(), 0);
          for (int r = r0; r < std::min(height, r0 + kTile); ++r) {
            for (int c = c0; c < std::min(width, c0 + kTile); ++c) {
              for (int k = 0; k < chunk; ++k) {
                // Byte offset within the tile, whose rows are kTile pixels long even at the right
                // edge of the image. In a 16-bit RGB tile, row 1, column 2, sample 1 lies at ((16
                // + 2) * 3 + 1) * 2 = 110.
                const size_t at =
                    ((static_cast<size_t>(r - r0) * kTile + (c - c0)) * chunk + k) * bytes;
                // In a planar file k stays 0 and the plane number chooses the sample; otherwise k
                // does.
                StoreSample(layout, TestSample(layout, c, r, layout.planar ? plane : k),
                            tile.data() + at);
              }
            }
          }
          // The tile is addressed by the pixel at its top left corner, not by an index. The call
          // returns the number of bytes written, or -1 on failure.
          ASSERT_GT(TIFFWriteTile(tiff, tile.data(), c0, r0, 0, static_cast<std::uint16_t>(plane)),
                    0);
        }
      }
    }
  } else {
    // The 21 rows of the small layouts make four full strips and one of a single row.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
    std::vector<std::uint8_t> row(static_cast<size_t>(width) * chunk * bytes);
    // One plane is finished before the next begins, and its rows go from top to bottom, since a
    // compressed strip has to be written in sequence.
    for (int plane = 0; plane < planes; ++plane) {
      for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
          for (int k = 0; k < chunk; ++k) {
            // The whole row is filled again before each write. This matters because libtiff may
            // swap the bytes or apply the predictor in the caller's buffer.
            StoreSample(layout, TestSample(layout, c, r, layout.planar ? plane : k),
                        row.data() + (static_cast<size_t>(c) * chunk + k) * bytes);
          }
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), r, static_cast<std::uint16_t>(plane)), 1);
      }
    }
  }
  // Closing flushes the last strip and writes the directory with the tags. Before this the file
  // cannot be read back.
  TIFFClose(tiff);
}

// Reads the file with standard error captured, and fails the test if anything was printed.
Result<FilmImage> ReadQuietly(const std::filesystem::path& path) {
  // The capture has to be ended by GetCapturedStderr before another one starts, so nothing between
  // the two calls may return early. The check is an EXPECT because a fatal assertion cannot be
  // used in a function that returns a value.
  testing::internal::CaptureStderr();
  auto result = ReadFilmImage(path);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "") << path;
  return result;
}

// As ReadQuietly, for bytes in memory. The name need not exist as a file; the tests look for it in
// the error messages.
Result<FilmImage> ReadBytesQuietly(const FilmBytes& bytes, const std::string& name) {
  testing::internal::CaptureStderr();
  auto result = ReadFilmImageFromMemory(bytes, name);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "") << name;
  return result;
}

TEST(FilmReader, TiffLayoutsReadBackAsGreyOrLuminance) {
  const TiffLayout layouts[] = {
      {"u8 grey strips", 8, SAMPLEFORMAT_UINT, 1, false, false, COMPRESSION_NONE, 1, false},
      {"u8 grey PackBits", 8, SAMPLEFORMAT_UINT, 1, false, false, COMPRESSION_PACKBITS, 1, false},
      {"i8 grey LZW", 8, SAMPLEFORMAT_INT, 1, false, false, COMPRESSION_LZW, 1, false},
      {"u16 grey LZW predictor big-endian", 16, SAMPLEFORMAT_UINT, 1, false, false, COMPRESSION_LZW,
       2, true},
      {"u16 grey tiles Deflate", 16, SAMPLEFORMAT_UINT, 1, true, false, COMPRESSION_ADOBE_DEFLATE,
       1, false},
      {"u16 grey old Deflate code", 16, SAMPLEFORMAT_UINT, 1, false, false, COMPRESSION_DEFLATE, 2,
       false},
      {"i16 grey tiles big-endian", 16, SAMPLEFORMAT_INT, 1, true, false, COMPRESSION_NONE, 1,
       true},
      {"u32 grey Deflate", 32, SAMPLEFORMAT_UINT, 1, false, false, COMPRESSION_ADOBE_DEFLATE, 1,
       false},
      {"i32 grey tiles LZW", 32, SAMPLEFORMAT_INT, 1, true, false, COMPRESSION_LZW, 1, false},
      {"f32 grey Deflate float predictor", 32, SAMPLEFORMAT_IEEEFP, 1, false, false,
       COMPRESSION_ADOBE_DEFLATE, 3, false},
      {"f32 grey tiles big-endian", 32, SAMPLEFORMAT_IEEEFP, 1, true, false, COMPRESSION_NONE, 1,
       true},
      {"u8 grey + alpha", 8, SAMPLEFORMAT_UINT, 2, false, false, COMPRESSION_NONE, 1, false},
      {"u8 RGB LZW", 8, SAMPLEFORMAT_UINT, 3, false, false, COMPRESSION_LZW, 1, false},
      {"u8 RGBA", 8, SAMPLEFORMAT_UINT, 4, false, false, COMPRESSION_NONE, 1, false},
      {"u16 RGB planar Deflate", 16, SAMPLEFORMAT_UINT, 3, false, true, COMPRESSION_ADOBE_DEFLATE,
       1, false},
      {"u16 RGB tiles PackBits", 16, SAMPLEFORMAT_UINT, 3, true, false, COMPRESSION_PACKBITS, 1,
       false},
      {"i16 RGB big-endian", 16, SAMPLEFORMAT_INT, 3, false, false, COMPRESSION_NONE, 1, true},
      {"f32 RGBA planar tiles LZW", 32, SAMPLEFORMAT_IEEEFP, 4, true, true, COMPRESSION_LZW, 1,
       false},
  };
  FilmScratch scratch;
  // Neither side is a multiple of 16 or of 5: 37 = 2 * 16 + 5 and 21 = 16 + 5, so a tiled layout
  // has six tiles, of which two are whole.
  constexpr int kWidth = 37, kHeight = 21;
  for (const TiffLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // The same file is written anew for each layout, so a failure leaves only the last layout on
    // disk; the trace above names the one at fault.
    const auto path = scratch.Path("layout.tif");
    WriteTestTiff(path, layout, kWidth, kHeight);
    const auto image = ReadQuietly(path);
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    const bool is_signed = layout.format == SAMPLEFORMAT_INT;
    // The largest value of the sample type: 65535 for unsigned 16-bit and 32767 for signed, where
    // is_signed takes one bit off the exponent. Float samples have no natural maximum and give 0.
    // For 32 bits the cast below rounds 4294967295 to 2^32.
    const double full_scale =
        layout.format == SAMPLEFORMAT_IEEEFP ? 0.0 : std::ldexp(1.0, layout.bits - is_signed) - 1.0;
    EXPECT_EQ(image->full_scale, static_cast<float>(full_scale));
    int wrong = 0;
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        // Alpha takes no part: two samples a pixel compare as grey by sample 0, four as RGB by
        // samples 0 to 2.
        const double expected =
            layout.spp >= 3 ? Luminance(TestSample(layout, c, r, 0), TestSample(layout, c, r, 1),
                                        TestSample(layout, c, r, 2))
                            : TestSample(layout, c, r, 0);
        // Relative for large values and absolute below 1, so that a luminance near zero is not
        // held to an impossible precision.
        const double tolerance = 1e-6 * std::max(1.0, std::fabs(expected));
        // The counter goes up on a mismatch alone, as the && stops before it otherwise. At most
        // three wrong pixels are reported for a layout, instead of all 777.
        if (std::fabs(image->At(c, r) - expected) > tolerance && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << c << "," << r << ": " << image->At(c, r) << " instead of "
                        << expected;
        }
      }
    }
  }
}

// Large enough to be decoded on several threads: each thread reads a run of strips or tiles
// through a handle of its own, and the image and the errors must not depend on how many.
TEST(FilmReader, LargeTiffsReadTheSameOnAnyNumberOfThreads) {
  // The first row is used again below for the damaged file, which is searched for strip 170. It
  // must stay a compressed layout in strips.
  const TiffLayout layouts[] = {
      {"u16 grey Deflate predictor", 16, SAMPLEFORMAT_UINT, 1, false, false,
       COMPRESSION_ADOBE_DEFLATE, 2, false},
      {"u16 RGB planar LZW", 16, SAMPLEFORMAT_UINT, 3, false, true, COMPRESSION_LZW, 1, false},
      {"f32 grey tiles PackBits", 32, SAMPLEFORMAT_IEEEFP, 1, true, false, COMPRESSION_PACKBITS, 1,
       false},
  };
  FilmScratch scratch;
  // In tiles the image is 65 x 65, the last column of them holding 7 pixels in width and the last
  // row a single pixel in height.
  constexpr int kWidth = 1031, kHeight = 1025;  // a partial last strip and partial edge tiles
  for (const TiffLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const auto path = scratch.Path("large.tif");
    WriteTestTiff(path, layout, kWidth, kHeight);
    FilmReadOptions one, many;
    one.threads = 1;
    many.threads = 7;
    const auto serial = ReadFilmImage(path, one);
    const auto parallel = ReadFilmImage(path, many);
    ASSERT_TRUE(serial.ok()) << serial.error;
    ASSERT_TRUE(parallel.ok()) << parallel.error;
    ASSERT_EQ(parallel->pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // Compared without a tolerance: how the work is divided may not change even the last bit of a
    // rounded luminance.
    EXPECT_TRUE(serial->pixels == parallel->pixels);
    // Pixels of the first and the last strips and tiles hold what was written.
    for (const auto& [c, r] : {std::pair{0, 0}, std::pair{kWidth - 1, 0}, std::pair{517, 600},
                               std::pair{0, kHeight - 1}, std::pair{kWidth - 1, kHeight - 1}}) {
      const double expected =
          layout.spp >= 3 ? Luminance(TestSample(layout, c, r, 0), TestSample(layout, c, r, 1),
                                      TestSample(layout, c, r, 2))
                          : TestSample(layout, c, r, 0);
      EXPECT_NEAR(parallel->At(c, r), expected, 1e-6 * std::max(1.0, std::fabs(expected)))
          << c << "," << r;
    }
  }
  // A strip far into the file damaged: the same message whatever the threads.
  const TiffLayout deflate = layouts[0];
  const auto path = scratch.Path("damaged.tif");
  WriteTestTiff(path, deflate, kWidth, kHeight);
  FilmBytes bytes;
  {
    // The handle is needed just for the position of the strip, which the directory holds. With 5
    // rows a strip, strip 170 covers rows 850 to 854 of 1025.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, 170);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Makes sure that all eight overwritten bytes lie inside the buffer before the loop indexes
    // it.
    ASSERT_LT(offset + 8, bytes.size());
    // The strip starts with the zlib header. Two bytes of 0xFF name no known method, and 65535
    // leaves 1 when divided by 31 where a valid header leaves 0, so decoding fails at once and not
    // by chance somewhere later.
    for (std::uint64_t i = 0; i < 8; ++i) bytes[offset + i] = 0xFF;
  }
  std::string first_error;
  for (const int threads : {1, 2, 7}) {
    FilmReadOptions options;
    options.threads = threads;
    // The capture covers the read alone and is closed before the first ASSERT, which could leave
    // the test with it still open.
    testing::internal::CaptureStderr();
    const auto image = ReadFilmImageFromMemory(bytes, "damaged.tif", options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(image.ok()) << threads;
    // The number in the message counts strips from 0, as the index given to TIFFGetStrileOffset
    // does.
    EXPECT_NE(image.error.find("strip 170 cannot be decoded"), std::string::npos) << image.error;
    // The run on one thread comes first and sets the text that the runs on 2 and 7 threads must
    // repeat exactly.
    if (first_error.empty()) first_error = image.error;
    EXPECT_EQ(image.error, first_error) << threads;
  }
}

TEST(FilmReader, PngLayoutsReadBackWithAlphaIgnored) {
  struct Case {
    const char* name;
    int bit_depth;
    int colour_type;
    bool interlaced;
  };
  const Case cases[] = {
      {"8-bit grey", 8, PNG_COLOR_TYPE_GRAY, false},
      {"16-bit grey", 16, PNG_COLOR_TYPE_GRAY, false},
      {"16-bit grey interlaced", 16, PNG_COLOR_TYPE_GRAY, true},
      {"8-bit grey + alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
      {"8-bit RGB", 8, PNG_COLOR_TYPE_RGB, false},
      {"16-bit RGB", 16, PNG_COLOR_TYPE_RGB, false},
      {"16-bit RGBA", 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
      {"8-bit RGBA interlaced", 8, PNG_COLOR_TYPE_RGB_ALPHA, true},
  };
  constexpr int kWidth = 29, kHeight = 17;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The 8-bit samples wrap at 256. The 16-bit ones reach at most 28 * 911 + 16 * 577 + 3 * 3001
    // = 43743 and do not wrap.
    const unsigned modulus = test.bit_depth == 8 ? 256 : 65536;
    // Serves both as the source for the encoder and as the expected value. It holds modulus by
    // reference and so must not outlive this pass of the loop. Column 1 gives 911 = 0x038F, whose
    // two bytes differ, so a swapped byte order would show in the 16-bit cases.
    const FilmSampleFn sample = [&](int c, int r, int k) {
      return static_cast<unsigned>((c * 911 + r * 577 + k * 3001) % modulus);
    };
    const auto image = ReadBytesQuietly(
        EncodeTestPng(kWidth, kHeight, test.bit_depth, test.colour_type, test.interlaced, sample),
        "test.png");
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    EXPECT_EQ(image->full_scale, test.bit_depth == 8 ? 255.0f : 65535.0f);
    const bool colour =
        test.colour_type == PNG_COLOR_TYPE_RGB || test.colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        // The alpha sample, k = 1 after grey and k = 3 after RGB, is left out, which is what makes
        // this a test that alpha is ignored.
        const double expected =
            colour ? Luminance(sample(c, r, 0), sample(c, r, 1), sample(c, r, 2)) : sample(c, r, 0);
        ASSERT_NEAR(image->At(c, r), expected, 1e-6 * std::max(1.0, expected)) << c << "," << r;
      }
    }
  }
}

TEST(FilmReader, JpegGreyAndColourReadBackAsLuminance) {
  constexpr int kWidth = 40, kHeight = 24;
  // A smooth pattern, which JPEG at full quality keeps within a grey level or two.
  const FilmSampleFn sample = [](int c, int r, int k) {
    // The largest value, at column 39, row 23 and component 2, is 60 + 78 + 69 + 40 = 247. Staying
    // clear of 0 and 255 keeps the codec from clipping, which would add to the error.
    return static_cast<unsigned>(60 + 2 * c + 3 * r + 20 * k);
  };
  for (const int components : {1, 3}) {
    SCOPED_TRACE(components);
    const auto image =
        ReadBytesQuietly(EncodeTestJpeg(kWidth, kHeight, components, 100, sample), "test.jpg");
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    EXPECT_EQ(image->full_scale, 255.0f);
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        const double expected = components == 1
                                    ? sample(c, r, 0)
                                    : Luminance(sample(c, r, 0), sample(c, r, 1), sample(c, r, 2));
        // JPEG is lossy and a colour image also passes through YCbCr with rounding, so the
        // tolerance is in grey levels and not relative as for the other formats.
        ASSERT_NEAR(image->At(c, r), expected, 2.5) << c << "," << r;
      }
    }
  }
}

// libjpeg's simple progression of a grey image has six scans: DC, AC 1-5, AC 6-63, AC 1-63
// refined, DC refined, AC 1-63 refined. Repeating one of them costs a few bytes of the file and a
// pass of the decoder over the image; a file may hold up to 256 scans and read each coefficient
// of its blocks 16 times on average.
TEST(FilmReader, JpegScansAndTheirWorkAreBounded) {
  // A flat image, whose repeated scans decode to the same coefficients.
  const FilmBytes jpeg = EncodeTestJpeg(
      32, 24, 1, 90, [](int, int, int) { return 100u; }, true);
  // The unchanged file has to read first: its pixels are the reference for the cases that are
  // accepted.
  const auto original = ReadBytesQuietly(jpeg, "p.jpg");
  ASSERT_TRUE(original.ok()) << original.error;
  struct Case {
    // The scan to repeat, counted from 1, and the number of scans the file has afterwards, not the
    // number of copies added.
    int scan, scans;
    const char* refusal;  // nullptr: read as the original
  };
  // The limit of 16 readings is 16 * 64 = 1024 coefficients a block. The six scans read 191, so 19
  // scans stay under it with 13 * 63 more, while 20 scans need 1073. Repeating scan 3 up to 40
  // scans adds 34 * 58 and gives 2163. The one-coefficient scan 5 reaches the limit on the number
  // of scans first.
  const Case cases[] = {
      {5, 256, nullptr},  // DC refinement: one coefficient a block each time
      {5, 257, "has more than 256 scans"},
      {5, 5000, "has more than 256 scans"},
      // The coefficients read a block: 1 + 5 + 58 + 63 + 1 and 63 for each AC refinement.
      {6, 19, nullptr},  // 1010
      {6, 20, "has scans that go over its pixels more than 16 times"},
      {3, 40, "has scans that go over its pixels more than 16 times"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.scan) + " to " + std::to_string(test.scans));
    const auto image = ReadBytesQuietly(RepeatJpegScan(jpeg, test.scan, test.scans), "dir/p.jpg");
    if (test.refusal == nullptr) {
      ASSERT_TRUE(image.ok()) << image.error;
      EXPECT_EQ(image->pixels, original->pixels);
    } else {
      ASSERT_FALSE(image.ok());
      // Searching backwards from position 0 can match at the start alone, so this checks that the
      // message begins with the quoted name.
      EXPECT_EQ(image.error.rfind("\"dir/p.jpg\" ", 0), 0u) << image.error;
      EXPECT_NE(image.error.find(test.refusal), std::string::npos) << image.error;
    }
  }
}

TEST(FilmReader, FormatComesFromTheFirstBytesNotTheName) {
  FilmScratch scratch;
  const FilmSampleFn sample = [](int c, int r, int) { return static_cast<unsigned>(c + 10 * r); };
  const auto path = scratch.Path("really_a_png.tif");
  WriteFilmBytes(path, EncodeTestPng(8, 4, 8, PNG_COLOR_TYPE_GRAY, false, sample));
  const auto image = ReadQuietly(path);
  ASSERT_TRUE(image.ok()) << image.error;
  // 3 + 10 * 2. Exchanged coordinates would give 32.
  EXPECT_EQ(image->At(3, 2), 23.0f);
  EXPECT_EQ(DetectFilmFormat(EncodeTestJpeg(8, 8, 1, 90, sample)), FilmFormat::kJpeg);
}

TEST(FilmReader, SixteenBitWritersRoundTripThroughTheReaders) {
  FilmImage image;
  image.width = 70;
  image.height = 66;  // more than one strip of 64 rows
  // Row by row from the top, the order in which the writers and At take the pixels. The values are
  // whole numbers from 0 to 65535, so 16 bits hold them without loss.
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c)
      image.pixels.push_back(static_cast<float>((c * 1031 + r * 4099) % 65536));
  }
  image.pixels[5] = -20.0f;    // written as 0
  image.pixels[6] = 70000.0f;  // written as 65535
  image.pixels[7] = 1234.6f;   // written as 1235
  // Copied after the three special values were set, so those are the only places where the
  // expected image differs from the one written.
  FilmImage expected = image;
  expected.pixels[5] = 0.0f;
  expected.pixels[6] = 65535.0f;
  expected.pixels[7] = 1235.0f;
  FilmScratch scratch;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    Status (*write)(const std::filesystem::path&, const FilmImage&);
  };
  const Case cases[] = {
      {"plain.tif", [](const std::filesystem::path& p,
                       const FilmImage& i) { return WriteFilmTiff16(p, i, false); }},
      {"deflate.tif", [](const std::filesystem::path& p,
                         const FilmImage& i) { return WriteFilmTiff16(p, i, true); }},
      {"film.png",
       [](const std::filesystem::path& p, const FilmImage& i) { return WriteFilmPng16(p, i); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Status written = test.write(scratch.Path(test.name), image);
    ASSERT_TRUE(written.ok()) << written.error;
    const auto read = ReadQuietly(scratch.Path(test.name));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read->width, expected.width);
    EXPECT_EQ(read->height, expected.height);
    EXPECT_EQ(read->pixels, expected.pixels);
    // Compared with the constant, since neither image above sets a full scale; the reader takes it
    // from the 16-bit samples.
    EXPECT_EQ(read->full_scale, 65535.0f);
  }
}

TEST(FilmReader, NonFiniteFloatSamplesAreStoredAsZeroAndCounted) {
  FilmScratch scratch;
  const auto path = scratch.Path("float.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // One ordinary value and the three kinds of non-finite ones. The ordinary one shows that its
  // neighbours do not spoil it.
  float row[4] = {1.5f, std::nanf(""), INFINITY, -INFINITY};
  TIFFWriteScanline(tiff, row, 0, 0);
  TIFFClose(tiff);
  const auto image = ReadQuietly(path);
  ASSERT_TRUE(image.ok()) << image.error;
  EXPECT_EQ(image->pixels, (std::vector<float>{1.5f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(image->invalid_pixels, 3u);
  // The flags run parallel to the pixels, so a sample replaced by zero can still be told from a
  // real zero.
  EXPECT_EQ(image->invalid, (std::vector<bool>{false, true, true, true}));
}

// A little-endian TIFF made by hand: one strip of 8-bit grey whose header claims strip_bytes
// bytes, followed by data_bytes bytes of data.
FilmBytes HandMadeTiff(std::uint32_t width, std::uint32_t height, std::uint32_t strip_bytes,
                       std::uint32_t data_bytes, std::uint16_t bits = 8,
                       std::uint16_t photometric = 1, std::uint16_t compression = 1) {
  // The byte order mark for little-endian, the number 42 and the offset 8 of the directory, which
  // follows this header directly.
  FilmBytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  constexpr std::uint16_t kEntries = 9;
  // Header, entry count, nine entries of 12 bytes and the offset of a next directory: 8 + 2 + 108
  // + 4 = 122. kEntries must match the number of entry calls below, or the strip offset points to
  // the wrong place.
  const std::uint32_t data_offset = 8 + 2 + kEntries * 12 + 4;
  // Writes one directory entry with a single value. Type 3 is a 16-bit number, which fills the
  // first half of the four-byte value field and is padded with zeros; the other type used here, 4,
  // fills the field.
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(static_cast<std::uint16_t>(value));
      u16(0);
    } else {
      u32(value);
    }
  };
  u16(kEntries);
  // TIFF wants the entries in ascending order of their tags, so a new one has to be put in its
  // place and not at the end.
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, bits);
  entry(259, 3, compression);
  entry(262, 3, photometric);
  entry(273, 4, data_offset);
  entry(277, 3, 1);
  // As many rows a strip as the image has, which makes it a single strip, so one offset and one
  // byte count fit into their entries.
  entry(278, 4, height);
  // The claimed length goes in as given and is not compared with data_bytes; the truncation cases
  // rest on this.
  entry(279, 4, strip_bytes);
  u32(0);
  for (std::uint32_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 37));
  return out;
}

// The CRC-32 that PNG stores after each chunk, worked out bit by bit without a table, starting
// from all ones and inverted at the end.
std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature and an IHDR chunk claiming width x height 8-bit grey, and nothing more.
FilmBytes PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  FilmBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  // The type is kept together with the data because the CRC covers both, but not the length 13 (4
  // + 4 + 5 bytes) written above.
  FilmBytes chunk = {'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {width, height}) {
    // PNG numbers have their highest byte first: 9000 becomes 00 00 23 28.
    for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  for (const std::uint8_t b : {8, 0, 0, 0, 0}) chunk.push_back(b);
  // A correct checksum lets the header itself be accepted, so the cases that use it fail for the
  // size or the missing data and not for a damaged chunk.
  const std::uint32_t crc = Crc32(chunk.data(), chunk.size());
  out.insert(out.end(), chunk.begin(), chunk.end());
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

void WritePaletteTiff(const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  std::vector<std::uint16_t> map(256);
  // Spreads 8 bits over the 16 of a colour map: 255 * 257 = 65535. The map is the same for all
  // three colours and so a plain grey ramp, yet the image is still of the palette kind that the
  // reader refuses.
  for (int i = 0; i < 256; ++i) map[i] = static_cast<std::uint16_t>(i * 257);
  TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  std::uint8_t row[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int r = 0; r < 2; ++r) TIFFWriteScanline(tiff, row, r, 0);
  TIFFClose(tiff);
}

// Takes its argument by value, so the original stays whole for further cuts. The minimum keeps
// resize from lengthening a short input with zeros.
FilmBytes Cut(FilmBytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

TEST(FilmReader, BadFilesGiveAMessageThatNamesThemAndTheFault) {
  const FilmSampleFn sample = [](int c, int r, int k) {
    return static_cast<unsigned>((c * 5 + r * 3 + k) % 256);
  };
  const FilmBytes png = EncodeTestPng(64, 64, 8, PNG_COLOR_TYPE_GRAY, false, [](int c, int r, int) {
    return static_cast<unsigned>((c * 131 + r * 71) % 256);  // noisy enough not to compress away
  });
  const FilmBytes jpeg = EncodeTestJpeg(64, 64, 1, 90, [](int c, int r, int) {
    return static_cast<unsigned>((c * 131 + r * 71) % 256);
  });
  FilmImage wide;
  wide.width = 64;
  wide.height = 64;
  wide.pixels.assign(size_t{64} * 64, 100.0f);
  const FilmBytes tiff = *EncodeFilmTiff16(wide, false);
  FilmScratch scratch;
  // This file comes from libtiff by way of a path, so it is read back into bytes to join the cases
  // in memory.
  WritePaletteTiff(scratch.Path("palette.tif"));
  const std::string palette_text = ReadTextFile(scratch.Path("palette.tif"));
  const FilmBytes palette_tiff(palette_text.begin(), palette_text.end());
  struct Case {
    const char* name;
    FilmBytes bytes;
    // A part of the expected message, not the whole text.
    const char* message;
  };
  // The handmade headers are sound apart from one fault. 16 x 16 pixels of 4 bits and 4 x 4 of 64
  // bits both need the 128 bytes given, so the sample size alone is wrong. The short strip has 100
  // bytes where 256 are needed. 100000 x 100000 comes with 16 bytes, so the size must be judged
  // from the header, and 9000 x 1 shows that the limit holds for a side, not for the number of
  // pixels.
  const Case cases[] = {
      {"empty", {}, "is empty"},
      {"text",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       "is not a TIFF, PNG, JPEG, JPEG 2000, GIF, EDF, HDF5"},
      // (libtiff itself mends a single uncompressed strip that claims too much, so this one is
      // compressed.)
      {"TIFF strip past the end", HandMadeTiff(16, 16, 1u << 30, 256, 8, 1, COMPRESSION_PACKBITS),
       "is truncated: strip 0 runs past the end"},
      {"TIFF strip short", HandMadeTiff(16, 16, 100, 100), "is truncated"},
      {"TIFF cut in the data", Cut(tiff, tiff.size() / 2), "is truncated"},
      {"TIFF cut in the header", Cut(tiff, 6), "is not a readable TIFF image"},
      {"TIFF too large", HandMadeTiff(100000, 100000, 16, 16),
       "is too large: 100000 x 100000 pixels"},
      {"TIFF 9000 wide", HandMadeTiff(9000, 1, 9000, 9000),
       "is too large: 9000 x 1 pixels, at most 8192 x 8192"},
      {"TIFF 4-bit", HandMadeTiff(16, 16, 128, 128, 4), "has 4-bit integer samples"},
      {"TIFF 64-bit", HandMadeTiff(4, 4, 128, 128, 64), "has 64-bit integer samples"},
      {"TIFF palette", palette_tiff, "holds palette colour pixels"},
      {"TIFF 0 is white", HandMadeTiff(16, 16, 256, 256, 8, PHOTOMETRIC_MINISWHITE),
       "grey with 0 as white"},
      {"TIFF JPEG compression", HandMadeTiff(16, 16, 256, 256, 8, 1, COMPRESSION_JPEG),
       "uses compression 7 (JPEG)"},
      {"TIFF empty image", HandMadeTiff(0, 16, 16, 16),
       "is not a readable TIFF image (TIFFScanlineSize64"},
      {"PNG cut", Cut(png, png.size() / 2), "is truncated"},
      {"PNG header only", PngHeaderOnly(64, 64), "is truncated"},
      {"PNG too large", PngHeaderOnly(9000, 9000), "is too large: 9000 x 9000 pixels"},
      {"PNG 4-bit grey", EncodeTestPng(8, 8, 4, PNG_COLOR_TYPE_GRAY, false, sample),
       "holds 4-bit samples of colour type 0"},
      {"PNG palette",
       EncodeTestPng(8, 8, 8, PNG_COLOR_TYPE_PALETTE, false,
                     [](int c, int, int) { return unsigned(c % 2); }),
       "holds 8-bit palette colour"},
      {"JPEG cut", Cut(jpeg, jpeg.size() / 2), "is truncated"},
      {"JPEG header cut", Cut(jpeg, 40), "truncated"},
      {"JPEG too large", EncodeTestJpeg(9000, 8, 1, 50, sample), "is too large: 9000 x 8 pixels"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The extension stands for no format, so the reader has nothing but the bytes to go by.
    const auto image = ReadBytesQuietly(test.bytes, "dir/film.img");
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error.rfind("\"dir/film.img\" ", 0), 0u) << image.error;
    EXPECT_NE(image.error.find(test.message), std::string::npos) << image.error;
  }
}

TEST(FilmReader, PathsThatAreNoImageFileAreRefused) {
  FilmScratch scratch;
  const auto missing = ReadQuietly(scratch.Path("missing.tif"));
  EXPECT_NE(missing.error.find("missing.tif\" cannot be opened"), std::string::npos)
      << missing.error;
  const auto directory = ReadQuietly(scratch.dir());
  EXPECT_NE(directory.error.find("is not a regular file"), std::string::npos) << directory.error;
  // A named pipe without a writer is refused at once instead of waited on.
  ASSERT_EQ(::mkfifo(scratch.Path("pipe").c_str(), 0600), 0);
  const auto pipe = ReadQuietly(scratch.Path("pipe"));
  EXPECT_NE(pipe.error.find("is not a regular file"), std::string::npos) << pipe.error;
}

// Every prefix and many random corruptions of valid files give an image or a message, never a
// crash, a hang or a word on standard error (the sanitizer build checks the memory accesses).
TEST(FilmReader, CutAndCorruptedFilesNeverCrashOrPrint) {
  const FilmSampleFn sample = [](int c, int r, int k) {
    return static_cast<unsigned>((c * 37 + r * 11 + k * 5) % 256);
  };
  FilmImage small;
  small.width = 24;
  small.height = 70;
  for (int i = 0; i < 24 * 70; ++i) small.pixels.push_back(static_cast<float>(i * 7 % 4000));
  // 20 x 20 pixels need four tiles, three of them partial, and the predictor and the interleaved
  // colours add further steps for damaged data to pass through.
  TiffLayout tiled_lzw = {"", 16, SAMPLEFORMAT_UINT, 3, true, false, COMPRESSION_LZW, 2, false};
  FilmScratch scratch;
  WriteTestTiff(scratch.Path("tiled.tif"), tiled_lzw, 20, 20);
  const std::string tiled_text = ReadTextFile(scratch.Path("tiled.tif"));
  const std::vector<FilmBytes> originals = {
      *EncodeFilmTiff16(small, false),
      *EncodeFilmTiff16(small, true),
      FilmBytes(tiled_text.begin(), tiled_text.end()),
      EncodeTestPng(20, 12, 16, PNG_COLOR_TYPE_RGB, true, sample),
      EncodeTestJpeg(24, 16, 3, 80, sample),
  };
  // A fixed seed gives the same damage on each run, so a failure can be repeated. The generator is
  // shared by all the files: changing the number of draws, or the order of the originals, changes
  // the damage done to those that follow.
  std::mt19937 random(12345);
  for (size_t f = 0; f < originals.size(); ++f) {
    SCOPED_TRACE(f);
    const FilmBytes& original = originals[f];
    // An original that could not be read would let the checks below pass without testing the
    // decoder.
    ASSERT_TRUE(ReadBytesQuietly(original, "film").ok());
    // Starts with the empty file and takes at most 97 lengths, however large the original. For
    // 1000 bytes the step is 1 + 10 = 11, which gives 91 cuts.
    for (size_t keep = 0; keep < original.size(); keep += 1 + original.size() / 97) {
      const auto image = ReadBytesQuietly(Cut(original, keep), "film");
      EXPECT_TRUE(image.ok() || !image.error.empty());
    }
    for (int trial = 0; trial < 150; ++trial) {
      FilmBytes damaged = original;
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < flips; ++k) {
        // The right side is evaluated first, so the new byte is drawn before its position. Two
        // draws may hit the same place, and a byte may be replaced by its own value.
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      }
      const auto image = ReadBytesQuietly(damaged, "film");
      // Damage can leave a file that still decodes, with other pixels or even another size. Such
      // an image need not match the original, but its pixel count must fit its sides and both must
      // keep to the limit.
      if (image.ok()) {
        EXPECT_EQ(image->pixels.size(), static_cast<size_t>(image->width) * image->height);
        EXPECT_LE(image->width, kMaxFilmSide);
        EXPECT_LE(image->height, kMaxFilmSide);
      } else {
        EXPECT_FALSE(image.error.empty());
      }
    }
  }
}

}  // namespace
