// The film calibration: pixels to film centimetres and back with each flip, the merge of given
// values over the kept ones, and the IMAGE.calib file.
#include "image/film_calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "core/number_form.h"
#include "film/calibration_file.h"
#include "support/detector_placement_print.h"
#include "support/film_test_support.h"

using namespace backlaue;

namespace {

// Checks the film calibration at three levels: number text, the struct with its geometry, and the
// key = value file. This helper builds the flat camera used by most tests. It leaves placement,
// distance, tilts and turn at their defaults, so the tests that need those set them afterwards or
// start from a detector. Tests that touch the disk work inside their own scratch directory, while
// the parser tests feed text straight in and pass "f.calib" only as the name to appear in errors.
// Failures are matched by a part of the message, so rewording an error in the library can break a
// test here.
FilmCalibration Calibration(double p, double col0, double row0, DetectorFlip flip,
                            double mask = 0.0) {
  FilmCalibration c;
  c.pixel_size_mm = p;
  c.centre_col = col0;
  c.centre_row = row0;
  c.flip = flip;
  c.mask_radius_px = mask;
  return c;
}

TEST(FilmNumbers, OnlyWholeFiniteDecimalsAreNumbers) {
  // The "-0" row parses to negative zero, which compares equal to 0.0, so the sign of a zero is
  // not checked here.
  const std::pair<const char*, double> numbers[] = {{"12", 12.0}, {"-0.5", -0.5},  {"+3e-2", 0.03},
                                                    {".5", 0.5},  {"1.", 1.0},     {"1E3", 1000.0},
                                                    {"-0", 0.0},  {"2.5e+1", 25.0}};
  for (const auto& [text, value] : numbers) {
    const auto parsed = ParseFiniteNumber(text);
    // The assertion ends the test on an empty result, which keeps the dereference on the next line
    // valid.
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // Each text fails for its own reason: no digits, two signs, a bare exponent, hexadecimal, a
  // named value, a comma, or blanks around the number. "1e400" is well formed but lies beyond the
  // largest double, about 1.8e308, so it must be refused rather than become infinity.
  for (const char* text : {"", "+", "-", "+-1", "++1", "--1", "1e", "e5", "0x10", "nan", "inf",
                           "-inf", "1,5", " 1", "1 ", "1e400", "1.2.3", "1-2"}) {
    EXPECT_FALSE(ParseFiniteNumber(text).has_value()) << text;
  }
  // The written form reads back as the same double.
  for (const double value : {0.1, 1.0 / 3.0, -1e-300, 6.02214076e23, 0.0}) {
    // An empty optional never equals a double, so a failed parse fails this check too. 1.0 / 3.0
    // has no finite decimal form and passes only if the text carries enough digits to pick out the
    // same double.
    EXPECT_EQ(ParseFiniteNumber(ShortestText(value)), value);
  }
}

TEST(FilmCalibration, PixelsBecomeFilmCentimetresWithEachFlip) {
  // By hand: 0.1 mm pixels are 0.01 cm; the pixel 10 columns right of and 20 rows above the
  // centre lies at x = 0.1 cm, y = 0.2 cm unflipped (x right, y up).
  struct Case {
    // The flip varies per case while pixel size and centre stay fixed, so a sign error shows up
    // against the flip that causes it.
    DetectorFlip flip;
    double col, row, x_cm, y_cm;
  };
  // The fractional rows work the same way: column 87.5 is 12.5 pixels left of 100, giving -0.125
  // cm, and row 62.25 is 12.25 pixels below 50, giving -0.1225 cm. kX then changes only the sign
  // of x, and kY only that of y. The centre itself maps to 0, 0.
  const Case cases[] = {
      {DetectorFlip::kNone, 110, 30, 0.1, 0.2},
      {DetectorFlip::kX, 110, 30, -0.1, 0.2},
      {DetectorFlip::kY, 110, 30, 0.1, -0.2},
      {DetectorFlip::kNone, 100, 50, 0.0, 0.0},
      {DetectorFlip::kNone, 87.5, 62.25, -0.125, -0.1225},
      {DetectorFlip::kX, 87.5, 62.25, 0.125, -0.1225},
      {DetectorFlip::kY, 87.5, 62.25, -0.125, 0.1225},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DetectorFlipName(c.flip)) + " " + std::to_string(c.col) + "," +
                 std::to_string(c.row));
    const FilmCalibration calibration = Calibration(0.1, 100, 50, c.flip);
    const FilmPoint film = PixelToFilm(calibration, c.col, c.row);
    EXPECT_NEAR(film.x_cm, c.x_cm, 1e-12);
    EXPECT_NEAR(film.y_cm, c.y_cm, 1e-12);
    // The way back starts from the table's centimetres, not from the result above, so two errors
    // that cancel each other cannot pass. Its tolerance is wider because a pixel is only 0.01 cm:
    // an error of 1e-12 cm becomes 1e-10 pixels.
    const PixelPosition pixel = FilmToPixel(calibration, c.x_cm, c.y_cm);
    EXPECT_NEAR(pixel.col, c.col, 1e-9);
    EXPECT_NEAR(pixel.row, c.row, 1e-9);
  }
}

