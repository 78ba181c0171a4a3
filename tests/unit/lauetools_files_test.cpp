// LaueTools' files: the germanium frame of the peer read through the detector (its 2-theta and chi,
// its orientation's spots), the peer's pixel geometry against a reference written from its
// formulas, the .det written back, and bad files.
#include "film/lauetools_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/angles.h"
#include "core/number_form.h"
#include "support/film_test_support.h"
#include "support/peer_fit.h"

using namespace backlaue;

namespace {

using peer_fit::kRealData;

// The peer's own way from a pixel to the scattered ray, written from the formulas of its geometry
// module: in its frame (x across, y along the beam, z up) the foot O = dd (0, sin xbet, cos xbet);
// the pixel offsets, turned by -xgam, run along x and along (0, cos xbet, -sin xbet). Returned in
// this program's frame (x against the beam, y = the peer's x, z up).
math::Vec3d PeerRay(const LaueToolsCalibration& c, double x, double y) {
  const double beta = kPi / 2 - c.xbet_deg * kPi / 180, gamma = -c.xgam_deg * kPi / 180;
  const double xc = (x - c.xcen) * c.pixel_size_mm, yc = (y - c.ycen) * c.pixel_size_mm;
  const double xa = std::cos(gamma) * xc - std::sin(gamma) * yc;
  const double ya = std::sin(gamma) * xc + std::cos(gamma) * yc;
  const math::Vec3d m{xa, c.dd_mm * std::cos(beta) + ya * std::sin(beta),
                      c.dd_mm * std::sin(beta) - ya * std::cos(beta)};
  const math::Vec3d uf = math::Normalised(m);
  return {-uf.y, uf.x, uf.z};
}
// And its angles: 2-theta from the beam, chi = atan(-uf_x / uf_z).
ScatteringAngles PeerAngles(const LaueToolsCalibration& c, double x, double y) {
  const math::Vec3d r = PeerRay(c, x, y);
  return {std::acos(-r.x) * 180 / kPi, std::atan(-r.y / r.z) * 180 / kPi};
}

TEST(LaueToolsFiles, DetectorFollowsThePeersGeometryAtAnyAngle) {
  std::mt19937 rng(90);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int d = 0; d < 40; ++d) {
    LaueToolsCalibration c;
    c.dd_mm = 40 + 80 * unit(rng);
    c.xcen = 700 + 600 * unit(rng);
    c.ycen = 700 + 600 * unit(rng);
    c.xbet_deg = -20 + 40 * unit(rng);
    c.xgam_deg = -60 + 120 * unit(rng);
    c.pixel_size_mm = 0.05 + 0.1 * unit(rng);
    c.dim1 = c.dim2 = 2048;
    ASSERT_EQ(LaueToolsCalibrationError(c), "");
    const Detector detector(DetectorOfLaueTools(c));
    for (int i = 0; i < 50; ++i) {
      const double x = 1 + 2047 * unit(rng), y = 1 + 2047 * unit(rng);
      const PixelPosition pixel = PixelOfLaueTools(x, y);
      const math::Vec3d ray = detector.PixelToRay(pixel);
      const math::Vec3d expected = PeerRay(c, x, y);
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(ray[k], expected[k], 1e-9) << "component " << k;
      const ScatteringAngles angles = detector.PixelToAngles(pixel), peer = PeerAngles(c, x, y);
      EXPECT_NEAR(angles.two_theta_deg, peer.two_theta_deg, 1e-7);
      EXPECT_NEAR(angles.chi_deg, peer.chi_deg, 1e-7);
      const auto back = detector.RayToPixel(expected);
      ASSERT_TRUE(back.has_value());
      EXPECT_NEAR(back->col + 1, x, 1e-6);
      EXPECT_NEAR(back->row + 1, y, 1e-6);
    }
  }
}

