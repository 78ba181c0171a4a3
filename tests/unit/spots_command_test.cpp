// The batch command spots: how many spots it writes and what it says on standard error when a
// bound cuts the list or pixels hold no number.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "image/film_writer.h"
#include "image/synthetic_film.h"
#include "support/batch_command_support.h"

using namespace backlaue;

namespace {

using batch_support::CommandRun;
using batch_support::RunBatch;
using batch_support::Split;

// Gives each test its own files through the base class's Path and builds the one input the film
// writers used here do not make: a float TIFF, which can hold NaN and infinity where 16-bit
// integers cannot.
class SpotsCommand : public batch_support::ScratchDirectory {
 protected:
  // A 32-bit float grey TIFF of the pixels, row by row.
  std::string WriteFloatTiff(const std::string& name, int width, int height,
                             std::vector<float> pixels) const {
    std::string path = Path(name);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    // An ASSERT macro returns nothing and so cannot stand in a function that returns a string;
    // this check keeps a null handle from the calls below.
    if (tiff == nullptr) return path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Rows go out in order from 0. TIFFWriteScanline takes a non-const buffer, so it is handed
    // this method's own copy and the caller's pixels stay as they were.
    for (int r = 0; r < height; ++r)
      TIFFWriteScanline(tiff, pixels.data() + static_cast<size_t>(r) * width, r, 0);
    TIFFClose(tiff);
    return path;
  }

  // Rows of a CSV output, without its header.
  static size_t Rows(const std::string& out) {
    const auto lines = Split(out, '\n');
    // The guard keeps the unsigned subtraction from wrapping to a huge count when there is no
    // output at all.
    return lines.empty() ? 0 : lines.size() - 1;
  }
};

const std::vector<std::string> kCalibration = {"--pixel-size", "0.1",           "--centre",
                                               "192,192",      "--mask-radius", "0"};

// Takes args by value, so kCalibration and the caller's list stay unchanged and can serve several
// runs.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(SpotsCommand, WritesEverySpotByDefaultAndSaysWhenMaxSpotsCutsTheList) {
  // More spots than the old default of 1000 kept: a grid of 35 x 35, 11 pixels apart.
  SyntheticFilmSettings s;
  s.width = 384;
  s.height = 384;
  s.centre_col = 192.0;
  s.centre_row = 192.0;
  s.hole_radius_px = 0.0;
  s.background_centre = 0.0;
  std::vector<SyntheticSpot> spots;
  // The last spot is at 5.3 + 11 * 34 = 379.3 and 5.6 + 11 * 34 = 379.6, still inside the 384
  // pixels. The third value cycles from 400 to 690, so the spots differ in strength.
  for (int r = 0; r < 35; ++r) {
    for (int c = 0; c < 35; ++c)
      spots.push_back({5.3 + 11.0 * c, 5.6 + 11.0 * r, 400.0 + 10.0 * ((c * 7 + r) % 30), 1.0});
  }
  const std::string image = Path("grid.tif");
  ASSERT_TRUE(WriteFilmTiff16(image, DrawSyntheticFilm(s, spots).image, true).ok());

  const CommandRun all = RunBatch(RunSpotsCommand, With({image}, kCalibration));
  ASSERT_EQ(all.status, 0) << all.err;
  // 1225 spots are drawn; the bound lets up to 25 go unfound but stays well above 1000.
  EXPECT_GE(Rows(all.out), 1200u);
  EXPECT_EQ(all.err, "");

  const CommandRun cut =
      RunBatch(RunSpotsCommand, With({image, "--max-spots", "50"}, kCalibration));
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(Rows(cut.out), 50u);
  // The count in the message must equal the rows of the uncut run, so the limit may shorten the
  // output but not the number reported as found.
  EXPECT_EQ(cut.err, "spots: " + std::to_string(Rows(all.out)) +
                         " spots are found; the 50 strongest are written (--max-spots)\n");

  // More than a spots table holds is refused.
  const CommandRun refused =
      RunBatch(RunSpotsCommand, With({image, "--max-spots", "100001"}, kCalibration));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--max-spots is a whole number from 1 to 100000"), std::string::npos)
      << refused.err;
}

