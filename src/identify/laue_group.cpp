// The rotations of a crystal's lattice symmetry, under which two orientations are one.
#include "identify/laue_group.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"

namespace backlaue {

namespace {

using IntMatrix = std::array<std::array<int, 3>, 3>;
using IntTriple = std::array<int, 3>;

IntTriple Apply(const IntMatrix& m, const IntTriple& t) {
  IntTriple r{};
  for (size_t i = 0; i < 3; ++i) r[i] = m[i][0] * t[0] + m[i][1] * t[1] + m[i][2] * t[2];
  return r;
}

int Determinant(const IntMatrix& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Whether the lattice reflects (h, k, l) in the first order: the centring condition.
bool Reflects(const IntTriple& t, BravaisLattice lattice) {
  if (lattice == BravaisLattice::kRhombohedralOnHexagonal) return (-t[0] + t[1] + t[2]) % 3 == 0;
  return CentringAllows(t[0], t[1], t[2], lattice);
}

bool KeepsLine(const IntMatrix& m, const IntTriple& t) {
  const IntTriple r = Apply(m, t);
  return (r == t) || (r[0] == -t[0] && r[1] == -t[1] && r[2] == -t[2]);
}

// The holohedry of each system as a condition on the operation: the directions that every
// operation of the group keeps on their line.
bool BelongsToSystem(const IntMatrix& m, CrystalSystem system) {
  switch (system) {
    case CrystalSystem::kCubic:
      return true;
    case CrystalSystem::kTetragonal:
    case CrystalSystem::kHexagonal:
      return KeepsLine(m, {0, 0, 1});
    case CrystalSystem::kOrthorhombic:
      return KeepsLine(m, {1, 0, 0}) && KeepsLine(m, {0, 1, 0});
    // b is the unique axis (beta is the angle that differs from 90): only the twofold turn
    // about b, which leaves b itself in place.
    case CrystalSystem::kMonoclinic:
      return Apply(m, {0, 1, 0}) == IntTriple{0, 1, 0};
    case CrystalSystem::kRhombohedral:
      return KeepsLine(m, {1, 1, 1});
    default:
      return m == IntMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  }
}

}  // namespace

LaueGroup CrystalLaueGroup(const CrystalDefinition& crystal) {
  const math::Mat3d b = CellMatrix(crystal);
  LaueGroup group;
  const std::optional<math::Mat3d> b_inverse_or = math::Inverse(b);
  if (!b_inverse_or) return group;  // a flat cell has no lattice rotations
  const math::Mat3d& b_inverse = *b_inverse_or;
  // In the index basis of any of the conventional cells every rotation of the lattice has
  // entries -1, 0 or 1; the metric and the centring decide which of these are symmetries.
  for (int code = 0; code < 19683; ++code) {
    IntMatrix m{};
    int rest = code;
    for (size_t i = 0; i < 9; ++i) {
      m[i / 3][i % 3] = rest % 3 - 1;
      rest /= 3;
    }
    if (Determinant(m) != 1 || !BelongsToSystem(m, crystal.system)) continue;
    math::Mat3d md{};
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) md[i][j] = m[i][j];
    }
    const math::Mat3d r = b * md * b_inverse;
    const math::Mat3d rtr = math::Transpose(r) * r;
    bool orthogonal = true;
    for (size_t i = 0; i < 3 && orthogonal; ++i) {
      for (size_t j = 0; j < 3 && orthogonal; ++j) {
        orthogonal = std::fabs(rtr[i][j] - (i == j ? 1.0 : 0.0)) < 1e-4;
      }
    }
    if (!orthogonal) continue;
    bool keeps_centring = true;
    for (int h = -3; h <= 3 && keeps_centring; ++h) {
      for (int k = -3; k <= 3 && keeps_centring; ++k) {
        for (int l = -3; l <= 3 && keeps_centring; ++l) {
          const IntTriple t{h, k, l};
          keeps_centring = Reflects(t, crystal.lattice) == Reflects(Apply(m, t), crystal.lattice);
        }
      }
    }
    if (!keeps_centring) continue;
    const bool identity = m == IntMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const math::Mat3d exact = NearestRotation(r);
    if (identity) {
      group.on_indices.insert(group.on_indices.begin(), m);
      group.rotations.insert(group.rotations.begin(), math::Mat3d::Identity());
    } else {
      group.on_indices.push_back(m);
      group.rotations.push_back(exact);
    }
  }
  return group;
}

double MisorientationDegrees(const math::Mat3d& u1, const math::Mat3d& u2, const LaueGroup& group) {
  // u2 ~ u1 R for R in the group; the rotation left is u1^T u2 R^T, whose trace is the
  // Frobenius product of u1^T u2 and R.
  // The smallest angle has the largest trace: only that rotation is formed and measured.
  const math::Mat3d relative = math::Transpose(u1) * u2;
  const math::Mat3d* nearest = nullptr;
  double largest_trace = -std::numeric_limits<double>::infinity();
  for (const math::Mat3d& r : group.rotations) {
    double trace = 0.0;
    for (size_t i = 0; i < 3; ++i)
      trace += relative[i][0] * r[i][0] + relative[i][1] * r[i][1] + relative[i][2] * r[i][2];
    if (trace > largest_trace) {
      largest_trace = trace;
      nearest = &r;
    }
  }
  const double own = kRadToDeg * RotationAngle(relative);
  if (!nearest) return own;
  return std::min(own, kRadToDeg * RotationAngle(relative * math::Transpose(*nearest)));
}

math::Mat3d PreferredEquivalent(const math::Mat3d& u, const LaueGroup& group,
                                const CrystalDefinition& crystal) {
  // u R carries crystal vector v to u R v: the crystal direction along the laboratory's axis a is
  // R^T u^T a, and its product with w is (R w) . (u^T a).
  const math::Mat3d b = CellMatrix(crystal);
  const math::Vec3d w_beam = math::Normalised(b * math::Vec3d{3.0, 2.0, 1.0});
  const math::Vec3d w_side = math::Normalised(b * math::Vec3d{1.0, 3.0, 2.0});
  const math::Mat3d ut = math::Transpose(u);
  const math::Vec3d beam = ut * math::Vec3d{1.0, 0.0, 0.0};
  const math::Vec3d side = ut * math::Vec3d{0.0, 1.0, 0.0};
  // The small weight only decides between rotations that the beam direction leaves level.
  constexpr double kSideWeight = 1e-3;
  const math::Mat3d* best = nullptr;
  double best_score = -std::numeric_limits<double>::infinity();
  for (const math::Mat3d& r : group.rotations) {
    const double score = math::Dot(r * w_beam, beam) + kSideWeight * math::Dot(r * w_side, side);
    if (score > best_score + 1e-12) {
      best_score = score;
      best = &r;
    }
  }
  return best ? u * *best : u;
}

}  // namespace backlaue