TEST(FilmCalibration, GivenValuesGoOverTheKeptOnes) {
  // The kept values differ from those given below, and flip and mask are not the plain none and 0,
  // so a field lost in the merge would show.
  const FilmCalibration kept = Calibration(0.1, 100, 50, DetectorFlip::kX, 12);
  // Fields left unset in the overrides mean "not given", and the merge must take those from the
  // kept calibration.
  FilmCalibrationOverrides centre_only;
  centre_only.centre_col = 200;
  centre_only.centre_row = 210;
  auto merged = MergeFilmCalibration(kept, centre_only);
  ASSERT_TRUE(merged.ok()) << merged.error;
  EXPECT_EQ(merged->pixel_size_mm, 0.1);
  EXPECT_EQ(merged->centre_col, 200);
  EXPECT_EQ(merged->centre_row, 210);
  EXPECT_EQ(merged->flip, DetectorFlip::kX);
  EXPECT_EQ(merged->mask_radius_px, 12);

  // With every field given, nothing needs to be kept, so merging over nullopt succeeds. A mask
  // radius of 0 is a valid given value, the lower end of the range.
  FilmCalibrationOverrides all = centre_only;
  all.pixel_size_mm = 0.05;
  all.flip = DetectorFlip::kNone;
  all.mask_radius_px = 0;
  merged = MergeFilmCalibration(std::nullopt, all);
  ASSERT_TRUE(merged.ok()) << merged.error;
  EXPECT_EQ(merged->pixel_size_mm, 0.05);
  EXPECT_EQ(merged->flip, DetectorFlip::kNone);
  EXPECT_EQ(merged->mask_radius_px, 0);

  struct Case {
    const char* name;
    // Empty when the image has no calibration yet, which makes a value that is not given an error
    // instead of a fallback.
    std::optional<FilmCalibration> kept;
    FilmCalibrationOverrides given;
    const char* message;
  };
  // The centre is given here but no pixel size, and the case that uses it keeps nothing to supply
  // one.
  FilmCalibrationOverrides no_size = centre_only;
  // A column without a row is not yet a centre: with nothing kept, half of the pair is reported as
  // a missing beam centre.
  FilmCalibrationOverrides no_row;
  no_row.pixel_size_mm = 0.1;
  no_row.centre_col = 5;
  // A given 0 replaces the valid kept 0.1 and is then refused; the merge must not treat it as "not
  // given" and quietly fall back.
  FilmCalibrationOverrides zero_size;
  zero_size.pixel_size_mm = 0.0;
  // Only the column is replaced, and the kept row of 50 is in range, so a single bad coordinate is
  // enough for refusal.
  FilmCalibrationOverrides far_centre;
  far_centre.centre_col = 2e6;
  FilmCalibrationOverrides negative_mask;
  negative_mask.mask_radius_px = -1;
  const Case cases[] = {
      {"no pixel size", std::nullopt, no_size, "the pixel size is neither given nor kept"},
      {"no centre row", std::nullopt, no_row, "the beam centre is neither given nor kept"},
      {"zero pixel size", kept, zero_size, "the pixel size must be above 0"},
      {"far centre", kept, far_centre, "the beam centre must lie within"},
      {"negative mask", kept, negative_mask, "the mask radius must be from 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = MergeFilmCalibration(c.kept, c.given);
    ASSERT_FALSE(result.ok());
    // Matching a part of the message leaves its tail, such as the end of the range, free to
    // change.
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

TEST(FilmCalibrationFile, RoundTripsExactlyBesideTheImage) {
  FilmScratch scratch;
  // The suffix goes after the whole file name, extension included, so two images that differ only
  // in their extension get separate calibrations. The blank in the name must survive as well.
  const auto path = FilmCalibrationPath(scratch.Path("film 1.tif"));
  EXPECT_EQ(path.filename(), "film 1.tif.calib");
  // The centre column is 1023.8333..., which needs many digits to survive the trip through text,
  // and the negative row shows that a centre may lie outside the image.
  const FilmCalibration calibration =
      Calibration(0.1, 1023.5 + 1.0 / 3.0, -12.25, DetectorFlip::kY, 37.5);
  const Status written = WriteFilmCalibration(path, calibration);
  ASSERT_TRUE(written.ok()) << written.error;
  const auto read = ReadFilmCalibration(path);
  ASSERT_TRUE(read.ok()) << read.error;
  // The comparisons are exact, without a tolerance, because the written decimals must read back as
  // the same doubles.
  EXPECT_EQ(read->pixel_size_mm, calibration.pixel_size_mm);
  EXPECT_EQ(read->centre_col, calibration.centre_col);
  EXPECT_EQ(read->centre_row, calibration.centre_row);
  EXPECT_EQ(read->flip, calibration.flip);
  EXPECT_EQ(read->mask_radius_px, calibration.mask_radius_px);
  // This pins the key names, their order and the number form, so a change to the writer that the
  // reader would still accept is caught too.
  EXPECT_EQ(ReadTextFile(path),
            "pixel_size_mm = 0.1\ncentre_col = 1023.8333333333334\ncentre_row = -12.25\nflip = y\n"
            "mask_radius_px = 37.5\n");
  // Nothing but the file itself is left in the directory.
  size_t entries = 0;
  // A temporary file left over from the write would raise the count to 2.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
    ++entries;
  EXPECT_EQ(entries, 1u);

  // A missing file is not a failure for this reader. The result is ok in both cases and wraps an
  // optional that is empty when there is no file, hence the two levels of dereference below.
  const auto present = ReadFilmCalibrationIfPresent(path);
  ASSERT_TRUE(present.ok()) << present.error;
  ASSERT_TRUE(present->has_value());
  EXPECT_EQ((*present)->centre_col, calibration.centre_col);
  const auto absent = ReadFilmCalibrationIfPresent(scratch.Path("other.tif.calib"));
  ASSERT_TRUE(absent.ok()) << absent.error;
  EXPECT_FALSE(absent->has_value());
}

TEST(FilmCalibrationFile, WritingRefusesALinkInsteadOfWritingThroughIt) {
  FilmScratch scratch;
  const auto target = scratch.Path("elsewhere.txt");
  WriteFilmBytes(target, {'k', 'e', 'e', 'p'});
  const auto path = scratch.Path("film.tif.calib");
  // The link stands exactly where the calibration would be written, and its target holds known
  // text to show any write that follows it.
  std::filesystem::create_symlink(target, path);
  const Status written = WriteFilmCalibration(path, Calibration(0.2, 5, 6, DetectorFlip::kNone));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error.find("is a symbolic link, not a regular file"), std::string::npos)
      << written.error;
  // Both checks are needed: writing through the link would change the target, while putting a new
  // file over the path would leave the target alone but destroy the link.
  EXPECT_EQ(ReadTextFile(target), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST(FilmCalibrationFile, FailedWritesLeaveTheOldFileAndSayWhy) {
  FilmScratch scratch;
  // The parent directory does not exist, and the writer is expected to report that rather than
  // create it.
  const auto missing_dir = scratch.Path("no such dir") / "film.tif.calib";
  const Status no_dir =
      WriteFilmCalibration(missing_dir, Calibration(0.1, 1, 1, DetectorFlip::kNone));
  ASSERT_FALSE(no_dir.ok());
  EXPECT_NE(no_dir.error.find("cannot be written"), std::string::npos) << no_dir.error;

  const auto path = scratch.Path("film.tif.calib");
  // A valid file has to be there first, so that the refused write below has something it could
  // damage.
  ASSERT_TRUE(WriteFilmCalibration(path, Calibration(0.1, 1, 1, DetectorFlip::kNone)).ok());
  const std::string before = ReadTextFile(path);
  // The negative pixel size must be refused before the file is touched; a writer that emptied the
  // file first would fail the comparison with the earlier text.
  const Status bad = WriteFilmCalibration(path, Calibration(-0.1, 1, 1, DetectorFlip::kNone));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error.find("the pixel size must be above 0"), std::string::npos) << bad.error;
  EXPECT_EQ(ReadTextFile(path), before);
}

TEST(FilmCalibrationFile, CommentsBlankLinesAndAnyOrderAreRead) {
  // Blanks may stand before the key, around the equals sign and after the value. The flip comes
  // first although the writer puts it fourth, and "+5e-2" reads as 0.05.
  const auto read = ParseFilmCalibration(
      "# written by hand\r\n\r\n  flip=x\r\ncentre_row =20\r\n centre_col= 10 \r\npixel_size_mm = "
      "+5e-2\r\n",
      "f.calib");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read->pixel_size_mm, 0.05);
  EXPECT_EQ(read->centre_col, 10);
  EXPECT_EQ(read->centre_row, 20);
  EXPECT_EQ(read->flip, DetectorFlip::kX);
  // The text has no mask_radius_px line: the key may be left out and then means 0.
  EXPECT_EQ(read->mask_radius_px, 0);
}

// Editors save with a UTF-8 byte order mark and with the line ends of their system: LF, CR LF,
// or CR alone as on old Macs.
TEST(FilmCalibrationFile, AByteOrderMarkAndTheLineEndsOfEverySystemAreRead) {
  const std::string lines =
      "# by hand|pixel_size_mm = 0.05||centre_col = 10|centre_row = 20|flip = y";
  for (const std::string start : {"", "\xEF\xBB\xBF"}) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(testing::PrintToString(start + end));
      std::string text = start;
      // Replaces each bar by the line end under test, which may be one or two characters long.
      for (const char c : lines) text += c == '|' ? std::string(end) : std::string(1, c);
      const auto read = ParseFilmCalibration(text + end, "f.calib");
      ASSERT_TRUE(read.ok()) << read.error;
      EXPECT_EQ(read->pixel_size_mm, 0.05);
      EXPECT_EQ(read->centre_col, 10);
      EXPECT_EQ(read->centre_row, 20);
      EXPECT_EQ(read->flip, DetectorFlip::kY);
      const auto bad = ParseFilmCalibration(text + end + "colour = red" + end, "f.calib");
      EXPECT_NE(bad.error.find("\"f.calib\" line 7: unknown key \"colour\""), std::string::npos)
          << bad.error;
    }
  }
  const auto mixed = ParseFilmCalibration(
      "pixel_size_mm = 0.1\rcentre_col = 1\r\ncentre_row = 2\n\rflip", "f.calib");
  EXPECT_NE(mixed.error.find("\"f.calib\" line 5: \"flip\" is not of the form"), std::string::npos)
      << mixed.error;
}

