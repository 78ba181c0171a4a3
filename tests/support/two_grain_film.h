// A film of two grains of one crystal, for the tests of indexing several grains.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/synthetic_spot_film.h"

namespace backlaue {

namespace synthetic {

struct TwoGrainFilm {
  std::vector<LaueSpot> spots;
  std::vector<int> grain;       // the true grain of each spot (0 or 1; -1 for a stray spot)
  std::vector<bool> ambiguous;  // the other grain has a spot on top of it
  math::Mat3d u1{}, u2{};
};

// Two grains whose spots stand in the share `second_share` of all, the second grain's spots
// the weaker (a smaller volume), in one list.
inline TwoGrainFilm MakeTwoGrains(const CrystalDefinition& crystal, const math::Vec3f& rotations,
                                  const math::Mat3d& turn, double second_share, unsigned seed) {
  FilmRecipe recipe;
  recipe.outliers = 0.02;
  const Film first = MakeFilm(crystal, rotations, recipe, seed);
  recipe.outliers = 0.0;
  const Film second = MakeFilmInOrientation(crystal, first.u * turn, recipe, seed + 100);
  TwoGrainFilm film;
  film.u1 = first.u;
  film.u2 = second.u;
  const size_t n1 = first.spots.size();
  size_t n2 = static_cast<size_t>(
      std::lround(second_share / (1.0 - second_share) * static_cast<double>(n1)));
  std::vector<size_t> keep1(n1), keep2(second.spots.size());
  for (size_t i = 0; i < keep1.size(); ++i) keep1[i] = i;
  for (size_t i = 0; i < keep2.size(); ++i) keep2[i] = i;
  std::mt19937 rng(seed);
  std::shuffle(keep1.begin(), keep1.end(), rng);
  std::shuffle(keep2.begin(), keep2.end(), rng);
  if (n2 > keep2.size()) {
    // Too few spots of the second grain: fewer of the first keep the share.
    n2 = keep2.size();
    keep1.resize(static_cast<size_t>(
        std::lround((1.0 - second_share) / second_share * static_cast<double>(n2))));
  }
  keep2.resize(n2);
  const auto near_any = [](const LaueSpot& s, const std::vector<LaueSpot>& others) {
    return std::any_of(others.begin(), others.end(), [&s](const LaueSpot& o) {
      return std::hypot(o.x_cm - s.x_cm, o.y_cm - s.y_cm) < 0.05;
    });
  };
  for (const size_t i : keep1) {
    film.spots.push_back(first.spots[i]);
    film.grain.push_back(first.stray[i] ? -1 : 0);
    film.ambiguous.push_back(near_any(first.spots[i], second.spots));
  }
  for (const size_t i : keep2) {
    LaueSpot s = second.spots[i];
    s.intensity *= 0.5;
    film.spots.push_back(s);
    film.grain.push_back(1);
    film.ambiguous.push_back(near_any(s, first.spots));
  }
  return film;
}

}  // namespace synthetic

}  // namespace backlaue
