// The batch command "refine" on a detector: the peer's germanium frame through its .det, a
// transmission film through this program's calibration, the written calibrations, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "film/calibration_file.h"
#include "film/lauetools_files.h"
#include "image/film_calibration.h"
#include "solutions/refinement.h"
#include "support/batch_command_support.h"
#include "support/detector_placement_print.h"
#include "support/detector_spots.h"
#include "support/peer_fit.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using batch_support::RunBatch;
using batch_support::Split;

using batch_support::Row;
using batch_support::Rows;

// The last value is the film distance in cm. It disagrees with the 6.79641 cm that the .det gives,
// and the first test needs that: it looks for the notice that the calibration's distance replaces
// this one.
const std::string kGermanium = "1,3,5.6575,5.6575,5.6575,90,90,90,6.8";
const std::string kCubicF = "1,3,4.05,4.05,4.05,90,90,90,5";

class RefineDetectorCommand : public batch_support::ScratchDirectory {
 protected:
  // A spots table of film coordinates that the calibration turns back into the spots' pixels.
  std::string WriteFilmSpots(const std::string& name, const std::vector<LaueSpot>& spots,
                             const FilmCalibration& calibration) const {
    std::ostringstream text;
    // Seventeen significant digits carry a double through text and back unchanged. The stream's
    // default of six would round the film coordinates and so shift the pixels got back from them.
    text.precision(17);
    text << "x_cm,y_cm,intensity\n";
    for (const LaueSpot& s : spots) {
      // Each spot must have its pixel set, since only the pixel and the intensity are read here.
      // The command has to be given the same calibration, or its conversion back from film
      // coordinates lands on other pixels.
      const FilmPoint film = PixelToFilm(calibration, s.pixel->col, s.pixel->row);
      text << film.x_cm << "," << film.y_cm << "," << s.intensity << "\n";
    }
    return Write(name, text.str());
  }
  std::string WriteOrientation(const std::string& name, const math::Mat3d& u) const {
    std::ostringstream table;
    table.precision(17);
    // The header runs straight into the start of the only data row, the rank 1. The nine elements
    // follow row by row, each with its comma in front, and the newline that ends the row is added
    // when the file is written.
    table << "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33\n1";
    for (const auto& row : u) {
      for (const double v : row) table << "," << v;
    }
    return Write(name, table.str() + "\n");
  }

  // The peer's germanium frame: its peaks, its .det, and its orientation turned by a fifth of a
  // degree.
  std::vector<std::string> GermaniumArguments() {
    const auto det = ReadLaueToolsDet(peer_fit::kRealData / "Ge0001.det");
    const auto dat = ReadLaueToolsDat(peer_fit::kRealData / "Ge0001.dat");
    // These are EXPECT and not ASSERT because the fatal macros return without a value, which does
    // not compile in a function that returns the argument list.
    EXPECT_TRUE(det.ok() && dat.ok());
    const auto calibration = CalibrationOfDetector(DetectorOfLaueTools(*det));
    EXPECT_TRUE(calibration.ok()) << calibration.error;
    std::vector<LaueSpot> spots;
    for (const LaueToolsPeak& peak : *dat) {
      // The film coordinates of the spot stay unset: WriteFilmSpots works them out from the pixel.
      LaueSpot spot;
      spot.pixel = peak.pixel;
      spot.intensity = peak.intensity;
      spots.push_back(spot);
    }
    const math::Mat3d peer =
        peer_fit::OrientationOfPeer(peer_fit::ReadPeerFit(peer_fit::kRealData / "Ge0001.fit"));
    math::Mat3d u{};
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) u[i][j] = peer(i, j);
    }
    // The tests rely on the order of this list. The calibration's path must stay at index 9, and
    // the option with its path must stay the last two entries, because the refusal cases cut them
    // off. The turn (0.12, -0.1, 0.12) has a length of sqrt(0.0388), about 0.197 degrees.
    return {"--crystal",
            kGermanium,
            "--spots-file",
            WriteFilmSpots("ge.csv", spots, *calibration),
            "--solution",
            WriteOrientation("ge_index.csv", RotatedOrientation(u, {0.12, -0.1, 0.12})),
            "--max-index",
            "15",
            "--calibration",
            (peer_fit::kRealData / "Ge0001.det").string()};
  }
};

