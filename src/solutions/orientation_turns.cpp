// The five turns of a solution (alpha, beta, phi, omega) that give an orientation matrix.
#include "solutions/orientation_turns.h"

#include <cmath>

#include "core/angles.h"
#include "geometry/geometry.h"
#include "solutions/solution_orientation.h"

namespace {
constexpr double kTiny = 1e-9;

// Azimuth in (0, 2 pi] and elevation of a plane vector as the search takes them for its first
// plane (along z the azimuth is 2 pi).
void PlaneAngles(const Vector3d& v, double& azimuth, double& elevation) {
  const double x = v[0], y = v[1], z = v[2];
  const double rho = std::sqrt(x * x + y * y);
  if (std::fabs(x) < kTiny && std::fabs(y) < kTiny) {
    azimuth = 2.0 * kPi;
    elevation = z > 0.0 ? kPi / 2.0 : -kPi / 2.0;
    return;
  }
  if (std::fabs(x) < kTiny) {
    azimuth = y < 0.0 ? 3.0 * kPi / 2.0 : kPi / 2.0;
  } else {
    azimuth = std::atan(y / x);
    if (x < 0.0) {
      azimuth += kPi;
    } else if (azimuth < 0.0) {
      azimuth += 2.0 * kPi;
    }
  }
  elevation = std::atan(z / rho);
}
}  // namespace

std::optional<SolutionOrientation> TurnsOfOrientation(const Matrix3d& u, const Vec3& axis_plane,
                                                      const CrystalDefinition& crystal) {
  Vec3 p = axis_plane;
  IndicesToCartesian(crystal.lengths, crystal.angles, p);
  const Vector3d plane = ToVector3d(p);
  if (Length3(plane) == 0.0) return std::nullopt;
  const Vector3d s = Multiply3(u, plane);
  // A spot's normal points towards the film; the azimuth of the first spot assumes it.
  if (!(s[0] > kTiny * Length3(s))) return std::nullopt;
  double azimuth_s = std::atan(s[1] / s[0]);
  if (azimuth_s < 0.0) azimuth_s += 2.0 * kPi;
  const double elevation_s = std::atan(s[2] / std::sqrt(s[0] * s[0] + s[1] * s[1]));
  double azimuth_p = 0.0, elevation_p = 0.0;
  PlaneAngles(plane, azimuth_p, elevation_p);

  SolutionOrientation o;
  o.alpha = static_cast<float>(-(azimuth_p - azimuth_s) * kRadToDeg);
  o.beta = static_cast<float>((elevation_p - elevation_s) * kRadToDeg);
  o.phi = static_cast<float>(azimuth_s * kRadToDeg);
  o.axis = SolutionAxis(axis_plane, o.alpha, o.beta, o.phi, crystal);
  o.omega = 0.0f;
  // What the four turns leave is a twist about the axis: the angle that carries the turned
  // crystal axes onto those of u, about the axis.
  const Vector3d axis = Unit3(ToVector3d(o.axis));
  const Matrix3d turned = MatrixOfTurns(o);
  const Matrix3d twist = Multiply3(u, Transpose3(turned));
  // The twist's skew part is sin(omega) [axis]x, its trace 1 + 2 cos(omega).
  const Vector3d skew{twist[2][1] - twist[1][2], twist[0][2] - twist[2][0], twist[1][0] - twist[0][1]};
  const double sine = Dot3(skew, axis) / 2.0;
  const double cosine = (twist[0][0] + twist[1][1] + twist[2][2] - 1.0) / 2.0;
  o.omega = static_cast<float>(std::atan2(sine, cosine));
  return o;
}

Matrix3d MatrixOfTurns(const SolutionOrientation& orientation) {
  Matrix3d m{};
  for (size_t j = 0; j < 3; ++j) {
    Vec3 e{};
    e[j] = 1.0f;
    const Vec3 column = CarryToLaboratory(orientation, e);
    for (size_t i = 0; i < 3; ++i) m[i][j] = column[i];
  }
  return m;
}
