// Packing and unpacking of a Miller index triple in an index code.
#pragma once

#include <cstdint>

#include "crystal/crystal.h"

// Packs (h, k, l), each within -39..39, into 1000000 + 10000|h| + 100|k| + |l| + sign flags.
int32_t IndexCode(int h, int k, int l);
// Inverse of IndexCode.
Vec3 DecodeIndexCode(int32_t code);
