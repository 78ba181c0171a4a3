// The peer's result of the germanium frame (its .fit): the indexed peaks with their predicted and
// measured pixels, its orientation and its refined calibration, for the tests of the peer's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "film/lauetools_files.h"

namespace backlaue {

namespace peer_fit {

inline const std::filesystem::path kRealData =
    std::filesystem::path(BACKLAUE_TEST_DIR) / "data" / "realdata";

// The germanium of the frame: face-centred cubic, a = 5.6575 angstroms, at the peer's distance.
inline CrystalDefinition Germanium() {
  CrystalDefinition ge;
  ge.system = CrystalSystem::kCubic;
  ge.lattice = BravaisLattice::kFaceCentred;
  ge.lengths = {5.6575f, 5.6575f, 5.6575f};
  ge.angles = {90, 90, 90};
  ge.distance = 6.8f;
  return ge;
}

struct PeerFit {
  struct Peak {
    math::Miller hkl;
    double x_theo, y_theo, x_exp, y_exp;
  };
  std::vector<Peak> peaks;
  math::Mat3d u_peer;
  LaueToolsCalibration calibration;
  double mean_deviation_px = 0.0;  // the header's "Mean Deviation(pixel)"
};

inline std::vector<double> NumbersOf(std::string line) {
  for (char& c : line) {
    if (c == '#' || c == '[' || c == ']' || c == ',') c = ' ';
  }
  std::istringstream in(line);
  std::vector<double> numbers;
  for (double v; in >> v;) numbers.push_back(v);
  return numbers;
}

inline PeerFit ReadPeerFit(const std::filesystem::path& path) {
  std::ifstream in(path);
  PeerFit fit;
  std::string line;
  bool in_peaks = false;
  while (std::getline(in, line)) {
    if (line.rfind("#spot_index", 0) == 0) {
      in_peaks = true;
    } else if (line.rfind('#', 0) == 0) {
      in_peaks = false;
      if (line.rfind("#Umatrix in q_lab", 0) == 0) {
        for (std::size_t r = 0; r < 3 && std::getline(in, line); ++r) {
          const auto row = NumbersOf(line);
          EXPECT_EQ(row.size(), 3u) << line;
          for (std::size_t c = 0; c < 3 && c < row.size(); ++c) fit.u_peer(r, c) = row[c];
        }
      } else if (line.rfind("#DetectorParameters", 0) == 0 && std::getline(in, line)) {
        const auto five = NumbersOf(line);
        EXPECT_EQ(five.size(), 5u) << line;
        if (five.size() == 5) {
          fit.calibration.dd_mm = five[0];
          fit.calibration.xcen = five[1];
          fit.calibration.ycen = five[2];
          fit.calibration.xbet_deg = five[3];
          fit.calibration.xgam_deg = five[4];
        }
      } else if (line.rfind("#Mean Deviation(pixel):", 0) == 0) {
        const auto mean = NumbersOf(line.substr(line.find(':') + 1));
        if (mean.size() == 1) fit.mean_deviation_px = mean[0];
      }
    } else if (in_peaks) {
      const auto v = NumbersOf(line);
      if (v.size() < 9) continue;
      const math::Miller hkl{static_cast<int>(v[2]), static_cast<int>(v[3]),
                             static_cast<int>(v[4])};
      fit.peaks.push_back({hkl, v[5], v[6], v[7], v[8]});
    }
  }
  fit.calibration.pixel_size_mm = 0.079142;
  return fit;
}

// This program's orientation of the peer's: its frame turns the peer's half a turn about z (the
// beam's travel is -x, not +x).
inline math::Mat3d OrientationOfPeer(const PeerFit& fit) {
  return math::Mat3d::FromRows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}) * fit.u_peer;
}

}  // namespace peer_fit

}  // namespace backlaue
