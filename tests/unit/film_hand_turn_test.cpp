// Turning the orientation by hand in the film view: drags, arrows and the wheel turn by their
// documented steps about their axes, the hand brings a pattern 5 degrees off onto the film for
// the refinement, turns are undone and done again, and the zones and the stereogram follow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "film/calibration_file.h"
#include "film/kept_solution.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spots_table.h"
#include "platform/headless/headless_film_window.h"
#include "platform/headless/key_script.h"
#include "simulation/simulate.h"
#include "solutions/hand_turn.h"
#include "support/picture_text.h"
#include "support/small_silicon_film.h"
#include "ui/film_renderer.h"
#include "ui/film_session.h"
#include "ui/film_view.h"
#include "ui/film_viewport.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// The angle (degrees) and the unit axis of the turn that carries u into v.
struct Turn {
  double degrees = 0.0;
  math::Vec3d axis{};
};
// With u a rotation, its transpose is its inverse, so r = v u^T acts from the left, in laboratory
// axes, as TurnedAbout's results are read here. The axis comes from the antisymmetric part of r,
// which vanishes at 0 and at 180 degrees, so it means something between those angles alone. The
// tests below read the degrees.
Turn TurnBetween(const math::Mat3d& u, const math::Mat3d& v) {
  const math::Mat3d r = v * math::Transpose(u);
  const math::Vec3d axis =
      math::Normalised(math::Vec3d{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]});
  return {RotationAngle(r) * 180.0 / M_PI, axis};
}

// Two orientations the same to `tolerance` in every element.
void ExpectSameU(const math::Mat3d& a, const math::Mat3d& b, double tolerance,
                 const std::string& what) {
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(a[i][j], b[i][j], tolerance) << what << " [" << i << "][" << j << "]";
  }
}

// The detector of the small film's calibration: 50.0 is the crystal's distance in millimetres, 400
// by 300 the film's size in pixels. The size must agree with the film that SetUp writes, and a
// calibration that gives no detector is not handled: the result is dereferenced at once.
Detector SmallFilmDetector() {
  return Detector(*CalibrationDetector(SmallSiliconCalibration(), 50.0, 400, 300));
}

// A sign of -1 gives the opposite axis, and a right-handed turn about that is the same as a turn
// by the negative angle about the axis itself.
math::Vec3d Direction(HandAxis axis, double sign) {
  const math::Vec3d d = HandAxisDirection(SmallFilmDetector(), axis);
  return {sign * d.x, sign * d.y, sign * d.z};
}

class FilmHandTurnTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // directory, where each would otherwise find the other's image, spots and orientation.
    dir_ =
        fs::temp_directory_path() / ("backlaue_turn_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first, since a run that broke off may have left tables under the same name, and
    // Inputs() would load the spots from them.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    image_ = dir_ / "si.tif";
    ASSERT_TRUE(WriteFilmTiff16(image_, SmallSiliconFilm().film.image, true).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the image again at each call and takes the spots table along if an earlier session or
  // view of the same test saved one. So what one run saves is the starting point of the next,
  // unless the test removes the file between them.
  FilmViewInputs Inputs() const {
    FilmViewInputs inputs;
    inputs.image_path = image_;
    inputs.image = *ReadFilmImage(image_);
    inputs.calibration = SmallSiliconCalibration();
    inputs.overlay = SmallSiliconSource();
    if (fs::exists(FilmSpotsPath(image_))) inputs.spots = *ReadSpotsTable(FilmSpotsPath(image_));
    return inputs;
  }

  // Plays a script of keys and pointer actions through the whole view. The window is kept in
  // window_ after the view has ended, so that its last picture can be read, and the next call
  // replaces it. A script that does not parse is reported as a failure and then runs as an empty
  // one. `adjust` changes the inputs last, after the files are read.
  int RunView(const std::string& script, const std::function<void(FilmViewInputs&)>& adjust = {}) {
    const auto keys = ParseKeyScript(script);
    EXPECT_TRUE(keys.value.has_value()) << keys.error;
    window_ = std::make_unique<HeadlessFilmWindow>(keys.value.value_or(std::vector<std::string>{}));
    FilmViewInputs inputs = Inputs();
    if (adjust) adjust(inputs);
    return RunFilmView(*window_, std::move(inputs));
  }

  // The orientation the view kept beside the image when it ended, read from the table's text
  // in full precision (its columns u11 ... u33).
  math::Mat3d KeptU() const {
    // Stays all zeros when the table or its u11 column is missing. The failure is already recorded
    // by then, and the comparison in the caller fails as well, since no rotation is all zeros.
    math::Mat3d u{};
    std::ifstream in(FilmSolutionPath(image_));
    std::string header, row;
    EXPECT_TRUE(std::getline(in, header) && std::getline(in, row)) << "no orientation kept";
    // Splits at each comma and keeps empty cells, so \"a,,b\" gives three: a column's place in the
    // header is then also its place in the row.
    const auto cells = [](const std::string& line) {
      std::vector<std::string> out(1);
      for (const char c : line) {
        if (c == ',') {
          out.emplace_back();
        } else {
          out.back() += c;
        }
      }
      return out;
    };
    const std::vector<std::string> names = cells(header), values = cells(row);
    const auto u11 = std::find(names.begin(), names.end(), "u11");
    EXPECT_NE(u11, names.end()) << header;
    if (u11 == names.end()) return u;
    const size_t first = static_cast<size_t>(u11 - names.begin());
    // The nine elements stand row by row from u11 on: k = 5 goes to u[1][2], which is u23. A row
    // that ends early leaves the rest at zero instead of reading past its end.
    for (size_t k = 0; k < 9 && first + k < values.size(); ++k)
      u[k / 3][k % 3] = std::stod(values[first + k]);
    return u;
  }

  // Reads the status text back from the pixels of the last picture, from the strip at the window's
  // foot, with as many characters of eight pixels as fit the width. It needs a RunView before it,
  // since window_ is null until then.
  std::string StatusLine() const {
    return PictureText(window_->shown(), 4, kHeadlessFilmHeight - kTestStatusHeight + 2,
                       (kHeadlessFilmWidth - 4) / 8, kTestStatusText);
  }

  // Where a film pixel stands in the window while the film is fitted to the area above the status
  // strip. It no longer holds once a script has zoomed or moved the film.
  static WindowPoint OnScreen(double col, double row) {
    return ImageToWindow(
        FitFilmViewport(400, 300, kHeadlessFilmWidth, kHeadlessFilmHeight - kTestStatusHeight), col,
        row);
  }

  // The expected orientations are built by turning this matrix. It comes from the same source that
  // Inputs() hands to the view, so a comparison to 1e-9 tests the turn and not the starting point.
  static math::Mat3d StartU() {
    FilmViewInputs inputs;
    inputs.overlay = SmallSiliconSource();
    const MatrixOrientation m =
        OrientationMatrix(inputs.overlay->crystal, inputs.overlay->orientation);
    math::Mat3d u{};
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) u[i][j] = m.u[i][j];
    }
    return u;
  }

  fs::path dir_, image_;
  std::unique_ptr<HeadlessFilmWindow> window_;
};

struct TurnCase {
  const char* script;
  double degrees;  // of the right-handed turn about the axis
  math::Vec3d axis;
};