TEST_F(RefineDetectorCommand, ThePeersFrameRefinesThroughItsDet) {
  auto args = GermaniumArguments();
  // Appended in this order, the list of free parameters is third from the end and the output path
  // last, which is how the second run below finds and replaces them.
  args.insert(args.end(), {"--free", "orientation,distance,centre,tilt", "--write-calibration",
                           Path("refined.det")});
  const auto run = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> order;
  auto rows = Rows(run.out, &order);
  EXPECT_EQ(order,
            (std::vector<std::string>{"rot_x_deg", "rot_y_deg", "rot_z_deg", "distance_mm",
                                      "normal_col", "normal_row", "tilt_x_deg", "tilt_y_deg",
                                      "turn_deg", "rms_px", "rms_cm", "rms_deg", "spots_used",
                                      "outliers", "downweighted", "mean_weight", "converged"}));
  EXPECT_EQ(rows["converged"].value, "1");
  // The peer's mean deviation is 0.609 pixel; 85 % of its 83 indexed spots.
  EXPECT_LE(std::stod(rows["rms_px"].value), 1.3 * 0.609);
  // 85 % of 83 is 70.55, so 71 is the smallest whole number of spots that reaches it.
  EXPECT_GE(std::stoi(rows["spots_used"].value), 71);
  // The pixel of 0.079142 mm is 0.0079142 cm wide, so an RMS of 0.7 pixel has to print as about
  // 0.00554 cm. The tolerance leaves room for the rounding of both printed values.
  EXPECT_NEAR(std::stod(rows["rms_cm"].value), std::stod(rows["rms_px"].value) * 0.0079142, 2e-5);
  for (const char* name : {"rot_x_deg", "distance_mm", "normal_col", "normal_row", "tilt_x_deg"}) {
    // The sigma column is text, a number for a fitted value and a word such as "fixed" for others.
    // std::stod throws on a word, so a parameter that was not fitted fails here too.
    EXPECT_GT(std::stod(rows[name].sigma), 0.0) << name;
  }
  // The tilt was asked to be free, yet only its x part is fitted; the y part is held and standard
  // error gives the reason. The turn is fixed simply because --free does not name it.
  EXPECT_EQ(rows["tilt_y_deg"].sigma, "fixed");
  EXPECT_EQ(rows["turn_deg"].sigma, "fixed");
  // A fixed value is printed as the calibration gave it, so the text can be compared exactly.
  EXPECT_EQ(rows["turn_deg"].value, "-0.2539");
  EXPECT_NE(run.err.find("tilt_y_deg is fixed: on a detector above the crystal"), std::string::npos)
      << run.err;
  // The crystal's 68 mm gives way to the calibration's.
  EXPECT_NE(run.err.find("refine: the calibration's distance of 6.79641 cm replaces the crystal's "
                         "6.8 cm for this run"),
            std::string::npos)
      << run.err;
  // The refined .det holds the fitted values in the peer's numbers.
  const auto det = ReadLaueToolsDet(Path("refined.det"));
  ASSERT_TRUE(det.ok()) << det.error;
  EXPECT_NEAR(det->dd_mm, std::stod(rows["distance_mm"].value), 1e-4);
  // The .det counts pixels from 1 and this program from 0: a normal at column 1000 is written as
  // xcen 1001. The row follows the same rule.
  EXPECT_NEAR(det->xcen, std::stod(rows["normal_col"].value) + 1, 1e-3);
  EXPECT_NEAR(det->ycen, std::stod(rows["normal_row"].value) + 1, 1e-3);
  // The tilt about x changes sign between the two conventions, so a tilt_x_deg of 0.5 is written
  // as an xbet of -0.5.
  EXPECT_NEAR(det->xbet_deg, -std::stod(rows["tilt_x_deg"].value), 1e-6);
  // The size of the grid and the pixel are not fitted, so they must come through the refinement
  // exactly and are compared without a tolerance.
  EXPECT_EQ(det->dim1, 2048);
  EXPECT_EQ(det->pixel_size_mm, 0.079142);

  // Refined again from the written .det, and kept in this program's form, with the turn free.
  args[args.size() - 1] = Path("refined.calib");
  // The list now has 14 entries: index 9 is the calibration read, 11 the free parameters and 13
  // the file written. The first run's output becomes the input here, and the new extension .calib
  // selects the other format.
  args[9] = Path("refined.det");
  args[args.size() - 3] = "orientation,distance,centre,tilt,turn";
  const auto again = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(again.status, 0) << again.err;
  auto again_rows = Rows(again.out);
  EXPECT_GT(std::stod(again_rows["turn_deg"].sigma), 0.0);
  // The second fit starts where the first one ended, so even with the turn freed as well the
  // distance may move by less than its own uncertainty.
  EXPECT_LT(
      std::fabs(std::stod(again_rows["distance_mm"].value) - std::stod(rows["distance_mm"].value)),
      std::stod(rows["distance_mm"].sigma));
  const auto calib = ReadFilmCalibration(Path("refined.calib"));
  ASSERT_TRUE(calib.ok()) << calib.error;
  EXPECT_EQ(calib->placement, DetectorPlacement::kTop);
  EXPECT_NEAR(calib->distance_mm, std::stod(again_rows["distance_mm"].value), 1e-4);
  EXPECT_NEAR(calib->centre_col, std::stod(again_rows["normal_col"].value), 1e-3);
  EXPECT_NEAR(calib->turn_deg, std::stod(again_rows["turn_deg"].value), 1e-5);
}

