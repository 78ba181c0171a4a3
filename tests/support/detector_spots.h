// Spots made through a detector: every plane of a crystal up to an index whose spot falls on the
// image, with noise in pixels, for the tests of refinement on any detector.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "identify/many_spot_index.h"
#include "identify/orientation_matrix.h"
#include "identify/plane_directions.h"

namespace backlaue {

namespace detector_spots {

// Spots of a crystal through a detector: every plane up to an index whose spot falls on the
// image, outside the mask and clear of other spots, with Gaussian noise in pixels.
inline std::vector<LaueSpot> SpotsThrough(const CrystalDefinition& crystal, const math::Mat3d& u,
                                          const DetectorParameters& truth, int max_index,
                                          double noise_px, unsigned seed) {
  const PlaneDirections planes(crystal, max_index);
  const Detector detector(truth);
  std::vector<PixelPosition> exact;
  for (size_t p = 0; p < planes.size(); ++p) {
    const math::Vec3d n = u * planes.Direction(static_cast<int>(p));
    const auto pixel = detector.NormalToPixel({n[0], n[1], n[2]});
    if (!pixel || !detector.InImage(*pixel) || detector.Masked(*pixel)) continue;
    exact.push_back(*pixel);
  }
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noise_px);
  std::vector<LaueSpot> spots;
  for (size_t i = 0; i < exact.size(); ++i) {
    // A plane and its opposite reflect into one spot: the first of them is kept.
    bool crowded = false;
    for (size_t j = 0; j < exact.size() && !crowded; ++j) {
      const double apart = std::hypot(exact[i].col - exact[j].col, exact[i].row - exact[j].row);
      crowded = j != i && apart < 4.0 && (apart > 1e-6 || j < i);
    }
    if (crowded) continue;
    LaueSpot spot;
    spot.pixel = PixelPosition{exact[i].col + noise(rng), exact[i].row + noise(rng)};
    const PlanePosition plane = detector.PixelToPlane(*spot.pixel);
    spot.x_cm = plane.x_mm / 10.0;
    spot.y_cm = plane.y_mm / 10.0;
    spot.intensity = 1.0;
    spots.push_back(spot);
  }
  return spots;
}

// A detector of square pixels and a square image.
inline DetectorParameters Camera(DetectorPlacement placement, double distance, double col,
                                 double row, double tilt_x, double tilt_y, double turn,
                                 double pixel, int size, double mask) {
  DetectorParameters d;
  d.placement = placement;
  d.distance_mm = distance;
  d.normal_col = col;
  d.normal_row = row;
  d.tilt_x_deg = tilt_x;
  d.tilt_y_deg = tilt_y;
  d.turn_deg = turn;
  d.pixel_x_mm = d.pixel_y_mm = pixel;
  d.width_px = d.height_px = size;
  d.mask_radius_px = mask;
  return d;
}

}  // namespace detector_spots

}  // namespace backlaue
