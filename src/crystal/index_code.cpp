// Packing and unpacking of a Miller index triple in an index code.
#include "crystal/index_code.h"

#include <cstdlib>

int32_t IndexCode(int h, int k, int l) {
  return 1000000 + 10000 * std::abs(h) + 100 * std::abs(k) + std::abs(l) + (h < 0 ? 500000 : 0) +
         (k < 0 ? 5000 : 0) + (l < 0 ? 50 : 0);
}

namespace {
// A tens digit of 0-3 is a non-negative index, 5-8 a negative one.
float IndexFromDigits(int t, int u) {
  return static_cast<float>(t < 5 ? 10 * t + u : -(10 * (t - 5) + u));
}
}  // namespace

Vec3 DecodeIndexCode(int32_t code) {
  int c = code - 1000000;
  std::array<int, 6> d{};
  for (int i = 5; i >= 0; --i) {
    d[static_cast<size_t>(i)] = c % 10;
    c /= 10;
  }
  return {IndexFromDigits(d[0], d[1]), IndexFromDigits(d[2], d[3]), IndexFromDigits(d[4], d[5])};
}
