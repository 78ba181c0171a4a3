// The files that detectors write (JPEG 2000, GIF, EDF, HDF5 and NeXus, CBF, MarCCD, Fuji BAS):
// a synthetic Laue film written in each reads back to the pixels of its TIFF and gives the same
// spots; the calibration their headers carry; and damaged, truncated and oversized files refused
// with a message and without a word from the libraries.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/luminance.h"
#include "support/detector_files_support.h"
#include "support/film_test_support.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// The fields are the type name written in the header, the bytes per sample, whether the samples
// are floating point and whether they are signed.
constexpr TestEdfType kEdfU8{"UnsignedByte", 1, false, false};
constexpr TestEdfType kEdfU16{"UnsignedShort", 2, false, false};
constexpr TestEdfType kEdfI32{"SignedInteger", 4, false, true};
// A second spelling for a 32-bit unsigned sample. The word Long does not make it 8 bytes: Forms()
// expects a full scale of 4294967295 from it.
constexpr TestEdfType kEdfU32Alias{"UnsignedLongInteger", 4, false, false};
constexpr TestEdfType kEdfF32{"FloatValue", 4, true, true};
constexpr TestEdfType kEdfF64{"DoubleValue", 8, true, true};

FilmCalibration SmallCalibration() { return SmallSiliconCalibration(); }

// Silicon with (1 1 1) towards the beam on a 400 x 300 film of 16-bit samples.
FilmImage SiliconFilm(std::uint64_t seed) { return SmallSiliconFilm(seed).film.image; }

// The image quantised to 8 bits as a GIF or an 8-bit EDF holds it.
FilmImage EightBit(const FilmImage& image) {
  FilmImage out = image;
  // 65535 / 257 is exactly 255, so the 16-bit range maps onto the 8-bit one end to end. In between
  // the value is rounded, not cut: 25828 gives 100 and 25829 gives 101.
  for (float& v : out.pixels) v = std::round(v / 257.0f);
  out.full_scale = 255.0f;
  return out;
}

