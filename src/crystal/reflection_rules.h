// Which index triples stand for a distinct, allowed lattice plane in the orientation search.
#pragma once

#include <cstdint>

// Whether (h, k, l) is a candidate plane for a search up to the maximum test index: not a multiple
// of a smaller triple, allowed by the centring, and within the hexagonal range.
bool IsCandidatePlane(int h, int k, int l, int max_index, int16_t system, int16_t lattice);
// Whether the centring of a lattice of codes 1 to 6 lets (h, k, l) reflect.
bool CentringAllows(int h, int k, int l, int16_t lattice);
