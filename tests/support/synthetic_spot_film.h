// Synthetic spot lists of simulated patterns, with noise, missing spots, outliers and an offset
// beam centre, for the tests and benchmarks of indexing and refinement.
#pragma once

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "geometry/geometry.h"
#include "identify/many_spot_index.h"
#include "identify/orientation_matrix.h"
#include "simulation/simulate.h"
#include "support/test_crystals.h"

namespace backlaue {

namespace synthetic {

using FilmCrystal = test_crystals::TestCrystal;
inline constexpr const auto& kFilmCrystals = test_crystals::kTestCrystals;

using test_crystals::CrystalOf;

struct FilmRecipe {
  int max_index = 12;
  double noise_cm = 0.002;    // standard deviation of each film coordinate
  double missing = 0.0;       // share of the simulated spots left out
  double outliers = 0.0;      // stray spots added, as a share of the kept ones
  double centre_dx_cm = 0.0;  // where the beam pierces the film, in the spots' coordinates
  double centre_dy_cm = 0.0;
  // With both, each spot's intensity is the simulated one within a fifth either way.
  const MaterialData* material = nullptr;
  const SpectrumWeights* spectrum = nullptr;
};

struct Film {
  std::vector<LaueSpot> spots;
  std::vector<bool> stray;              // an added outlier
  std::vector<std::array<int, 3>> hkl;  // the reflection of each simulated spot
  math::Mat3d u{};                      // the true orientation
};

// The true orientation of a simulation of a plane and three rotations, as a matrix.
inline math::Mat3d OrientationOf(const PlaneOrientation& o, const math::Vec3f& first_rotation_set) {
  return MatrixOfMap([&](const math::Vec3f& e) {
    return RotateVector(o.rotations, RotateVector(first_rotation_set, e));
  });
}

// The spots of the crystal (at its distance) in an orientation of the simulation. Intensities
// fall with the square of the reciprocal vector, as strong spots of a Laue pattern have small
// indices, with a random factor; a stray spot gets the intensity of a random true spot.
inline Film MakeFilmOf(
    const CrystalDefinition& crystal,
    const std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation>& orientation,
    const FilmRecipe& recipe, unsigned seed) {
  SimulationRequest request;
  request.crystal = crystal;
  request.max_index = static_cast<int16_t>(recipe.max_index);
  request.orientation = orientation;
  request.material = recipe.material;
  request.spectrum = recipe.spectrum;
  WorkArrays work;
  float largest = 0.0f;
  const SimulationResult simulated = SimulatePattern(request, work, largest);
  Film film;
  if (const auto* plane = std::get_if<PlaneOrientation>(&orientation)) {
    film.u = OrientationOf(*plane, simulated.first_rotation_set);
  } else {
    const auto m = OrientationMatrix(crystal, orientation);
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) film.u[i][j] = m.u[i][j];
    }
  }
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, recipe.noise_cm);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const math::Mat3d b = CellMatrix(crystal);
  for (const SimulatedSpot& s : simulated.spots) {
    if (uniform(rng) < recipe.missing) continue;
    const math::Vec3d g = b * (math::Vec3d{double(s.h), double(s.k), double(s.l)});
    const double factor = 0.5 + uniform(rng);
    const bool simulated_intensity = recipe.material && recipe.spectrum;
    if (simulated_intensity && !(s.has_intensity && s.intensity > 0.0f)) continue;
    const double strength =
        simulated_intensity ? s.intensity * (0.8 + 0.4 * (factor - 0.5)) : factor / math::Dot(g, g);
    film.spots.push_back({s.x_cm + recipe.centre_dx_cm + noise(rng),
                          s.y_cm + recipe.centre_dy_cm + noise(rng), strength});
    film.stray.push_back(false);
    film.hkl.push_back({s.h, s.k, s.l});
  }
  const size_t kept = film.spots.size();
  const size_t strays =
      static_cast<size_t>(std::lround(recipe.outliers * static_cast<double>(kept)));
  std::uniform_int_distribution<size_t> pick(0, kept > 0 ? kept - 1 : 0);
  for (size_t i = 0; i < strays && kept > 0; ++i) {
    film.spots.push_back(
        {-4.5 + 9.0 * uniform(rng), -6.0 + 12.0 * uniform(rng), film.spots[pick(rng)].intensity});
    film.stray.push_back(true);
    film.hkl.push_back({0, 0, 0});
  }
  return film;
}

// The film of the crystal turned by `rotations` from the plane 1 1 0 facing the beam.
inline Film MakeFilm(const CrystalDefinition& crystal, const math::Vec3f& rotations,
                     const FilmRecipe& recipe, unsigned seed) {
  PlaneOrientation orientation;
  orientation.plane = {1, 1, 0};
  orientation.rotations = rotations;
  return MakeFilmOf(crystal, orientation, recipe, seed);
}

// The same film of a crystal in the orientation U (a crystal Cartesian vector into the laboratory).
inline Film MakeFilmInOrientation(const CrystalDefinition& crystal, const math::Mat3d& u,
                                  const FilmRecipe& recipe, unsigned seed) {
  MatrixOrientation orientation;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) orientation.u[i][j] = u[i][j];
  }
  return MakeFilmOf(crystal, orientation, recipe, seed);
}

// A random turn of the crystal from a seed.
inline math::Vec3f RandomRotations(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
  return {angle(rng), angle(rng) / 2.0f, angle(rng)};
}

}  // namespace synthetic

}  // namespace backlaue