// Standard error is captured around the read alone, so a line printed by an image library fails
// the test even when the result is right. GoogleTest allows one such capture at a time, so it must
// be ended here before the next read. EXPECT is used because ASSERT cannot return from a function
// that has a value to return.
Result<FilmImage> ReadQuietly(const fs::path& path, const FilmReadOptions& options = {}) {
  testing::internal::CaptureStderr();
  auto result = ReadFilmImage(path, options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
  return result;
}

// The same check for a file held in memory. The name serves the messages; callers also pass names
// with no extension, such as "film", and the bytes alone must then tell the format.
Result<FilmImage> ReadBytesQuietly(const FilmBytes& bytes, const std::string& name,
                                   const FilmReadOptions& options = {}) {
  testing::internal::CaptureStderr();
  auto result = ReadFilmImageFromMemory(bytes, name, options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
  return result;
}

FilmBytes NexusFile(const FilmImage& image, bool old_signal_mark) {
  TestHdf5File h5;
  h5.Group("/entry", "NXentry");
  h5.Group("/entry/instrument", "NXinstrument");
  h5.Group("/entry/data", "NXdata");
  // A decoy 2-D dataset outside the NXdata: the signal is chosen, not the only image.
  h5.Dataset("/entry/instrument/mask", {&image}, H5T_STD_U8LE);
  h5.Dataset("/entry/data/counts", {&image}, H5T_STD_U16LE, false, true);
  // NeXus files mark the signal in two ways: the older one sets signal = 1 on the dataset itself,
  // the newer one names the dataset in an attribute of its NXdata group. Both must lead to the
  // 16-bit counts. Picking the 8-bit decoy would show in the full scale, which Forms() expects to
  // be 65535.
  if (old_signal_mark)
    h5.IntAttribute("/entry/data/counts", "signal", 1);
  else
    h5.StringAttribute("/entry/data", "signal", "counts");
  return h5.Bytes();
}

// The forms of one film: each reads back to `expected`, and those marked lossless give the
// spots of the TIFF.
struct Form {
  std::string name;  // the file name, whose extension says nothing to the reader
  FilmBytes bytes;
  FilmReadOptions options;
  // Points into the fixture (film_ or eight_), so a Form must not outlive the test that asked for
  // it.
  const FilmImage* expected;
  // The full scale the reader should report: the largest value of the stored sample type, not of
  // the film, and 0 for floating-point samples, which have no such limit.
  float full_scale;
  // False for the 8-bit forms, whose pixels are quantised, and for the floating-point forms, whose
  // pixels match but whose full scale is 0.
  bool same_spots;
};

// Builds the films afresh for each test and encodes them in the different formats on request.
// other_ and eight_ also serve as the wrong frames and datasets placed beside film_, so a reader
// that picks the wrong one fails the comparison of pixels.
class DetectorFiles : public testing::Test {
 protected:
  void SetUp() override {
    film_ = SiliconFilm(11);
    other_ = SiliconFilm(12);
    eight_ = EightBit(film_);
  }

  std::vector<Form> Forms() const {
    const FilmImage* f = &film_;
    std::vector<Form> forms;
    // The TIFF must stay first: the test of the spots takes forms[0] as its reference.
    forms.push_back({"film.tif", *EncodeFilmTiff16(film_, false), {}, f, 65535.0f, true});
    forms.push_back({"le.edf", EncodeTestEdf(film_, kEdfU16, false), {}, f, 65535.0f, true});
    forms.push_back({"be.edf", EncodeTestEdf(film_, kEdfU16, true), {}, f, 65535.0f, true});
    forms.push_back({"i32.edf", EncodeTestEdf(film_, kEdfI32, true), {}, f, 2147483647.0f, true});
    // As a float 4294967295 becomes 4294967296, and the 2147483647 of the signed form becomes
    // 2147483648. The expected value and the reader's go through the same rounding, so they can
    // still be compared exactly.
    forms.push_back(
        {"u32.edf", EncodeTestEdf(film_, kEdfU32Alias, false), {}, f, 4294967295.0f, true});
    forms.push_back({"f32.edf", EncodeTestEdf(film_, kEdfF32, false), {}, f, 0.0f, false});
    forms.push_back({"f64be.edf", EncodeTestEdf(film_, kEdfF64, true), {}, f, 0.0f, false});
    forms.push_back({"nexus.h5", NexusFile(film_, false), {}, f, 65535.0f, true});
    forms.push_back({"nexus_old.nxs", NexusFile(film_, true), {}, f, 65535.0f, true});
    {
      // No NeXus groups or attributes here: a file with a single image needs neither a signal mark
      // nor a dataset option. The samples are big-endian, so the byte order must come from the
      // stored type.
      TestHdf5File h5;
      h5.Dataset("/scan/image", {&film_}, H5T_STD_U16BE);
      forms.push_back({"bare.h5", h5.Bytes(), {}, f, 65535.0f, true});
    }
    {
      // A user block of 1024 bytes comes before the HDF5 data, so the signature is not at byte 0.
      // The format lets it start at 0, 512, 1024 and further doublings, and detection has to look
      // there too.
      TestHdf5File h5(1024);
      h5.Dataset("/image", {&film_}, H5T_STD_U16LE);
      forms.push_back({"user_block.h5", h5.Bytes(), {}, f, 65535.0f, true});
    }
    {
      TestHdf5File h5;
      h5.Dataset("/plain", {&other_, &eight_, &film_}, H5T_STD_U16BE, true);
      // Frames count from 0, so 2 is the third image. The two before it differ from film_, which
      // shows up an index that is ignored or off by one.
      FilmReadOptions third;
      third.frame = 2;
      forms.push_back({"plain_stack.h5", h5.Bytes(), third, f, 65535.0f, true});
    }
    {
      TestHdf5File h5;
      h5.Dataset("/frames", {&other_, &eight_, &film_}, H5T_STD_U16LE, true, true);
      FilmReadOptions third;
      third.frame = 2;
      forms.push_back({"stack.h5", h5.Bytes(), third, f, 65535.0f, true});
    }
    {
      TestHdf5File h5;
      h5.Dataset("/a/image", {&film_}, H5T_IEEE_F32LE);
      h5.Dataset("/b/image", {&other_}, H5T_STD_U16LE);
      // With two images and no signal mark the reader refuses to choose, so the dataset has to be
      // named. The other image holds different pixels, so taking the wrong one would be seen.
      FilmReadOptions named;
      named.dataset = "/a/image";
      forms.push_back({"named.h5", h5.Bytes(), named, f, 0.0f, false});
    }
    // The CBF samples are signed 32-bit integers, so the full scale is that of the 32-bit type
    // although the film itself has 16-bit values.
    forms.push_back({"film.cbf",
                     EncodeTestCbf(film_.width, film_.height, WholePixels(film_)),
                     {},
                     f,
                     2147483647.0f,
                     true});
    // The third argument, the component, is ignored because the film has one. The pixels are whole
    // numbers, so the cast to unsigned loses nothing and a lossless file can match them exactly.
    const FilmSampleFn sample = [this](int c, int r, int) {
      return static_cast<unsigned>(film_.At(c, r));
    };
    forms.push_back({"film.jp2",
                     EncodeTestJp2(film_.width, film_.height, TestJp2Layout{}, sample),
                     {},
                     f,
                     65535.0f,
                     true});
    // A bare codestream without the JP2 boxes, cut into tiles. The 400 x 300 film needs 4 x 3
    // tiles of 128, of which the last column is 16 pixels wide and the last row 44 high, so
    // partial tiles must land in the right place too.
    TestJp2Layout tiled;
    tiled.boxes = false;
    tiled.tile = 128;
    forms.push_back({"tiled.j2k",
                     EncodeTestJp2(film_.width, film_.height, tiled, sample),
                     {},
                     f,
                     65535.0f,
                     true});
    // The pixel value is used as the index into a grey palette, so the luminance of the colour
    // gives the value back. The film expected is eight_, and the spots are compared with those of
    // eight.edf instead of the TIFF.
    forms.push_back(
        {"film.gif",
         EncodeTestGif(film_.width, film_.height, GreyPalette(),
                       [this](int c, int r) { return static_cast<int>(eight_.At(c, r)); }),
         {},
         &eight_,
         255.0f,
         false});
    forms.push_back(
        {"eight.edf", EncodeTestEdf(eight_, kEdfU8, false), {}, &eight_, 255.0f, false});
    return forms;
  }

  FilmImage film_, other_, eight_;
};

TEST_F(DetectorFiles, EveryFormReadsBackToThePixelsOfTheTiff) {
  FilmScratch scratch;
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    const fs::path path = scratch.Path(form.name);
    WriteFilmBytes(path, form.bytes);
    const auto image = ReadQuietly(path, form.options);
    // The checks below dereference the image, so a failed read has to end the test here.
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image->width, form.expected->width);
    EXPECT_EQ(image->height, form.expected->height);
    // Exact equality of floats is intended: these forms store the expected pixels without loss, so
    // no tolerance is needed, and one would hide a sample off by a single count.
    EXPECT_EQ(image->pixels, form.expected->pixels);
    EXPECT_EQ(image->full_scale, form.full_scale);
    EXPECT_EQ(image->invalid_pixels, 0u);
  }
}

