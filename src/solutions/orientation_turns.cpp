// The five turns of a solution (alpha, beta, phi, omega) that give an orientation matrix.
#include "solutions/orientation_turns.h"

#include <cmath>

#include "core/angles.h"
#include "core/direction_angles.h"
#include "geometry/geometry.h"
#include "solutions/solution_orientation.h"

namespace backlaue {

namespace {
constexpr double kTiny = 1e-9;
}  // namespace

std::optional<SolutionOrientation> TurnsOfOrientation(const math::Mat3d& u,
                                                      const math::Vec3f& axis_plane,
                                                      const CrystalDefinition& crystal) {
  math::Vec3f p = axis_plane;
  p = IndicesToCartesian(crystal.lengths, crystal.angles, p);
  const math::Vec3d plane = math::VectorCast<double>(p);
  if (math::Norm(plane) == 0.0) return std::nullopt;
  const math::Vec3d s = u * plane;
  // A spot's normal points towards the film; the azimuth of the first spot assumes it.
  if (!(s[0] > kTiny * math::Norm(s))) return std::nullopt;
  const auto spot_angles = DirectionAngles(s, AzimuthForm::kOfPlane);
  const auto plane_angles = DirectionAngles(plane, AzimuthForm::kOfPlane);
  if (!spot_angles || !plane_angles) return std::nullopt;
  const double azimuth_s = spot_angles->azimuth, elevation_s = spot_angles->elevation;
  const double azimuth_p = plane_angles->azimuth, elevation_p = plane_angles->elevation;

  SolutionOrientation o;
  o.alpha = static_cast<float>(-(azimuth_p - azimuth_s) * kRadToDeg);
  o.beta = static_cast<float>((elevation_p - elevation_s) * kRadToDeg);
  o.phi = static_cast<float>(azimuth_s * kRadToDeg);
  o.axis = SolutionAxis(axis_plane, o.alpha, o.beta, o.phi, crystal);
  o.omega = 0.0f;
  // What the four turns leave is a twist about the axis: the angle that carries the turned
  // crystal axes onto those of u, about the axis.
  const math::Vec3d axis = math::Normalised(math::VectorCast<double>(o.axis));
  const math::Mat3d turned = MatrixOfTurns(o);
  const math::Mat3d twist = u * math::Transpose(turned);
  // The twist's skew part is sin(omega) [axis]x, its trace 1 + 2 cos(omega).
  const math::Vec3d skew{twist[2][1] - twist[1][2], twist[0][2] - twist[2][0],
                         twist[1][0] - twist[0][1]};
  const double sine = math::Dot(skew, axis) / 2.0;
  const double cosine = (twist[0][0] + twist[1][1] + twist[2][2] - 1.0) / 2.0;
  o.omega = static_cast<float>(std::atan2(sine, cosine));
  return o;
}

math::Mat3d MatrixOfTurns(const SolutionOrientation& orientation) {
  return MatrixOfMap(
      [&orientation](const math::Vec3f& e) { return CarryToLaboratory(orientation, e); });
}

}  // namespace backlaue
