// The camera in a calibration: IMAGE.calib's placement, distance, tilts and turn, a LaueTools .det
// read in its place, and a detector's calibration and back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "film/calibration_file.h"
#include "film/lauetools_files.h"
#include "geometry/detector.h"
#include "image/film_calibration.h"
#include "support/detector_placement_print.h"

using namespace backlaue;

namespace {

// Takes a camera's calibration from text to FilmCalibration and on to a detector, and back the
// other way, checking at each step that nothing is lost. The first tests write and reread the
// program's own key = value text and look for the refusals of bad lines. The later ones read a
// LaueTools .det through the same entry and compare detectors by the rays of their pixels. kToday
// is shared: its keys, their order and the form of its numbers must be exactly what the writer
// gives, and it must end in a newline because tests append lines to it.
const std::string kToday =
    "pixel_size_mm = 0.1\ncentre_col = 511.5\ncentre_row = 500\nflip = x\nmask_radius_px = 40\n";

TEST(CameraCalibration, TodaysFilesReadAndWriteAsBefore) {
  const auto read = ParseFilmCalibration(kToday, "f.calib");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read->placement, DetectorPlacement::kBack);
  // A distance of 0 stands for none given in the text; the refusals below call it the crystal's.
  EXPECT_EQ(read->distance_mm, 0.0);
  EXPECT_EQ(read->tilt_x_deg, 0.0);
  EXPECT_EQ(read->tilt_y_deg, 0.0);
  EXPECT_EQ(read->turn_deg, 0.0);
  // Comparing the whole text shows that camera keys at their defaults are left out, so a file
  // without them stays the same byte for byte.
  EXPECT_EQ(FilmCalibrationText(*read), kToday);
}

// Each case changes one field of the same base, so a key that is written without need, or lost,
// shows up as a difference in the text.
TEST(CameraCalibration, EachCameraKeyIsWrittenWhenItSaysSomethingAndReadBack) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*set)(FilmCalibration&);
    const char* line;
  };
  const Case cases[] = {
      {"placement", [](FilmCalibration& c) { c.placement = DetectorPlacement::kTransmission; },
       "placement = transmission\n"},
      {"top", [](FilmCalibration& c) { c.placement = DetectorPlacement::kTop; },
       "placement = top\n"},
      {"distance", [](FilmCalibration& c) { c.distance_mm = 67.9641; }, "distance_mm = 67.9641\n"},
      {"tilt x", [](FilmCalibration& c) { c.tilt_x_deg = -0.1561; }, "tilt_x_deg = -0.1561\n"},
      {"tilt y", [](FilmCalibration& c) { c.tilt_y_deg = 1.0 / 3.0; },
       "tilt_y_deg = 0.3333333333333333\n"},
      {"turn", [](FilmCalibration& c) { c.turn_deg = -179.5; }, "turn_deg = -179.5\n"},
  };
  const FilmCalibration base = *ParseFilmCalibration(kToday, "f.calib");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilmCalibration changed = base;
    c.set(changed);
    const std::string text = FilmCalibrationText(changed);
    // The camera line must follow all the older keys, and the four camera keys left at their
    // defaults must add nothing.
    EXPECT_EQ(text, kToday + c.line);
    const auto read = ParseFilmCalibration(text, "f.calib");
    ASSERT_TRUE(read.ok()) << read.error;
    // The text is compared again after reading, which also proves that numbers keep their full
    // precision: 1/3 is written with sixteen digits and must come back as the same double.
    EXPECT_EQ(FilmCalibrationText(*read), text);
  }
}

