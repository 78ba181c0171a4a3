// Helpers of the printing tests: small spot maps, rectangles read back from a job, golden files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "simulation/work_arrays.h"
#include "support/file_support.h"

namespace backlaue {

namespace print_test {

// A spot at one pixel of the pattern window.
struct TestSpot {
  int x, y;
  int16_t number;
  int h, k, l;
  float intensity = 0.0f;
};

inline WorkArrays MakeWork(const std::vector<TestSpot>& spots) {
  WorkArrays work;
  for (const TestSpot& spot : spots) {
    work.spot_map.Set(spot.x, spot.y,
                      static_cast<int32_t>(SpotCode(spot.number, spot.h, spot.k, spot.l)));
    work.intensities.Set(spot.number, spot.intensity);
  }
  return work;
}

// A filled dot rectangle as the five commands write it.
struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

// Every dot rectangle of a job, in order, read with a pattern of its own (independent of the
// preview's reader).
inline std::vector<Rect> Rectangles(const std::string& job) {
  static const std::regex kRect(
      "\x1b\\*p ?(-?[0-9]+) X\x1b\\*p ?(-?[0-9]+) Y\x1b\\*c ?([0-9]+) A\x1b\\*c ?([0-9]+) "
      "B\x1b\\*c0P");
  std::vector<Rect> rects;
  for (auto it = std::sregex_iterator(job.begin(), job.end(), kRect); it != std::sregex_iterator();
       ++it) {
    rects.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])});
  }
  return rects;
}

inline std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(BACKLAUE_TEST_DIR) / "golden" / name;
}

// A missing golden is written and the test fails; a mismatch writes NAME.actual beside it.
inline void ExpectGoldenBytes(const std::string& name, const std::string& actual) {
  const std::filesystem::path golden = GoldenPath(name);
  std::filesystem::path actual_path = golden;
  actual_path += ".actual";
  const auto expected = ReadTestFile(golden);
  if (!expected) {
    std::ofstream(golden, std::ios::binary) << actual;
    FAIL() << "wrote the missing golden " << golden << "; check it and run again";
  }
  if (*expected != actual) {
    std::ofstream(actual_path, std::ios::binary) << actual;
    FAIL() << golden << " differs; see " << actual_path;
  }
  std::filesystem::remove(actual_path);
}

}  // namespace print_test

}  // namespace backlaue