// The spots command on each lossless 16-bit form gives the rows it gives on the TIFF; the GIF
// gives the rows of the same 8-bit quantisation written as EDF.
TEST_F(DetectorFiles, LosslessFormsGiveTheSpotsOfTheTiff) {
  FilmScratch scratch;
  // Writes one form to disk, runs the command on it and returns all that it prints. Whole outputs
  // are compared, so this works only while the command prints nothing that depends on the file's
  // name or format.
  const auto spots = [&](const Form& form) {
    const fs::path path = scratch.Path(form.name);
    WriteFilmBytes(path, form.bytes);
    // Pixel size, centre and mask are given on each run, so the geometry is the same for all the
    // forms and does not rest on what a header happens to hold.
    std::vector<std::string> args = {path.string(), "--pixel-size",  "0.25", "--centre",
                                     "210,140",     "--mask-radius", "12"};
    // Frame 0 and an empty dataset name are left out of the arguments, so most forms also exercise
    // the command's defaults.
    if (form.options.frame != 0) {
      args.push_back("--frame");
      args.push_back(std::to_string(form.options.frame));
    }
    if (!form.options.dataset.empty()) {
      args.push_back("--dataset");
      args.push_back(form.options.dataset);
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunSpotsCommand(args, out, err), 0) << form.name << ": " << err.str();
    return out.str();
  };
  const std::vector<Form> forms = Forms();
  const std::string tiff = spots(forms[0]);
  // Guards the comparisons below: two empty tables would be equal as well, so the reference must
  // have more than 20 lines.
  ASSERT_GT(std::count(tiff.begin(), tiff.end(), '\n'), 20);
  std::string gif, eight_edf;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    if (form.same_spots) {
      EXPECT_EQ(spots(form), tiff);
    }
    if (form.name == "film.gif") gif = spots(form);
    if (form.name == "eight.edf") eight_edf = spots(form);
  }
  // If the GIF form were renamed, or printed nothing, both strings could be empty and compare
  // equal; this stops the test from passing that way.
  ASSERT_FALSE(gif.empty());
  EXPECT_EQ(gif, eight_edf);
}

TEST(DetectorFileDetails, LossyJpeg2000StaysCloseAndColourBecomesLuminance) {
  constexpr int kWidth = 64, kHeight = 48;
  const FilmSampleFn smooth = [](int c, int r, int k) {
    return static_cast<unsigned>(2000 + 300 * c + 200 * r + 5000 * k);
  };
  TestJp2Layout lossy;
  lossy.lossless = false;
  lossy.ratio = 8.0f;
  const auto image = ReadBytesQuietly(EncodeTestJp2(kWidth, kHeight, lossy, smooth), "lossy.jp2");
  ASSERT_TRUE(image.ok()) << image.error;
  // Sum of the squared errors, turned into a root mean square below. The pixel is a float, so the
  // difference may go negative although the sample function returns an unsigned value.
  double square = 0.0;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) square += std::pow(image->At(c, r) - smooth(c, r, 0), 2);
  }
  EXPECT_LT(std::sqrt(square / (kWidth * kHeight)), 100.0);  // of a range of 26000

  const FilmSampleFn colour = [](int c, int r, int k) {
    return static_cast<unsigned>((c * 3 + r * 5 + k * 70) % 256);
  };
  // With 4 components the expected luminance still uses only the first three, so the fourth must
  // not change the result. The step of 70 between components makes them differ: at column 1, row 2
  // they are 13, 83 and 153.
  for (const int components : {3, 4}) {
    TestJp2Layout rgb;
    rgb.bits = 8;
    rgb.components = components;
    const auto read = ReadBytesQuietly(EncodeTestJp2(20, 10, rgb, colour), "colour.jp2");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read->full_scale, 255.0f);
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 20; ++c) {
        ASSERT_NEAR(read->At(c, r), Luminance(colour(c, r, 0), colour(c, r, 1), colour(c, r, 2)),
                    1e-3);
      }
    }
  }
}

TEST(DetectorFileDetails, GifPaletteBecomesLuminanceInterlacedOrNot) {
  // Red rises with the index, green falls and blue goes its own way, so entry 3 is (3, 252, 21).
  // Swapped channels, or indices returned in place of colours, would give another luminance.
  std::vector<GifColorType> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[static_cast<size_t>(i)] =
        GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                     static_cast<GifByteType>(i * 7 % 256)};
  }
  const auto index = [](int c, int r) { return (c * 11 + r * 29) % 256; };
  // An interlaced GIF stores rows 0, 8, 16 first, then 4 and 12, then 2, 6, 10, 14 and 18, then
  // the odd ones. Its second stored row is thus row 8, which starts with index 232, while row 1
  // starts with 29; a reader that leaves the rows in file order fails.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const auto image =
        ReadBytesQuietly(EncodeTestGif(33, 19, palette, index, interlaced), "plate.gif");
    ASSERT_TRUE(image.ok()) << image.error;
    for (int r = 0; r < 19; ++r) {
      for (int c = 0; c < 33; ++c) {
        const GifColorType& p = palette[static_cast<size_t>(index(c, r))];
        ASSERT_FLOAT_EQ(image->At(c, r), static_cast<float>(Luminance(p.Red, p.Green, p.Blue)));
      }
    }
  }
}

TEST(DetectorFileDetails, EdfBlocksAreFramesAndOddHeadersRead) {
  // Two blocks with different values: a runs from -4 to 10, so a lost sign is seen, and b from 100
  // to 114, so the frames cannot be mistaken for each other.
  FilmImage a, b;
  a.width = b.width = 5;
  a.height = b.height = 3;
  for (int i = 0; i < 15; ++i) {
    a.pixels.push_back(static_cast<float>(i - 4));
    b.pixels.push_back(static_cast<float>(100 + i));
  }
  // Keys in another case, an alias of the type, extra keys and a second block.
  FilmBytes bytes = EncodeTestEdf(a, TestEdfType{"signedshortinteger", 2, false, true}, true,
                                  "EDF_DataBlockID = 0.Image.Psd ;\nCompression = None ;\n");
  const FilmBytes second = EncodeTestEdf(b, kEdfF64, false);
  // An EDF file of several frames is its blocks one after another, each with its own header. Here
  // they differ in sample type and byte order too, so nothing from the first header may be carried
  // over to the second.
  bytes.insert(bytes.end(), second.begin(), second.end());
  const auto first = ReadBytesQuietly(bytes, "two.edf");
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first->pixels, a.pixels);
  // The count covers the whole file even when only frame 0 is asked for, while the full scale
  // belongs to the block that was read: 32767 for signed 16-bit samples.
  EXPECT_EQ(first->frame_count, 2);
  EXPECT_EQ(first->full_scale, 32767.0f);
  FilmReadOptions next;
  next.frame = 1;
  const auto then = ReadBytesQuietly(bytes, "two.edf", next);
  ASSERT_TRUE(then.ok()) << then.error;
  EXPECT_EQ(then->pixels, b.pixels);
  next.frame = 2;
  EXPECT_NE(ReadBytesQuietly(bytes, "two.edf", next)
                .error.find("holds 2 frames (0 to 1): there is no frame 2"),
            std::string::npos);

  // Float samples that are not numbers are counted and stored as 0, as in a TIFF.
  FilmImage odd = a;
  // A NaN and an infinity side by side, so the count must be 2. Pixel 5, which holds 1, shows that
  // the samples after them keep their values and places.
  odd.pixels[3] = std::nanf("");
  odd.pixels[4] = INFINITY;
  const auto read = ReadBytesQuietly(EncodeTestEdf(odd, kEdfF32, false), "nan.edf");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read->invalid_pixels, 2u);
  EXPECT_EQ(read->pixels[3], 0.0f);
  EXPECT_EQ(read->pixels[5], a.pixels[5]);
}

