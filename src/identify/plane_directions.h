// The directions of the planes a lattice reflects up to an index, and the nearest one to a normal.
#pragma once

#include <cstdint>
#include <vector>

#include "crystal/crystal.h"
#include "identify/index_spot.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// An angular tolerance as the tests of a lookup need it.
struct AngleWindow {
  double radians = 0.0;
  double cosine = 1.0;
  double chord = 0.0;  // of the angle on the unit sphere
};
AngleWindow MakeAngleWindow(double degrees);

// One plane for every direction of the lattice, in the first order that the lattice reflects
// (doubled or tripled where the centring forbids the first, as in the search's candidate planes),
// with every index up to `max_index` in magnitude (on hexagonal axes also i = -(h + k), so that
// the set has the symmetry of the lattice), as a unit direction of the crystal's Cartesian
// frame; with a grid of cells over the unit cube that finds the planes near a direction without
// looking at the others.
class PlaneDirections {
 public:
  PlaneDirections(const CrystalDefinition& crystal, int max_index);

  size_t size() const { return indices_.size(); }
  const MillerTriple& Indices(int plane) const { return indices_[static_cast<size_t>(plane)]; }
  const math::Vec3d& Direction(int plane) const { return directions_[static_cast<size_t>(plane)]; }

  // The plane nearest to the unit vector `unit` within the window (its cosine with it in
  // `cosine`), or -1 when there is none (also for a vector that is not finite).
  int Nearest(const math::Vec3d& unit, const AngleWindow& window, double& cosine) const;

 private:
  int Cell(double coordinate) const;

  std::vector<MillerTriple> indices_;
  std::vector<math::Vec3d> directions_;
  int cells_ = 1;                     // per axis, over [-1, 1]
  std::vector<uint32_t> cell_start_;  // of each cell in `planes_in_cells_`, and one past the end
  std::vector<int32_t> planes_in_cells_;
};

}  // namespace backlaue