TEST(CameraCalibration, BadCameraLinesAreNamed) {
  const std::string good = "pixel_size_mm = 0.1\ncentre_col = 10\ncentre_row = 20\n";
  struct Case {
    std::string text;
    const char* message;
  };
  // The values lie on both sides of the limits, such as tilts of 50 and -46 for a bound of 45.
  // 5e-324 is the smallest positive double, so a check for a pixel size above zero alone would let
  // it pass.
  const Case cases[] = {
      {good + "placement = side\n", "line 4: placement is \"side\", not back, transmission or top"},
      {good + "placement = top\nplacement = back\n", "line 5: placement is given a second time"},
      {good + "distance_mm = far\n", "line 4: distance_mm is \"far\", not a finite number"},
      {good + "distance_mm = -5\n", "the distance must be from 0 (the crystal's) to 10000 mm"},
      {good + "distance_mm = 20000\n", "the distance must be from 0 (the crystal's) to 10000 mm"},
      // Distances and pixels so small that the detector's rays are no numbers.
      {good + "distance_mm = 1e-300\n", "and 0.01 mm at the least when given"},
      {"pixel_size_mm = 5e-324\ncentre_col = 10\ncentre_row = 20\n", "(0.0001 mm at the least)"},
      {good + "tilt_x_deg = 50\n", "the tilts must be within 45 degrees"},
      {good + "tilt_y_deg = -46\n", "the tilts must be within 45 degrees"},
      {good + "turn_deg = 181\n", "the turn must be within 180 degrees"},
      {good + "turn = 1\n",
       "unknown key \"turn\" (the keys are pixel_size_mm, centre_col, centre_row, flip, "
       "mask_radius_px, placement, distance_mm, tilt_x_deg, tilt_y_deg, turn_deg and dark_spots)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ParseFilmCalibration(c.text, "f.calib");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

TEST(CameraCalibration, ALaueToolsDetIsToldByItsFirstLine) {
  const std::string det =
      "67.9641, 1050.8000, 1116.4285, 0.1561, -0.2539, 0.079142, 2048, 1024\n"
      "Sample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2\n";
  // The same call takes both kinds of file; from_laue_tools tells which one it found.
  const auto peer = ParseCameraCalibration(det, "camera.det");
  ASSERT_TRUE(peer.ok()) << peer.error;
  EXPECT_TRUE(peer->from_laue_tools);
  const FilmCalibration& c = peer->calibration;
  EXPECT_EQ(c.placement, DetectorPlacement::kTop);
  EXPECT_EQ(c.distance_mm, 67.9641);
  // The peer's pixels count from 1, the foot of its normal is the centre of a top detector.
  EXPECT_NEAR(c.centre_col, 1049.8, 1e-12);
  // One less than the file's yO: 1116.4285 - 1 = 1115.4285.
  EXPECT_NEAR(c.centre_row, 1115.4285, 1e-12);
  // The sign of angle1 is turned round, while angle2 becomes the turn with its sign kept.
  EXPECT_EQ(c.tilt_x_deg, -0.1561);
  EXPECT_EQ(c.tilt_y_deg, 0.0);
  EXPECT_EQ(c.turn_deg, -0.2539);
  EXPECT_EQ(c.pixel_size_mm, 0.079142);
  EXPECT_EQ(c.flip, DetectorFlip::kNone);
  EXPECT_EQ(peer->width_px, 1024);  // dim2 columns, dim1 rows
  EXPECT_EQ(peer->height_px, 2048);
  // The same detector as the peer's file gives.
  const auto detector = CalibrationDetector(c, 30.0, peer->width_px, peer->height_px);
  ASSERT_TRUE(detector.ok()) << detector.error;
  const Detector ours(*detector);
  // Built straight from the .det, without passing through FilmCalibration, so the two routes check
  // each other. The 30 mm given to CalibrationDetector differs from the file's 67.9641 on purpose:
  // were it used, the rays would part.
  const Detector theirs(DetectorOfLaueTools(*ParseLaueToolsDet(det, "camera.det")));
  // The first and the last pixel of 1024 columns by 2048 rows, counted from 0, and one between
  // them.
  for (const PixelPosition p :
       {PixelPosition{0, 0}, PixelPosition{1000, 300}, PixelPosition{1023, 2047}}) {
    const math::Vec3d a = ours.PixelToRay(p), b = theirs.PixelToRay(p);
    EXPECT_NEAR(math::Norm(a - b), 0.0, 1e-14);
  }

  // This program's calibration, with a comment whose text holds commas, is not a .det.
  const auto own = ParseCameraCalibration("# camera 2, bench 1\n" + kToday, "f.calib");
  ASSERT_TRUE(own.ok()) << own.error;
  EXPECT_FALSE(own->from_laue_tools);
  EXPECT_EQ(own->calibration.centre_col, 511.5);
  // The program's own keys hold no film size, and 0 says so.
  EXPECT_EQ(own->width_px, 0);

  // A .det that lacks values or holds values out of range says so, naming the file.
  const std::string names =
      "\nSample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2\n";
  struct Bad {
    std::string text;
    const char* says;
  };
  // The last case starts with a UTF-8 byte order mark; the complaint must still be about
  // pixelsize, not about the first value. Its literal is split after the mark because a hex escape
  // takes in all hex digits that follow, here the 7 and the 0.
  const Bad bad[] = {
      {"70, 1024, 1024, 0, 0" + names, "5 values where a LaueTools .det has eight"},
      {"70, 1024, 1024, 0, 0, 0.08, 2048" + names, "7 values where a LaueTools .det has eight"},
      {"70, 1024, 1024, 60, 0, 0.08, 2048, 2048" + names, "the angle xbet is 60"},
      {"-70, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names, "the distance dd is -70"},
      {"\xEF\xBB\xBF"
       "70, 1024, 1024, 0, 0, x, 2048, 2048" +
           names,
       "pixelsize is \"x\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const auto result = ParseCameraCalibration(b.text, "camera.det");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find("\"camera.det\""), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(b.says), std::string::npos) << result.error;
  }
}

// A detector's calibration gives the same detector again, for every placement, tilted and turned.
TEST(CameraCalibration, ADetectorsCalibrationGivesItBack) {
  struct Case {
    DetectorPlacement placement;
    double tilt_x, tilt_y, turn;
    DetectorFlip flip;
  };
  // The top case keeps tilt_y at 0, since that tilt has no meaning above the crystal.
  const Case cases[] = {
      {DetectorPlacement::kBack, 0, 0, 0, DetectorFlip::kNone},
      {DetectorPlacement::kBack, 3, -2, 1, DetectorFlip::kX},
      {DetectorPlacement::kTransmission, -4, 1.5, -2, DetectorFlip::kY},
      {DetectorPlacement::kTop, 0.8, 0, 0.3, DetectorFlip::kNone},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(DetectorPlacementName(k.placement));
    DetectorParameters d;
    d.placement = k.placement;
    d.distance_mm = 45.0;
    d.normal_col = 480.0;
    d.normal_row = 530.0;
    d.tilt_x_deg = k.tilt_x;
    d.tilt_y_deg = k.tilt_y;
    d.turn_deg = k.turn;
    d.flip = k.flip;
    // Both pixel sides are equal because a calibration holds a single pixel size.
    d.pixel_x_mm = d.pixel_y_mm = 0.1;
    d.mask_radius_px = 12.0;
    const auto c = CalibrationOfDetector(d);
    ASSERT_TRUE(c.ok()) << c.error;
    EXPECT_EQ(c->placement, k.placement);
    // The 99 mm must not be used, as the calibration carries its own 45 mm.
    const auto again = CalibrationDetector(*c, 99.0);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_NEAR(again->distance_mm, d.distance_mm, 1e-9);
    EXPECT_NEAR(again->normal_col, d.normal_col, 1e-9);
    EXPECT_NEAR(again->normal_row, d.normal_row, 1e-9);
    const Detector a(d), b(*again);
    // Two pixels on opposite sides of the foot's column, so a lost flip, tilt or turn moves the
    // rays even where the distance and the foot agree.
    for (const PixelPosition p : {PixelPosition{0, 0}, PixelPosition{700, 200}}) {
      EXPECT_NEAR(math::Norm(a.PixelToRay(p) - b.PixelToRay(p)), 0.0, 1e-12);
    }
  }
  // Changing one side alone makes the pixel oblong, which one pixel_size_mm cannot express, so the
  // conversion must refuse rather than choose a side.
  DetectorParameters rectangular;
  rectangular.pixel_y_mm = 0.2;
  const auto refused = CalibrationOfDetector(rectangular);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("not square"), std::string::npos) << refused.error;
}

}  // namespace
