// Dark spots on a light ground, the spots at the image's edge and how each centre was found, and
// the spots written as a LaueTools .dat peak list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/files.h"
#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "film/lauetools_files.h"
#include "film/lauetools_peak_list.h"
#include "image/dark_spots.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spot_search.h"
#include "image/spots_table.h"
#include "image/synthetic_film.h"
#include "support/film_test_support.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

namespace {

// Draws films whose spots are known, runs the spot search on them and compares the results with
// what was drawn or with a second run. Some tests call the search directly on an image in memory;
// others write a TIFF and run the spots command on it. The command finds its calibration in the
// file beside the image, so that file has to be written first, and it carries the dark-spots
// setting from one run to the next. Fixed seeds make the noise repeatable, which lets whole
// outputs be compared as text.
FilmOverlaySource Silicon() { return SmallSiliconSource(); }
FilmCalibration SmallCalibration() { return SmallSiliconCalibration(); }

// The synthetic Laue film as a 16-bit TIFF, as it reads back.
FilmImage LaueImage(const FilmScratch& scratch) {
  LaueFilmSettings settings;
  settings.detector.width = 400;
  settings.detector.height = 300;
  settings.detector.seed = 11;
  const LaueFilm film = MakeLaueFilm(Silicon(), SmallCalibration(), settings);
  // Going through the file gives the pixels their 16-bit values, so later copies of this image
  // start from what a TIFF can hold.
  const auto path = scratch.Path("written.tif");
  EXPECT_TRUE(WriteFilmTiff16(path, film.film.image, true).ok());
  auto read = ReadFilmImage(path);
  // The ASSERT macros return without a value and cannot be used in a function that returns one,
  // hence EXPECT here.
  EXPECT_TRUE(read.ok()) << read.error;
  return *read;
}

// One run of the command: its exit status and the text it wrote to each stream.
struct CommandRun {
  int status = 0;
  std::string out, err;
};

// Runs the command inside the test process with string streams in place of the console. The
// arguments start after the command's own name.
CommandRun Spots(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CommandRun run;
  run.status = RunSpotsCommand(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

SyntheticFilmSettings SmallFilm() {
  SyntheticFilmSettings s;
  s.width = 200;
  s.height = 160;
  // The centre is repeated in SmallFilmCalibration; change both together, or the search works with
  // a centre the film was not drawn with.
  s.centre_col = 100.0;
  s.centre_row = 80.0;
  s.hole_radius_px = 0.0;
  s.background = 100.0;
  s.read_noise = 3.0;
  s.seed = 5;
  return s;
}

FilmCalibration SmallFilmCalibration() {
  FilmCalibration c;
  // Only size and centre are set, so the spots count as bright unless the caller says otherwise.
  c.pixel_size_mm = 0.1;
  c.centre_col = 100.0;
  c.centre_row = 80.0;
  return c;
}

TEST(FilmDarkSpots, AnInvertedFilmWithTheOptionGivesTheSpotsOfTheOriginal) {
  FilmScratch scratch;
  const FilmImage bright = LaueImage(scratch);
  // The inversion below subtracts from full_scale, so it needs a film that carries one.
  ASSERT_GT(bright.full_scale, 0.0f);
  FilmImage dark = bright;
  for (float& v : dark.pixels) v = dark.full_scale - v;  // as a scanner shows a plate
  const auto bright_path = scratch.Path("bright.tif"), dark_path = scratch.Path("dark.tif");
  ASSERT_TRUE(WriteFilmTiff16(bright_path, bright, true).ok());
  ASSERT_TRUE(WriteFilmTiff16(dark_path, dark, true).ok());
  // Both films get the same calibration without a dark-spots line, so the option alone makes the
  // difference at first.
  for (const auto& path : {bright_path, dark_path})
    ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(path), SmallCalibration()).ok());

  const CommandRun original = Spots({bright_path.string()});
  ASSERT_EQ(original.status, 0) << original.err;
  EXPECT_EQ(original.err.find("dark"), std::string::npos) << original.err;
  // The newline count includes the table's header, so this asks for at least ten spots; without
  // it, two empty tables could pass as equal.
  ASSERT_GT(std::count(original.out.begin(), original.out.end(), '\n'), 10);

  // Without the option the dark film gives next to nothing, and says why.
  const CommandRun unaware = Spots({dark_path.string()});
  ASSERT_EQ(unaware.status, 0) << unaware.err;
  // The 1 allows for the header line: the number of spots must stay below the limit at which the
  // hint is dropped.
  EXPECT_LT(std::count(unaware.out.begin(), unaware.out.end(), '\n'),
            1 + static_cast<long>(kDarkHintSpots));
  EXPECT_NE(unaware.err.find("may be dark"), std::string::npos) << unaware.err;
  EXPECT_NE(unaware.err.find("--dark-spots"), std::string::npos) << unaware.err;

  const CommandRun inverted = Spots({dark_path.string(), "--dark-spots"});
  ASSERT_EQ(inverted.status, 0) << inverted.err;
  // Text equality covers the positions, intensities and order of all spots. The error stream must
  // match too, so the hint is gone once the option is given.
  EXPECT_EQ(inverted.out, original.out);
  EXPECT_EQ(inverted.err, original.err);
  // The option is kept beside the image, and the next run needs it no more.
  const auto kept = ReadBoundedFile(FilmCalibrationPath(dark_path), kMaxCalibrationFileBytes);
  ASSERT_TRUE(kept.ok());
  EXPECT_NE(kept->find("dark_spots = yes\n"), std::string::npos) << *kept;
  // No option this time: the same output can only come from the setting kept in the file.
  EXPECT_EQ(Spots({dark_path.string()}).out, original.out);
  // A calibration without dark spots is written as before.
  EXPECT_EQ(FilmCalibrationText(SmallCalibration()).find("dark_spots"), std::string::npos);
}

TEST(FilmDarkSpots, MakeFilmWritesDarkSpotsThatReadAsTheBrightOnes) {
  FilmScratch scratch;
  // The program's path comes from a macro set by the build. Both films share the seed and all
  // other settings, so they differ only by the inversion, and the trailing blank lets the output
  // path be appended.
  const std::string make =
      std::string(BACKLAUE_MAKE_FILM) +
      " --crystal 1,3,5.43,5.43,5.43,90,90,90,5 --max-index 8 --plane 1,1,1 --rotations 3,2,0"
      " --pixel-size 0.25 --size 300,240 --seed 4 ";
  const auto bright = scratch.Path("bright"), dark = scratch.Path("dark");
  // Standard output is discarded, but errors still reach the test log.
  ASSERT_EQ(std::system((make + bright.string() + " > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((make + dark.string() + " --dark-spots > /dev/null").c_str()), 0);
  const auto bright_image = ReadFilmImage(bright.string() + ".tif"),
             dark_image = ReadFilmImage(dark.string() + ".tif");
  ASSERT_TRUE(bright_image.ok() && dark_image.ok());
  EXPECT_EQ(dark_image->pixels[0], dark_image->full_scale - bright_image->pixels[0]);
  // The program has to write the setting beside the film itself, which is why the runs below pass
  // no option.
  const auto kept = ReadFilmCalibration(FilmCalibrationPath(dark.string() + ".tif"));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_TRUE(kept->dark_spots);
  const CommandRun from_bright = Spots({bright.string() + ".tif"}),
                   from_dark = Spots({dark.string() + ".tif"});
  ASSERT_EQ(from_bright.status, 0) << from_bright.err;
  EXPECT_GT(std::count(from_bright.out.begin(), from_bright.out.end(), '\n'), 10);
  EXPECT_EQ(from_dark.out, from_bright.out);
}

TEST(FilmDarkSpots, TheKeyReadsBackAndBadValuesAreRefused) {
  // The three required keys, so a refusal further down can only come from the dark_spots line.
  const std::string base = "pixel_size_mm = 0.1\ncentre_col = 5\ncentre_row = 6\n";
  const auto yes = ParseFilmCalibration(base + "dark_spots = yes\n", "a.calib");
  ASSERT_TRUE(yes.ok()) << yes.error;
  EXPECT_TRUE(yes->dark_spots);
  // The text must not change when it is written, read and written again; a key lost by the writer
  // or the reader would show in the second text or the check above.
  EXPECT_EQ(FilmCalibrationText(*yes),
            FilmCalibrationText(*ParseFilmCalibration(FilmCalibrationText(*yes), "b")));
  const auto no = ParseFilmCalibration(base + "dark_spots = no\n", "a.calib");
  ASSERT_TRUE(no.ok()) << no.error;
  EXPECT_FALSE(no->dark_spots);
  // The second text repeats the key with the same value: a repeated key is refused even when the
  // two lines agree.
  for (const char* bad : {"dark_spots = maybe\n", "dark_spots = yes\ndark_spots = yes\n"}) {
    const auto refused = ParseFilmCalibration(base + bad, "a.calib");
    EXPECT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.error.find("dark_spots"), std::string::npos) << refused.error;
  }
}

TEST(FilmDarkSpots, InversionKeepsTheRangeAndTurnsBackExactly) {
  FilmImage image;
  image.width = 4;
  image.height = 1;
  image.pixels = {10.0f, 12.5f, 40.0f, 7.0f};
  // The invalid pixel holds 7, below the valid minimum of 10. If it counted, the sum would be 40 +
  // 7 and the first pixel would become 37 instead of 40.
  image.invalid = {false, false, false, true};  // left as it is
  FilmImage twice = image;
  // No full scale has been set, so the valid range is mirrored: 40 + 10 = 50, hence 12.5 becomes
  // 37.5. The range stays 10 to 40, which is why a second inversion restores the values exactly.
  InvertFilmImage(twice);
  EXPECT_EQ(twice.pixels, (std::vector<float>{40.0f, 37.5f, 10.0f, 7.0f}));  // max + min - v
  InvertFilmImage(twice);
  EXPECT_EQ(twice.pixels, image.pixels);
  // With a full scale the values are subtracted from it and the image's own range no longer
  // matters: 255 - 12.5 = 242.5.
  image.full_scale = 255.0f;
  // With no invalid marks every pixel counts, so the last one now changes as well, from 7 to 248.
  image.invalid.clear();
  InvertFilmImage(image);
  EXPECT_EQ(image.pixels, (std::vector<float>{245.0f, 242.5f, 215.0f, 248.0f}));  // full_scale - v
}

TEST(FilmDarkSpots, TheHintComesOnlyForDarkExtremes) {
  const SyntheticFilmSettings s = SmallFilm();
  std::vector<SyntheticSpot> spots;
  spots.reserve(12);
  // The spots run diagonally from 20.3, 40.6 to 174.3, 117.6, well inside the 200 by 160 film, so
  // none is lost at an edge. Their fractional centres avoid whole pixels.
  for (int k = 0; k < 12; ++k)
    spots.push_back({20.0 + 14.0 * k + 0.3, 40.0 + 7.0 * k + 0.6, 3000.0, 1.2});
  struct Case {
    const char* name;
    bool invert;
    std::vector<SyntheticSpot> spots;
    bool hint;
  };
  // The inverted noise is the important negative case: a film turned over but without spots must
  // not set off the hint.
  const std::vector<Case> cases = {{"noise alone", false, {}, false},
                                   {"noise alone inverted", true, {}, false},
                                   {"bright spots", false, spots, false},
                                   {"dark spots", true, spots, true}};
  for (const Case& c : cases) {
    FilmImage image = DrawSyntheticFilm(s, c.spots).image;
    if (c.invert) {
      // Inverted by hand from the full scale, so this test does not depend on InvertFilmImage.
      for (float& v : image.pixels) v = image.full_scale - v;
    }
    const auto found = FindSpots(image, SmallFilmCalibration(), SpotSearchSettings{});
    ASSERT_TRUE(found.ok()) << found.error;
    // An empty string means no hint. The spots already found are passed in along with the image.
    EXPECT_EQ(!DarkSpotsHint(image, SmallFilmCalibration(), *found).empty(), c.hint) << c.name;
  }
}

TEST(FilmSpotCentres, ASpotCutByTheEdgeIsRefusedNotReportedAtIt) {
  const SyntheticFilmSettings s = SmallFilm();
  struct Case {
    double offset;  // the true centre from the middle of the outermost pixels, outwards negative
    bool kept;
  };
  // An offset of -0.8 puts the spots at column -0.8 and row 159.8, beyond the outermost pixel
  // centres 0 and 159; an offset of 0.3 puts them at column 0.3 and row 158.7, just inside. The
  // sign of the offset decides whether both are kept.
  for (const Case c : {Case{-0.8, false}, Case{-0.3, false}, Case{0.3, true}, Case{1.2, true}}) {
    // One spot on the left edge, one on the bottom edge.
    const SyntheticFilm film = DrawSyntheticFilm(
        s, {{c.offset, 50.3, 3000.0, 1.2}, {60.4, s.height - 1.0 - c.offset, 3000.0, 1.2}});
    const auto found = FindSpots(film.image, SmallFilmCalibration(), SpotSearchSettings{});
    ASSERT_TRUE(found.ok()) << found.error;
    EXPECT_EQ(found->spots.size(), c.kept ? 2u : 0u) << c.offset;
    // Refused spots are counted rather than dropped silently, so kept and refused add up to the
    // two drawn.
    EXPECT_EQ(found->edge_spots, c.kept ? 0u : 2u) << c.offset;
    for (const FilmSpot& spot : found->spots) {
      // A kept centre must lie between the outermost pixel centres: the left spot tests the
      // column, the bottom spot the row.
      EXPECT_GE(spot.col, 0.0);
      EXPECT_LE(spot.row, s.height - 1.0);
      EXPECT_EQ(spot.centre, SpotCentre::kGaussian);
    }
  }
}

TEST(FilmSpotCentres, EachSpotSaysHowItsCentreWasFound) {
  const SyntheticFilmSettings s = SmallFilm();
  // A spot on the tail of a saturated one, whose window holds saturated pixels: no fit, and the
  // centroid above the tail rather than its brightest pixel.
  const SyntheticFilm film = DrawSyntheticFilm(
      s, {{60.3, 80.4, 1e6, 2.5}, {70.3, 80.7, 20000.0, 1.2}, {140.4, 60.7, 3000.0, 1.2}});
  const auto found = FindSpots(film.image, SmallFilmCalibration(), SpotSearchSettings{});
  ASSERT_TRUE(found.ok()) << found.error;
  ASSERT_EQ(found->spots.size(), 3u);
  // The indexes 0 to 2 follow the order in which the spots were drawn, strongest first, and the
  // checks below rely on the search returning them that way.
  const FilmSpot& tail = found->spots[1];
  EXPECT_EQ(tail.centre, SpotCentre::kCentroid);
  // The centroid is allowed 0.4 pixels, against 0.1 for the fitted spot below, because the
  // neighbour's tail disturbs it.
  EXPECT_NEAR(tail.col, 70.3, 0.4);
  EXPECT_NEAR(tail.row, 80.7, 0.4);
  // A whole number would mean the position of the brightest pixel was reported instead of a
  // centroid.
  EXPECT_NE(tail.col, std::round(tail.col));
  EXPECT_EQ(found->spots[0].centre, SpotCentre::kCentroid);  // the saturated top
  const FilmSpot& alone = found->spots[2];
  EXPECT_EQ(alone.centre, SpotCentre::kGaussian);
  EXPECT_NEAR(alone.col, 140.4, 0.1);
  EXPECT_NEAR(alone.row, 60.7, 0.1);
  SpotSearchSettings no_fit;
  // With the fit turned off even the isolated spot, which was fitted above, must be marked as a
  // centroid.
  no_fit.fit_gaussian = false;
  const auto unfitted = FindSpots(film.image, SmallFilmCalibration(), no_fit);
  ASSERT_TRUE(unfitted.ok()) << unfitted.error;
  ASSERT_EQ(unfitted->spots.size(), 3u);
  for (const FilmSpot& spot : unfitted->spots) EXPECT_EQ(spot.centre, SpotCentre::kCentroid);

  // The table keeps it as its last column; a table without it reads as before.
  const std::string table = SpotsTableText(found->spots);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "spot,col,row,x_cm,y_cm,intensity,background,snr,centre");
  const auto read = ParseSpotsTable(table, "s.csv");
  ASSERT_TRUE(read.ok()) << read.error;
  for (size_t i = 0; i < read->size(); ++i) EXPECT_EQ((*read)[i].centre, found->spots[i].centre);
  // A table without the last column still parses, and its spots are marked kUnknown. Written
  // again, they get the new header and an empty last field, so the row ends in a comma.
  const auto old = ParseSpotsTable(
      "spot,col,row,x_cm,y_cm,intensity,background,snr\n1,2,3,0.1,0.2,10,1,7\n", "o.csv");
  ASSERT_TRUE(old.ok()) << old.error;
  EXPECT_EQ((*old)[0].centre, SpotCentre::kUnknown);
  EXPECT_EQ(SpotsTableText(*old),
            "spot,col,row,x_cm,y_cm,intensity,background,snr,centre\n"
            "1,2.000,3.000,0.10000,0.20000,10,1,7.00,\n");
  const auto bad =
      ParseSpotsTable(std::string(kSpotsTableHeader) + "\n1,2,3,0.1,0.2,10,1,7,fitted\n", "b.csv");
  EXPECT_NE(bad.error.find("b.csv\" line 2: centre is"), std::string::npos) << bad.error;

  const CommandRun run = Spots({"--pixel-size", "0.1"});  // no image: the usage, not a crash
  EXPECT_EQ(run.status, 2);
}

TEST(FilmLaueToolsPeaks, TheSpotsReadBackThroughThePeersPeakListReader) {
  FilmScratch scratch;
  const FilmImage image = LaueImage(scratch);
  const auto path = scratch.Path("si.tif");
  ASSERT_TRUE(WriteFilmTiff16(path, image, true).ok());
  ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(path), SmallCalibration()).ok());
  // The same image is run twice, so the two formats describe the same spots and can be compared
  // row by row.
  const CommandRun csv = Spots({path.string()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const CommandRun dat = Spots({path.string(), "--format", "lauetools"});
  ASSERT_EQ(dat.status, 0) << dat.err;
  EXPECT_EQ(dat.out.substr(0, dat.out.find('\n')), kLaueToolsDatHeader);
  const auto table = ParseSpotsTable(csv.out, "spots.csv");
  ASSERT_TRUE(table.ok()) << table.error;
  const auto peaks = ParseLaueToolsDat(dat.out, "spots.dat");
  ASSERT_TRUE(peaks.ok()) << peaks.error;
  ASSERT_EQ(peaks->size(), table->size());
  // Without this, two empty lists would agree and the loop below would check nothing.
  ASSERT_GT(peaks->size(), 10u);
  for (size_t i = 0; i < peaks->size(); ++i) {
    // Both keep 3 decimals of a pixel; the peer counts from 1.
    EXPECT_NEAR((*peaks)[i].pixel.col, (*table)[i].col, 1e-9);
    EXPECT_NEAR((*peaks)[i].pixel.row, (*table)[i].row, 1e-9);
    // Intensities may differ only by a few units in the last place, so neither format may round
    // them more coarsely than the other.
    EXPECT_DOUBLE_EQ((*peaks)[i].intensity, (*table)[i].intensity);
  }
  // Every line holds the eleven columns, each a finite number.
  std::istringstream lines(dat.out);
  std::string line;
  // Skips the header, which is not numeric. The loop then stops at the first line that starts with
  // '#', where the peaks end.
  std::getline(lines, line);
  while (std::getline(lines, line) && line.front() != '#') {
    std::istringstream values(line);
    int count = 0;
    // Reading stops at the first field that is not a number, so a bad column shows up as a count
    // below 11.
    for (double v; values >> v; ++count) EXPECT_TRUE(std::isfinite(v)) << line;
    EXPECT_EQ(count, 11) << line;
  }

  // Repeating the option is refused even when both values are the same, with the usage status 2,
  // rather than letting the last one win.
  for (const std::vector<std::string>& twice :
       {std::vector<std::string>{path.string(), "--format", "lauetools", "--format", "csv"},
        std::vector<std::string>{path.string(), "--format", "lauetools", "--format",
                                 "lauetools"}}) {
    const CommandRun refused = Spots(twice);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--format given twice"), std::string::npos) << refused.err;
  }
}

}  // namespace