TEST(LaueToolsFiles, RealPeakListsHoldTheSamePeaks) {
  const auto dat = ReadLaueToolsDat(kRealData / "Ge0001.dat");
  ASSERT_TRUE(dat.ok()) << dat.error;
  const auto cor = ReadLaueToolsCor(kRealData / "Ge0001.cor");
  ASSERT_TRUE(cor.ok()) << cor.error;
  ASSERT_EQ(dat->size(), cor->peaks.size());
  // The first line of each, by hand: X 1027.11, Y 1293.28 in the peer's pixels from 1.
  EXPECT_NEAR((*dat)[0].pixel.col, 1026.11, 1e-9);
  EXPECT_NEAR((*dat)[0].pixel.row, 1292.28, 1e-9);
  EXPECT_EQ((*dat)[0].intensity, 70931.27);
  EXPECT_EQ(cor->peaks[0].two_theta_deg, 78.218661);
  EXPECT_EQ(cor->peaks[0].chi_deg, 1.633320);
  for (std::size_t i = 0; i < dat->size(); ++i) {
    EXPECT_NEAR((*dat)[i].pixel.col, cor->peaks[i].peak.pixel.col, 1e-9) << i;
    EXPECT_NEAR((*dat)[i].pixel.row, cor->peaks[i].peak.pixel.row, 1e-9) << i;
  }
  // The footer's calibration, to all its digits.
  ASSERT_TRUE(cor->calibration.has_value());
  EXPECT_EQ(cor->calibration->dd_mm, 67.96408151242893);
  EXPECT_EQ(cor->calibration->xcen, 1050.8000084074636);
  EXPECT_EQ(cor->calibration->ycen, 1116.4285060733073);
  EXPECT_EQ(cor->calibration->xbet_deg, 0.15613492437608079);
  EXPECT_EQ(cor->calibration->xgam_deg, -0.2538603409890709);
  EXPECT_EQ(cor->calibration->pixel_size_mm, 0.079142);

  const auto det = ReadLaueToolsDet(kRealData / "Ge0001.det");
  ASSERT_TRUE(det.ok()) << det.error;
  EXPECT_EQ(det->dd_mm, 67.9641);
  EXPECT_EQ(det->xcen, 1050.8);
  EXPECT_EQ(det->ycen, 1116.4285);
  EXPECT_EQ(det->xbet_deg, 0.1561);
  EXPECT_EQ(det->xgam_deg, -0.2539);
  EXPECT_EQ(det->pixel_size_mm, 0.079142);
  EXPECT_EQ(det->dim1, 2048);
  EXPECT_EQ(det->dim2, 2048);
}

// The largest differences of 2-theta and chi between the detector and the .cor's columns.
struct AngleDifference {
  double two_theta = 0.0, chi = 0.0;
};
AngleDifference LargestDifference(const LaueToolsCalibration& calibration,
                                  const LaueToolsCorFile& cor) {
  const Detector detector(DetectorOfLaueTools(calibration));
  AngleDifference largest;
  for (const LaueToolsCorPeak& peak : cor.peaks) {
    const ScatteringAngles angles = detector.PixelToAngles(peak.peak.pixel);
    largest.two_theta =
        std::max(largest.two_theta, std::fabs(angles.two_theta_deg - peak.two_theta_deg));
    largest.chi = std::max(largest.chi, std::fabs(angles.chi_deg - peak.chi_deg));
  }
  return largest;
}

TEST(LaueToolsFiles, TwoThetaAndChiOfTheRealFrameAreThePeers) {
  const auto cor = ReadLaueToolsCor(kRealData / "Ge0001.cor");
  ASSERT_TRUE(cor.ok()) << cor.error;
  ASSERT_TRUE(cor->calibration.has_value());
  // With the calibration the peer used (the .cor's footer) the angles agree to the six decimals
  // the .cor keeps.
  const AngleDifference exact = LargestDifference(*cor->calibration, *cor);
  EXPECT_LT(exact.two_theta, 1e-6);
  EXPECT_LT(exact.chi, 1e-6);
  // The .det rounds the same calibration to four decimals: the angles move by less than 0.001
  // degree, far inside the 0.01 degree of a spot's position.
  const auto det = ReadLaueToolsDet(kRealData / "Ge0001.det");
  ASSERT_TRUE(det.ok()) << det.error;
  const AngleDifference rounded = LargestDifference(*det, *cor);
  EXPECT_LT(rounded.two_theta, 1e-3);
  EXPECT_LT(rounded.chi, 1e-3);
  RecordProperty("largest_2theta_difference_deg_footer", ShortestText(exact.two_theta));
  RecordProperty("largest_chi_difference_deg_footer", ShortestText(exact.chi));
  RecordProperty("largest_2theta_difference_deg_det", std::to_string(rounded.two_theta));
  RecordProperty("largest_chi_difference_deg_det", std::to_string(rounded.chi));
}

