// The misorientation of two grains of one crystal and whether it is a twin law.
#include "solutions/misorientation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>

#include "core/angles.h"
#include "geometry/geometry.h"

namespace backlaue {

namespace {

// Equivalent rotations of one misorientation differ in their angles by rounding only.
constexpr double kSameAngleDegrees = 1e-6;
// Whole axis indices are sought up to this magnitude, twin laws' up to 3.
constexpr int kLargestAxisIndex = 10;
constexpr int kLargestTwinIndex = 3;

double AngleBetween(const math::Vec3d& a, const math::Vec3d& b) {
  const double la = math::Norm(a), lb = math::Norm(b);
  if (!(la > 0.0) || !(lb > 0.0)) return std::numbers::pi;
  return std::acos(std::clamp(math::Dot(a, b) / (la * lb), -1.0, 1.0));
}

// Column j: the Cartesian vector of the lattice direction along the j-th unit index.
math::Mat3d DirectCell(const CrystalDefinition& crystal) {
  // A cell of three independent axes always inverts; a degenerate one has no directions.
  return math::Inverse(math::Transpose(CellMatrix(crystal))).value_or(math::Mat3d{});
}

math::Vec3d ToMatrixD(const std::array<int, 3>& t) {
  return {double(t[0]), double(t[1]), double(t[2])};
}

// Of t and -t the one whose first non-zero index is positive.
std::array<int, 3> Positive(std::array<int, 3> t) {
  for (const int v : t) {
    if (v == 0) continue;
    if (v < 0) {
      for (int& w : t) w = -w;
    }
    break;
  }
  return t;
}

std::string Number(double value, const char* form) {
  char text[32];
  std::snprintf(text, sizeof text, form, value);
  std::string s = text;
  if (s == "-0" || s == "-0.000" || s == "-0.00") s = s.substr(1);
  return s;
}

}  // namespace

math::Vec3d RotationAxis(const math::Mat3d& r) {
  const math::Vec3d skew{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
  const double angle = RotationAngle(r);
  if (angle < 1e-9) return {1.0, 0.0, 0.0};
  if (angle < std::numbers::pi - 1e-3) return math::Normalised(skew);
  // Near a half turn (R + I) / 2 is n n^T: its largest column gives n, the skew part its sign.
  size_t column = 0;
  for (size_t i = 1; i < 3; ++i) {
    if (r[i][i] > r[column][column]) column = i;
  }
  math::Vec3d n{};
  for (size_t i = 0; i < 3; ++i) n[i] = (r[i][column] + (i == column ? 1.0 : 0.0)) / 2.0;
  n = math::Normalised(n);
  if (math::Dot(n, skew) < 0.0) n = {-n[0], -n[1], -n[2]};
  return n;
}

std::optional<std::array<int, 3>> WholeIndicesNear(const math::Vec3d& direction,
                                                   const math::Mat3d& to_cartesian,
                                                   double tolerance_degrees, int largest) {
  const double tolerance = tolerance_degrees * kDegToRad;
  for (int n = 1; n <= largest; ++n) {
    std::optional<std::array<int, 3>> best;
    double best_angle = tolerance;
    for (int u = -n; u <= n; ++u) {
      for (int v = -n; v <= n; ++v) {
        for (int w = -n; w <= n; ++w) {
          if (std::max({std::abs(u), std::abs(v), std::abs(w)}) != n) continue;
          if (std::gcd(std::gcd(std::abs(u), std::abs(v)), std::abs(w)) != 1) continue;
          const double angle = AngleBetween(
              to_cartesian * (math::Vec3d{double(u), double(v), double(w)}), direction);
          if (angle < best_angle) {
            best_angle = angle;
            best = std::array<int, 3>{u, v, w};
          }
        }
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

Misorientation GrainMisorientation(const math::Mat3d& u1, const math::Mat3d& u2,
                                   const LaueGroup& group, const CrystalDefinition& crystal,
                                   double axis_tolerance_degrees) {
  const math::Mat3d relative = math::Transpose(u1) * u2;
  const math::Mat3d direct = DirectCell(crystal);
  // Of the rotations of the smallest angle, the one whose axis lies nearest to the general
  // direction [3 2 1], so that the same relation is always written alike (about [1 1 1], not
  // [-1 1 1]).
  const math::Vec3d preferred = math::Normalised(direct * (math::Vec3d{3.0, 2.0, 1.0}));
  double smallest = 360.0;
  std::vector<math::Mat3d> rotations;
  for (const math::Mat3d& r1 : group.rotations) {
    for (const math::Mat3d& r2 : group.rotations)
      rotations.push_back((math::Transpose(r1) * relative) * r2);
  }
  std::vector<double> angles;
  for (const math::Mat3d& d : rotations) {
    angles.push_back(RotationAngle(d) * kRadToDeg);
    smallest = std::min(smallest, angles.back());
  }
  Misorientation m;
  double best_score = -2.0;
  for (size_t i = 0; i < rotations.size(); ++i) {
    if (angles[i] > smallest + kSameAngleDegrees) continue;
    const math::Vec3d axis = RotationAxis(rotations[i]);
    const double score = math::Dot(axis, preferred);
    if (score > best_score + 1e-9) {
      best_score = score;
      m.rotation = rotations[i];
      m.axis = axis;
      m.angle_degrees = angles[i];
    }
  }
  // A direction [u v w] is the Cartesian vector direct * (u, v, w): its indices are direct^-1
  // times the axis, which is B^T times it.
  const math::Vec3d indices = (math::Transpose(CellMatrix(crystal))) * m.axis;
  const double largest =
      std::max({std::fabs(indices[0]), std::fabs(indices[1]), std::fabs(indices[2])});
  if (largest > 0.0)
    m.direction = {indices[0] / largest, indices[1] / largest, indices[2] / largest};
  m.whole_direction = WholeIndicesNear(m.axis, direct, axis_tolerance_degrees, kLargestAxisIndex);
  return m;
}

int CoincidenceSigma(const math::Mat3d& rotation, double tolerance_degrees, int largest) {
  for (int d = 1; d <= largest; ++d) {
    std::array<std::array<long, 3>, 3> whole{};
    math::Mat3d near{};
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) {
        whole[i][j] = std::lround(d * rotation[i][j]);
        near[i][j] = static_cast<double>(whole[i][j]) / d;
      }
    }
    // M / d is a rotation when M M^T = d^2 I, exactly, in whole numbers.
    bool orthogonal = true;
    for (size_t i = 0; i < 3 && orthogonal; ++i) {
      for (size_t j = 0; j < 3 && orthogonal; ++j) {
        long sum = 0;
        for (size_t k = 0; k < 3; ++k) sum += whole[i][k] * whole[j][k];
        orthogonal = sum == (i == j ? long{d} * d : 0);
      }
    }
    if (!orthogonal) continue;
    if (RotationAngle(math::Transpose(near) * rotation) * kRadToDeg < tolerance_degrees) return d;
  }
  return 0;
}

std::optional<TwinLaw> FindTwinLaw(const math::Mat3d& u1, const math::Mat3d& u2,
                                   const LaueGroup& group, const CrystalDefinition& crystal,
                                   double tolerance_degrees) {
  // A rotation of the lattice's own symmetry leaves one orientation.
  if (MisorientationDegrees(u1, u2, group) < tolerance_degrees) return std::nullopt;
  const math::Mat3d relative = math::Transpose(u1) * u2;
  if (crystal.system == CrystalSystem::kCubic) {
    // The Cartesian frame of a cubic cell is its axes; symmetry keeps Sigma.
    const int sigma = CoincidenceSigma(relative, tolerance_degrees);
    if (sigma >= 3) return TwinLaw{sigma, false, {}};
  }
  const math::Mat3d direct = DirectCell(crystal);
  const math::Mat3d reciprocal = CellMatrix(crystal);
  std::optional<TwinLaw> best;
  int best_size = kLargestTwinIndex + 1;
  for (const math::Mat3d& r1 : group.rotations) {
    for (const math::Mat3d& r2 : group.rotations) {
      const math::Mat3d d = (math::Transpose(r1) * relative) * r2;
      if (RotationAngle(d) * kRadToDeg < 180.0 - tolerance_degrees) continue;
      const math::Vec3d axis = RotationAxis(d);
      for (const bool normal : {false, true}) {
        const math::Mat3d& cell = normal ? reciprocal : direct;
        const auto t = WholeIndicesNear(axis, cell, tolerance_degrees, kLargestTwinIndex);
        const auto opposite = WholeIndicesNear({-axis[0], -axis[1], -axis[2]}, cell,
                                               tolerance_degrees, kLargestTwinIndex);
        for (const auto& found : {t, opposite}) {
          if (!found) continue;
          const int size =
              std::max({std::abs((*found)[0]), std::abs((*found)[1]), std::abs((*found)[2])});
          if (size >= best_size) continue;
          const math::Mat3d ideal =
              math::Mat3d::Rotation(cell * ToMatrixD(*found), std::numbers::pi);
          if (RotationAngle(math::Transpose(ideal) * d) * kRadToDeg >= tolerance_degrees) continue;
          best_size = size;
          best = TwinLaw{0, normal, Positive(*found)};
        }
      }
    }
  }
  return best;
}

std::vector<math::Mat3d> TwinRotations(const CrystalDefinition& crystal) {
  // Axes closer than this are one (a direction and a plane normal of a cubic cell coincide).
  constexpr double kSameAxis = 1e-9;
  const math::Mat3d direct = DirectCell(crystal);
  const math::Mat3d reciprocal = CellMatrix(crystal);
  std::vector<math::Vec3d> axes;
  std::vector<math::Mat3d> rotations;
  for (const math::Mat3d* cell : {&direct, &reciprocal}) {
    for (int a = 0; a <= kLargestTwinIndex; ++a) {
      for (int b = -kLargestTwinIndex; b <= kLargestTwinIndex; ++b) {
        for (int c = -kLargestTwinIndex; c <= kLargestTwinIndex; ++c) {
          // Of t and -t one: the first non-zero index positive.
          if (a == 0 && (b < 0 || (b == 0 && c <= 0))) continue;
          if (std::gcd(std::gcd(a, std::abs(b)), std::abs(c)) != 1) continue;
          const math::Vec3d v = *cell * ToMatrixD({a, b, c});
          const double length = math::Norm(v);
          if (!(length > 0.0)) continue;
          const math::Vec3d axis = v * (1.0 / length);
          const bool known = std::any_of(axes.begin(), axes.end(), [&axis](const math::Vec3d& k) {
            return 1.0 - std::abs(math::Dot(k, axis)) < kSameAxis;
          });
          if (known) continue;
          axes.push_back(axis);
          rotations.push_back(math::Mat3d::Rotation(axis, std::numbers::pi));
        }
      }
    }
  }
  return rotations;
}

std::string MisorientationText(const Misorientation& m) {
  std::string text = Number(m.angle_degrees, "%.2f") + " degrees about [";
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ' ';
    text += m.whole_direction ? std::to_string((*m.whole_direction)[i])
                              : Number(m.direction[i], "%.3f");
  }
  return text + "]";
}

std::string TwinLawText(const TwinLaw& twin, const CrystalDefinition& crystal) {
  if (twin.sigma > 0) return "Sigma " + std::to_string(twin.sigma);
  const auto& t = twin.indices;
  std::string indices = std::to_string(t[0]) + " " + std::to_string(t[1]) + " ";
  // A plane on hexagonal axes is written h k i l.
  if (twin.plane_normal && crystal.system == CrystalSystem::kHexagonal)
    indices += std::to_string(-(t[0] + t[1])) + " ";
  indices += std::to_string(t[2]);
  return twin.plane_normal ? "180 degrees about the normal of (" + indices + ")"
                           : "180 degrees about [" + indices + "]";
}

}  // namespace backlaue