TEST(DetectorFileDetails, MultiPageTiffTakesAFrame) {
  FilmScratch scratch;
  const fs::path path = scratch.Path("pages.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  for (int page = 0; page < 3; ++page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The first sample of each row is the page number, which is how the frame read back is
    // recognised below.
    std::uint8_t row[4] = {static_cast<std::uint8_t>(page), 1, 2, 3};
    for (int r = 0; r < 2; ++r) TIFFWriteScanline(tiff, row, r, 0);
    // Ends the page and starts a new, empty one, so the tags are set again on each turn of the
    // loop. Nothing is written after the third page, and the frame count of 3 below shows that no
    // empty fourth page results.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  for (int frame = 0; frame < 3; ++frame) {
    FilmReadOptions options;
    options.frame = frame;
    const auto image = ReadQuietly(path, options);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image->At(0, 1), static_cast<float>(frame));
    EXPECT_EQ(image->frame_count, 3);
  }
  FilmReadOptions past;
  past.frame = 3;
  EXPECT_NE(ReadQuietly(path, past).error.find("holds 3 frames (0 to 2): there is no frame 3"),
            std::string::npos);
}

TEST(DetectorFileDetails, HeadersGiveTheCalibrationHints) {
  FilmImage image;
  image.width = 30;
  image.height = 20;
  for (int i = 0; i < 600; ++i) image.pixels.push_back(static_cast<float>(i * 37 % 4000));
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    // In order: distance, centre column, centre row and pixel size, then the byte order and
    // whether the private tag is written. The centre lies far outside the 30 x 20 image and is
    // still expected back unchanged: the reader passes on what the header says.
    TestMarCcdHeader header{120.5, 1023.25, 999.75, 0.079346, big, true};
    const auto read = ReadBytesQuietly(EncodeTestMarCcd(image, header), "frame.mccd");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read->pixels, image.pixels);
    // Detection sees the bytes alone, with no file name to go by, and has to tell a MarCCD frame
    // from the TIFF it is built on.
    EXPECT_EQ(DetectFilmFormat(EncodeTestMarCcd(image, header)), FilmFormat::kMarCcd);
    EXPECT_DOUBLE_EQ(*read->hints.distance_mm, 120.5);
    EXPECT_DOUBLE_EQ(*read->hints.centre_col, 1023.25);
    EXPECT_DOUBLE_EQ(*read->hints.centre_row, 999.75);
    EXPECT_DOUBLE_EQ(*read->hints.pixel_size_mm, 0.079346);
  }
  // Without its private tag it is a plain TIFF: no hints.
  TestMarCcdHeader untagged{120.5, 10, 10, 0.08, false, false};
  const auto plain = ReadBytesQuietly(EncodeTestMarCcd(image, untagged), "plain.tif");
  ASSERT_TRUE(plain.ok()) << plain.error;
  EXPECT_FALSE(plain->hints.pixel_size_mm.has_value());

  // The CBF header gives lengths in metres and the hints are in millimetres: 172e-6 m becomes
  // 0.172 mm and 0.19 m becomes 190 mm. The beam position is already in pixels and is taken as it
  // stands.
  const auto cbf = ReadBytesQuietly(
      EncodeTestCbf(30, 20, WholePixels(image),
                    "# Pixel_size 172e-6 m x 172e-6 m\r\n# Detector_distance 0.19000 m\r\n"
                    "# Beam_xy (14.50, 9.25) pixels\r\n"),
      "frame.cbf");
  ASSERT_TRUE(cbf.ok()) << cbf.error;
  EXPECT_DOUBLE_EQ(*cbf->hints.pixel_size_mm, 0.172);
  EXPECT_DOUBLE_EQ(*cbf->hints.distance_mm, 190.0);
  EXPECT_DOUBLE_EQ(*cbf->hints.centre_col, 14.5);
  EXPECT_DOUBLE_EQ(*cbf->hints.centre_row, 9.25);
}

// The pixel size and centre of a MarCCD header stand in for missing options; options and a kept
// IMAGE.calib come before them.
TEST(DetectorFileDetails, HintsAreDefaultsUnderOptionsAndTheKeptCalibration) {
  FilmScratch scratch;
  FilmImage image;
  image.width = 40;
  image.height = 30;
  image.pixels.assign(1200, 100.0f);
  const fs::path path = scratch.Path("frame.mccd");
  WriteFilmBytes(path,
                 EncodeTestMarCcd(image, TestMarCcdHeader{100.0, 20.5, 15.25, 0.08, false, true}));
  // Runs the command with the given options and returns the calibration it leaves beside the
  // image. Since each run leaves that file, the runs below affect one another unless it is removed
  // or replaced in between.
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {path.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunSpotsCommand(args, out, err), 0) << err.str();
    const auto kept = ReadFilmCalibration(FilmCalibrationPath(path));
    EXPECT_TRUE(kept.ok()) << kept.error;
    return kept.ok() ? *kept : FilmCalibration{};
  };
  FilmCalibration c = run({});
  EXPECT_DOUBLE_EQ(c.pixel_size_mm, 0.08);
  EXPECT_DOUBLE_EQ(c.centre_col, 20.5);
  EXPECT_DOUBLE_EQ(c.centre_row, 15.25);
  // The calibration kept by the first run holds the same centre as the header. Left in place, it
  // could supply the 20.5 expected below, and the test would no longer show that the header fills
  // in what the options leave out.
  fs::remove(FilmCalibrationPath(path));
  c = run({"--pixel-size", "0.1"});
  EXPECT_DOUBLE_EQ(c.pixel_size_mm, 0.1);
  EXPECT_DOUBLE_EQ(c.centre_col, 20.5);
  // Replaces what the second run kept. The values now differ from the header's 0.08 and 20.5, so
  // the last run shows which of the two sources wins.
  ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(path), SmallCalibration()).ok());
  c = run({});
  EXPECT_DOUBLE_EQ(c.pixel_size_mm, SmallCalibration().pixel_size_mm);
  EXPECT_DOUBLE_EQ(c.centre_col, SmallCalibration().centre_col);
}

