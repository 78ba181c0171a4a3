// The orientation search written as its plain nested loops: the reference for the fast search.
//
// Every pair of index triples is visited, every plane vector is computed afresh for every pair,
// and the verification turns each spot back again for every attempt, exactly in the order of the
// nested loops of the search. It shares with the fast search only the primitives: the geometry,
// IsCandidatePlane, IndexSpot and IndexCode.
#pragma once

#include <cmath>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"
#include "identify/index_spot.h"
#include "identify/search_types.h"

namespace backlaue {

namespace literal {

inline constexpr double kPi = 3.14159265358979323846;

// The first factor of each product is widened to double, so float components are multiplied and
// summed in double precision.
inline double DotOf(const math::Vec3f& u, const math::Vec3f& v) {
  return double{u[0]} * v[0] + double{u[1]} * v[1] + double{u[2]} * v[2];
}
inline double LengthOf(const math::Vec3f& v) { return std::sqrt(DotOf(v, v)); }

// arctan(sqrt(1 - c^2) / c), plus pi when negative; clamped cosine, exact 0 a right angle.
inline double ArctangentAngle(double c) {
  // Rounding can leave a cosine just past 1, which would make 1 - c * c negative and its root NaN.
  c = std::fmin(1.0, std::fmax(-1.0, c));
  if (c == 0.0) return kPi / 2.0;
  double angle = std::atan(std::sqrt(1.0 - c * c) / c);
  // An obtuse angle comes out of atan negative: c = -0.5 gives -60 degrees, and adding pi makes it
  // 120.
  if (angle < 0.0) angle += kPi;
  return angle;
}

// Tests one orientation by turning the measured spots back into the crystal's frame. Spot 2 must
// lie near p2c; each later spot must get indices whose code no earlier spot has. The caller must
// have set codes[0] and codes[1]. A failed call can leave later codes half written, which is
// harmless because the next call rewrites each one before comparing it.
inline bool LiteralVerify(float alpha, float beta, float phi, float omega, const math::Vec3f& axis,
                          const math::Vec3f& p2c, const MeasuredSpots& spots,
                          const SearchSettings& settings, const CrystalDefinition& crystal,
                          Solution& row) {
  for (int i = 2; i <= spots.count; ++i) {
    int attempt = 0;
    for (;;) {
      // Read afresh for each attempt, because the steps below overwrite v with indices.
      math::Vec3f v = spots.normal[static_cast<size_t>(i - 1)];
      // The search turns by alpha, -phi, beta, phi and then omega; here the same turns are undone
      // in reverse order with opposite signs.
      v = RotateAboutAxis(v, axis, -omega);
      v = RotateVector({-phi, 0.0f, 0.0f}, v);
      v = RotateVector({0.0f, -beta, 0.0f}, v);
      v = RotateVector({phi, 0.0f, 0.0f}, v);
      v = RotateVector({-alpha, 0.0f, 0.0f}, v);
      // Attempts 0 and 1 pass the same vector and differ in the attempt number given to IndexSpot;
      // the last one also lengthens the vector.
      if (attempt == 2) {
        v[0] = 6.5f * v[0];
        v[1] = 6.5f * v[1];
        v[2] = 6.5f * v[2];
      }
      if (i == 2) {
        const double c = DotOf(p2c, v) / (LengthOf(p2c) * LengthOf(v));
        // Within about 0.8 degrees the directions count as equal, however small the tolerance.
        if (1.0 - c < 1e-4) break;
        if (1.0 + c < 1e-4) return false;
        // The factor is three times the one in the search's pair test, so spot 2 may be off by
        // three times the angular tolerance.
        if (ArctangentAngle(c) >= settings.angular_tolerance * 0.05235987756) return false;
        break;
      }
      v = CartesianToIndices(v, crystal.lengths, crystal.angles);
      const auto hkl =
          IndexSpot(v, attempt, settings.max_test_index, settings.index_tolerance, crystal.lattice);
      // A spot without indices fails at once; a further attempt is made just for a repeated code.
      if (!hkl) return false;
      row.codes[static_cast<size_t>(i - 1)] = IndexCode((*hkl)[0], (*hkl)[1], (*hkl)[2]);
      bool equal = false;
      for (int j = 1; j <= i - 1; ++j) {
        if (row.codes[static_cast<size_t>(j - 1)] == row.codes[static_cast<size_t>(i - 1)]) {
          equal = true;
        }
      }
      if (!equal) break;
      if (attempt == 2) return false;
      ++attempt;
    }
  }
  return true;
}

// Assigns each ordered pair of planes to the first two spots, derives the turns that lay P1 on S1
// and P2 towards S2, and lets LiteralVerify judge them against the spots. The loop order fixes the
// order of the solutions, and so which ones are kept when the table fills.
inline SolutionTable LiteralSearchSolutions(const CrystalDefinition& crystal,
                                            const SearchSettings& settings,
                                            const MeasuredSpots& spots) {
  SolutionTable table;
  const int n = settings.max_test_index;
  const math::Vec3f s1 = spots.normal[0];
  const math::Vec3f s2 = spots.normal[1];

  // 1. Measured angle.
  const double phi12 = ArctangentAngle(DotOf(s1, s2) / (LengthOf(s1) * LengthOf(s2)));
  // 2. Azimuth and elevation of S1.
  double az_s1 = std::atan(double{s1[1]} / s1[0]);
  // For x = 1 and y = -1 the arctangent is -45 degrees, stored as 315.
  if (az_s1 < 0.0) az_s1 += 2.0 * kPi;
  const double el_s1 = std::atan(s1[2] / std::sqrt(double{s1[0]} * s1[0] + double{s1[1]} * s1[1]));
  const float phi = static_cast<float>(az_s1 * 57.29577951);

  Solution row;
  // 3. All ordered pairs of triples.
  for (int h1 = -n; h1 <= n; ++h1) {
    for (int k1 = -n; k1 <= n; ++k1) {
      for (int l1 = -n; l1 <= n; ++l1) {
        // 4. First triple.
        if (!IsCandidatePlane(h1, k1, l1, n, crystal.system, crystal.lattice)) continue;
        for (int h2 = -n; h2 <= n; ++h2) {
          for (int k2 = -n; k2 <= n; ++k2) {
            for (int l2 = -n; l2 <= n; ++l2) {
              if (!IsCandidatePlane(h2, k2, l2, n, crystal.system, crystal.lattice)) continue;
              // One plane cannot stand for both spots.
              if (h1 == h2 && k1 == k2 && l1 == l2) continue;
              // 5. Plane vectors and the angle test.
              math::Vec3f p1{static_cast<float>(h1), static_cast<float>(k1),
                             static_cast<float>(l1)};
              p1 = IndicesToCartesian(crystal.lengths, crystal.angles, p1);
              math::Vec3f p2{static_cast<float>(h2), static_cast<float>(k2),
                             static_cast<float>(l2)};
              p2 = IndicesToCartesian(crystal.lengths, crystal.angles, p2);
              // P2 is turned in place below, while LiteralVerify compares in the crystal's frame
              // and needs the unturned vector.
              const math::Vec3f p2c = p2;
              const double c = DotOf(p1, p2) / (LengthOf(p1) * LengthOf(p2));
              // Pairs at a right or obtuse angle are dropped, so theta is always acute.
              if (c < 0.0 || std::fabs(c) < 1e-9) continue;
              double theta = ArctangentAngle(c);
              if (std::fabs(theta - phi12) > settings.angular_tolerance * 0.01745329252) continue;
              // The larger of the two angles goes on to the twist formula.
              if (theta < phi12) theta = phi12;
              // 6. Azimuth and elevation of P1.
              const double x = p1[0], y = p1[1], z = p1[2];
              const double rho = std::sqrt(x * x + y * y);
              double azimuth = 0.0, elevation = 0.0;
              // A plane along z has no azimuth, and both y / x and z / rho would divide by nearly
              // zero.
              if (std::fabs(x) < 1e-9 && std::fabs(y) < 1e-9) {
                azimuth = 2.0 * kPi;
                elevation = z > 0.0 ? kPi / 2.0 : (z < 0.0 ? -kPi / 2.0 : 0.0);
              } else if (std::fabs(x) < 1e-9 && y < 0.0) {
                azimuth = 3.0 * kPi / 2.0;
                elevation = std::atan(z / rho);
              } else if (std::fabs(x) < 1e-9 && y > 0.0) {
                azimuth = kPi / 2.0;
                elevation = std::atan(z / rho);
              } else {
                azimuth = std::atan(y / x);
                // The arctangent cannot tell opposite quadrants apart: (-1, 1) gives -45 degrees,
                // corrected to 135, and (1, -1) gives -45, corrected to 315.
                if (x < 0.0) {
                  azimuth += kPi;
                } else if (azimuth < 0.0) {
                  azimuth += 2.0 * kPi;
                }
                elevation = std::atan(z / rho);
              }
              // 7. Turns.
              const float alpha = static_cast<float>(-(azimuth - az_s1) * 57.29577951);
              const float beta = static_cast<float>((elevation - el_s1) * 57.29577951);
              // P2 takes the same turns as P1, which keeps the angle between them.
              for (math::Vec3f* p : {&p1, &p2}) {
                *p = RotateVector({alpha, 0.0f, 0.0f}, *p);
                *p = RotateVector({-phi, 0.0f, 0.0f}, *p);
                *p = RotateVector({0.0f, beta, 0.0f}, *p);
                *p = RotateVector({phi, 0.0f, 0.0f}, *p);
              }
              // 8. Twist about S1.
              const double g = ArctangentAngle(DotOf(s2, p2) / (LengthOf(s2) * LengthOf(p2)));
              const double sin_theta = std::sin(theta);
              double r = 0.0;
              // Two directions at angle theta from an axis and g from each other are a twist omega
              // apart, with sin(omega / 2) = sin(g / 2) / sin(theta). The value 2 stands in for a
              // division by zero and leads to the half turn below.
              if (sin_theta > 0.0) {
                r = std::sin(g / 2.0) / sin_theta;
              } else if (std::sin(g / 2.0) > 0.0) {
                r = 2.0;
              }
              float omega = 0.0f;
              if (std::fabs(1.0 - r * r) < 1e-9 || r > 1.0) {
                omega = 3.1415927f;
              } else {
                // With sin(g / 2) = 0.25 and sin(theta) = 0.5, r is 0.5 and omega 60 degrees.
                // Omega is kept in radians, while alpha, beta and phi are in degrees.
                omega = static_cast<float>(2.0 * std::atan(r / std::sqrt(1.0 - r * r)));
              }
              // 9. Codes.
              row.codes[1] = IndexCode(h2, k2, l2);
              row.codes[0] = IndexCode(h1, k1, l1);
              // 10. Two passes.
              float pass_omega = omega;
              bool accepted =
                  LiteralVerify(alpha, beta, phi, omega, p1, p2c, spots, settings, crystal, row);
              // The angle g gives the size of the twist but not its sense, so the opposite one is
              // tried when the first fails. A pair thus yields at most one solution.
              if (!accepted) {
                pass_omega = -omega;
                accepted =
                    LiteralVerify(alpha, beta, phi, -omega, p1, p2c, spots, settings, crystal, row);
              }
              if (!accepted) continue;
              row.alpha = alpha;
              row.beta = beta;
              row.phi = phi;
              row.omega = pass_omega;
              table.solutions.push_back(row);
              // The flag is set on reaching the limit, even if no further solution would have
              // followed.
              if (table.solutions.size() == static_cast<size_t>(kMaxSolutions)) {
                table.overflowed = true;
                return table;
              }
            }
          }
        }
      }
    }
  }
  return table;
}

}  // namespace literal

}  // namespace backlaue