using peer_fit::PeerFit;
using peer_fit::ReadPeerFit;

// The RMS and the mean of the pixel distances between the spots that U puts on the detector and
// the given pixels.
struct PixelMisfit {
  double rms = 0.0, mean = 0.0, largest = 0.0;
};
PixelMisfit Misfit(const PeerFit& fit, const Detector& detector, bool against_measured) {
  const math::Mat3d u = peer_fit::OrientationOfPeer(fit);
  PixelMisfit misfit;
  for (const PeerFit::Peak& peak : fit.peaks) {
    // A cubic cell: the plane normal of (h k l) is U times the direction (h, k, l).
    const math::Vec3d normal =
        u * math::Vec3d{double(peak.hkl.h), double(peak.hkl.k), double(peak.hkl.l)};
    const auto pixel = detector.NormalToPixel(normal);
    EXPECT_TRUE(pixel.has_value());
    if (!pixel) continue;
    const double x = against_measured ? peak.x_exp : peak.x_theo,
                 y = against_measured ? peak.y_exp : peak.y_theo;
    const PixelPosition target = PixelOfLaueTools(x, y);
    const double distance = std::hypot(pixel->col - target.col, pixel->row - target.row);
    misfit.rms += distance * distance;
    misfit.mean += distance;
    misfit.largest = std::max(misfit.largest, distance);
  }
  misfit.rms = std::sqrt(misfit.rms / fit.peaks.size());
  misfit.mean /= fit.peaks.size();
  return misfit;
}

TEST(LaueToolsFiles, ThePeersOrientationPutsItsSpotsOnItsPixels) {
  const PeerFit fit = ReadPeerFit(kRealData / "Ge0001.fit");
  ASSERT_EQ(fit.peaks.size(), 83u);
  ASSERT_EQ(LaueToolsCalibrationError(fit.calibration), "");
  const Detector refined(DetectorOfLaueTools(fit.calibration));
  // The peer's own predictions, from the calibration it refined (given to three decimals there).
  const PixelMisfit predicted = Misfit(fit, refined, false);
  EXPECT_LT(predicted.largest, 0.05);
  // The measured spots lie as far from these spots as from the peer's: 0.576 pixel on average
  // from its predicted columns (its header's 0.609 is the mean of its pixDevCalib column, which
  // some rows give larger than their predicted and measured columns are apart).
  double peer_mean = 0.0;
  for (const PeerFit::Peak& peak : fit.peaks)
    peer_mean += std::hypot(peak.x_theo - peak.x_exp, peak.y_theo - peak.y_exp);
  peer_mean /= fit.peaks.size();
  const PixelMisfit measured = Misfit(fit, refined, true);
  EXPECT_NEAR(measured.mean, peer_mean, 0.01);
  EXPECT_LT(measured.rms, 0.7);
  // Through the .det calibration, before the peer's last refinement.
  const auto det = ReadLaueToolsDet(kRealData / "Ge0001.det");
  ASSERT_TRUE(det.ok()) << det.error;
  const PixelMisfit through_det = Misfit(fit, Detector(DetectorOfLaueTools(*det)), true);
  EXPECT_LT(through_det.rms, 0.7);
  RecordProperty("rms_px_against_peer_prediction", std::to_string(predicted.rms));
  RecordProperty("rms_px_against_measured", std::to_string(measured.rms));
  RecordProperty("rms_px_against_measured_det", std::to_string(through_det.rms));
}