TEST(DetectorFileDetails, BasScanBecomesPslByItsSettings) {
  FilmScratch scratch;
  // Pixel size in micrometres, bits per sample, sensitivity and latitude, as they enter the
  // formula below.
  const TestBasSettings settings{50.0, 16, 10000.0, 5.0};
  // Both ends of the scale, a step of one, the middle, and 1/5 and 4/5 of the range. 13107 gives
  // the exponent 1 - 2.5 and so 0.1 x 10^-1.5 = 0.00316; 52428 gives 4 - 2.5 and so 3.16. Level 0
  // gives 0.000316, not zero.
  const std::vector<unsigned> levels = {0, 1, 32767, 65535, 13107, 52428};
  WriteFilmBytes(scratch.Path("plate.img"), TestBasImg(levels, 16));
  std::ofstream(scratch.Path("plate.inf"), std::ios::binary) << TestBasInf(3, 2, settings);
  // PSL = (50 / 100)^2 (4000 / 10000) 10^(5 (QL / 65535 - 1/2)) = 0.1 x 10^(5 QL / 65535 - 2.5)
  const auto psl = [](double level) { return 0.1 * std::pow(10.0, 5.0 * level / 65535.0 - 2.5); };
  // A scan is a pair of files, and naming either one must give the same image.
  for (const char* named : {"plate.img", "plate.inf"}) {
    SCOPED_TRACE(named);
    const auto image = ReadQuietly(scratch.Path(named));
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    for (size_t i = 0; i < levels.size(); ++i)
      EXPECT_NEAR(image->pixels[i], psl(levels[i]), 1e-6 * psl(levels[i]));
    EXPECT_NEAR(image->pixels[3], 0.1 * std::pow(10.0, 2.5), 1e-4);  // the brightest level
    // The full scale is the PSL of the highest level the scan can hold. It equals pixel 3 only
    // because that pixel is at 65535.
    EXPECT_FLOAT_EQ(image->full_scale, image->pixels[3]);
    EXPECT_DOUBLE_EQ(*image->hints.pixel_size_mm, 0.05);
  }
  // 8-bit scans: G = 255.
  WriteFilmBytes(scratch.Path("small.IMG"), TestBasImg({0, 255}, 8));
  std::ofstream(scratch.Path("small.INF"), std::ios::binary)
      << TestBasInf(2, 1, TestBasSettings{100.0, 8, 4000.0, 4.0});
  // With 100 micrometres and a sensitivity of 4000 both leading factors are 1, which leaves 10^(4
  // (QL / 255 - 1/2)): 10^-2 = 0.01 for level 0 and 10^2 = 100 for level 255. The upper-case
  // extensions also check that the .INF is found beside the .IMG.
  const auto small = ReadQuietly(scratch.Path("small.IMG"));
  ASSERT_TRUE(small.ok()) << small.error;
  EXPECT_NEAR(small->pixels[0], 0.01, 1e-8);
  EXPECT_NEAR(small->pixels[1], 100.0, 1e-4);
  // A .inf without its .img, and an .img whose .inf is not a scan's.
  std::ofstream(scratch.Path("lone.inf"), std::ios::binary) << TestBasInf(2, 1, settings);
  EXPECT_NE(ReadQuietly(scratch.Path("lone.inf")).error.find("its .img file is not beside it"),
            std::string::npos);
  WriteFilmBytes(scratch.Path("other.img"), TestBasImg({1, 2}, 16));
  // Without scan settings beside it the .img is treated like any other file, and the message is
  // that of an unknown format, not of a broken scan.
  std::ofstream(scratch.Path("other.inf")) << "something else\n";
  EXPECT_NE(ReadQuietly(scratch.Path("other.img")).error.find("is not a TIFF"), std::string::npos);
}

