// Unit directions grouped into cells on the sphere, to find those whose cosine with a given
// direction lies in a window without looking at every one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace backlaue {

// Cells of a cube laid around the sphere (each face cut into grid x grid squares, in rows).
// Every cell keeps its members' unit vectors and indices in increasing order of index, a unit
// centre and the cosine and squared sine of an angular radius: no member is farther than that angle
// from the centre, with room for rounding. The members of cell c are the slots first[c] to first[c
// + 1] - 1.
struct DirectionCells {
  std::vector<float> centre_x, centre_y, centre_z, cos_radius, sin_radius_squared;  // per cell
  std::vector<uint32_t> first;  // per cell and one past the last
  std::vector<float> x, y, z;   // members, cell by cell
  std::vector<uint32_t> index;
  size_t directions = 0;
};

// `x`, `y`, `z`: the unit vectors in single precision, all of the same length.
DirectionCells GroupDirections(const std::vector<float>& x, const std::vector<float>& y,
                               const std::vector<float>& z);

// Working space of DirectionsInWindow, kept between calls.
struct WindowScratch {
  std::vector<uint64_t> bits;
  std::vector<uint8_t> open;
};

// Replaces `found` by the index, in increasing order, of every direction v other than `skip`
// whose cosine u . v, worked out in single precision as u.x * v.x + u.y * v.y + u.z * v.z, lies in
// [low, high]: the same set as that test made on every direction.
void DirectionsInWindow(const DirectionCells& cells, float ux, float uy, float uz, float low,
                        float high, uint32_t skip, WindowScratch& scratch,
                        std::vector<uint32_t>& found);

// The same set as DirectionsInWindow, found by testing every direction in turn: for the first
// few first planes of a search, before the cells pay for their grouping.
void EveryDirectionInWindow(const std::vector<float>& x, const std::vector<float>& y,
                            const std::vector<float>& z, float ux, float uy, float uz, float low,
                            float high, uint32_t skip, std::vector<uint32_t>& found);

}  // namespace backlaue