TEST(LaueToolsFiles, DetReadsBackWhatIsWritten) {
  LaueToolsCalibration c;
  c.dd_mm = 67.96408151242893;
  c.xcen = 1050.8000084074636;
  c.ycen = 1116.4285060733073;
  c.xbet_deg = 0.15613492437608079;
  c.xgam_deg = -0.2538603409890709;
  c.pixel_size_mm = 0.079142;
  c.dim1 = 2048;
  c.dim2 = 1024;
  const auto parsed = ParseLaueToolsDet(LaueToolsDetText(c), "written.det");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed->dd_mm, c.dd_mm);
  EXPECT_EQ(parsed->xcen, c.xcen);
  EXPECT_EQ(parsed->ycen, c.ycen);
  EXPECT_EQ(parsed->xbet_deg, c.xbet_deg);
  EXPECT_EQ(parsed->xgam_deg, c.xgam_deg);
  EXPECT_EQ(parsed->pixel_size_mm, c.pixel_size_mm);
  EXPECT_EQ(parsed->dim1, 2048);
  EXPECT_EQ(parsed->dim2, 1024);

  // Through this program's detector and back.
  const DetectorParameters detector = DetectorOfLaueTools(c);
  EXPECT_EQ(detector.width_px, 1024);
  EXPECT_EQ(detector.height_px, 2048);
  const auto again = LaueToolsOfDetector(detector);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(LaueToolsDetText(*again), LaueToolsDetText(c));

  const FilmScratch dir;
  const auto path = dir.dir() / "camera.det";
  ASSERT_TRUE(WriteLaueToolsDet(path, c).ok());
  const auto read = ReadLaueToolsDet(path);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(LaueToolsDetText(*read), LaueToolsDetText(c));
  LaueToolsCalibration bad = c;
  bad.dd_mm = -1;
  EXPECT_FALSE(WriteLaueToolsDet(dir.dir() / "bad.det", bad).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.dir() / "bad.det"));
}

TEST(LaueToolsFiles, OnlyATopDetectorOfThePeersShapeIsWrittenAsADet) {
  LaueToolsCalibration c;
  c.dd_mm = 70;
  c.xcen = c.ycen = 1024;
  c.pixel_size_mm = 0.08;
  c.dim1 = c.dim2 = 2048;
  struct Case {
    const char* what;
    void (*change)(DetectorParameters&);
    const char* says;
  };
  const Case cases[] = {
      {"back film", [](DetectorParameters& d) { d.placement = DetectorPlacement::kBack; },
       "not above the crystal"},
      {"tilt y", [](DetectorParameters& d) { d.tilt_y_deg = 0.5; }, "no tilt about its y axis"},
      {"flipped", [](DetectorParameters& d) { d.flip = DetectorFlip::kY; }, "not flipped"},
      {"rectangular", [](DetectorParameters& d) { d.pixel_y_mm = 0.1; }, "not square"},
      {"no size", [](DetectorParameters& d) { d.width_px = 0; }, "image size"},
      {"unusable", [](DetectorParameters& d) { d.distance_mm = 0; }, "distance"},
  };
  ASSERT_TRUE(LaueToolsOfDetector(DetectorOfLaueTools(c)).ok());
  for (const Case& k : cases) {
    DetectorParameters d = DetectorOfLaueTools(c);
    k.change(d);
    const auto written = LaueToolsOfDetector(d);
    ASSERT_FALSE(written.ok()) << k.what;
    EXPECT_NE(written.error.find(k.says), std::string::npos) << k.what << ": " << written.error;
  }
}

struct BadFile {
  const char* what;
  std::string text;
  const char* says;
};

