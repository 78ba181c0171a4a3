// Tests of the film report's text: the uniqueness under its heading, the title and the
// calibration of each placement, and the long lines of a listing.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "identify/many_spot_index.h"
#include "print/film_report.h"

using namespace backlaue;

namespace {

// Every form of the note: a best without a rival, one ahead of its rival, a tie, nothing found.
TEST(FilmReport, UniquenessTextDoesNotRepeatItsHeading) {
  ManySpotIndex alone;
  alone.orientations.resize(1);
  alone.orientations[0].matched = 184;
  alone.spot_count = 184;
  ManySpotIndex ahead = alone;
  ahead.has_runner_up = true;
  ahead.uniqueness = 120;
  ahead.runner_up_misorientation = 23.4;
  ManySpotIndex tie = ahead;
  tie.uniqueness = 0;
  const ManySpotIndex none;
  for (const ManySpotIndex& index : {alone, ahead, tie, none}) {
    const std::string note = UniquenessNote(index);
    SCOPED_TRACE(note);
    const std::string text = ReportUniquenessText(note);
    ASSERT_FALSE(text.empty());
    // The heading says "Uniqueness" once; the text says what the note says after it.
    EXPECT_EQ(text.find("niqueness"), std::string::npos);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0])));
    EXPECT_EQ(note.substr(note.size() - (text.size() - 1)), text.substr(1));
  }
  EXPECT_EQ(ReportUniquenessText("Uniqueness: the best orientation indexes 3 of 4 spots"),
            "The best orientation indexes 3 of 4 spots");
  EXPECT_EQ(ReportUniquenessText("12 more spots than the next orientation"),
            "12 more spots than the next orientation");
}

// The title names the camera; the calibration says what the centre and the mask are on it, and
// the distance, tilts and turn where the calibration gives them. A back film's lines stay as
// they were.
// The long lines of the grains are broken at blanks, a word too long for a line is cut, and
// nothing but the blanks where a line breaks is lost.
TEST(FilmReport, ListedLinesBreakAtBlanksToTheWidth) {
  struct Case {
    const char* line;
    size_t columns;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"grain 2 to grain 1: 60.00 degrees", 80, {"grain 2 to grain 1: 60.00 degrees"}},
      {"grain 2 to grain 1: 60.00 degrees", 12, {"grain 2 to", "grain 1:", "60.00", "degrees"}},
      {"index: 2 grains;  3 shared", 16, {"index: 2 grains;", "3 shared"}},
      {"abcdefghij klm", 4, {"abcd", "efgh", "ij", "klm"}},
      {"", 10, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportWrappedLines(c.line, c.columns), c.pieces) << c.line << " / " << c.columns;
}

TEST(FilmReport, TitleAndCalibrationNameThePlacement) {
  EXPECT_EQ(ReportTitle(DetectorPlacement::kBack, "si.tif"), "Back-reflection Laue film si.tif");
  EXPECT_EQ(ReportTitle(DetectorPlacement::kTransmission, "si.tif"),
            "Transmission Laue film si.tif");
  EXPECT_EQ(ReportTitle(DetectorPlacement::kTop, "ge.tif"),
            "Laue frame, detector above the crystal: ge.tif");

  FilmCalibration back;
  back.pixel_size_mm = 0.1;
  back.centre_col = 511.5;
  back.centre_row = 511.5;
  back.mask_radius_px = 40.0;
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ReportCalibrationLines(back),
            (Lines{"pixel 0.1000 mm", "centre 511.50, 511.50 px", "flip none", "hole 40.0 px"}));
  FilmCalibration transmission = back;
  transmission.placement = DetectorPlacement::kTransmission;
  transmission.distance_mm = 30.0;
  transmission.tilt_x_deg = 1.5;
  EXPECT_EQ(ReportCalibrationLines(transmission),
            (Lines{"pixel 0.1000 mm", "centre 511.50, 511.50 px", "flip none", "beam stop 40.0 px",
                   "distance 30.000 mm", "tilts 1.500, 0.000\u00b0"}));
  FilmCalibration top = back;
  top.placement = DetectorPlacement::kTop;
  top.pixel_size_mm = 0.079142;
  top.centre_col = 1023.25;
  top.mask_radius_px = 0.0;
  top.distance_mm = 68.0;
  top.turn_deg = -0.25;
  EXPECT_EQ(ReportCalibrationLines(top),
            (Lines{"pixel 0.0791 mm", "foot 1023.25, 511.50 px", "flip none", "distance 68.000 mm",
                   "turn -0.250\u00b0"}));
}

}  // namespace
