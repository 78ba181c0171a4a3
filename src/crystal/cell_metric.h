// The metric of a cell: what the conversions between Miller indices and Cartesian vectors need of
// its lengths and angles, worked out once.
//
// The cell is placed with a along x, b in the xy plane and c with a positive z component; a
// triple (h, k, l) stands for Vcell (h a* + k b* + l c*) in those axes (see e.g. Giacovazzo,
// Fundamentals of Crystallography, ch. 2, for the reciprocal basis in such a frame).
#pragma once

#include <array>
#include <cmath>

#include "core/angles.h"
#include "crystal/crystal.h"

namespace backlaue {

struct CellMetric {
  double a = 0.0, b = 0.0, c = 0.0;  // lengths, angstroms
  double s1 = 0.0, c1 = 0.0;         // sine and cosine of gamma = angle(a, b)
  double s2 = 0.0, c2 = 0.0;         // of beta = angle(a, c)
  double c3 = 0.0;                   // cosine of alpha = angle(b, c)
  double p = 0.0, q = 0.0;           // the placement of c: (c2, p, q) c / |c| in the axes
};

// `lengths` a, b, c; `angles` held as in CrystalDefinition: gamma, beta, alpha in degrees. Inline,
// since the geometry works it out afresh for every conversion.
inline CellMetric MakeCellMetricOfDoubles(const std::array<double, 3>& lengths,
                                          const std::array<double, 3>& angles) {
  CellMetric m;
  m.a = lengths[0];
  m.b = lengths[1];
  m.c = lengths[2];
  const double g = angles[0] * kDegToRad;
  const double bt = angles[1] * kDegToRad;
  const double al = angles[2] * kDegToRad;
  m.s1 = std::sin(g);
  m.c1 = std::cos(g);
  m.s2 = std::sin(bt);
  m.c2 = std::cos(bt);
  m.c3 = std::cos(al);
  m.p = (m.c3 - m.c2 * m.c1) / m.s1;
  const double q2 = m.s2 * m.s2 - m.p * m.p;
  m.q = std::sqrt(q2 > 0.0 ? q2 : 0.0);
  return m;
}
inline CellMetric MakeCellMetric(const math::Vec3f& lengths, const math::Vec3f& angles) {
  return MakeCellMetricOfDoubles(std::array<double, 3>{lengths[0], lengths[1], lengths[2]},
                                 std::array<double, 3>{angles[0], angles[1], angles[2]});
}

// The Cartesian vector of Miller indices, and the fractional indices of a Cartesian vector (the
// exact inverse), in double precision; the geometry rounds them to single precision.
inline math::Vec3d CartesianOfIndices(const CellMetric& m, double h, double k, double l) {
  const double a = m.a, b = m.b, c = m.c;
  return {m.s1 * b * c * h * m.q, m.q * (c * a * k - m.c1 * b * c * h),
          m.c1 * b * c * h * m.p - m.s1 * m.c2 * b * c * h - c * a * k * m.p + m.s1 * a * b * l};
}
inline math::Vec3d IndicesOfCartesian(const CellMetric& m, double x, double y, double z) {
  const double a = m.a, b = m.b, c = m.c;
  const double h = x / (m.s1 * b * c * m.q);
  const double k = (m.c1 * c * b * h * m.q + y) / (c * a * m.q);
  const double l =
      (z - m.c1 * b * c * h * m.p + m.s1 * m.c2 * c * b * h + c * a * k * m.p) / (m.s1 * a * b);
  return {h, k, l};
}

}  // namespace backlaue
