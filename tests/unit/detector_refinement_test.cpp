// Refinement of any detector: the peer's germanium frame refined from its own files, synthetic
// transmission, top and back detectors recovered within their uncertainties, and what the spots
// cannot determine.
#include "solutions/detector_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/angles.h"
#include "film/lauetools_files.h"
#include "identify/laue_group.h"
#include "identify/plane_directions.h"
#include "support/detector_spots.h"
#include "support/peer_fit.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using peer_fit::Germanium;

using detector_spots::Camera;
using detector_spots::SpotsThrough;
using peer_fit::kRealData;

// The peaks of a .dat as spots measured at their pixels.
std::vector<LaueSpot> SpotsOfPeaks(const std::vector<LaueToolsPeak>& peaks,
                                   const Detector& detector) {
  // The result keeps the order of the peaks, one spot for each.
  std::vector<LaueSpot> spots;
  for (const LaueToolsPeak& peak : peaks) {
    LaueSpot spot;
    const PlanePosition plane = detector.PixelToPlane(peak.pixel);
    // The detector works in millimetres, the spot in centimetres.
    spot.x_cm = plane.x_mm / 10.0;
    spot.y_cm = plane.y_mm / 10.0;
    spot.intensity = peak.intensity;
    spot.normal = detector.PixelToNormal(peak.pixel);
    // The plane position and the normal depend on the detector passed in, but the pixel does not.
    // It is the measurement that stays valid while the refinement moves the detector.
    spot.pixel = peak.pixel;
    spots.push_back(spot);
  }
  return spots;
}

// The length of the cross product is |u||v| sin of the angle, so the bound is on the sine and does
// not depend on the size of the indices. 1 1 1 matches 2 2 2, whose reflections fall on the same
// Laue spot, and also -1 -1 -1. A triple of zeros matches nothing, because 0 < 0 is false.
bool SameDirection(const MillerTriple& a, const math::Miller& b) {
  const math::Vec3d u{double(a[0]), double(a[1]), double(a[2])},
      v{double(b.h), double(b.k), double(b.l)};
  return math::Norm(math::Cross(u, v)) < 1e-9 * math::Norm(u) * math::Norm(v);
}

