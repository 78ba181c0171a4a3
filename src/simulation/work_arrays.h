// The per-pattern work arrays: spot map of the pattern window, spot intensities, spot counter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pattern_window.h"
#include "crystal/index_code.h"
#include "geometry/geometry.h"

namespace backlaue {

inline constexpr int kWindowWidth = kWindowRight - kWindowLeft + 1;   // 181 columns
inline constexpr int kWindowHeight = kWindowBottom - kWindowTop + 1;  // 241 rows
inline constexpr int16_t kFirstSpotNumber = -2146;
inline constexpr int16_t kLastSpotNumber = 2147;

// One signed spot code per pixel of the pattern window, kept in three blocks of rows
// (60-140, 141-220, 221-300). 0 means no spot.
class SpotMap {
 public:
  static constexpr std::array<int, 3> kBlockFirstRow{60, 141, 221};
  static constexpr std::array<int, 3> kBlockRows{81, 80, 80};

  SpotMap();
  // x in 450..630, y in 60..300; anything else reads 0 and writes nothing.
  int32_t Get(int x, int y) const;
  void Set(int x, int y, int32_t code);
  void Clear();

 private:
  static int BlockOf(int y);
  std::array<std::vector<int32_t>, 3> blocks_;
};

// Intensities indexed by spot number, -2146 to 2147; element 0 stays 0.
class SpotIntensityList {
 public:
  SpotIntensityList() : values_(kLastSpotNumber - kFirstSpotNumber + 1, 0.0f) {}
  float Get(int n) const { return InRange(n) ? values_[Index(n)] : 0.0f; }
  void Set(int n, float value) {
    if (InRange(n) && n != 0) values_[Index(n)] = value;
  }
  static bool InRange(int n) { return n >= kFirstSpotNumber && n <= kLastSpotNumber; }

 private:
  static std::size_t Index(int n) { return static_cast<std::size_t>(n - kFirstSpotNumber); }
  std::vector<float> values_;
};

struct WorkArrays {
  SpotMap spot_map;
  SpotIntensityList intensities;
  int16_t spot_counter = kFirstSpotNumber;
};

// Spot code of spot number n with indices h, k, l, computed wide so that the caller can tell
// whether it fits in 32 signed bits; the number is code / 1000000 truncated.
int64_t SpotCode(int32_t n, int h, int k, int l);
inline int32_t SpotNumberOf(int32_t code) { return code / kIndexCodeLead; }

}  // namespace backlaue
