// Double-precision rotation matrices of orientations, and the matrix of a solution.
#include "identify/orientation_matrix.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "geometry/geometry.h"

namespace backlaue {

math::Mat3d RotationOfVector(const math::Vec3d& vector) {
  return math::Mat3d::Rotation(vector, math::Norm(vector));
}

double RotationAngle(const math::Mat3d& q) {
  const double c = (q[0][0] + q[1][1] + q[2][2] - 1.0) / 2.0;
  // Near 0 the arc cosine loses half the digits; the sine of the skew part keeps them.
  const math::Vec3d skew{q[2][1] - q[1][2], q[0][2] - q[2][0], q[1][0] - q[0][1]};
  const double s = math::Norm(skew) / 2.0;
  return std::atan2(s, std::clamp(c, -1.0, 1.0));
}

math::Mat3d NearestRotation(const math::Mat3d& m) {
  // Newton's iteration for the orthogonal polar factor, X <- (X + X^-T) / 2; it converges
  // quadratically from a matrix that is already nearly a rotation.
  math::Mat3d x = m;
  for (int step = 0; step < 8; ++step) {
    const std::optional<math::Mat3d> inverse = math::Inverse(x);
    if (!inverse) break;  // not near a rotation: nothing to polish
    const math::Mat3d inverse_t = math::Transpose(*inverse);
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

math::Mat3d CellMatrix(const CrystalDefinition& crystal) {
  return MatrixOfMap([&crystal](const math::Vec3f& v) {
    return IndicesToCartesian(crystal.lengths, crystal.angles, v);
  });
}

math::Mat3d SolutionMatrix(const Solution& solution, const CrystalDefinition& crystal) {
  const auto four_turns = [&solution](const math::Vec3f& v) {
    return FourTurns(solution.alpha, solution.beta, solution.phi, v);
  };
  math::Vec3f axis = DecodeIndexCode(solution.codes[0]);
  axis = IndicesToCartesian(crystal.lengths, crystal.angles, axis);
  axis = four_turns(axis);
  return NearestRotation(MatrixOfMap(
      [&](const math::Vec3f& e) { return RotateAboutAxis(four_turns(e), axis, solution.omega); }));
}

math::Vec3d SpotNormal(double x_cm, double y_cm, double distance) {
  const math::Vec3d ray = math::Normalised(math::Vec3d{1.0, -x_cm / distance, y_cm / distance});
  return math::Normalised(math::Vec3d{ray[0] + 1.0, ray[1], ray[2]});
}

}  // namespace backlaue