TEST_F(FilmHandTurnTest, EveryGestureTurnsByItsStepsAboutItsAxis) {
  const math::Vec3d vertical = Direction(HandAxis::kFilmVertical, 1.0),
                    horizontal = Direction(HandAxis::kFilmHorizontal, 1.0);
  const math::Vec3d beam = Direction(HandAxis::kBeam, 1.0);
  const FilmSquare panel =
      FilmRenderer::StereogramSquare(kHeadlessFilmWidth, kHeadlessFilmHeight - kTestStatusHeight);
  const int px = panel.left + panel.size / 2, py = panel.top + panel.size / 2;
  const std::string on_panel = std::to_string(px) + "," + std::to_string(py) + ",";
  // The signs follow the pointer: from 600 to 637 is 37 pixels to the right and a negative turn
  // about the vertical, to 578 is 22 to the left and a positive one. Downward is negative about
  // the horizontal axis, and with Shift a drag to the right is positive about the beam.
  const TurnCase cases[] = {
      {"T <Drag 600,400,637,400>", -37 * kHandTurnDegPerPixel, vertical},
      {"T <Drag 600,400,578,400>", 22 * kHandTurnDegPerPixel, vertical},
      {"T <Drag 600,400,600,425>", -25 * kHandTurnDegPerPixel, horizontal},
      {"T <Shift+Drag 600,400,644,400>", 44 * kHandTurnDegPerPixel, beam},
      {"T <Right>", -kArrowTurnDeg, vertical},
      {"T <Left>", kArrowTurnDeg, vertical},
      {"T <Up>", kArrowTurnDeg, horizontal},
      {"T <Shift+Down>", -kCoarseArrowTurnDeg, horizontal},
      {"T <Shift+Right>", -kCoarseArrowTurnDeg, vertical},
      {"T <Wheel 3 600,400>", 3 * kHandTurnDegPerNotch, beam},
      // On the stereogram a drag turns without the turn mode, about the laboratory's axes.
      {"G <Drag 1,1,1,1>", -30 * kHandTurnDegPerPixel, {0.0, 0.0, 1.0}},
      {"G <Drag 1,1,1,1>", 12 * kHandTurnDegPerPixel, {0.0, -1.0, 0.0}},
  };
  const math::Mat3d start = StartU();
  for (size_t c = 0; c < std::size(cases); ++c) {
    std::string script = cases[c].script;
    // The last two cases need the panel's place, known only at run time, so their scripts are
    // built here, starting from the panel's middle: 30 pixels right, then 12 up. They are found by
    // their index and must stay the last two of the table.
    if (c == std::size(cases) - 2)
      script = "G <Drag " + on_panel + std::to_string(px + 30) + "," + std::to_string(py) + ">";
    if (c == std::size(cases) - 1)
      script = "G <Drag " + on_panel + std::to_string(px) + "," + std::to_string(py - 12) + ">";
    // Without this, a script that keeps nothing would be checked against the table of the case
    // before it.
    fs::remove(FilmSolutionPath(image_));
    EXPECT_EQ(RunView(script), 3) << script;
    const math::Vec3d& a = cases[c].axis;
    ExpectSameU(KeptU(), TurnedAbout(start, {a[0], a[1], a[2]}, cases[c].degrees), 1e-9, script);
  }
  // Outside the turn mode a drag and the arrows move the film, and the orientation stays.
  fs::remove(FilmSolutionPath(image_));
  EXPECT_EQ(RunView("<Drag 600,400,637,400> <Right> <Shift+Left>"), 3);
  // The missing table is the proof that nothing turned: the file was removed before the run, and
  // the cases above show that a turn writes it.
  EXPECT_FALSE(fs::exists(FilmSolutionPath(image_)));
  // Esc, and T again, end the turn mode without leaving the view.
  for (const char* end : {"<Esc>", "T"}) {
    EXPECT_EQ(RunView(std::string("T ") + end + " <Drag 600,400,637,400> <Right>"), 3) << end;
    EXPECT_FALSE(fs::exists(FilmSolutionPath(image_))) << end;
  }
}

