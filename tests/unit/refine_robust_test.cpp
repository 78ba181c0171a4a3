// The robust loss of the refinement: on the peer's germanium frame it sets fewer spots aside
// than the plain outlier rule and stays as close to the peer's published result; on synthetic
// spots with wrong matches mixed in, those stay out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "film/lauetools_files.h"
#include "identify/laue_group.h"
#include "solutions/detector_refinement.h"
#include "solutions/refinement.h"
#include "support/peer_fit.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using peer_fit::Germanium;

struct GermaniumRun {
  DetectorRefinement r;
  double misorientation_deg = 0.0;
  double distance_off_mm = 0.0;
  double foot_off_px = 0.0;
  double tilt_off_deg = 0.0;
};

GermaniumRun RefineGermanium(RobustLoss loss, unsigned free, double tilt_off = 0.0,
                             double turn_off = 0.0) {
  const auto dat = ReadLaueToolsDat(peer_fit::kRealData / "Ge0001.dat");
  const auto det = ReadLaueToolsDet(peer_fit::kRealData / "Ge0001.det");
  EXPECT_TRUE(dat.ok() && det.ok());
  const peer_fit::PeerFit fit = peer_fit::ReadPeerFit(peer_fit::kRealData / "Ge0001.fit");
  const DetectorParameters start = DetectorOfLaueTools(*det);
  const Detector detector(start);
  std::vector<LaueSpot> spots;
  for (const LaueToolsPeak& peak : *dat) {
    LaueSpot spot;
    const PlanePosition plane = detector.PixelToPlane(peak.pixel);
    spot.x_cm = plane.x_mm / 10.0;
    spot.y_cm = plane.y_mm / 10.0;
    spot.intensity = peak.intensity;
    spot.normal = detector.PixelToNormal(peak.pixel);
    spot.pixel = peak.pixel;
    spots.push_back(spot);
  }
  const math::Mat3d u_peer = peer_fit::OrientationOfPeer(fit);
  RefinementSettings settings;
  settings.max_index = 15;
  settings.free = free;
  settings.loss = loss;
  GermaniumRun run;
  DetectorParameters off = start;
  off.tilt_x_deg += tilt_off;
  off.turn_deg += turn_off;
  run.r = RefineDetector(Germanium(), spots, RotatedOrientation(u_peer, {0.12, -0.1, 0.12}), off,
                         settings);
  run.misorientation_deg = MisorientationDegrees(run.r.u, u_peer, CrystalLaueGroup(Germanium()));
  run.distance_off_mm = std::fabs(run.r.detector.distance_mm - fit.calibration.dd_mm);
  run.foot_off_px = std::hypot(run.r.detector.normal_col + 1 - fit.calibration.xcen,
                               run.r.detector.normal_row + 1 - fit.calibration.ycen);
  run.tilt_off_deg = std::fabs(-run.r.detector.tilt_x_deg - fit.calibration.xbet_deg);
  return run;
}

// The peer's frame, refined with the camera as the peer's calibration has it: with the robust loss
// no more spots are set aside and the result is as close to the peer's published one.
TEST(RefineRobustLoss, ThePeersGermaniumFrameStaysAsCloseToThePeersResult) {
  const unsigned free = kFreeOrientation | kFreeDistance | kFreeCentre | kFreeTilt;
  const GermaniumRun plain = RefineGermanium(RobustLoss::kSquares, free);
  const GermaniumRun robust = RefineGermanium(RobustLoss::kCauchy, free);
  ASSERT_TRUE(plain.r.settled && robust.r.settled);
  EXPECT_LE(robust.r.outliers, plain.r.outliers);
  EXPECT_GE(robust.r.spots_used, plain.r.spots_used);
  EXPECT_LE(robust.misorientation_deg, plain.misorientation_deg + 1e-6);
  EXPECT_LE(robust.distance_off_mm, plain.distance_off_mm + 1e-6);
  EXPECT_LE(robust.foot_off_px, plain.foot_off_px + 1e-6);
  EXPECT_LE(robust.tilt_off_deg, plain.tilt_off_deg + 1e-6);
  for (const GermaniumRun* run : {&plain, &robust}) {
    RecordProperty(run == &plain ? "plain" : "robust",
                   "used " + std::to_string(run->r.spots_used) + " set aside " +
                       std::to_string(run->r.outliers) + " down-weighted " +
                       std::to_string(run->r.weights.downweighted) + " misorientation " +
                       std::to_string(run->misorientation_deg) + " distance off " +
                       std::to_string(run->distance_off_mm));
  }
}

