// The whole-film simulation against the pattern window's: the same spots where both reach.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "geometry/geometry.h"
#include "simulation/simulate.h"
#include "simulation/work_arrays.h"

namespace {

TEST(WholeFilmSimulation, HoldsTheWindowsSpotsAndOnlyRaysThatReachTheFilm) {
  struct Case {
    CrystalSystem system;
    BravaisLattice lattice;
    Vec3 lengths, angles;
    std::array<int16_t, 3> plane;
    Vec3 rotations;
  };
  const Case cases[] = {
      {kCubic, kFaceCentred, {5.43f, 5.43f, 5.43f}, {90, 90, 90}, {1, 1, 1}, {3, 2, 0}},
      {kHexagonal, kPrimitive, {3.21f, 3.21f, 5.21f}, {120, 90, 90}, {0, 0, 1}, {10, -5, 20}},
      {kTriclinic, kPrimitive, {5.2f, 6.1f, 7.0f}, {84, 101, 95}, {1, 2, 3}, {-7, 4, 30}},
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(film_in_window, window.spots.size()) << "system " << c.system;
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

}  // namespace