TEST_F(FilmHandTurnTest, TheHandBringsAPatternFiveDegreesOffOntoTheFilmForTheRefinement) {
  // The orientation that indexing finds.
  math::Mat3d indexed{};
  {
    FilmViewInputs inputs = Inputs();
    // Starts without an orientation, so that the one found is the result of indexing and not the
    // overlay's own. The spots have to be searched first, since indexing works from them.
    inputs.overlay->oriented = false;
    FilmSession session(std::move(inputs));
    RunFilmWork(session, session.FindSpotsWork());
    RunFilmWork(session, session.IndexWork());
    ASSERT_TRUE(session.index()) << session.message();
    indexed = session.index()->orientations.front().u;
    ASSERT_TRUE(session.Save());
  }
  // The saved spots stay, so the sessions and views below have something to match and refine
  // against. The orientation goes, so that KeptU reads what the view itself wrote.
  fs::remove(FilmSolutionPath(image_));
  // Five degrees off: 3 about the film's vertical, 4 about its horizontal axis.
  const Detector detector = SmallFilmDetector();
  // The axes are at right angles, so the two small turns add nearly as the sides of a triangle:
  // the root of 9 + 16 is 5 degrees. The vertical turn is made first, which matters for what the
  // hand leaves over below.
  const math::Mat3d off =
      TurnedAbout(TurnedAbout(indexed, HandAxisDirection(detector, HandAxis::kFilmVertical), 3.0),
                  HandAxisDirection(detector, HandAxis::kFilmHorizontal), 4.0);
  ASSERT_NEAR(TurnBetween(indexed, off).degrees, 5.0, 0.01);
  const auto start_off = [&](FilmViewInputs& inputs) {
    MatrixOrientation m;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) m.u[i][j] = off[i][j];
    }
    inputs.overlay->orientation = m;
  };
  {
    FilmViewInputs inputs = Inputs();
    start_off(inputs);
    FilmSession session(std::move(inputs));
    // The division is of whole numbers: 43 spots would allow at most 7 matches. With no spots at
    // all the limit is 0 and the check fails, so it cannot pass on an empty list.
    EXPECT_LT(session.matched(), static_cast<int>(session.spots().size() / 5))
        << "5 degrees off matches few spots";
  }
  // By hand: three coarse steps right, four down (which leave a few tenths of a degree, since
  // turns do not commute), then R from there.
  const std::string hand =
      "T <Shift+Right><Shift+Right><Shift+Right> <Shift+Down><Shift+Down><Shift+Down><Shift+Down>";
  EXPECT_EQ(RunView(hand + " T", start_off), 3);
  // The hand turns back in the order the turns were made, not in reverse, so a remainder is left
  // of about 3 x 4 x pi / 180 = 0.2 degrees. The two limits enclose it: the lower one shows that
  // there is still something for the refinement to remove.
  const double by_hand = TurnBetween(indexed, KeptU()).degrees;
  EXPECT_LT(by_hand, 0.5) << "the hand's turns undo most of the five degrees";
  EXPECT_GT(by_hand, 0.01);
  fs::remove(FilmSolutionPath(image_));
  EXPECT_EQ(RunView(hand + " R", start_off), 3);
  const auto kept = ReadKeptSolution(FilmSolutionPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_TRUE(kept->refined);
  // The same 0.01 that the turns by hand had to exceed, so R must have closed the remainder and
  // not merely kept the orientation it was given.
  EXPECT_LT(TurnBetween(indexed, KeptU()).degrees, 0.01);
}