// A transmission film through this program's calibration: the distance and the centre where the
// beam meets it are recovered, and the refined calibration is kept.
TEST_F(RefineDetectorCommand, ATransmissionFilmThroughItsCalibration) {
  // The command is told about this crystal through kCubicF, so the two must describe the same
  // cell.
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  const DetectorParameters truth = detector_spots::Camera(DetectorPlacement::kTransmission, 50, 500,
                                                          530, 0, 0, 0, 0.1, 1024, 25);
  const std::vector<LaueSpot> spots = detector_spots::SpotsThrough(crystal, u, truth, 6, 0.3, 5);
  // Kept 1 % too far and 3 pixels off.
  auto believed = CalibrationOfDetector(truth);
  ASSERT_TRUE(believed.ok()) << believed.error;
  believed->distance_mm = 50.5;
  // The column is 3 pixels too high and the row 2 too low, against a true centre of 500 and 530.
  believed->centre_col = 503;
  believed->centre_row = 528;
  ASSERT_TRUE(WriteFilmCalibration(Path("film.calib"), *believed).ok());
  // The start is off by a turn of sqrt(0.011), about 0.105 degrees, so the orientation has to be
  // refined along with the camera.
  const std::string turned =
      WriteOrientation("t_index.csv", RotatedOrientation(u, {0.06, -0.05, 0.07}));
  // The spots are written through the same wrong calibration that the command reads, so it gets
  // the true pixels back and the error lies in the calibration alone. There is no --free here: the
  // distance and the centre must be free by default.
  const std::vector<std::string> args = {"--crystal",
                                         kCubicF,
                                         "--spots-file",
                                         WriteFilmSpots("t.csv", spots, *believed),
                                         "--solution",
                                         turned,
                                         "--max-index",
                                         "6",
                                         "--calibration",
                                         Path("film.calib"),
                                         "--write-calibration",
                                         Path("refined.calib"),
                                         "--plane",
                                         "1,1,1"};
  const auto run = RunBatch(RunRefineCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = Rows(run.out);
  for (const auto& [name, value] : {std::pair{"distance_mm", 50.0}, std::pair{"normal_col", 500.0},
                                    std::pair{"normal_row", 530.0}}) {
    // For a parameter that was not fitted this text would be no number and std::stod would throw,
    // so the line also checks that the default set frees all three.
    const double sigma = std::stod(rows[name].sigma);
    EXPECT_LT(std::fabs(std::stod(rows[name].value) - value), 3.0 * sigma) << name;
  }
  // This row is there because of --plane, and its sigma comes from the refined orientation.
  EXPECT_GT(std::stod(rows["pair1_alpha_deg"].sigma), 0.0);
  // The sum reaches the number of spots only if each one was given indices; a spot left unmatched
  // would be in neither count.
  EXPECT_EQ(std::stoi(rows["spots_used"].value) + std::stoi(rows["outliers"].value),
            static_cast<int>(spots.size()));
  // The crystal's 5 cm give way to the calibration's distance, as standard error says.
  EXPECT_NE(
      run.err.find(
          "refine: the calibration's distance of 5.05 cm replaces the crystal's 5 cm for this run"),
      std::string::npos)
      << run.err;
  const auto kept = ReadFilmCalibration(Path("refined.calib"));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_EQ(kept->placement, DetectorPlacement::kTransmission);
  EXPECT_NEAR(kept->distance_mm, std::stod(rows["distance_mm"].value), 1e-4);
  EXPECT_NEAR(kept->centre_col, std::stod(rows["normal_col"].value), 1e-3);
  EXPECT_NEAR(kept->centre_row, std::stod(rows["normal_row"].value), 1e-3);
}

struct DetectorRefusal {
  const char* name;
  // An entry with a dot in it is taken as a file name and moved into the scratch directory; the
  // others are passed on as they stand.
  std::vector<std::string> added;
  bool calibration;  // the .det of the frame is given
  // The cases expect 1 for a file that is not there and 2 for arguments or file contents that
  // cannot be used.
  int status;
  const char* message;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the bytes of the struct.
void PrintTo(const DetectorRefusal& r, std::ostream* os) { *os << r.name; }

// The parameter comes in through WithParamInterface because the fixture already derives from a
// test class; TestWithParam would bring in a second testing::Test.
class RefineDetectorRefusal : public RefineDetectorCommand,
                              public testing::WithParamInterface<DetectorRefusal> {};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefineDetectorRefusal,
    testing::Values(
        DetectorRefusal{"turn_without_detector",
                        {"--free", "orientation,turn"},
                        false,
                        2,
                        "--free turn fits the pixel grid of a detector: give its --calibration"},
        DetectorRefusal{"calibration_without_detector",
                        {"--write-calibration", "x.calib"},
                        false,
                        2,
                        "--write-calibration writes a refined detector: give its --calibration"},
        DetectorRefusal{
            "missing_calibration", {"--calibration", "absent.det"}, false, 1, "absent.det"},
        DetectorRefusal{
            "bad_calibration", {"--calibration", "bad.calib"}, false, 2, "has no centre_row line"},
        DetectorRefusal{"bad_det",
                        {"--calibration", "bad.det"},
                        false,
                        2,
                        "5 values where a LaueTools .det has eight"},
        DetectorRefusal{"det_of_a_back_film",
                        {"--calibration", "back.calib", "--write-calibration", "back.det"},
                        false,
                        2,
                        "refine: --write-calibration: the detector cannot be written as a "
                        "LaueTools .det: it is not "
                        "above the crystal"},
        DetectorRefusal{"one_file_for_both",
                        {"--write-calibration", "same.csv", "--write-solution", "same.csv"},
                        true,
                        2,
                        "--write-calibration and --write-solution name one file"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_P(RefineDetectorRefusal, SaysWhyWithTheStatusOfTheFault) {
  const DetectorRefusal& r = GetParam();
  // The first file lacks its centre_row line, the second stops after five values, and the third is
  // complete but names no placement, which is then not the one above the crystal that a .det
  // needs.
  Write("bad.calib", "pixel_size_mm = 0.1\ncentre_col = 10\n");
  Write("bad.det", "70, 1024, 1024, 0, 0\n");
  Write("back.calib", "pixel_size_mm = 0.1\ncentre_col = 10\ncentre_row = 20\n");
  auto args = GermaniumArguments();
  // This drops --calibration and its path, the last two entries, so that a case can run without a
  // detector or bring its own calibration.
  if (!r.calibration) args.resize(args.size() - 2);
  for (const std::string& a : r.added)
    args.push_back(a.find('.') != std::string::npos ? Path(a) : a);
  const auto run = RunBatch(RunRefineCommand, args);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  // A refused run prints no results and leaves no file behind, so the faults must be found before
  // anything is written.
  EXPECT_TRUE(run.out.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("x.calib")));
  EXPECT_FALSE(std::filesystem::exists(Path("back.det")));
}

}  // namespace
