// The Laue pattern simulation: allowed reflections up to a maximum index, their rays and spots.
#include "simulation/simulate.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "crystal/index_code.h"
#include "crystal/reflection_rules.h"
#include "geometry/detector.h"
#include "geometry/geometry.h"
#include "simulation/intensity.h"

namespace backlaue {

namespace {

// Turns a crystal vector into the laboratory frame by the orientation of the request.
struct Orienter {
  const SimulationRequest& request;
  math::Vec3f first_rotation_set;

  math::Vec3f operator()(math::Vec3f v) const {
    if (const auto* plane = std::get_if<PlaneOrientation>(&request.orientation)) {
      v = RotateVector(first_rotation_set, v);
      return RotateVector(plane->rotations, v);
    }
    if (const auto* matrix = std::get_if<MatrixOrientation>(&request.orientation)) {
      return math::VectorCast<float>(matrix->u * math::VectorCast<double>(v));
    }
    const auto& turn = std::get<SolutionOrientation>(request.orientation);
    v = FourTurns(turn.alpha, turn.beta, turn.phi, v);
    return RotateAboutAxis(v, turn.axis, turn.omega);
  }
};

int Gcd(int a, int b) { return std::gcd(a, b); }

// The plane normal of (h, k, l) in the laboratory frame is linear in the indices: the sum of
// h, k and l times the oriented normals of (1, 0, 0), (0, 1, 0) and (0, 0, 1), the rows here.
math::Mat3d OrientedBasis(const SimulationRequest& request, const math::Vec3f& first_rotation_set) {
  const Orienter orient{request, first_rotation_set};
  math::Mat3d basis{};
  for (size_t i = 0; i < 3; ++i) {
    math::Vec3f v{};
    v[i] = 1.0f;
    v = IndicesToCartesian(request.crystal.lengths, request.crystal.angles, v);
    v = orient(v);
    basis[i] = {v[0], v[1], v[2]};
  }
  return basis;
}

}  // namespace

float ReflectionSpacing(const CrystalDefinition& crystal, int16_t h, int16_t k, int16_t l) {
  switch (crystal.system) {
    case CrystalSystem::kMonoclinic:
      return SpacingMonoclinic(h, k, l, crystal.lengths, crystal.angles);
    case CrystalSystem::kHexagonal:
      return SpacingHexagonal(crystal.lattice, h, k, l, crystal.lengths);
    case CrystalSystem::kRhombohedral:
    case CrystalSystem::kTriclinic:
      return SpacingTriclinic(h, k, l, crystal.lengths, crystal.angles);
    default:
      return SpacingOrthogonal(h, k, l, crystal.lengths);
  }
}

bool IsSimulatedTriple(CrystalSystem system, BravaisLattice lattice, int16_t max_index, int h,
                       int k, int l) {
  if (max_index < 0 || std::abs(h) > max_index || std::abs(k) > max_index ||
      std::abs(l) > max_index) {
    return false;
  }
  const ReflectionRules rules(system, lattice, max_index);
  return rules.IsSimulated(h, k, l, Gcd(Gcd(std::abs(h), std::abs(k)), std::abs(l)));
}

MatrixOrientation OrientationMatrix(
    const CrystalDefinition& crystal,
    const std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation>& orientation) {
  if (const auto* matrix = std::get_if<MatrixOrientation>(&orientation)) return *matrix;
  SimulationRequest request;
  request.crystal = crystal;
  request.orientation = orientation;
  math::Vec3f first_rotation_set{};
  if (const auto* plane = std::get_if<PlaneOrientation>(&orientation)) {
    first_rotation_set = PlaneRotationSet(crystal, plane->plane);
  }
  // Column j is the laboratory vector of the j-th Cartesian axis, turned as every plane normal is.
  const Orienter orient{request, first_rotation_set};
  MatrixOrientation result;
  for (size_t j = 0; j < 3; ++j) {
    math::Vec3f v{};
    v[j] = 1.0f;
    v = orient(v);
    for (size_t i = 0; i < 3; ++i) result.u[i][j] = v[i];
  }
  return result;
}

math::Vec3f PlaneRotationSet(const CrystalDefinition& crystal,
                             const std::array<int16_t, 3>& plane) {
  math::Vec3f v{static_cast<float>(plane[0]), static_cast<float>(plane[1]),
                static_cast<float>(plane[2])};
  v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
  math::Vec3f angles{};
  angles = VectorToAngles(v);
  angles[2] = 0.0f;
  return angles;
}

SimulationResult SimulatePattern(const SimulationRequest& request, WorkArrays& work,
                                 float& max_intensity) {
  SimulationResult result;
  const CrystalDefinition& crystal = request.crystal;
  const int n_max = request.max_index;
  if (n_max < 0) return result;
  if (const auto* plane = std::get_if<PlaneOrientation>(&request.orientation)) {
    result.first_rotation_set = PlaneRotationSet(crystal, plane->plane);
  }
  const bool with_intensities = request.material != nullptr && request.spectrum != nullptr;
  // The intensity of a spot's reflection (0 where the model gives no finite number), which raises
  // the largest intensity.
  const auto intensity_of = [&](const SimulatedSpot& spot, const math::Vec3f& ray) {
    const float d = ReflectionSpacing(crystal, spot.h, spot.k, spot.l);
    float intensity =
        ReflectionIntensity(spot.h, spot.k, spot.l, ray, d, *request.material, *request.spectrum);
    if (!std::isfinite(intensity)) intensity = 0.0f;
    if (intensity > max_intensity) max_intensity = intensity;
    return intensity;
  };

  const math::Mat3d basis = OrientedBasis(request, result.first_rotation_set);

  const ReflectionRules rules(crystal.system, crystal.lattice, n_max);
  result.spots.reserve(1024);
  for (int h = -n_max; h <= n_max; ++h) {
    for (int k = -n_max; k <= n_max; ++k) {
      const int g_hk = Gcd(std::abs(h), std::abs(k));
      math::Vec3d hk_part{};
      for (size_t c = 0; c < 3; ++c) hk_part[c] = h * basis[0][c] + k * basis[1][c];
      for (int l = -n_max; l <= n_max; ++l) {
        const float nx = static_cast<float>(hk_part[0] + l * basis[2][0]);
        // Planes that face away from the film send no ray to it (the first test of
        // DiffractedDirection): the cheapest test comes first.
        if (!(double{nx} >= 2e-9)) continue;
        if (!rules.IsSimulated(h, k, l, Gcd(g_hk, std::abs(l)))) continue;
        math::Vec3f ray{nx, static_cast<float>(hk_part[1] + l * basis[2][1]),
                        static_cast<float>(hk_part[2] + l * basis[2][2])};
        ray = DiffractedDirection(ray);
        Pixel2 pixel{0.0f, 0.0f};
        pixel = ProjectToPattern(ray, crystal.distance);
        if (pixel[0] == 0.0f && !request.whole_film) continue;

        SimulatedSpot spot;
        if (pixel[0] != 0.0f) {
          spot.px = static_cast<int16_t>(std::nearbyint(pixel[0]));
          spot.py = static_cast<int16_t>(std::nearbyint(pixel[1]));
        }
        spot.h = static_cast<int16_t>(h);
        spot.k = static_cast<int16_t>(k);
        spot.l = static_cast<int16_t>(l);
        spot.x_cm = static_cast<float>(-double{crystal.distance} * ray[1] / ray[0]);
        spot.y_cm = static_cast<float>(double{crystal.distance} * ray[2] / ray[0]);
        if (request.whole_film) {
          // Only a ray that runs back towards the film meets it (the test of ProjectToPattern);
          // the others leave the crystal forwards.
          if (!(double{ray[0]} >= kTinyNormal)) continue;
          if (!std::isfinite(spot.x_cm) || !std::isfinite(spot.y_cm)) continue;
          spot.ray = ray;
          if (with_intensities) {
            spot.intensity = intensity_of(spot, ray);
            spot.has_intensity = true;
          }
          result.spots.push_back(spot);
          continue;
        }

        const bool codable = std::abs(h) <= kLargestCodedIndex &&
                             std::abs(k) <= kLargestCodedIndex && std::abs(l) <= kLargestCodedIndex;
        if (codable) {
          if (work.spot_counter == 0) work.spot_counter = 1;
          if (work.spot_counter <= kLastSpotNumber) {
            const int64_t code = SpotCode(work.spot_counter, h, k, l);
            if (code >= std::numeric_limits<int32_t>::min() &&
                code <= std::numeric_limits<int32_t>::max()) {
              work.spot_map.Set(spot.px, spot.py, static_cast<int32_t>(code));
              spot.number = work.spot_counter;
              ++work.spot_counter;
              // The spot that takes the last number moves the counter past the list; it and
              // every later spot get no intensity.
              if (with_intensities && work.spot_counter <= kLastSpotNumber) {
                spot.intensity = intensity_of(spot, ray);
                spot.has_intensity = true;
                work.intensities.Set(spot.number, spot.intensity);
              }
            }
          }
        }
        result.spots.push_back(spot);
      }
    }
  }
  return result;
}

std::vector<SimulatedPlane> SimulatePlanes(const SimulationRequest& request, float& max_intensity) {
  std::vector<SimulatedPlane> planes;
  const CrystalDefinition& crystal = request.crystal;
  const int n_max = request.max_index;
  if (n_max < 0) return planes;
  math::Vec3f first_rotation_set{};
  if (const auto* plane = std::get_if<PlaneOrientation>(&request.orientation)) {
    first_rotation_set = PlaneRotationSet(crystal, plane->plane);
  }
  const bool with_intensities = request.material != nullptr && request.spectrum != nullptr;
  const math::Mat3d basis = OrientedBasis(request, first_rotation_set);
  const ReflectionRules rules(crystal.system, crystal.lattice, n_max);
  for (int h = -n_max; h <= n_max; ++h) {
    for (int k = -n_max; k <= n_max; ++k) {
      const int g_hk = Gcd(std::abs(h), std::abs(k));
      for (int l = -n_max; l <= n_max; ++l) {
        const math::Vec3d normal{h * basis[0][0] + k * basis[1][0] + l * basis[2][0],
                                 h * basis[0][1] + k * basis[1][1] + l * basis[2][1],
                                 h * basis[0][2] + k * basis[1][2] + l * basis[2][2]};
        // Of a plane's two opposite normals the one towards the source, as the pattern keeps it.
        if (!(double{static_cast<float>(normal.x)} >= 2e-9)) continue;
        if (!rules.IsSimulated(h, k, l, Gcd(g_hk, std::abs(l)))) continue;
        SimulatedPlane plane;
        plane.h = static_cast<int16_t>(h);
        plane.k = static_cast<int16_t>(k);
        plane.l = static_cast<int16_t>(l);
        // sin(theta) is the normal's share along the beam.
        const double length = math::Norm(normal);
        const float d = ReflectionSpacing(crystal, plane.h, plane.k, plane.l);
        if (!(2.0 * double{d} * normal.x / length >= kShortestSpectrumWavelength)) continue;
        plane.normal = normal;
        const math::Vec3d ray = RayOfPlaneNormal(normal);
        plane.ray = {static_cast<float>(ray.x), static_cast<float>(ray.y),
                     static_cast<float>(ray.z)};
        if (with_intensities) {
          float intensity = ReflectionIntensityAnyDirection(plane.h, plane.k, plane.l, plane.ray, d,
                                                            *request.material, *request.spectrum);
          if (!std::isfinite(intensity)) intensity = 0.0f;
          if (intensity > max_intensity) max_intensity = intensity;
          plane.intensity = intensity;
          plane.has_intensity = true;
        }
        planes.push_back(plane);
      }
    }
  }
  return planes;
}

}  // namespace backlaue
