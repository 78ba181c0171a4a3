// The simulated intensity of one plane of a crystal in an orientation, as the pattern gives it.
#include "simulation/plane_intensity.h"

#include <cmath>

#include "geometry/geometry.h"
#include "simulation/intensity.h"

namespace backlaue {

float PlaneSpotIntensity(const CrystalDefinition& crystal, const MatrixOrientation& orientation,
                         int16_t h, int16_t k, int16_t l, bool any_direction,
                         const MaterialData& material, const SpectrumWeights& spectrum) {
  math::Vec3f v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
  v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
  double n[3];
  for (size_t i = 0; i < 3; ++i) {
    n[i] = orientation.u[i][0] * v[0] + orientation.u[i][1] * v[1] + orientation.u[i][2] * v[2];
  }
  // Of a plane's two normals the pattern keeps the one towards the source.
  const double sign = n[0] < 0.0 ? -1.0 : 1.0;
  math::Vec3f ray{static_cast<float>(sign * n[0]), static_cast<float>(sign * n[1]),
                  static_cast<float>(sign * n[2])};
  if (!(double{ray[0]} >= 2e-9)) return 0.0f;
  const int16_t sh = static_cast<int16_t>(sign * h), sk = static_cast<int16_t>(sign * k),
                sl = static_cast<int16_t>(sign * l);
  ray = DiffractedDirection(ray);
  const float d = ReflectionSpacing(crystal, sh, sk, sl);
  const float intensity =
      any_direction ? ReflectionIntensityAnyDirection(sh, sk, sl, ray, d, material, spectrum)
                    : ReflectionIntensity(sh, sk, sl, ray, d, material, spectrum);
  return std::isfinite(intensity) ? intensity : 0.0f;
}

}  // namespace backlaue
