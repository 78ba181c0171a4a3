// The directions of the planes a lattice reflects up to an index, and the nearest one to a normal.
#include "identify/plane_directions.h"

#include <algorithm>
#include <cmath>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"

namespace backlaue {

namespace {
int Gcd(int a, int b) {
  while (b != 0) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The first order in which the lattice reflects the direction (h k l) of coprime indices: a
// centred lattice reflects a forbidden direction first as 2 (h k l), the rhombohedral lattice on
// hexagonal axes as 3 (h k l), as the search's candidate planes have it.
int FirstOrder(int h, int k, int l, BravaisLattice lattice) {
  if (lattice == BravaisLattice::kRhombohedralOnHexagonal) return (-h + k + l) % 3 == 0 ? 1 : 3;
  return CentringAllows(h, k, l, lattice) ? 1 : 2;
}

// Cells per axis: about one plane per cell that the unit sphere crosses (the sphere crosses about
// pi n^2 of the n^3 cells), within bounds that keep the grid small.
int CellsPerAxis(size_t planes) {
  const int n = static_cast<int>(std::sqrt(static_cast<double>(planes) / 3.14159265358979));
  return std::clamp(n, 8, 128);
}
}  // namespace

AngleWindow MakeAngleWindow(double degrees) {
  AngleWindow w;
  w.radians = std::clamp(degrees, 0.0, 90.0) * kDegToRad;
  w.cosine = std::cos(w.radians);
  w.chord = 2.0 * std::sin(w.radians / 2.0);
  return w;
}

PlaneDirections::PlaneDirections(const CrystalDefinition& crystal, int max_index) {
  const math::Mat3d b = CellMatrix(crystal);
  const bool hexagonal = crystal.system == CrystalSystem::kHexagonal;
  for (int h = -max_index; h <= max_index; ++h) {
    for (int k = -max_index; k <= max_index; ++k) {
      for (int l = -max_index; l <= max_index; ++l) {
        if (Gcd(Gcd(std::abs(h), std::abs(k)), std::abs(l)) != 1) continue;
        const int order = FirstOrder(h, k, l, crystal.lattice);
        const int H = order * h, K = order * k, L = order * l;
        if (std::abs(H) > max_index || std::abs(K) > max_index || std::abs(L) > max_index) continue;
        if (hexagonal && std::abs(H + K) > max_index) continue;
        indices_.push_back(
            {static_cast<int16_t>(H), static_cast<int16_t>(K), static_cast<int16_t>(L)});
        directions_.push_back(math::Normalised(b * math::Vec3d{double(h), double(k), double(l)}));
      }
    }
  }
  cells_ = CellsPerAxis(indices_.size());
  const size_t total = static_cast<size_t>(cells_) * cells_ * cells_;
  std::vector<uint32_t> cell_of(indices_.size());
  cell_start_.assign(total + 1, 0);
  for (size_t p = 0; p < directions_.size(); ++p) {
    const math::Vec3d& d = directions_[p];
    const size_t cell =
        (static_cast<size_t>(Cell(d[0])) * cells_ + Cell(d[1])) * cells_ + Cell(d[2]);
    cell_of[p] = static_cast<uint32_t>(cell);
    ++cell_start_[cell + 1];
  }
  for (size_t c = 0; c < total; ++c) cell_start_[c + 1] += cell_start_[c];
  planes_in_cells_.resize(indices_.size());
  std::vector<uint32_t> next(cell_start_.begin(), cell_start_.end() - 1);
  for (size_t p = 0; p < directions_.size(); ++p) {
    planes_in_cells_[next[cell_of[p]]++] = static_cast<int32_t>(p);
  }
}

int PlaneDirections::Cell(double coordinate) const {
  const int cell = static_cast<int>(std::floor((coordinate + 1.0) * 0.5 * cells_));
  return std::clamp(cell, 0, cells_ - 1);
}

int PlaneDirections::Nearest(const math::Vec3d& unit, const AngleWindow& window,
                             double& cosine) const {
  cosine = window.cosine;
  if (!std::isfinite(unit[0]) || !std::isfinite(unit[1]) || !std::isfinite(unit[2])) return -1;
  // A direction within the tolerance lies within the chord of it in every coordinate.
  std::array<int, 3> low{}, high{};
  for (size_t i = 0; i < 3; ++i) {
    low[i] = Cell(unit[i] - window.chord);
    high[i] = Cell(unit[i] + window.chord);
  }
  int best = -1;
  double best_cosine = window.cosine;
  for (int x = low[0]; x <= high[0]; ++x) {
    for (int y = low[1]; y <= high[1]; ++y) {
      const size_t row = (static_cast<size_t>(x) * cells_ + y) * cells_;
      const uint32_t begin = cell_start_[row + static_cast<size_t>(low[2])];
      const uint32_t end = cell_start_[row + static_cast<size_t>(high[2]) + 1];
      for (uint32_t i = begin; i < end; ++i) {
        const int plane = planes_in_cells_[i];
        const double c = math::Dot(directions_[static_cast<size_t>(plane)], unit);
        if (c >= best_cosine) {
          best_cosine = c;
          best = plane;
        }
      }
    }
  }
  cosine = best_cosine;
  return best;
}

}  // namespace backlaue