TEST(FilmCalibrationFile, BadLinesAreNamedByTheirNumber) {
  const std::string good = "pixel_size_mm = 0.1\ncentre_col = 10\ncentre_row = 20\n";
  struct Case {
    std::string text;
    const char* message;
  };
  // Mistakes within one line are reported with its number; those of the file as a whole, such as a
  // value out of range, a missing key or too many bytes, name just the file. The last case adds
  // its NUL through std::string because a C string literal would end there, and expects
  // unprintable bytes to be shown as escapes.
  const Case cases[] = {
      {good + "flip\n", "\"f.calib\" line 4: \"flip\" is not of the form key = value"},
      {good + "colour = red\n", "\"f.calib\" line 4: unknown key \"colour\""},
      {good + "centre_col = 11\n", "\"f.calib\" line 4: centre_col is given a second time"},
      {"pixel_size_mm = 0.1mm\n",
       "\"f.calib\" line 1: pixel_size_mm is \"0.1mm\", not a finite number"},
      {"pixel_size_mm = nan\n", "line 1: pixel_size_mm is \"nan\", not a finite number"},
      {"\n\npixel_size_mm = inf\n", "line 3: pixel_size_mm is \"inf\", not a finite number"},
      {"pixel_size_mm = 1e999\n", "line 1: pixel_size_mm is \"1e999\", not a finite number"},
      {"pixel_size_mm =\n", "line 1: pixel_size_mm is \"\", not a finite number"},
      {good + "flip = z\n", "line 4: flip is \"z\", not none, x or y"},
      {good + "mask_radius_px = 0x10\n", "line 4: mask_radius_px is \"0x10\", not a finite number"},
      {good + "placement = side\n", "line 4: placement is \"side\", not back, transmission or top"},
      {good + "tilt_x_deg = 50\n", "\"f.calib\": the tilts must be within 45 degrees"},
      {good + "distance_mm = -3\n", "\"f.calib\": the distance must be from 0"},
      {good + "turn_deg = 1\nturn_deg = 2\n", "line 5: turn_deg is given a second time"},
      {"pixel_size_mm = 0.1\ncentre_col = 10\n", "\"f.calib\" has no centre_row line"},
      {"pixel_size_mm = -0.1\ncentre_col = 10\ncentre_row = 20\n",
       "\"f.calib\": the pixel size must be above 0"},
      {std::string(kMaxCalibrationFileBytes + 1, '#'),
       "\"f.calib\" is too large for a calibration file"},
      {good + "flip = \x01\x02" + std::string(1, '\0') + "\n",
       "line 4: flip is \"\\x01\\x02\\x00\""},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters because the oversized case would otherwise fill the trace with its
    // whole text.
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto result = ParseFilmCalibration(c.text, "f.calib");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

// A camera other than an untilted back film at the crystal's distance keeps its placement,
// distance, tilts and turn in the file; today's files keep their five lines.
TEST(FilmCalibrationFile, TheCameraReadsBackExactly) {
  // The tilt about y is left at its default, which makes it the one camera value that should be
  // missing from the text.
  FilmCalibration camera = Calibration(0.079142, 1049.8, 1115.4285, DetectorFlip::kNone);
  camera.placement = DetectorPlacement::kTop;
  camera.distance_mm = 67.9641;
  camera.tilt_x_deg = -0.1561;
  camera.turn_deg = -0.2539;
  const std::string text = FilmCalibrationText(camera);
  // A camera value at its default gets no line: tilt_y_deg is absent here and must come back as 0.
  EXPECT_EQ(text,
            "pixel_size_mm = 0.079142\ncentre_col = 1049.8\ncentre_row = 1115.4285\nflip = none\n"
            "mask_radius_px = 0\nplacement = top\ndistance_mm = 67.9641\ntilt_x_deg = -0.1561\n"
            "turn_deg = -0.2539\n");
  const auto read = ParseFilmCalibration(text, "f.calib");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read->placement, DetectorPlacement::kTop);
  EXPECT_EQ(read->distance_mm, camera.distance_mm);
  EXPECT_EQ(read->tilt_x_deg, camera.tilt_x_deg);
  EXPECT_EQ(read->tilt_y_deg, 0.0);
  EXPECT_EQ(read->turn_deg, camera.turn_deg);
  // Writing what was read must give the same text, so reading and saving a file again does not
  // alter it.
  EXPECT_EQ(FilmCalibrationText(*read), text);
  // The counterpart for a plain camera: the four extra keys stay out of the text, and the reader
  // fills in back placement and distance 0.
  const auto plain = ParseFilmCalibration(
      FilmCalibrationText(Calibration(0.1, 5, 6, DetectorFlip::kX)), "f.calib");
  ASSERT_TRUE(plain.ok()) << plain.error;
  EXPECT_EQ(plain->placement, DetectorPlacement::kBack);
  EXPECT_EQ(plain->distance_mm, 0.0);
  EXPECT_EQ(FilmCalibrationText(*plain),
            "pixel_size_mm = 0.1\ncentre_col = 5\ncentre_row = 6\nflip = x\nmask_radius_px = 0\n");
}

// The calibration of a detector gives the detector back, for every placement, tilted or not.
TEST(FilmCalibration, OfADetectorGivesTheDetectorBack) {
  struct Case {
    DetectorPlacement placement;
    double tilt_x, tilt_y, turn;
    DetectorFlip flip;
  };
  // Each placement occurs at least once, and all three flips are covered. The last case tilts
  // about x alone, which already takes it out of the untilted check below.
  const Case cases[] = {
      {DetectorPlacement::kBack, 0, 0, 0, DetectorFlip::kNone},
      {DetectorPlacement::kBack, 2.5, -1.5, 0.7, DetectorFlip::kX},
      {DetectorPlacement::kTransmission, 0, 0, 0, DetectorFlip::kY},
      {DetectorPlacement::kTransmission, -3, 4, -1.2, DetectorFlip::kNone},
      {DetectorPlacement::kTop, 0.16, 0, -0.25, DetectorFlip::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DetectorPlacementName(c.placement)) + " " + std::to_string(c.tilt_x));
    DetectorParameters d;
    d.placement = c.placement;
    d.distance_mm = 52.5;
    d.normal_col = 512.25;
    d.normal_row = 498.5;
    d.tilt_x_deg = c.tilt_x;
    d.tilt_y_deg = c.tilt_y;
    d.turn_deg = c.turn;
    // Both sides must be equal, since a calibration holds a single pixel size.
    d.pixel_x_mm = d.pixel_y_mm = 0.1;
    d.flip = c.flip;
    d.mask_radius_px = 12;
    const auto calibration = CalibrationOfDetector(d);
    ASSERT_TRUE(calibration.ok()) << calibration.error;
    // Untilted, the centre is the foot of the perpendicular for every placement.
    if (c.tilt_x == 0 && c.tilt_y == 0) {
      EXPECT_NEAR(calibration->centre_col, d.normal_col, 1e-9);
      EXPECT_NEAR(calibration->centre_row, d.normal_row, 1e-9);
      EXPECT_NEAR(calibration->distance_mm, d.distance_mm, 1e-9);
    }
    // The 30.0 passed here differs from the 52.5 mm of the detector, so the distance check fails
    // if it is used in place of the calibration's own distance.
    const auto back = CalibrationDetector(*calibration, 30.0);
    ASSERT_TRUE(back.ok()) << back.error;
    // Distance and foot point may differ by rounding, since a tilted detector's centre is not its
    // foot point and has to be converted both ways. The angles, flip and mask must come back
    // unchanged.
    EXPECT_NEAR(back->distance_mm, d.distance_mm, 1e-9);
    EXPECT_NEAR(back->normal_col, d.normal_col, 1e-9);
    EXPECT_NEAR(back->normal_row, d.normal_row, 1e-9);
    EXPECT_EQ(back->tilt_x_deg, d.tilt_x_deg);
    EXPECT_EQ(back->tilt_y_deg, d.tilt_y_deg);
    EXPECT_EQ(back->turn_deg, d.turn_deg);
    EXPECT_EQ(back->flip, d.flip);
    EXPECT_EQ(back->mask_radius_px, d.mask_radius_px);
  }
  DetectorParameters rectangular;
  // Sides that differ cannot be expressed by one pixel size, so the conversion must fail rather
  // than pick one of them.
  rectangular.pixel_y_mm = 0.2;
  EXPECT_NE(CalibrationOfDetector(rectangular).error.find("square pixels"), std::string::npos);
  DetectorParameters none;
  // A detector at distance 0 has no usable geometry and must be refused as well.
  none.distance_mm = 0;
  EXPECT_FALSE(CalibrationOfDetector(none).ok());
}

TEST(FilmCalibrationFile, OversizedFilesAreRefusedUnread) {
  FilmScratch scratch;
  const auto path = scratch.Path("big.calib");
  // The file is ten bytes over the limit and consists of comment characters, so its size is the
  // reason it must be refused, not a bad line.
  WriteFilmBytes(path, FilmBytes(kMaxCalibrationFileBytes + 10, '#'));
  const auto result = ReadFilmCalibration(path);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error.find("is too large"), std::string::npos) << result.error;
}

}  // namespace
