// What the harnesses of the camera files check of a detector they make: usable parameters, and
// pixels near the foot that go to a finite plane normal and back to the same pixel.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/vec3.h"
#include "fuzz_check.h"
#include "geometry/detector.h"

namespace backlaue {

inline bool FinitePixel(const PixelPosition& pixel) {
  return std::isfinite(pixel.col) && std::isfinite(pixel.row);
}

inline bool FiniteVector(const math::Vec3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void CheckDetector(const DetectorParameters& parameters) {
  FuzzCheck(DetectorError(parameters).empty(), "a camera file makes an unusable detector");
  const Detector detector(parameters);
  FuzzCheck(FiniteVector(detector.Foot()) && FiniteVector(detector.Normal()) &&
                FiniteVector(detector.XAxis()) && FiniteVector(detector.YAxis()),
            "a detector's frame that is not finite");
  if (const auto beam = detector.BeamPixel())
    FuzzCheck(FinitePixel(*beam), "a beam pixel that is not finite");
  // The foot, and pixels half the distance from it along the rows and the columns: rays within
  // 27 degrees of the plane's normal, where the way back is well conditioned at any scale.
  const double col0 = parameters.normal_col, row0 = parameters.normal_row;
  const double along_col = 0.5 * parameters.distance_mm / parameters.pixel_x_mm;
  const double along_row = 0.5 * parameters.distance_mm / parameters.pixel_y_mm;
  const PixelPosition probes[] = {{col0, row0},
                                  {col0 + along_col, row0},
                                  {col0 - along_col, row0},
                                  {col0, row0 + along_row},
                                  {col0, row0 - along_row}};
  for (const PixelPosition& pixel : probes) {
    const math::Vec3d ray = detector.PixelToRay(pixel);
    FuzzCheck(FiniteVector(ray) && std::fabs(math::Norm(ray) - 1.0) < 1e-9,
              "a pixel's ray that is not a unit vector");
    const math::Vec3d normal = detector.PixelToNormal(pixel);
    FuzzCheck(FiniteVector(normal), "a pixel's plane normal that is not finite");
    const ScatteringAngles angles = detector.PixelToAngles(pixel);
    FuzzCheck(std::isfinite(angles.two_theta_deg) && std::isfinite(angles.chi_deg),
              "a pixel's angles that are not finite");
    // Within a degree of the undeflected beam the normal is too short to carry the pixel back.
    if (-ray.x > std::cos(1.0 * 3.14159265358979323846 / 180.0)) continue;
    FuzzCheck(std::fabs(math::Norm(normal) - 1.0) < 1e-9,
              "a deflected ray's plane normal that is not a unit vector");
    const auto back = detector.NormalToPixel(normal);
    FuzzCheck(back.has_value(), "a pixel's own plane normal misses the detector");
    const double scale =
        std::max({along_col, along_row, std::fabs(pixel.col), std::fabs(pixel.row), 1.0});
    FuzzCheck(FinitePixel(*back) && std::fabs(back->col - pixel.col) <= 1e-7 * scale &&
                  std::fabs(back->row - pixel.row) <= 1e-7 * scale,
              "pixel -> normal -> pixel does not come back");
  }
}

// Two values the same but for rounding, on the scale of the larger.
inline bool Close(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max({std::fabs(a), std::fabs(b), 1.0});
}

}  // namespace backlaue
