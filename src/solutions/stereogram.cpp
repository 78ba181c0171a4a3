// The stereographic projection of the plane poles of an oriented crystal, seen from the source.
#include "solutions/stereogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "identify/plane_directions.h"

namespace backlaue {

namespace {
// A normal this close to the plane of the film stands on the circle; its side would be decided by
// the rounding of a single-precision orientation, so it counts as facing the source.
constexpr double kOnCircle = 1e-6;
}  // namespace

std::vector<StereoPole> StereographicPoles(const CrystalDefinition& crystal, const math::Mat3d& u,
                                           int max_index) {
  std::vector<StereoPole> poles;
  if (max_index < 1) return poles;
  const PlaneDirections planes(crystal, max_index);
  poles.reserve(planes.size());
  for (int p = 0; p < static_cast<int>(planes.size()); ++p) {
    const MillerTriple& t = planes.Indices(p);
    StereoPole pole;
    pole.h = t[0];
    pole.k = t[1];
    pole.l = t[2];
    pole.normal = math::Normalised(u * planes.Direction(p));
    const math::Vec3d& n = pole.normal;
    const double scale = 1.0 + std::abs(n[0]);
    pole.x = -n[1] / scale;
    pole.y = n[2] / scale;
    pole.hemisphere = n[0] >= -kOnCircle ? Hemisphere::kSource : Hemisphere::kAway;
    poles.push_back(pole);
  }
  const auto key = [](const StereoPole& a) {
    return std::make_tuple(std::abs(a.h) + std::abs(a.k) + std::abs(a.l), -a.h, -a.k, -a.l);
  };
  std::sort(poles.begin(), poles.end(),
            [&](const StereoPole& a, const StereoPole& b) { return key(a) < key(b); });
  return poles;
}

}  // namespace backlaue