TEST(DetectorFileDetails, OptionsThatTheFileCannotMeetAreRefused) {
  FilmImage image;
  image.width = 4;
  image.height = 3;
  image.pixels.assign(12, 7.0f);
  // One file serves several cases: a single image, a stack of two frames and a group. Without a
  // dataset option it is ambiguous, which is itself one of the cases.
  TestHdf5File h5;
  h5.Dataset("/one", {&image}, H5T_STD_U16LE);
  h5.Dataset("/two", {&image, &image}, H5T_STD_U16LE);
  h5.Group("/group");
  const FilmBytes two = h5.Bytes();
  struct Case {
    const char* name;
    FilmBytes bytes;
    std::string dataset;
    int frame;
    const char* message;
  };
  const Case cases[] = {
      {"dataset of a TIFF", *EncodeFilmTiff16(image, false), "/data", 0,
       "is a TIFF image, which holds no datasets"},
      {"frame of a GIF", EncodeTestGif(4, 3, GreyPalette(), [](int, int) { return 1; }), "", 1,
       "holds one frame (0): there is no frame 1"},
      {"negative frame", EncodeTestEdf(image, kEdfU16, false), "", -1, "frames are counted from 0"},
      {"several images", two, "", 0, "holds 2 datasets of 2 or 3 dimensions (/one, /two)"},
      {"missing dataset", two, "/three", 0, "holds no dataset /three"},
      {"a group", two, "/group", 0, "/group is a group, not a dataset"},
      {"frame past the stack", two, "/two", 2, "holds 2 frames (0 to 1): there is no frame 2"},
      {"frame of an image", two, "/one", 1, "holds one frame (0): there is no frame 1"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FilmReadOptions options;
    options.dataset = test.dataset;
    options.frame = test.frame;
    const auto read = ReadBytesQuietly(test.bytes, "dir/f", options);
    ASSERT_FALSE(read.ok());
    // rfind from position 0 can match only at the very start, so this asks that the message begin
    // with the quoted file name.
    EXPECT_EQ(read.error.rfind("\"dir/f\"", 0), 0u) << read.error;
    EXPECT_NE(read.error.find(test.message), std::string::npos) << read.error;
  }
  // The same file and options in a combination that fits, to show that the refusals above come
  // from the options and not from the file.
  FilmReadOptions second;
  second.dataset = "/two";
  second.frame = 1;
  EXPECT_TRUE(ReadBytesQuietly(two, "f.h5", second).ok());

  // On the command line: the value of --frame is checked, and a file's refusal is status 1.
  FilmScratch scratch;
  WriteFilmBytes(scratch.Path("two.h5"), two);
  std::ostringstream out, err;
  EXPECT_EQ(RunSpotsCommand({scratch.Path("two.h5").string(), "--frame", "x", "--pixel-size", "1",
                             "--centre", "1,1"},
                            out, err),
            2);
  EXPECT_NE(err.str().find("--frame is the number of a frame"), std::string::npos) << err.str();
  // The arguments are in order, but the file holds two datasets and none is named, so the refusal
  // comes from the reader. That is status 1, against 2 for the malformed option above.
  EXPECT_EQ(
      RunSpotsCommand({scratch.Path("two.h5").string(), "--pixel-size", "1", "--centre", "1,1"},
                      out, err),
      1);
  EXPECT_EQ(RunSpotsCommand({scratch.Path("two.h5").string(), "--dataset", "/two", "--frame", "1",
                             "--pixel-size", "1", "--centre", "1,1"},
                            out, err),
            0)
      << err.str();
}

// The first keep bytes of a file. The minimum matters: resize with a larger number would lengthen
// the file with zeros instead of leaving it whole.
FilmBytes Cut(FilmBytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

// Replaces the first occurrence of a text, which may change the length: "Dim_1 = 24" to "Dim_1 =
// 90000" moves the data by three bytes. A text that is not found fails the test, since the case
// would otherwise run on an undamaged file.
FilmBytes Replaced(FilmBytes bytes, const std::string& from, const std::string& to) {
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end()) << from;
  if (at == bytes.end()) return bytes;
  // The position is kept as a number because erase invalidates the iterator.
  const size_t offset = static_cast<size_t>(at - bytes.begin());
  bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), to.begin(), to.end());
  return bytes;
}

// A codestream's image size rewritten in its SIZ segment.
FilmBytes Jp2Size(FilmBytes bytes, std::uint32_t width, std::uint32_t height, size_t siz) {
  // siz is the offset of the start-of-codestream marker. The two markers, the segment length and
  // the capabilities take 2 bytes each, so the width is at +8 and the height at +12, both
  // big-endian: 100000 is written as 00 01 86 a0.
  for (int i = 0; i < 4; ++i) {
    bytes[siz + 8 + i] = static_cast<std::uint8_t>(width >> (8 * (3 - i)));
    bytes[siz + 12 + i] = static_cast<std::uint8_t>(height >> (8 * (3 - i)));
  }
  return bytes;
}

// Offset of the codestream inside its boxes, found by the start marker followed directly by the
// SIZ marker. It equals the file's size if there is none. A bare codestream starts at 0, so
// callers pass 0 for it.
size_t CodestreamStart(const FilmBytes& bytes) {
  const std::uint8_t soc_siz[] = {0xff, 0x4f, 0xff, 0x51};
  return static_cast<size_t>(
      std::search(bytes.begin(), bytes.end(), std::begin(soc_siz), std::end(soc_siz)) -
      bytes.begin());
}

