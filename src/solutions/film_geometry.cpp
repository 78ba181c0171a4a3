// The camera geometry of a film: distance, where the beam pierces it, and its tilts.
#include "solutions/film_geometry.h"

#include <cmath>

#include "geometry/geometry.h"

namespace backlaue {

FilmFrame MakeFilmFrame(const FilmGeometry& geometry) {
  const math::Vec3d film_x{0.0, -1.0, 0.0}, film_y{0.0, 0.0, 1.0}, film_normal{1.0, 0.0, 0.0};
  const math::Mat3d about_x = math::Mat3d::Rotation(film_x, geometry.tilt_x_deg * kDegToRad);
  // The Y axis of the film after its first tilt.
  const math::Vec3d tilted_y = about_x * film_y;
  // The second tilt multiplies from the left because its axis is the Y axis already moved by the
  // first; swapping the factors would give another orientation whenever both tilts are nonzero.
  const math::Mat3d turn =
      math::Mat3d::Rotation(tilted_y, geometry.tilt_y_deg * kDegToRad) * about_x;
  FilmFrame f;
  f.origin = {geometry.distance_cm, 0.0, 0.0};
  f.x_axis = turn * film_x;
  f.y_axis = turn * film_y;
  f.normal = turn * film_normal;
  return f;
}

std::optional<FilmCoordinates> RayToFilm(const FilmFrame& frame, const FilmGeometry& geometry,
                                         const math::Vec3d& ray) {
  const double along = math::Dot(ray, frame.normal);
  // Negated so that a NaN is rejected too, along with rays parallel to the film or leaving it.
  if (!(along > 1e-9)) return std::nullopt;
  // Perpendicular distance over the ray's component along the normal: untilted at 3 cm, a
  // component of 0.5 gives t = 6.
  const double t = math::Dot(frame.origin, frame.normal) / along;
  if (!(t > 0.0)) return std::nullopt;
  const math::Vec3d in_film{t * ray[0] - frame.origin[0], t * ray[1] - frame.origin[1],
                            t * ray[2] - frame.origin[2]};
  return FilmCoordinates{geometry.centre_dx_cm + math::Dot(in_film, frame.x_axis),
                         geometry.centre_dy_cm + math::Dot(in_film, frame.y_axis)};
}

math::Vec3d FilmToRay(const FilmFrame& frame, const FilmGeometry& geometry,
                      const FilmCoordinates& point) {
  // Undoes the centre offset that RayToFilm adds.
  const double u = point[0] - geometry.centre_dx_cm, v = point[1] - geometry.centre_dy_cm;
  math::Vec3d p{};
  for (size_t i = 0; i < 3; ++i) p[i] = frame.origin[i] + u * frame.x_axis[i] + v * frame.y_axis[i];
  return math::Normalised(p);
}

// Needs unit n, whose sign cancels: (0.707, 0.707, 0) gives about (0, 1, 0).
math::Vec3d ReflectedRay(const math::Vec3d& n) {
  // r = k0 - 2 (k0 . n) n with k0 = (-1, 0, 0).
  return {-1.0 + 2.0 * n[0] * n[0], 2.0 * n[0] * n[1], 2.0 * n[0] * n[2]};
}

math::Vec3d NormalOfRay(const math::Vec3d& ray) {
  // The ray must be unit length for the sum to bisect; (-1, 0, 0) sums to zero and has no
  // bisector.
  return math::Normalised(math::Vec3d{ray[0] + 1.0, ray[1], ray[2]});
}

}  // namespace backlaue
