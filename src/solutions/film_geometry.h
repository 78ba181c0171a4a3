// The camera geometry of a film: distance, where the beam pierces it, and its tilts.
#pragma once

#include <array>
#include <optional>

#include "identify/orientation_matrix.h"

namespace backlaue {

// The crystal sits at the origin of the laboratory frame and the beam travels along -x. The film
// crosses the beam axis at `distance_cm` from the crystal; that point has the film coordinates
// (centre_dx_cm, centre_dy_cm) in the coordinates of the measured spots. Untilted, film X runs
// along -y and film Y along +z; the tilts turn the film about its own X axis, then about its own
// Y axis (degrees, right-handed), through that point.
struct FilmGeometry {
  double distance_cm = 3.0;
  double centre_dx_cm = 0.0;
  double centre_dy_cm = 0.0;
  double tilt_x_deg = 0.0;
  double tilt_y_deg = 0.0;
};

// The film plane in the laboratory: the point where the beam pierces it, its X and Y axes and
// its normal (away from the crystal).
struct FilmFrame {
  math::Vec3d origin{}, x_axis{}, y_axis{}, normal{};
};
FilmFrame MakeFilmFrame(const FilmGeometry& geometry);

using FilmCoordinates = std::array<double, 2>;  // film coordinates, cm

// Where the ray from the crystal along `ray` meets the film; nullopt when it runs away from it.
std::optional<FilmCoordinates> RayToFilm(const FilmFrame& frame, const FilmGeometry& geometry,
                                         const math::Vec3d& ray);
// The unit ray from the crystal to a film point.
math::Vec3d FilmToRay(const FilmFrame& frame, const FilmGeometry& geometry,
                      const FilmCoordinates& point);

// The unit ray that a plane of unit normal n (laboratory) reflects from the beam: the mirror image
// of the incident direction (-1, 0, 0) in the plane.
math::Vec3d ReflectedRay(const math::Vec3d& unit_normal);
// The unit plane normal that reflects the beam into `ray`: the bisector of the ray and +x.
math::Vec3d NormalOfRay(const math::Vec3d& ray);

}  // namespace backlaue