TEST(DetectorFileDetails, BadFilesGiveAMessageThatNamesThemAndTheFault) {
  FilmImage image;
  image.width = 24;
  image.height = 16;
  for (int i = 0; i < 24 * 16; ++i) image.pixels.push_back(static_cast<float>(i * 97 % 3000));
  const FilmBytes edf = EncodeTestEdf(image, kEdfU16, false);
  const FilmBytes cbf = EncodeTestCbf(24, 16, WholePixels(image));
  const FilmSampleFn sample = [&](int c, int r, int) {
    return static_cast<unsigned>(image.At(c, r));
  };
  const FilmBytes jp2 = EncodeTestJp2(24, 16, TestJp2Layout{}, sample);
  TestJp2Layout bare;
  bare.boxes = false;
  const FilmBytes j2k = EncodeTestJp2(24, 16, bare, sample);
  const FilmBytes gif =
      EncodeTestGif(24, 16, GreyPalette(), [](int c, int r) { return (c * 7 + r * 13) % 256; });
  FilmBytes gif_wide = gif;
  // The width is stored low byte first: 28 23 is 0x2328 = 9000. It stands in the screen descriptor
  // and again in the image descriptor, and both are changed so that they agree.
  gif_wide[6] = 0x28;  // the screen and the image 9000 wide
  gif_wide[7] = 0x23;
  // The search for the image separator 0x2c starts after the 13 bytes of header and screen
  // descriptor and the 768 bytes of palette, because a palette entry may hold the same value. The
  // image width follows the separator and the two 2-byte offsets, hence + 5.
  const auto image_desc =
      std::find(gif_wide.begin() + 13 + 768, gif_wide.end(), 0x2c) - gif_wide.begin();
  gif_wide[static_cast<size_t>(image_desc) + 5] = 0x28;
  gif_wide[static_cast<size_t>(image_desc) + 6] = 0x23;
  TestHdf5File h5;
  h5.Dataset("/data", {&image}, H5T_STD_U16LE);
  const FilmBytes hdf5 = h5.Bytes();
  TestHdf5File strings;
  {
    // A dataset of fixed-length strings, made with direct HDF5 calls. It has two dimensions like
    // an image, so the type of its samples is the only reason left to refuse it.
    const hsize_t dims[2] = {3, 3};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 4);
    const hid_t dataset =
        H5Dcreate2(strings.file(), "/names", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // The handles are closed before the bytes are taken, since by default HDF5 keeps a file open
    // as long as objects in it are open.
    H5Dclose(dataset);
    H5Tclose(type);
    H5Sclose(space);
  }
  const FilmBytes hdf5_strings = strings.Bytes();
  // Only 18000 pixels, yet it has to be refused: the limit is on the length of a side, not just on
  // the number of pixels.
  FilmImage wide;
  wide.width = 9000;
  wide.height = 2;
  wide.pixels.assign(18000, 1.0f);
  TestHdf5File big;
  big.Dataset("/wide", {&wide}, H5T_STD_U8LE, false, true);
  const FilmBytes hdf5_wide = big.Bytes();
  // 70000 spaces inside the header push its closing brace beyond 65536 bytes. The header is still
  // well formed, so only the limit on its length can refuse it.
  FilmBytes huge_edf_header = edf;
  const std::string first_key = "Image = 1 ;\n";
  huge_edf_header.insert(std::search(huge_edf_header.begin(), huge_edf_header.end(),
                                     first_key.begin(), first_key.end()) +
                             static_cast<std::ptrdiff_t>(first_key.size()),
                         70000, ' ');
  // The four bytes that start the binary data of a CBF. Cutting 40 bytes before them leaves the
  // section's text without its mark; cutting 100 after their start leaves the mark and 96 bytes of
  // data.
  const std::uint8_t marker[] = {0x0c, 0x1a, 0x04, 0xd5};
  const size_t cbf_data = static_cast<size_t>(
      std::search(cbf.begin(), cbf.end(), std::begin(marker), std::end(marker)) - cbf.begin());
  const size_t siz = CodestreamStart(jp2);
  struct Case {
    const char* name;
    FilmBytes bytes;
    const char* message;
  };
  // Each case is aimed at one check, so its other values must agree. The CBF claiming 8000 x 16
  // also claims the matching 128000 elements, which leaves only the shortage of bytes to find,
  // whereas 385 elements contradict 24 x 16 = 384. The stated EDF size of 100 contradicts 24 x 16
  // x 2 = 768 bytes, and 70000 does not fit in 16 bits.
  const Case cases[] = {
      {"EDF cut in the data", Cut(edf, edf.size() - 10), "is truncated: its EDF data holds"},
      {"EDF cut in the header", Cut(edf, 100), "is truncated: its EDF header has no closing brace"},
      {"EDF header past 64 KiB", huge_edf_header, "runs past 65536 bytes"},
      {"EDF size disagrees", EncodeTestEdf(image, kEdfU16, false, "", "100"),
       "says Size = 100 bytes"},
      {"EDF too large", Replaced(edf, "Dim_1 = 24", "Dim_1 = 90000"),
       "is too large: 90000 x 16 pixels"},
      {"EDF unknown type", Replaced(edf, "UnsignedShort", "Complex"),
       "holds EDF samples of type \"Complex\""},
      {"EDF no byte order", Replaced(edf, "ByteOrder", "Order"), "lacks ByteOrder"},
      {"EDF compressed", EncodeTestEdf(image, kEdfU16, false, "Compression = gzip ;\n"),
       "compressed as \"gzip\""},
      {"EDF no size", Replaced(edf, "Dim_2", "Dim_9"), "lacks Dim_1 or Dim_2"},
      {"CBF cut", Cut(cbf, cbf_data + 100), "is truncated: its binary section holds"},
      {"CBF cut before the data", Cut(cbf, 100), "is truncated: it has no binary section"},
      {"CBF cut before its mark", Cut(cbf, cbf_data - 40),
       "is truncated: its binary section has no start mark"},
      {"CBF too large", Replaced(cbf, "Fastest-Dimension: 24", "Fastest-Dimension: 9000"),
       "is too large: 9000 x 16 pixels"},
      {"CBF elements disagree", Replaced(cbf, "Number-of-Elements: 384", "Number-of-Elements: 385"),
       "holds 385 elements"},
      {"CBF claims more pixels than bytes",
       Replaced(Replaced(cbf, "Fastest-Dimension: 24", "Fastest-Dimension: 8000"),
                "Number-of-Elements: 384", "Number-of-Elements: 128000"),
       "cannot hold 128000 pixels"},
      {"CBF other compression",
       EncodeTestCbf(24, 16, WholePixels(image), "", "signed 32-bit integer", "x-CBF_PACKED"),
       "compressed as \"x-cbf_packed\""},
      {"CBF float elements",
       EncodeTestCbf(24, 16, WholePixels(image), "", "signed 32-bit real IEEE"),
       "holds elements of type"},
      {"CBF beyond its type", EncodeTestCbf(2, 1, {100, 70000}, "", "unsigned 16-bit integer"),
       "pixel 1 lies beyond the range"},
      {"JPEG 2000 cut", Cut(jp2, jp2.size() * 2 / 3), "is truncated"},
      {"JPEG 2000 box cut", Cut(jp2, 20), "is truncated: its JPEG 2000 file has no codestream"},
      {"codestream cut", Cut(j2k, j2k.size() / 2), "is truncated"},
      {"JPEG 2000 too large", Jp2Size(jp2, 100000, 16, siz), "is too large: 100000 x 16 pixels"},
      {"codestream too large", Jp2Size(j2k, 24, 9000, 0), "is too large: 24 x 9000 pixels"},
      {"GIF cut", Cut(gif, gif.size() / 2), "is truncated"},
      {"GIF header cut", Cut(gif, 10), "is truncated"},
      {"GIF too large", gif_wide, "is too large: 9000 x 16 pixels"},
      {"HDF5 cut", Cut(hdf5, hdf5.size() / 2), "\"dir/film\" "},
      {"HDF5 strings", hdf5_strings, "holds samples that are not numbers"},
      {"HDF5 too large", hdf5_wide, "is too large: 9000 x 2 pixels"},
      {"BAS inf alone in memory",
       FilmBytes{'B', 'A', 'S', '_', 'I', 'M', 'A', 'G', 'E', '_', 'F', 'I', 'L', 'E', '\n'},
       "is the .inf file of a Fuji BAS scan"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto read = ReadBytesQuietly(test.bytes, "dir/film");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error.rfind("\"dir/film\"", 0), 0u) << read.error;
    EXPECT_NE(read.error.find(test.message), std::string::npos) << read.error;
  }

  // The BAS settings, and an .img that the .inf does not describe.
  struct BasCase {
    const char* name;
    std::string inf;
    FilmBytes img;
    const char* message;
  };
  // Settings for 2 x 2 pixels of 16 bits, thus 8 bytes of image: 3 samples make 6 bytes and 5 make
  // 10. The cases with an empty image must be refused for their settings, before the amount of
  // data is compared.
  const std::string inf = TestBasInf(2, 2, TestBasSettings{});
  const BasCase bas_cases[] = {
      {"short img", inf, TestBasImg({1, 2, 3}, 16), "is truncated: its .img file holds 6 bytes"},
      {"long img", inf, TestBasImg({1, 2, 3, 4, 5}, 16),
       "is damaged: its .img file holds 10 bytes"},
      {"too large",
       TestBasInf(9000, 9000, TestBasSettings{}),
       {},
       "is too large: 9000 x 9000 pixels"},
      {"12 bits", TestBasInf(2, 2, TestBasSettings{100.0, 12, 4000.0, 5.0}), {}, "on line 6"},
      {"no sensitivity", TestBasInf(2, 2, TestBasSettings{100.0, 16, 0.0, 5.0}), {}, "on line 9"},
      {"cut inf", inf.substr(0, 40), {}, "its .inf file is truncated"},
  };
  for (const BasCase& test : bas_cases) {
    SCOPED_TRACE(test.name);
    testing::internal::CaptureStderr();
    // The scan's two parts are passed directly, as the in-memory reader takes only one file. That
    // is why the capture of standard error is repeated here.
    const auto read = DecodeBasScan(test.inf, test.img, "dir/plate.img");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error.find(test.message), std::string::npos) << read.error;
  }
}