TEST(RefineDetector, ThePeersGermaniumFrameFitsAsWellAsThePeersOwnFit) {
  const auto dat = ReadLaueToolsDat(kRealData / "Ge0001.dat");
  ASSERT_TRUE(dat.ok()) << dat.error;
  const auto det = ReadLaueToolsDet(kRealData / "Ge0001.det");
  ASSERT_TRUE(det.ok()) << det.error;
  const peer_fit::PeerFit fit = peer_fit::ReadPeerFit(kRealData / "Ge0001.fit");
  // These two checks pin the reference file, because the limits below are built from its 83 peaks
  // and its deviation of 0.609 pixel.
  ASSERT_EQ(fit.peaks.size(), 83u);
  ASSERT_EQ(fit.mean_deviation_px, 0.609);
  const DetectorParameters start = DetectorOfLaueTools(*det);
  const std::vector<LaueSpot> spots = SpotsOfPeaks(*dat, Detector(start));
  // The peer's orientation turned by a fifth of a degree: the refinement must find its way back.
  const math::Mat3d u_peer = peer_fit::OrientationOfPeer(fit);
  // The length of this rotation is sqrt(0.12² + 0.1² + 0.12²), about 0.197 degrees.
  const math::Mat3d u_start = RotatedOrientation(u_peer, {0.12, -0.1, 0.12});

  RefinementSettings settings;
  settings.max_index = 15;
  // The turn is left out, so it stays at the value that the .det gave.
  settings.free = kFreeOrientation | kFreeDistance | kFreeCentre | kFreeTilt;
  const DetectorRefinement r = RefineDetector(Germanium(), spots, u_start, start, settings);
  ASSERT_TRUE(r.settled);
  for (const int k : {kDetectorRotX, kDetectorRotY, kDetectorRotZ, kDetectorDistance,
                      kDetectorNormalCol, kDetectorNormalRow, kDetectorTiltX}) {
    EXPECT_EQ(r.parameters[static_cast<size_t>(k)].state, ParameterState::kRefined)
        << DetectorRefinedParameterName(k);
  }
  // The peer's five; tilt_y has no meaning above the crystal and the turn was not set free.
  EXPECT_EQ(r.parameters[kDetectorTiltY].state, ParameterState::kFixed);
  EXPECT_EQ(r.parameters[kDetectorTurn].state, ParameterState::kFixed);

  // Of the spots the peer indexed, those this refinement fits with the peer's plane.
  int agreed = 0;
  for (const peer_fit::PeerFit::Peak& peak : fit.peaks) {
    const PixelPosition measured = PixelOfLaueTools(peak.x_exp, peak.y_exp);
    for (size_t i = 0; i < spots.size(); ++i) {
      // The peaks of the .fit are paired with spots by position, not by their place in the list,
      // since the two files need not hold the same peaks in the same order.
      if (std::hypot(spots[i].pixel->col - measured.col, spots[i].pixel->row - measured.row) > 0.01)
        continue;
      // Fits stand in the order of the spots passed in, so one index serves both lists.
      const DetectorSpotFit& s = r.spots[i];
      if (s.indices && !s.outlier && SameDirection(*s.indices, peak.hkl)) ++agreed;
    }
  }
  // 0.85 * 83 is 70.55, so at least 71 spots must agree.
  EXPECT_GE(agreed, static_cast<int>(std::ceil(0.85 * 83)));
  // The equality also fails if the refinement uses a spot that the peer left without indices.
  EXPECT_EQ(r.spots_used, agreed);  // no spot fitted with another plane than the peer's
  // 1.3 * 0.609 allows about 0.79 pixel.
  EXPECT_LE(r.rms_px, 1.3 * fit.mean_deviation_px);
  // Where the peer's own refinement put the detector (its .fit, to three decimals).
  EXPECT_NEAR(r.detector.distance_mm, fit.calibration.dd_mm, 0.1);
  // The peer counts pixels from 1 and the detector from 0, hence the 1 added to both coordinates
  // of the foot.
  EXPECT_NEAR(r.detector.normal_col + 1, fit.calibration.xcen, 1.0);
  EXPECT_NEAR(r.detector.normal_row + 1, fit.calibration.ycen, 1.0);
  // The peer's xbet has the opposite sign to tilt_x.
  EXPECT_NEAR(-r.detector.tilt_x_deg, fit.calibration.xbet_deg, 0.05);
  // The Laue group makes orientations that differ by a symmetry of the crystal count as the same,
  // so the fit may settle on an equivalent one.
  EXPECT_LT(MisorientationDegrees(r.u, u_peer, CrystalLaueGroup(Germanium())), 0.02);
  // Recorded values go to the test report and decide nothing.
  RecordProperty("rms_px", std::to_string(r.rms_px));
  RecordProperty("spots_agreeing_with_peer", std::to_string(agreed));
  RecordProperty("distance_mm", std::to_string(r.detector.distance_mm));
}

// One synthetic camera with the truth that the fit must find again. The mask free says which
// parameters may move; the others stay at their starting values.
struct DetectorCase {
  const char* name;
  int crystal;  // in synthetic::kFilmCrystals
  int max_index;
  DetectorParameters truth;
  unsigned free;
};

// GoogleTest finds this function by its name and argument type and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned kOrientationDistanceCentre = kFreeOrientation | kFreeDistance | kFreeCentre;
constexpr unsigned kEverything = kOrientationDistanceCentre | kFreeTilt | kFreeTurn;

class RefineSyntheticDetector : public ::testing::TestWithParam<DetectorCase> {};

// The untilted transmission case leaves the turn fixed, because there it cannot be told from a
// turn of the crystal. The lambda at the end names each test after its case, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Placements, RefineSyntheticDetector,
    ::testing::Values(
        DetectorCase{"transmission", 1, 6,
                     Camera(DetectorPlacement::kTransmission, 50, 500, 530, 0, 0, 0, 0.1, 1024, 25),
                     kOrientationDistanceCentre},
        DetectorCase{
            "transmission_tilted", 3, 6,
            Camera(DetectorPlacement::kTransmission, 40, 520, 480, 1.5, -2.0, 0.8, 0.1, 1024, 25),
            kEverything},
        DetectorCase{
            "top", 1, 10,
            Camera(DetectorPlacement::kTop, 68, 1050, 1116, -0.16, 0, -0.25, 0.079, 2048, 0),
            kOrientationDistanceCentre | kFreeTilt | kFreeTurn},
        DetectorCase{"top_hexagonal", 5, 8,
                     Camera(DetectorPlacement::kTop, 75, 980, 1010, 0.8, 0, 1.2, 0.08, 2048, 0),
                     kOrientationDistanceCentre | kFreeTilt},
        DetectorCase{"back", 8, 6,
                     Camera(DetectorPlacement::kBack, 45, 510, 505, 1.0, 0.5, 0.3, 0.1, 1024, 30),
                     kOrientationDistanceCentre | kFreeTilt}),
    [](const auto& test) { return std::string(test.param.name); });

