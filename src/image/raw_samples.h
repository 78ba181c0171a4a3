// Samples stored as plain numbers (EDF data blocks, image-plate scans): their types and their
// conversion into the float pixels of a film image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace backlaue {

enum class RawSampleKind { kUnsigned, kSigned, kFloat };

struct RawSampleType {
  int bytes = 1;  // 1, 2, 4 or 8 (a float is 4 or 8)
  RawSampleKind kind = RawSampleKind::kUnsigned;
  bool big_endian = false;
};

// The largest value an integer type holds (where a pixel is saturated); 0 for floats.
float RawFullScale(RawSampleType type);

// Converts count samples at data into out. Floating-point samples that are not finite or lie
// beyond the range of a float are stored as 0 and counted in the return value.
size_t ConvertRawSamples(const std::uint8_t* data, size_t count, RawSampleType type, float* out);

}  // namespace backlaue
