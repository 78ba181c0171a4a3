// The rotation that best carries one set of unit directions onto another (least squares).
#include "identify/best_rotation.h"

#include <array>
#include <cmath>

namespace backlaue {

namespace {

using Matrix4d = std::array<std::array<double, 4>, 4>;

// Eigenvalues (diagonal of a) and eigenvectors (columns of v) of a symmetric matrix by cyclic
// Jacobi rotations.
void SymmetricEigen(Matrix4d& a, Matrix4d& v) {
  v = {};
  for (size_t i = 0; i < 4; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0;
    for (size_t p = 0; p < 4; ++p) {
      for (size_t q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    }
    if (off < 1e-30) return;
    for (size_t p = 0; p < 4; ++p) {
      for (size_t q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (size_t k = 0; k < 4; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (size_t k = 0; k < 4; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (size_t k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
}

}  // namespace

std::optional<math::Mat3d> BestRotation(const std::vector<math::Vec3d>& from,
                                        const std::vector<math::Vec3d>& to) {
  if (from.size() < 2 || from.size() != to.size()) return std::nullopt;
  // Horn, J. Opt. Soc. Am. A 4 (1987) 629: with S = sum from_i to_i^T the quaternion of the best
  // rotation is the eigenvector of the largest eigenvalue of the symmetric matrix N(S).
  math::Mat3d s{};
  for (size_t n = 0; n < from.size(); ++n) {
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) s[i][j] += from[n][i] * to[n][j];
    }
  }
  // Pairs along one line leave the turn about that line free: S then has rank one.
  const math::Vec3d c0 = math::Cross(s[0], s[1]), c1 = math::Cross(s[1], s[2]),
                    c2 = math::Cross(s[2], s[0]);
  double scale = 0.0;
  for (const auto& row : s) scale = std::fmax(scale, math::Dot(row, row));
  if (math::Dot(c0, c0) + math::Dot(c1, c1) + math::Dot(c2, c2) < 1e-20 * scale * scale)
    return std::nullopt;
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  Matrix4d n = {{{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                 {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                 {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                 {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}}};
  Matrix4d v{};
  SymmetricEigen(n, v);
  size_t best = 0;
  for (size_t i = 1; i < 4; ++i) {
    if (n[i][i] > n[best][best]) best = i;
  }
  double q0 = v[0][best], qx = v[1][best], qy = v[2][best], qz = v[3][best];
  const double norm = std::sqrt(q0 * q0 + qx * qx + qy * qy + qz * qz);
  q0 /= norm, qx /= norm, qy /= norm, qz /= norm;
  return math::Mat3d{{{q0 * q0 + qx * qx - qy * qy - qz * qz, 2.0 * (qx * qy - q0 * qz),
                       2.0 * (qx * qz + q0 * qy)},
                      {2.0 * (qy * qx + q0 * qz), q0 * q0 - qx * qx + qy * qy - qz * qz,
                       2.0 * (qy * qz - q0 * qx)},
                      {2.0 * (qz * qx - q0 * qy), 2.0 * (qz * qy + q0 * qx),
                       q0 * q0 - qx * qx - qy * qy + qz * qz}}};
}

}  // namespace backlaue
