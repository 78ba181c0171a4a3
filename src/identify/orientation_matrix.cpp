// Double-precision vectors and rotation matrices of orientations, and the matrix of a solution.
#include "identify/orientation_matrix.h"

#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"

double Dot3(const Vector3d& u, const Vector3d& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

Vector3d Cross3(const Vector3d& u, const Vector3d& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double Length3(const Vector3d& v) { return std::sqrt(Dot3(v, v)); }

Vector3d Unit3(const Vector3d& v) {
  const double length = Length3(v);
  if (length == 0.0) return v;
  return {v[0] / length, v[1] / length, v[2] / length};
}

Vector3d ToVector3d(const Vec3& v) { return {v[0], v[1], v[2]}; }

Matrix3d Identity3() { return {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

Matrix3d Transpose3(const Matrix3d& m) {
  Matrix3d t{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) t[i][j] = m[j][i];
  }
  return t;
}

Matrix3d Multiply3(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d c{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return c;
}

Vector3d Multiply3(const Matrix3d& m, const Vector3d& v) {
  return {Dot3(m[0], v), Dot3(m[1], v), Dot3(m[2], v)};
}

Matrix3d Inverse3(const Matrix3d& m) {
  const Vector3d c0 = Cross3(m[1], m[2]);
  const Vector3d c1 = Cross3(m[2], m[0]);
  const Vector3d c2 = Cross3(m[0], m[1]);
  const double det = Dot3(m[0], c0);
  Matrix3d inverse{};
  for (size_t i = 0; i < 3; ++i) {
    inverse[i][0] = c0[i] / det;
    inverse[i][1] = c1[i] / det;
    inverse[i][2] = c2[i] / det;
  }
  return inverse;
}

Matrix3d AxisRotation(const Vector3d& axis, double angle) {
  const double length = Length3(axis);
  if (length == 0.0) return Identity3();
  const Vector3d n{axis[0] / length, axis[1] / length, axis[2] / length};
  // Rodrigues' formula: R = cos(a) I + sin(a) [n]x + (1 - cos(a)) n n^T.
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {{{c + t * n[0] * n[0], t * n[0] * n[1] - s * n[2], t * n[0] * n[2] + s * n[1]},
           {t * n[1] * n[0] + s * n[2], c + t * n[1] * n[1], t * n[1] * n[2] - s * n[0]},
           {t * n[2] * n[0] - s * n[1], t * n[2] * n[1] + s * n[0], c + t * n[2] * n[2]}}};
}

Matrix3d RotationOfVector(const Vector3d& vector) { return AxisRotation(vector, Length3(vector)); }

double RotationAngle(const Matrix3d& q) {
  const double c = (q[0][0] + q[1][1] + q[2][2] - 1.0) / 2.0;
  // Near 0 the arc cosine loses half the digits; the sine of the skew part keeps them.
  const Vector3d skew{q[2][1] - q[1][2], q[0][2] - q[2][0], q[1][0] - q[0][1]};
  const double s = Length3(skew) / 2.0;
  return std::atan2(s, std::clamp(c, -1.0, 1.0));
}

Matrix3d NearestRotation(const Matrix3d& m) {
  // Newton's iteration for the orthogonal polar factor, X <- (X + X^-T) / 2; it converges
  // quadratically from a matrix that is already nearly a rotation.
  Matrix3d x = m;
  for (int step = 0; step < 8; ++step) {
    const Matrix3d inverse_t = Transpose3(Inverse3(x));
    double change = 0.0;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) {
        const double next = (x[i][j] + inverse_t[i][j]) / 2.0;
        change = std::max(change, std::fabs(next - x[i][j]));
        x[i][j] = next;
      }
    }
    if (change < 1e-15) break;
  }
  return x;
}

Matrix3d CellMatrix(const CrystalDefinition& crystal) {
  Matrix3d b{};
  for (size_t j = 0; j < 3; ++j) {
    Vec3 v{};
    v[j] = 1.0f;
    IndicesToCartesian(crystal.lengths, crystal.angles, v);
    for (size_t i = 0; i < 3; ++i) b[i][j] = v[i];
  }
  return b;
}

Matrix3d SolutionMatrix(const Solution& solution, const CrystalDefinition& crystal) {
  const auto four_turns = [&solution](Vec3& v) {
    RotateVector({solution.alpha, 0.0f, 0.0f}, v);
    RotateVector({-solution.phi, 0.0f, 0.0f}, v);
    RotateVector({0.0f, solution.beta, 0.0f}, v);
    RotateVector({solution.phi, 0.0f, 0.0f}, v);
  };
  Vec3 axis = DecodeIndexCode(solution.codes[0]);
  IndicesToCartesian(crystal.lengths, crystal.angles, axis);
  four_turns(axis);
  Matrix3d u{};
  for (size_t j = 0; j < 3; ++j) {
    Vec3 e{};
    e[j] = 1.0f;
    four_turns(e);
    RotateAboutAxis(e, axis, solution.omega);
    for (size_t i = 0; i < 3; ++i) u[i][j] = e[i];
  }
  return NearestRotation(u);
}

Vector3d SpotNormal(double x_cm, double y_cm, double distance) {
  const Vector3d ray = Unit3({1.0, -x_cm / distance, y_cm / distance});
  return Unit3({ray[0] + 1.0, ray[1], ray[2]});
}
