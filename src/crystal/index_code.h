// Packing and unpacking of a Miller index triple in an index code, and the index code that a spot
// code carries.
//
// Each index takes two decimal digits, a tens digit of 0 to 3 for a non-negative index and 5 to 8
// for a negative one, then the units: the packed triple is 10000 |h| + 100 |k| + |l|, plus 500000,
// 5000 and 50 for a negative h, k and l. An index code is 1000000 plus the packed triple; a spot
// code is the spot number times 1000000 plus the packed triple with the sign of the number.
#pragma once

#include <array>
#include <cstdint>

#include "crystal/crystal.h"

namespace backlaue {

// The largest magnitude of an index that the two digits of a code hold.
inline constexpr int kLargestCodedIndex = 39;
// The leading 1 of an index code, and the unit of the spot number in a spot code.
inline constexpr int32_t kIndexCodeLead = 1000000;

// The packed triple of (h, k, l), each within -39..39.
int32_t PackIndices(int h, int k, int l);
// The six digits of a packed triple, two for each index, tens before units; digits above the
// sixth are ignored and every digit is 0 to 9.
std::array<int, 6> UnpackIndices(int32_t packed);

// 1000000 plus the packed triple.
int32_t IndexCode(int h, int k, int l);
// Inverse of IndexCode.
math::Vec3f DecodeIndexCode(int32_t code);
// The digits of IndexCode's packed triple (UnpackIndices of the code less its lead).
std::array<int, 6> IndexCodeDigits(int32_t code);

// The index code carried by a spot code: its packed triple, taken by magnitude after the spot
// number, with the lead of an index code. Defined for every 32-bit spot code.
int32_t IndexCodeOfSpot(int32_t spot_code);

}  // namespace backlaue
