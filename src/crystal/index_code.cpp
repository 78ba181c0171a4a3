// Packing and unpacking of a Miller index triple in an index code, and the index code that a spot
// code carries.
#include "crystal/index_code.h"

#include <cstdlib>

namespace backlaue {

int32_t PackIndices(int h, int k, int l) {
  return 10000 * std::abs(h) + 100 * std::abs(k) + std::abs(l) + (h < 0 ? 500000 : 0) +
         (k < 0 ? 5000 : 0) + (l < 0 ? 50 : 0);
}

std::array<int, 6> UnpackIndices(int32_t packed) {
  std::array<int, 6> digit{};
  int rest = packed;
  for (int i = 5; i >= 0; --i) {
    digit[static_cast<size_t>(i)] = ((rest % 10) + 10) % 10;
    rest /= 10;
  }
  return digit;
}

int32_t IndexCode(int h, int k, int l) { return kIndexCodeLead + PackIndices(h, k, l); }

std::array<int, 6> IndexCodeDigits(int32_t code) { return UnpackIndices(code - kIndexCodeLead); }

namespace {
// A tens digit of 0-3 is a non-negative index, 5-8 a negative one.
float IndexFromDigits(int t, int u) {
  return static_cast<float>(t < 5 ? 10 * t + u : -(10 * (t - 5) + u));
}
}  // namespace

math::Vec3f DecodeIndexCode(int32_t code) {
  const std::array<int, 6> d = IndexCodeDigits(code);
  return {IndexFromDigits(d[0], d[1]), IndexFromDigits(d[2], d[3]), IndexFromDigits(d[4], d[5])};
}

int32_t IndexCodeOfSpot(int32_t spot_code) {
  // Wide, so that no magnitude overflows.
  const int64_t value = spot_code;
  const int64_t number = value / kIndexCodeLead;
  const int64_t packed = std::llabs(value) - std::llabs(number) * kIndexCodeLead;
  return static_cast<int32_t>(packed + kIndexCodeLead);
}

}  // namespace backlaue