// Every prefix and many random corruptions of valid files give an image or a message, never a
// crash, a hang or a word on standard error (the sanitizer build checks the memory accesses).
TEST(DetectorFileDetails, CutAndCorruptedFilesNeverCrashOrPrint) {
  FilmImage image;
  image.width = 20;
  image.height = 12;
  for (int i = 0; i < 240; ++i) image.pixels.push_back(static_cast<float>(i * 97 % 3000));
  const FilmSampleFn sample = [&](int c, int r, int k) {
    return static_cast<unsigned>(image.At(c, r)) + 50 * k;
  };
  // Tiles of 8 on a 20 x 12 image give 3 x 2 tiles, with the last column and the last row only 4
  // pixels across, so damage can also strike partial tiles.
  TestJp2Layout rgb_tiles;
  rgb_tiles.components = 3;
  rgb_tiles.tile = 8;
  TestHdf5File nexus;
  nexus.Group("/entry", "NXentry");
  nexus.Group("/entry/data", "NXdata");
  nexus.StringAttribute("/entry/data", "signal", "data");
  nexus.Dataset("/entry/data/data", {&image, &image}, H5T_STD_U16LE, true, true);
  const std::vector<FilmBytes> originals = {
      EncodeTestEdf(image, kEdfU16, true),
      EncodeTestCbf(20, 12, WholePixels(image)),
      EncodeTestJp2(20, 12, TestJp2Layout{}, sample),
      EncodeTestJp2(20, 12, rgb_tiles, sample),
      EncodeTestGif(
          20, 12, GreyPalette(), [](int c, int r) { return (c * 7 + r * 13) % 256; }, true),
      nexus.Bytes(),
      EncodeTestMarCcd(image, TestMarCcdHeader{100.0, 10, 6, 0.08, true, true}),
  };
  // A fixed seed makes the damage the same on every run, so a failure can be repeated.
  std::mt19937 random(4321);
  for (size_t f = 0; f < originals.size(); ++f) {
    SCOPED_TRACE(f);
    const FilmBytes& original = originals[f];
    // The undamaged file has to read; otherwise the trials would all stop at the same early
    // refusal and show nothing.
    ASSERT_TRUE(ReadBytesQuietly(original, "film").ok());
    // The step limits the work to at most 97 prefixes whatever the file's size: 970 bytes give
    // steps of 11 and 89 prefixes. The first is the empty file.
    for (size_t keep = 0; keep < original.size(); keep += 1 + original.size() / 97) {
      const auto read = ReadBytesQuietly(Cut(original, keep), "film");
      EXPECT_TRUE(read.ok() || !read.error.empty());
    }
    for (int trial = 0; trial < 150; ++trial) {
      FilmBytes damaged = original;
      // One to eight bytes are overwritten. A place may be hit twice or get the value it already
      // had, so some trials leave a readable file, and both outcomes are accepted.
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < flips; ++k)
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      const auto read = ReadBytesQuietly(damaged, "film");
      if (read.ok()) {
        // What a successful read must keep even for damaged input: as many pixels as the sides
        // say, sides within the limit and no NaN or infinity, so that code indexing by width and
        // height stays within the pixels.
        EXPECT_EQ(read->pixels.size(), static_cast<size_t>(read->width) * read->height);
        EXPECT_LE(read->width, kMaxFilmSide);
        EXPECT_LE(read->height, kMaxFilmSide);
        for (const float v : read->pixels) ASSERT_TRUE(std::isfinite(v));
      } else {
        EXPECT_FALSE(read.error.empty());
      }
    }
  }
}

}  // namespace
