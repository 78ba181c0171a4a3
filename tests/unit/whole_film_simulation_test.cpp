// The whole-film simulation against the pattern window's: the same spots where both reach.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "geometry/geometry.h"
#include "simulation/simulate.h"
#include "simulation/work_arrays.h"

using namespace backlaue;

namespace {

// A cubic, a hexagonal and a triclinic crystal, each in an orientation of its own.
struct FilmCase {
  CrystalSystem system;
  BravaisLattice lattice;
  math::Vec3f lengths, angles;
  std::array<int16_t, 3> plane;
  math::Vec3f rotations;
};
const FilmCase kFilmCases[] = {
    {CrystalSystem::kCubic,
     BravaisLattice::kFaceCentred,
     {5.43f, 5.43f, 5.43f},
     {90, 90, 90},
     {1, 1, 1},
     {3, 2, 0}},
    {CrystalSystem::kHexagonal,
     BravaisLattice::kPrimitive,
     {3.21f, 3.21f, 5.21f},
     {120, 90, 90},
     {0, 0, 1},
     {10, -5, 20}},
    {CrystalSystem::kTriclinic,
     BravaisLattice::kPrimitive,
     {5.2f, 6.1f, 7.0f},
     {84, 101, 95},
     {1, 2, 3},
     {-7, 4, 30}},
};

TEST(WholeFilmSimulation, HoldsTheWindowsSpotsAndOnlyRaysThatReachTheFilm) {
  for (const FilmCase& c : kFilmCases) {
    SimulationRequest request;
    request.crystal.system = c.system;
    request.crystal.lattice = c.lattice;
    request.crystal.lengths = c.lengths;
    request.crystal.angles = c.angles;
    request.crystal.distance = 3.0f;
    request.max_index = 10;
    request.orientation = PlaneOrientation{c.plane, c.rotations};
    WorkArrays window_work, film_work;
    float max_window = 0.0f, max_film = 0.0f;
    const SimulationResult window = SimulatePattern(request, window_work, max_window);
    request.whole_film = true;
    const SimulationResult film = SimulatePattern(request, film_work, max_film);

    std::map<std::tuple<int, int, int>, const SimulatedSpot*> by_indices;
    for (const SimulatedSpot& s : film.spots) {
      by_indices[{s.h, s.k, s.l}] = &s;
      // Every ray of the whole film runs back towards the film.
      EXPECT_GT(s.ray[0], 0.0f) << s.h << " " << s.k << " " << s.l;
      EXPECT_TRUE(std::isfinite(s.x_cm) && std::isfinite(s.y_cm));
    }
    ASSERT_FALSE(window.spots.empty());
    size_t film_in_window = 0;
    for (const SimulatedSpot& s : film.spots) film_in_window += s.px != 0;
    EXPECT_EQ(film_in_window, window.spots.size()) << "system " << CodeOf(c.system);
    for (const SimulatedSpot& s : window.spots) {
      const auto it = by_indices.find({s.h, s.k, s.l});
      ASSERT_NE(it, by_indices.end()) << s.h << " " << s.k << " " << s.l;
      EXPECT_EQ(it->second->x_cm, s.x_cm);
      EXPECT_EQ(it->second->y_cm, s.y_cm);
      EXPECT_EQ(it->second->px, s.px);
      EXPECT_EQ(it->second->py, s.py);
    }
    // The whole film numbers nothing and leaves the work arrays empty.
    EXPECT_EQ(film_work.spot_counter, WorkArrays{}.spot_counter);
  }
}

// The planes of every direction: each once (of a pair of opposite normals, the one towards the
// source), with its normal and ray, when the spectrum reaches its first harmonic; rays forwards
// and sideways beside those of the back film, which keep their directions.
TEST(WholeFilmSimulation, PlanesOfEveryDirectionAreThoseTheSpectrumReflects) {
  for (const FilmCase& c : kFilmCases) {
    SCOPED_TRACE(CodeOf(c.system));
    SimulationRequest request;
    request.crystal.system = c.system;
    request.crystal.lattice = c.lattice;
    request.crystal.lengths = c.lengths;
    request.crystal.angles = c.angles;
    request.crystal.distance = 3.0f;
    request.max_index = 8;
    request.orientation = PlaneOrientation{c.plane, c.rotations};
    request.whole_film = true;
    WorkArrays work;
    float max_intensity = 0.0f;
    const SimulationResult back = SimulatePattern(request, work, max_intensity);
    const std::vector<SimulatedPlane> planes = SimulatePlanes(request, max_intensity);

    std::map<std::tuple<int, int, int>, const SimulatedPlane*> by_indices;
    size_t forwards = 0;
    for (const SimulatedPlane& p : planes) {
      EXPECT_TRUE(by_indices.emplace(std::tuple<int, int, int>{p.h, p.k, p.l}, &p).second);
      EXPECT_EQ(by_indices.count({-p.h, -p.k, -p.l}), 0u) << p.h << " " << p.k << " " << p.l;
      EXPECT_TRUE(IsSimulatedTriple(c.system, c.lattice, 8, p.h, p.k, p.l));
      const double length = math::Norm(p.normal);
      ASSERT_GT(length, 0.0);
      const double sin_theta = p.normal.x / length;
      EXPECT_GT(sin_theta, 0.0);
      EXPECT_GE(2.0 * ReflectionSpacing(request.crystal, p.h, p.k, p.l) * sin_theta, 0.5);
      // The ray is the beam's mirror image in the plane: cos(2 theta) = 1 - 2 sin^2(theta).
      EXPECT_NEAR(-p.ray[0], 1.0 - 2.0 * sin_theta * sin_theta, 1e-6);
      EXPECT_FALSE(p.has_intensity);
      forwards += p.ray[0] < 0.0f;
    }
    EXPECT_GT(forwards, 50u);
    size_t kept = 0;
    for (const SimulatedSpot& s : back.spots) {
      const auto it = by_indices.find({s.h, s.k, s.l});
      if (2.0 * ReflectionSpacing(request.crystal, s.h, s.k, s.l) *
              std::sqrt((1.0 + s.ray[0]) / 2.0) <
          0.5 - 1e-5) {
        EXPECT_EQ(it, by_indices.end());
        continue;
      }
      ASSERT_NE(it, by_indices.end()) << s.h << " " << s.k << " " << s.l;
      ++kept;
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(it->second->ray[i], s.ray[i], 2e-6);
    }
    EXPECT_GT(kept, back.spots.size() / 2);
  }
}

}  // namespace