TEST(LaueToolsFiles, BadDetFilesAreNamed) {
  const std::string names =
      "\nSample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2\n";
  const BadFile cases[] = {
      {"empty", "", "no calibration on its first line"},
      {"blank first line", "\n70, 1024, 1024, 0, 0, 0.08, 2048, 2048\n",
       "no calibration on its first line"},
      {"five values", "70, 1024, 1024, 0, 0" + names, "5 values where a LaueTools .det has eight"},
      {"word", "70, 1024, abc, 0, 0, 0.08, 2048, 2048" + names,
       "ycen is \"abc\", not a finite number"},
      {"nan", "70, 1024, 1024, nan, 0, 0.08, 2048, 2048" + names, "xbet is \"nan\""},
      {"zero distance", "0, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names, "the distance dd is 0"},
      {"far distance", "1e5, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names, "at most 10000 mm"},
      {"steep xbet", "70, 1024, 1024, 50, 0, 0.08, 2048, 2048" + names, "the angle xbet is 50"},
      {"xgam", "70, 1024, 1024, 0, -200, 0.08, 2048, 2048" + names, "the angle xgam is -200"},
      {"pixel", "70, 1024, 1024, 0, 0, 0, 2048, 2048" + names, "the pixel size is 0"},
      // A distance or pixel that leaves the detector's rays no numbers.
      {"tiny distance", "1e-300, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names,
       "the distance dd is 1e-300; it must be above 0 (0.01 mm at the least)"},
      {"tiny pixel", "70, 1024, 1024, 0, 0, 5e-324, 2048, 2048" + names,
       "(0.0001 mm at the least)"},
      {"far centre", "70, 1024, 2e7, 0, 0, 0.08, 2048, 2048" + names,
       "ycen is 2e+07; it must be within 1000000 pixels"},
      {"half pixel size", "70, 1024, 1024, 0, 0, 0.08, 2048.5, 2048" + names,
       "dim1 is 2048.5, not a whole number"},
      {"negative size", "70, 1024, 1024, 0, 0, 0.08, 2048, -1" + names, "dim2 is -1"},
      {"transmission", "70, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names + "# kf_direction : X>0\n",
       "only the detector above the crystal (Z>0) is read"},
      {"too large", std::string(kMaxLaueToolsDetBytes + 1, ' '), "too large"},
  };
  for (const BadFile& c : cases) {
    const auto parsed = ParseLaueToolsDet(c.text, "camera.det");
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_NE(parsed.error.find("\"camera.det\""), std::string::npos)
        << c.what << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.what << ": " << parsed.error;
  }
  // The peer's extra values after the eight, its own comment lines and a Windows line end are no
  // fault.
  const auto peer = ParseLaueToolsDet(
      "70.5,1024.25,1000,0.1,-0.2,0.08,2048.00000000000000000,2048.0,7\r\n"
      "Sample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2 \n"
      "# Material : Ge \n# kf_direction : Z>0\n",
      "camera.det");
  ASSERT_TRUE(peer.ok()) << peer.error;
  EXPECT_EQ(peer->dd_mm, 70.5);
  EXPECT_EQ(peer->xcen, 1024.25);
  EXPECT_EQ(peer->dim2, 2048);
}

TEST(LaueToolsFiles, BadPeakListsAreNamed) {
  const std::string dat_header = "peak_X peak_Y peak_Itot\n";
  const BadFile dats[] = {
      {"empty", "", "no header line"},
      {"comments only", "# nothing\n\n", "no header line"},
      {"no peaks", dat_header + "# File created\n", "holds no peaks"},
      {"no peak_Y", "peak_X peak_Yc peak_Itot\n1 2 3\n", "names no peak_Y column"},
      {"short row", dat_header + "1 2 3\n4 5\n",
       "line 3: fewer values than the header's 3 columns"},
      {"long row", dat_header + "1 2 3 4\n", "line 2: more values"},
      {"word", dat_header + "1 x 3\n", "line 2: peak_Y is \"x\", not a finite number"},
      {"infinite", dat_header + "1 2 inf\n", "peak_Itot is \"inf\""},
      {"far pixel", dat_header + "1 -2e6 3\n", "peak_Y -2e+06 lies beyond 1000000 pixels"},
  };
  for (const BadFile& c : dats) {
    const auto parsed = ParseLaueToolsDat(c.text, "peaks.dat");
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_NE(parsed.error.find("\"peaks.dat\""), std::string::npos)
        << c.what << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.what << ": " << parsed.error;
  }
  std::string many_columns;
  for (std::size_t i = 0; i <= kMaxLaueToolsColumns; ++i)
    many_columns += "c" + std::to_string(i) + " ";
  const auto wide = ParseLaueToolsDat(many_columns + "\n", "peaks.dat");
  ASSERT_FALSE(wide.ok());
  EXPECT_NE(wide.error.find("more than 64 columns"), std::string::npos) << wide.error;

  const std::string cor_header = "2theta chi X Y I\n";
  const std::string footer =
      "# Calibration parameters\n# dd : 70\n# xcen : 1024\n# ycen : 1024\n# xbet : 0.1\n";
  const BadFile cors[] = {
      {"no chi", "2theta X Y I\n90 1 2 3\n",
       "names no chi column (a LaueTools .cor starts with 2theta chi X Y I)"},
      {"2theta", cor_header + "190 0 1 2 3\n",
       "line 2: 2theta is 190; it must be from 0 to 180 degrees"},
      {"chi", cor_header + "90 -181 1 2 3\n", "chi is -181"},
      {"footer lacks xgam", cor_header + "90 0 1 2 3\n" + footer + "# pixelsize : 0.08\n",
       "gives no xgam"},
      {"footer lacks pixel", cor_header + "90 0 1 2 3\n" + footer + "# xgam : 0\n",
       "gives no pixelsize"},
      {"footer word", cor_header + "90 0 1 2 3\n" + footer + "# xgam : zero\n", "xgam is \"zero\""},
      {"footer steep",
       cor_header + "90 0 1 2 3\n# dd : 70\n# xcen : 1\n# ycen : 1\n# xbet : 60\n# xgam : 0\n# "
                    "pixelsize : 0.08\n",
       "the angle xbet is 60"},
      {"rectangular",
       cor_header + "90 0 1 2 3\n" + footer +
           "# xgam : 0\n# xpixelsize : 0.08\n# ypixelsize : 0.081\n",
       "only square pixels"},
      {"framedim",
       cor_header + "90 0 1 2 3\n" + footer +
           "# xgam : 0\n# pixelsize : 0.08\n# framedim : (2048)\n",
       "framedim is \"(2048)\""},
      {"framedim unclosed",
       cor_header + "90 0 1 2 3\n" + footer +
           "# xgam : 0\n# pixelsize : 0.08\n# framedim : (2048, 2048\n",
       "framedim is \"(2048, 2048\""},
      {"framedim mismatched",
       cor_header + "90 0 1 2 3\n" + footer +
           "# xgam : 0\n# pixelsize : 0.08\n# framedim : [2048, 2048)\n",
       "framedim is \"[2048, 2048)\""},
  };
  for (const BadFile& c : cors) {
    const auto parsed = ParseLaueToolsCor(c.text, "peaks.cor");
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_NE(parsed.error.find("\"peaks.cor\""), std::string::npos)
        << c.what << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.what << ": " << parsed.error;
  }
  // A .cor without a calibration, with the peer's saturation column, and one with its image size.
  const auto bare = ParseLaueToolsCor("2theta chi X Y I data_sat\n90 0 11 21 5 0\n", "peaks.cor");
  ASSERT_TRUE(bare.ok()) << bare.error;
  EXPECT_FALSE(bare->calibration.has_value());
  EXPECT_EQ(bare->peaks[0].peak.pixel.col, 10.0);
  EXPECT_EQ(bare->peaks[0].peak.pixel.row, 20.0);
  EXPECT_EQ(bare->peaks[0].peak.intensity, 5.0);
  const auto sized =
      ParseLaueToolsCor(cor_header + "90 0 1 2 3\n" + footer +
                            "# xgam : 0\n# pixelsize : 0.08\n# framedim : [2018.0 2016.0]\n",
                        "peaks.cor");
  ASSERT_TRUE(sized.ok()) << sized.error;
  ASSERT_TRUE(sized->calibration.has_value());
  EXPECT_EQ(sized->calibration->dim1, 2018);
  EXPECT_EQ(sized->calibration->dim2, 2016);
  // A .dat of the peer's older layout has its intensity in peak_I; without either there is none.
  const auto older = ParseLaueToolsDat("peak_X peak_Y peak_I\n3 4 50\n", "peaks.dat");
  ASSERT_TRUE(older.ok()) << older.error;
  EXPECT_EQ((*older)[0].intensity, 50.0);
  const auto plain = ParseLaueToolsDat("peak_Y peak_X\n3 4\n", "peaks.dat");
  ASSERT_TRUE(plain.ok()) << plain.error;
  EXPECT_EQ((*plain)[0].pixel.col, 3.0);
  EXPECT_EQ((*plain)[0].pixel.row, 2.0);
  EXPECT_EQ((*plain)[0].intensity, 0.0);
}

TEST(LaueToolsFiles, MissingFilesAreNamed) {
  const FilmScratch dir;
  for (const auto& error : {ReadLaueToolsDet(dir.dir() / "none.det").error,
                            ReadLaueToolsDat(dir.dir() / "none.dat").error,
                            ReadLaueToolsCor(dir.dir() / "none.cor").error}) {
    EXPECT_NE(error.find("none."), std::string::npos) << error;
  }
}

}  // namespace