TEST_F(FilmHandTurnTest, TurnsAreUndoneAndDoneAgainAndADragIsOneTurn) {
  const math::Mat3d start = StartU();
  const math::Vec3d beam = Direction(HandAxis::kBeam, 1.0);
  // Turns about one axis add up, so each state in the sequence below is a single angle from the
  // start.
  const auto about_beam = [&](double degrees) {
    return TurnedAbout(start, {beam[0], beam[1], beam[2]}, degrees);
  };
  {
    FilmSession session(Inputs());
    const auto expect_at = [&](double degrees, const std::string& what) {
      ExpectSameU(*session.Orientation(), about_beam(degrees), 1e-9,
                  what + ": " + session.message());
    };
    session.TurnAbout(HandAxis::kBeam, 2.0);
    session.TurnAbout(HandAxis::kBeam, 3.0);
    // A drag in three pieces is one turn.
    session.TurnByDrag(10, 0, true);
    session.TurnByDrag(10, 0, true, true);
    session.TurnByDrag(10, 0, true, true);
    expect_at(5.0 + 30 * kHandTurnDegPerPixel, "the drag");
    session.Undo();
    expect_at(5.0, "the drag undone at once");
    session.Undo();
    expect_at(2.0, "the second turn undone");
    session.Redo();
    expect_at(5.0, "the second turn again");
    session.Undo();
    session.Undo();
    expect_at(0.0, "every turn undone");
    EXPECT_FALSE(session.turned_by_hand());
    // An Undo with nothing left changes no more than the message. It does not use up what can be
    // done again: the Redo after it brings back the first turn, of 2 degrees.
    session.Undo();
    EXPECT_EQ(session.message(), "Nothing to undo");
    session.Redo();
    expect_at(2.0, "the first turn again");
    // A new turn forgets those undone.
    session.TurnAbout(HandAxis::kBeam, 1.0);
    session.Redo();
    EXPECT_EQ(session.message(), "Nothing to redo");

    // An edit after a turn is undone first, then the turn.
    RunFilmWork(session, session.FindSpotsWork());
    ASSERT_FALSE(session.spots().empty());
    session.Undo();
    EXPECT_TRUE(session.spots().empty()) << session.message();
    EXPECT_TRUE(session.turned_by_hand());
    expect_at(3.0, "the edit undone");
    session.Undo();
    expect_at(2.0, "then the turn");
  }

  // The same through the view's keys: U undoes the last turn, Y turns it again.
  fs::remove(FilmSolutionPath(image_));
  const math::Vec3d vertical = Direction(HandAxis::kFilmVertical, 1.0);
  const math::Vec3d up{vertical[0], vertical[1], vertical[2]};
  EXPECT_EQ(RunView("T <Shift+Left> <Shift+Left> U"), 3);
  ExpectSameU(KeptU(), TurnedAbout(start, up, kCoarseArrowTurnDeg), 1e-9, "U");
  fs::remove(FilmSolutionPath(image_));
  EXPECT_EQ(RunView("T <Shift+Left> <Shift+Left> U Y"), 3);
  ExpectSameU(KeptU(),
              TurnedAbout(TurnedAbout(start, up, kCoarseArrowTurnDeg), up, kCoarseArrowTurnDeg),
              1e-9, "U Y");
}

TEST_F(FilmHandTurnTest, MatchesAndSettingAnglesFollowTheHand) {
  FilmViewInputs inputs = Inputs();
  inputs.overlay->oriented = false;
  FilmSession session(std::move(inputs));
  RunFilmWork(session, session.FindSpotsWork());
  RunFilmWork(session, session.IndexWork());
  RunFilmWork(session, session.RefineWork());
  ASSERT_TRUE(session.refinement()) << session.message();
  const int matched = session.matched();
  // In whole numbers, at least eight tenths of the spots: 44 spots need 35 matches. The refined
  // orientation must fit this well for the loss of matches after the turn to say something.
  EXPECT_GE(matched, static_cast<int>(session.spots().size() * 8 / 10));
  ASSERT_TRUE(session.ShowSettingAngles("1 1 1")) << session.message();
  const std::vector<std::string> refined = session.angle_lines();
  ASSERT_GE(refined.size(), 5u);
  EXPECT_NE(refined[1].find("+-"), std::string::npos) << refined[1];

  session.TurnAbout(HandAxis::kFilmVertical, 2.0);
  EXPECT_LT(session.matched(), matched);
  EXPECT_FALSE(session.refinement()) << "the residuals were of the orientation before";
  // The plane is not asked for again: the lines shown for 1 1 1 must have been worked out anew by
  // the turn, and without the uncertainties that came from the refinement.
  const std::vector<std::string> turned = session.angle_lines();
  ASSERT_GE(turned.size(), 5u);
  EXPECT_NE(turned[1], refined[1]);
  EXPECT_EQ(turned[1].find("+-"), std::string::npos) << "no uncertainties by hand";
  EXPECT_NE(session.message().find("1 1 1: Alpha"), std::string::npos) << session.message();
  EXPECT_NE(session.message().find(std::to_string(session.matched()) + " of " +
                                   std::to_string(session.spots().size())),
            std::string::npos)
      << session.message();
  // Turned back, the spots are matched again.
  session.TurnAbout(HandAxis::kFilmVertical, -2.0);
  EXPECT_EQ(session.matched(), matched);
}