// A film whose spots are partly off their places by what an imperfect camera or a strained
// crystal gives (5 to 8 times the noise), with a few wrong matches (20 times the noise): the plain
// rule sets aside the spots that are off, the robust loss keeps them at a lower weight and sets
// aside only the wrong matches.
TEST(RefineRobustLoss, KeepsSpotsThatAreOffAndLeavesOutWrongMatches) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  synthetic::FilmRecipe recipe;
  synthetic::Film film = synthetic::MakeFilm(crystal, {40, -20, 10}, recipe, 5);
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<int> kind(film.spots.size(), 0);  // 1: off, 2: wrong
  for (size_t i = 0; i < film.spots.size(); ++i) {
    const double draw = uniform(rng);
    const double turn = 2.0 * 3.14159265358979 * uniform(rng);
    double shift = 0.0;
    if (draw < 0.2) {
      kind[i] = 1;
      shift = recipe.noise_cm * (5.0 + 3.0 * uniform(rng));
    } else if (draw < 0.25) {
      kind[i] = 2;
      shift = 20.0 * recipe.noise_cm;
    }
    film.spots[i].x_cm += shift * std::cos(turn);
    film.spots[i].y_cm += shift * std::sin(turn);
  }
  FilmGeometry start;
  start.distance_cm = 3.0;
  RefinementSettings settings;
  settings.loss = RobustLoss::kSquares;
  const Refinement plain = RefineOrientation(crystal, film.spots, film.u, start, settings);
  settings.loss = RobustLoss::kCauchy;
  const Refinement robust = RefineOrientation(crystal, film.spots, film.u, start, settings);
  ASSERT_TRUE(plain.settled && robust.settled);
  const auto count = [&](const Refinement& r, int k, bool outlier) {
    int n = 0;
    for (size_t i = 0; i < film.spots.size(); ++i) {
      n += kind[i] == k && r.spots[i].indices && r.spots[i].outlier == outlier ? 1 : 0;
    }
    return n;
  };
  const int off = count(robust, 1, false) + count(robust, 1, true);
  const int wrong = count(robust, 2, false) + count(robust, 2, true);
  ASSERT_GT(off, 20);
  ASSERT_GT(wrong, 4);
  // The plain rule sets most of the spots that are off aside: 15 % of the matched spots or more.
  EXPECT_GT(count(plain, 1, true), off / 2);
  EXPECT_GE(plain.outliers, (plain.outliers + plain.spots_used) * 15 / 100);
  // The robust loss keeps them, weighed down, and leaves every wrong match out.
  EXPECT_EQ(count(robust, 2, true), wrong);
  EXPECT_LT(count(robust, 1, true), off / 10 + 1);
  EXPECT_LT(robust.outliers, plain.outliers / 2);
  EXPECT_GT(robust.weights.downweighted, off / 2);
  EXPECT_LT(robust.weights.mean, 0.98);
  EXPECT_GT(robust.weights.mean, 0.5);
  for (size_t i = 0; i < film.spots.size(); ++i) {
    if (!robust.spots[i].indices || robust.spots[i].outlier) continue;
    EXPECT_GT(robust.spots[i].weight, 0.0);
    EXPECT_LE(robust.spots[i].weight, 1.0);
    if (kind[i] == 0) {
      EXPECT_EQ(robust.spots[i].weight, 1.0) << i;
    }
  }
  // And the camera and the orientation come out as well as with the plain rule.
  for (const int k : {kDistance, kCentreX, kCentreY}) {
    const RefinedParameter& p = robust.parameters[static_cast<size_t>(k)];
    ASSERT_EQ(p.state, ParameterState::kRefined);
    EXPECT_LT(std::fabs(p.value - (k == kDistance ? 3.0 : 0.0)), 3.0 * p.sigma)
        << RefinedParameterName(k);
  }
  EXPECT_LT(MisorientationDegrees(robust.u, film.u, CrystalLaueGroup(crystal)), 0.02);
  RecordProperty("plain_set_aside", plain.outliers);
  RecordProperty("robust_set_aside", robust.outliers);
  RecordProperty("robust_downweighted", robust.weights.downweighted);
  RecordProperty("matched", robust.outliers + robust.spots_used);
}

}  // namespace