// Spots are made through a known detector with noise, then refined from a displaced start, and
// each result is judged by the uncertainty that the fit itself reports.
TEST_P(RefineSyntheticDetector, RecoversTheDistanceAndTheFootWithinThreeSigma) {
  const DetectorCase& c = GetParam();
  const CrystalDefinition crystal =
      synthetic::CrystalOf(synthetic::kFilmCrystals[static_cast<size_t>(c.crystal)]);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  constexpr double kNoisePx = 0.3;
  const std::vector<LaueSpot> spots = SpotsThrough(crystal, u, c.truth, c.max_index, kNoisePx, 5);
  // Each spot gives two coordinates, so 30 spots give 60 for at most nine free parameters.
  ASSERT_GE(spots.size(), 30u) << c.name;
  // Started 1 % too far, the foot 3 pixels off, the crystal turned by a tenth of a degree.
  DetectorParameters start = c.truth;
  // Only the distance, the foot and the orientation are displaced; tilts and turn start from the
  // truth even where they are free. For the 50 mm camera the start is 50.5 mm.
  start.distance_mm *= 1.01;
  start.normal_col += 3;
  start.normal_row -= 2;
  RefinementSettings settings;
  settings.max_index = c.max_index;
  settings.free = c.free;
  const DetectorRefinement r =
      RefineDetector(crystal, spots, RotatedOrientation(u, {0.06, -0.05, 0.07}), start, settings);
  ASSERT_TRUE(r.settled) << c.name;
  for (const auto& [k, truth] : {std::pair{kDetectorDistance, c.truth.distance_mm},
                                 std::pair{kDetectorNormalCol, c.truth.normal_col},
                                 std::pair{kDetectorNormalRow, c.truth.normal_row}}) {
    const RefinedParameter& p = r.parameters[static_cast<size_t>(k)];
    // The state comes first, since value and sigma can be compared with the truth only for a
    // parameter that the fit really varied.
    ASSERT_EQ(p.state, ParameterState::kRefined)
        << c.name << " " << DetectorRefinedParameterName(k) << ": " << p.reason;
    EXPECT_GT(p.sigma, 0.0);
    // The bound widens with the fit's own sigma, so the check of the RMS distance further down is
    // needed to catch a poor fit that reports large uncertainties.
    EXPECT_LT(std::fabs(p.value - truth), 3.0 * p.sigma)
        << c.name << " " << DetectorRefinedParameterName(k) << " " << p.value << " +- " << p.sigma;
  }
  // The orientation within three of its largest sigmas (a tilted back film trades off with it).
  double largest_sigma = 0.0;
  for (const int k : {kDetectorRotX, kDetectorRotY, kDetectorRotZ}) {
    largest_sigma = std::max(largest_sigma, r.parameters[static_cast<size_t>(k)].sigma);
  }
  // The floor of 0.02 degrees keeps the limit from becoming too tight when the sigmas are very
  // small.
  EXPECT_LT(MisorientationDegrees(r.u, u, CrystalLaueGroup(crystal)),
            std::max(0.02, 3.0 * largest_sigma))
      << c.name;
  // Each spot must end as used or as an outlier, so none may be left without a plane.
  EXPECT_EQ(r.outliers + r.spots_used, static_cast<int>(spots.size())) << c.name;
  // Whole-number division: 120 spots allow two outliers, and fewer than 50 allow none.
  EXPECT_LE(r.outliers, static_cast<int>(spots.size()) / 50) << c.name;
  // Noise of 0.3 pixel in each coordinate: an RMS distance of about 0.42.
  EXPECT_NEAR(r.rms_px, kNoisePx * std::sqrt(2.0), 0.1) << c.name;
  RecordProperty("spots", static_cast<int>(spots.size()));
  RecordProperty("rms_px", std::to_string(r.rms_px));
}