TEST_F(FilmHandTurnTest, ZoneLinesAreShownNamedUnderThePointerAndHidden) {
  FilmSession session(Inputs());
  EXPECT_TRUE(session.zones().empty());
  session.ToggleZones();
  ASSERT_TRUE(session.zones_shown());
  ASSERT_FALSE(session.zones().empty()) << session.message();
  for (const ZoneCurve& z : session.zones()) {
    EXPECT_LE(std::max({std::abs(z.axis.u), std::abs(z.axis.v), std::abs(z.axis.w)}),
              kFilmZoneIndex);
  }
  // The zone of a curve is named at a point of it, and the zones turn with the orientation.
  const ZoneCurve& first = session.zones().front();
  ASSERT_FALSE(first.pieces.empty());
  const PixelPosition on = first.pieces.front()[first.pieces.front().size() / 2];
  const std::string name = "zone [" + std::to_string(first.axis.u) + " " +
                           std::to_string(first.axis.v) + " " + std::to_string(first.axis.w) + "]";
  EXPECT_EQ(session.PointText({on.col, on.row}, 0.5).find("zone ["), 0u);
  // A copy, because the turn replaces the session's curves and the old ones are needed for the
  // comparison.
  const std::vector<ZoneCurve> before = session.zones();
  session.TurnAbout(HandAxis::kBeam, 1.0);
  ASSERT_FALSE(session.zones().empty());
  EXPECT_NE(session.zones().front().pieces.front().front().col,
            before.front().pieces.front().front().col);
  session.ToggleZones();
  EXPECT_TRUE(session.zones().empty());
  EXPECT_EQ(session.PointText({on.col, on.row}, 0.5).find("zone ["), std::string::npos);

  // In the view: Z draws them, the pointer on one names its axis, Z again hides them.
  FilmSession again(Inputs());
  // This session only supplies a point on a curve to aim at. The view runs a session of its own
  // from the same inputs, so its curves lie in the same place.
  again.ToggleZones();
  const ZoneCurve& shown = again.zones().front();
  const PixelPosition at = shown.pieces.front()[shown.pieces.front().size() / 2];
  const WindowPoint w = OnScreen(at.col, at.row);
  // A wheel of 0 notches puts the pointer at the place without zooming, so the point worked out by
  // OnScreen stays right.
  const std::string pointer = "<Wheel 0 " + std::to_string(static_cast<int>(std::lround(w.x))) +
                              "," + std::to_string(static_cast<int>(std::lround(w.y))) + ">";
  EXPECT_EQ(RunView("Z " + pointer), 3);
  EXPECT_NE(StatusLine().find("zone ["), std::string::npos) << StatusLine();
  // Copied before the next RunView, which destroys the window that holds it.
  const RgbPicture with = window_->shown();
  EXPECT_EQ(RunView("Z Z " + pointer), 3);
  EXPECT_EQ(StatusLine().find("zone ["), std::string::npos) << StatusLine();
  EXPECT_NE(with.pixels, window_->shown().pixels);
}

