// What every fuzz harness shares: its entry point and a check that stops the run on a fault.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/vec3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace backlaue {

// A broken promise of a reader is a finding like a crash: abort, so that the fuzzer keeps the
// input and the replay of the corpus fails on it.
inline void FuzzCheck(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline bool AllFinite(const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

inline bool AllFinite(const math::Vec3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline std::string_view InputText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace backlaue