// A fit that lacks information, with what it must say about it. A parameter can be undetermined
// without being held: for the untilted film, rotation x and the turn trade off and both are
// reported, but holding the turn alone is enough to let the rest be fitted.
struct UndeterminedCase {
  const char* name;
  DetectorParameters camera;
  unsigned free;
  size_t spots;  // the first of the spots only (0: all)
  std::vector<int> undetermined;
  std::vector<int> held;
  const char* reason;  // of the first undetermined
};

void PrintTo(const UndeterminedCase& c, std::ostream* os) { *os << c.name; }

class RefineDetectorUndetermined : public ::testing::TestWithParam<UndeterminedCase> {};

// In the second case three spots give six coordinates for six parameters, which leaves nothing
// over to judge the fit by, so all six are held. The third asks for tilts alone and expects
// nothing undetermined, because a tilt without meaning is fixed, which is another state.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefineDetectorUndetermined,
    ::testing::Values(
        // The untilted film's normal is the beam: turning its grid turns the spots about the beam
        // as turning the crystal does.
        UndeterminedCase{
            "turn_of_an_untilted_film",
            Camera(DetectorPlacement::kTransmission, 50, 500, 530, 0, 0, 0, 0.1, 1024, 25),
            kFreeOrientation | kFreeTurn,
            0,
            {kDetectorRotX, kDetectorTurn},
            {kDetectorTurn},
            "trades off with turn_deg"},
        UndeterminedCase{"too_few_spots",
                         Camera(DetectorPlacement::kTop, 68, 1050, 1116, 0, 0, 0, 0.079, 2048, 0),
                         kFreeOrientation | kFreeDistance | kFreeCentre,
                         3,
                         {kDetectorRotX, kDetectorRotY, kDetectorRotZ, kDetectorDistance,
                          kDetectorNormalCol, kDetectorNormalRow},
                         {kDetectorRotX, kDetectorRotY, kDetectorRotZ, kDetectorDistance,
                          kDetectorNormalCol, kDetectorNormalRow},
                         "too few spots: 6 film coordinates for 6 free parameters"},
        // Above the crystal a tilt about the beam is a turn of the crystal: it stays fixed.
        UndeterminedCase{"tilts_above_the_crystal",
                         Camera(DetectorPlacement::kTop, 68, 1050, 1116, 0.3, 0, 0, 0.079, 2048, 0),
                         kFreeTilt,
                         0,
                         {},
                         {},
                         ""}),
    [](const auto& test) { return std::string(test.param.name); });