TEST_F(FilmHandTurnTest, TheStereogramShowsThePolesAndTheSpotsNormalsAndGoesAgain) {
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  ASSERT_FALSE(session.spots().empty());
  EXPECT_TRUE(session.poles().empty());
  session.ToggleStereogram();
  ASSERT_TRUE(session.stereogram_shown());
  EXPECT_FALSE(session.poles().empty());
  const std::vector<math::Vec3d> normals = session.MeasuredNormals();
  EXPECT_EQ(normals.size(), session.spots().size());
  for (const math::Vec3d& n : normals) EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-9);
  session.ToggleStereogram();
  EXPECT_TRUE(session.poles().empty());

  // In the view: G draws it in its square, W adds the net, G again takes it away.
  const FilmSquare square =
      FilmRenderer::StereogramSquare(kHeadlessFilmWidth, kHeadlessFilmHeight - kTestStatusHeight);
  // Cuts the stereogram's square out of the window row by row, so that changes elsewhere, such as
  // in the status text, do not enter the comparisons.
  const auto panel = [&](const RgbPicture& p) {
    std::vector<uint32_t> pixels;
    for (int y = square.top; y < square.top + square.size; ++y) {
      for (int x = square.left; x < square.left + square.size; ++x)
        pixels.push_back(p.pixels[static_cast<size_t>(y) * p.width + x]);
    }
    return pixels;
  };
  const auto white = [](const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    // The top byte is masked off, so a pixel counts as white by its three colour bytes alone.
    for (const uint32_t v : pixels) n += (v & 0xFFFFFFu) == 0xFFFFFFu;
    return n;
  };
  EXPECT_EQ(RunView(""), 3);
  // The square with just the film in it, the reference for the last check: after G W G it must be
  // the same pixel for pixel, although the net was never switched off by its own key.
  const std::vector<uint32_t> bare = panel(window_->shown());
  EXPECT_EQ(RunView("G"), 3);
  const std::vector<uint32_t> shown = panel(window_->shown());
  EXPECT_GT(white(shown), shown.size() / 2) << "the projection's light ground";
  EXPECT_EQ(RunView("G W"), 3);
  const std::vector<uint32_t> net = panel(window_->shown());
  EXPECT_LT(white(net), white(shown));
  EXPECT_EQ(RunView("G W G"), 3);
  EXPECT_EQ(panel(window_->shown()), bare);
}

// The zones and the turns on every placement of the camera, the film's own axes each time.
TEST_F(FilmHandTurnTest, ZonesAndTurnsOnEveryPlacement) {
  for (const DetectorPlacement placement :
       {DetectorPlacement::kBack, DetectorPlacement::kTransmission, DetectorPlacement::kTop}) {
    // Built without Inputs(), since no film is needed on disk: an even grey of 100 will do,
    // because zones and turns come from the calibration and the orientation and no spots are
    // searched.
    FilmViewInputs inputs;
    inputs.image_path = dir_ / (std::string(DetectorPlacementName(placement)) + ".tif");
    inputs.image.width = 400;
    inputs.image.height = 300;
    inputs.image.pixels.assign(size_t{400} * 300, 100.0f);
    inputs.calibration = SmallSiliconCalibration();
    inputs.calibration.placement = placement;
    inputs.calibration.distance_mm = placement == DetectorPlacement::kTop ? 68.0 : 30.0;
    if (placement == DetectorPlacement::kTop) inputs.calibration.pixel_size_mm = 0.4;
    inputs.overlay = SmallSiliconSource();
    FilmSession session(std::move(inputs));
    const std::string name = DetectorPlacementName(placement);
    session.ToggleZones();
    ASSERT_FALSE(session.zones().empty()) << name << ": " << session.message();
    const ZoneCurve& zone = session.zones().front();
    const PixelPosition on = zone.pieces.front()[zone.pieces.front().size() / 2];
    EXPECT_EQ(session.PointText({on.col, on.row}, 0.5).find("zone ["), 0u) << name;

    const math::Mat3d start = *session.Orientation();
    // Twenty pixels down without Shift, hence a turn of -20 steps about the horizontal axis, as in
    // the table of gestures above.
    session.TurnByDrag(0, 20, false);
    // The axis is taken from the session's own calibration, so the expected turn is about the
    // horizontal of this placement's film and not that of the back film.
    const auto parameters = CalibrationDetector(session.calibration(), 50.0, 400, 300);
    ASSERT_TRUE(parameters.ok()) << name;
    ExpectSameU(
        *session.Orientation(),
        TurnedAbout(start, HandAxisDirection(Detector(*parameters), HandAxis::kFilmHorizontal),
                    -20 * kHandTurnDegPerPixel),
        1e-9, name);
  }
}

}  // namespace