TEST_F(SpotsCommand, WritesTheSameTableOnAnyNumberOfThreads) {
  SyntheticFilmSettings s;
  s.width = 333;
  s.height = 290;
  s.centre_col = 160.0;
  s.centre_row = 140.5;
  s.read_noise = 3.0;
  s.dead_cols = {77};
  s.hot_pixels = {{20, 30, 9000.0f}, {200, 250, 65535.0f}};
  std::vector<SyntheticSpot> spots;
  spots.reserve(150);
  // 37 shares no factor with 325, nor 53 with 284, so the 150 spots have distinct columns and
  // rows, within 4 to 328 and 3 to 286. For i = 9 they are 4 + 333 % 325 = 12 and 3 + 477 % 284 =
  // 196.
  for (int i = 0; i < 150; ++i)
    spots.push_back({4.0 + (i * 37) % 325, 3.0 + (i * 53) % 284, 100.0 + 40.0 * (i % 17), 1.2});
  const std::string image = Path("threads.tif");
  ASSERT_TRUE(WriteFilmTiff16(image, DrawSyntheticFilm(s, spots).image, true).ok());
  // The single-threaded table is the reference; the bound on its rows keeps the comparisons below
  // from passing on nearly empty tables.
  const CommandRun one = RunBatch(RunSpotsCommand, With({image, "--threads", "1"}, kCalibration));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_GE(Rows(one.out), 100u);
  for (const char* threads : {"2", "7", "0"}) {
    const CommandRun many =
        RunBatch(RunSpotsCommand, With({image, "--threads", threads}, kCalibration));
    EXPECT_EQ(many.status, 0) << many.err;
    // Whole outputs are compared as text, so the order of the rows and every printed digit must
    // agree too.
    EXPECT_EQ(many.out, one.out) << threads;
  }
  // One value below the range, one above it and one that is no number; all must end with status 2.
  for (const char* refused : {"-1", "1025", "two"}) {
    const CommandRun run =
        RunBatch(RunSpotsCommand, With({image, "--threads", refused}, kCalibration));
    EXPECT_EQ(run.status, 2) << refused;
    EXPECT_NE(run.err.find("--threads is a whole number from 0"), std::string::npos) << run.err;
  }
}

TEST_F(SpotsCommand, SaysHowManyPixelsAreNaNAndRefusesAnImageOfNothingElse) {
  constexpr int kSide = 96;
  std::vector<float> pixels(static_cast<size_t>(kSide) * kSide);
  // The fixed seed makes the engine's sequence repeatable, though the standard leaves to the
  // library how normal_distribution turns it into values.
  std::mt19937 random(4);
  std::normal_distribution<float> noise(100.0f, 3.0f);
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      // A Gaussian of sigma 1 pixel, centred between pixels. At column 60, row 31, d2 is 0.09 +
      // 0.16 = 0.25, which adds about 706 to a background of 100 with noise of 3.
      const double d2 = std::pow(c - 60.3, 2) + std::pow(r - 30.6, 2);
      pixels[static_cast<size_t>(r) * kSide + c] =
          noise(random) + static_cast<float>(800.0 * std::exp(-d2 / 2.0));
    }
  }
  // Rows 10, 17, 24, 31 and 38 of column 20, some 40 columns from the spot: NaN for even k,
  // infinity for odd, so three and two make the 5 of the message.
  for (int k = 0; k < 5; ++k)
    pixels[static_cast<size_t>(10 + 7 * k) * kSide + 20] = k % 2 ? INFINITY : NAN;
  const CommandRun some =
      RunBatch(RunSpotsCommand, {WriteFloatTiff("some.tif", kSide, kSide, pixels), "--pixel-size",
                                 "0.1", "--centre", "48,48"});
  ASSERT_EQ(some.status, 0) << some.err;
  // Just the drawn spot: neither the noise nor the edges of the five gaps may count as one.
  EXPECT_EQ(Rows(some.out), 1u) << some.out;
  EXPECT_EQ(some.err,
            "spots: 5 pixels of \"" + Path("some.tif") + "\" are NaN or infinite and left out\n");

  std::fill(pixels.begin(), pixels.end(), NAN);
  const CommandRun none =
      RunBatch(RunSpotsCommand, {WriteFloatTiff("none.tif", kSide, kSide, pixels), "--pixel-size",
                                 "0.1", "--centre", "48,48"});
  // An image without a usable pixel ends with status 1, unlike the 2 of a refused option, and
  // writes not even a header. The 9216 in the message is 96 * 96.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("\"" + Path("none.tif") +
                          "\": none of the 9216 pixels of the image holds a measurement: "
                          "they are all NaN or infinite"),
            std::string::npos)
      << none.err;
}

}  // namespace