// Each parameter's state and hold are checked in both directions, so one wrongly reported fails as
// surely as one missed.
TEST_P(RefineDetectorUndetermined, AreReportedAsSuchAndHeld) {
  const UndeterminedCase& c = GetParam();
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  std::vector<LaueSpot> spots = SpotsThrough(crystal, u, c.camera, 10, 0.3, 9);
  ASSERT_GE(spots.size(), 20u);
  // The check above keeps this a shortening; on a shorter list resize would add empty spots.
  if (c.spots > 0) spots.resize(c.spots);
  RefinementSettings settings;
  settings.max_index = 10;
  settings.free = c.free;
  const DetectorRefinement r = RefineDetector(crystal, spots, u, c.camera, settings);
  // Listed in the order of the parameter numbers, as it is indexed by k below. The three rotations
  // start at 0 because they are measured from the orientation passed in.
  const std::vector<double> start{0,
                                  0,
                                  0,
                                  c.camera.distance_mm,
                                  c.camera.normal_col,
                                  c.camera.normal_row,
                                  c.camera.tilt_x_deg,
                                  c.camera.tilt_y_deg,
                                  c.camera.turn_deg};
  const auto in = [](const std::vector<int>& list, int k) {
    return std::find(list.begin(), list.end(), k) != list.end();
  };
  for (int k = 0; k < kDetectorRefinedParameters; ++k) {
    const RefinedParameter& p = r.parameters[static_cast<size_t>(k)];
    const char* name = DetectorRefinedParameterName(k);
    if (in(c.undetermined, k)) {
      EXPECT_EQ(p.state, ParameterState::kUndetermined) << name;
    } else {
      EXPECT_NE(p.state, ParameterState::kUndetermined) << name << ": " << p.reason;
    }
    EXPECT_EQ(p.held, in(c.held, k)) << name;
    // Nothing of a parameter the fit did not vary passes into the uncertainties.
    if (p.held || p.state == ParameterState::kFixed) {
      // Exact equality, as a parameter that is not varied must keep its very starting value, not
      // one close to it.
      EXPECT_EQ(p.value, start[static_cast<size_t>(k)]) << name;
      for (size_t l = 0; l < static_cast<size_t>(kDetectorRefinedParameters); ++l) {
        EXPECT_EQ(r.covariance[static_cast<size_t>(k)][l], 0.0) << name;
      }
    }
  }
  // Holds in all three cases: the first two do not set the tilts free, and above the crystal
  // tilt_y stays fixed even when they are.
  EXPECT_EQ(r.parameters[kDetectorTiltY].state, ParameterState::kFixed);
  if (!c.undetermined.empty()) {
    EXPECT_EQ(r.parameters[static_cast<size_t>(c.undetermined.front())].reason, c.reason);
    const std::string note = std::string(DetectorRefinedParameterName(c.undetermined.front())) +
                             " is undetermined (" + c.reason + ")";
    // The note need only begin with this text, so more words may follow the reason.
    EXPECT_NE(std::find_if(r.notes.begin(), r.notes.end(),
                           [&](const std::string& n) { return n.rfind(note, 0) == 0; }),
              r.notes.end())
        << note;
  }
}

// The first ten spots lose their pixels and must be left out of the fit without shifting the
// results of the others.
TEST(RefineDetector, SpotsWithoutAPixelTakeNoPart) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  const DetectorParameters camera =
      Camera(DetectorPlacement::kTop, 68, 1050, 1116, 0, 0, 0, 0.079, 2048, 0);
  std::vector<LaueSpot> spots = SpotsThrough(crystal, u, camera, 10, 0.3, 9);
  ASSERT_GE(spots.size(), 40u);
  for (size_t i = 0; i < 10; ++i) spots[i].pixel.reset();
  RefinementSettings settings;
  settings.max_index = 10;
  const DetectorRefinement r = RefineDetector(crystal, spots, u, camera, settings);
  EXPECT_TRUE(r.settled);
  // The ten are neither used nor counted as outliers.
  EXPECT_EQ(r.spots_used + r.outliers, static_cast<int>(spots.size()) - 10);
  // They still have their entries in the result, only without indices, so spot i and fit i keep
  // belonging together.
  for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(r.spots[i].indices.has_value()) << i;
  const std::string note =
      "10 of the " + std::to_string(spots.size()) + " spots have no pixel and take no part";
  EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), note), r.notes.end()) << note;
  // The settings leave free at its default, so this also shows that the distance is refined unless
  // the caller says otherwise.
  EXPECT_EQ(r.parameters[kDetectorDistance].state, ParameterState::kRefined);
}

// An impossible detector must give an explained empty result instead of a fit.
TEST(RefineDetector, RefinesNothingFromADetectorThatIsNone) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  DetectorParameters camera =
      Camera(DetectorPlacement::kTop, 68, 1050, 1116, 0, 0, 0, 0.079, 2048, 0);
  const std::vector<LaueSpot> spots = SpotsThrough(crystal, u, camera, 10, 0.3, 9);
  // Spoiled only after the spots were made, since they need a working camera.
  camera.distance_mm = -1;
  const DetectorRefinement r = RefineDetector(crystal, spots, u, camera, RefinementSettings{});
  EXPECT_EQ(r.spots_used, 0);
  ASSERT_EQ(r.notes.size(), 1u);
  // The single note carries the detector's own error text, so the reason reaches the user
  // unchanged.
  EXPECT_EQ(r.notes.front(), "Nothing refined: " + DetectorError(camera));
  // Even with nothing refined there is one entry for each spot, so a caller may still index the
  // fits by spot.
  EXPECT_EQ(r.spots.size(), spots.size());
}

}  // namespace
