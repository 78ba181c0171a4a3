// The states behind the golden printer files, shared by the byte and the preview tests.
#pragma once

#include <string>
#include <vector>

#include "core/work_modes.h"
#include "print/index_map.h"
#include "print/pattern_report.h"
#include "support/print_test_support.h"

namespace backlaue {

namespace print_test {

struct GoldenCase {
  CrystalDefinition crystal;
  KindOfWork kind_of_work = KindOfWork::kSimulation;
  IntensityMode intensity_mode = IntensityMode::kWithoutIntensities;
  SimulationInputs simulation;
  SearchSettings search;
  WorkArrays work;
  PatternLevels levels;
  std::string title;
  std::vector<double> picture;
  std::vector<TestSpot> spots;

  std::string Report() const {
    return PrintReport({.crystal = crystal,
                        .kind_of_work = kind_of_work,
                        .intensity_mode = intensity_mode,
                        .simulation = simulation,
                        .search = search,
                        .work = work,
                        .levels = levels,
                        .title = title,
                        .picture = picture});
  }
  std::string IndexMap() const { return PrintIndexMap(work, levels, intensity_mode); }
};

// A few picture pixels (x * 1000 + y); the last one lies below line 201 and is not printed.
inline std::vector<double> SmallPicture() {
  return {400010, 401010, 402011, 500150, 520201, 530202};
}

inline GoldenCase WithSpots(GoldenCase c, std::vector<TestSpot> spots) {
  c.work = MakeWork(spots);
  c.spots = std::move(spots);
  return c;
}

// Face-centred cubic aluminium, positions only: spots at the corners and inside the window.
inline GoldenCase PositionsCase() {
  GoldenCase c;
  c.crystal = {CrystalSystem::kCubic,
               BravaisLattice::kFaceCentred,
               {4.05f, 4.05f, 4.05f},
               {90, 90, 90},
               3.0f};
  c.simulation = {.max_index = 12, .plane = {1, 1, 0}, .rotations = {0.0f, 5.0f, -2.5f}};
  c.title = "Al 110 positions";
  c.picture = SmallPicture();
  return WithSpots(c, {{450, 60, -2146, 1, 1, 1},
                       {630, 60, -2145, 1, -1, 1},
                       {540, 180, -2144, 2, 2, 0},
                       {560, 150, -2143, 3, 1, 1},
                       {450, 300, -2142, -1, 1, 1},
                       {630, 300, -2141, 1, 1, -1}});
}

// Hexagonal zinc with intensities and the levels 10 % and 60 % (maximum intensity 8).
inline GoldenCase IntensitiesCase() {
  GoldenCase c;
  c.crystal = {CrystalSystem::kHexagonal,
               BravaisLattice::kPrimitive,
               {2.665f, 2.665f, 4.947f},
               {120, 90, 90},
               3.5f};
  c.intensity_mode = IntensityMode::kWithIntensities;
  c.simulation = {.max_index = 10, .plane = {0, 0, 1}, .rotations = {0.0f, 0.0f, 12.5f}};
  c.levels = {.max_intensity = 8.0f, .detection = 10.0f, .saturation = 60.0f};
  c.title = "Zn 0001";
  c.picture = SmallPicture();
  return WithSpots(c, {{540, 180, -2146, 0, 0, 2, 8.0f},    // 100 %: full square
                       {500, 120, -2145, 1, 0, 3, 0.84f},   // 10.5 %: one dot
                       {580, 120, -2144, 0, 1, 3, 2.4f},    // 30 %: g = 2, 3 x 3 at +1
                       {500, 240, -2143, -1, 1, 3, 4.0f},   // 50 %: g = 4, 5 x 5
                       {580, 240, -2142, 1, -1, 3, 0.4f},   // 5 %: not printed
                       {520, 200, -2141, 1, 1, 4, 1.6f}});  // 20 %: g = 1, 2 x 2 at +2
}

// An identification of a triclinic crystal, with intensities, levels never set (both 0).
inline GoldenCase IdentificationCase() {
  GoldenCase c;
  c.crystal = {CrystalSystem::kTriclinic,
               BravaisLattice::kPrimitive,
               {5.0f, 6.0f, 7.0f},
               {95.0f, 100.5f, 80.0f},
               4.5f};
  c.kind_of_work = KindOfWork::kIdentification;
  c.intensity_mode = IntensityMode::kWithIntensities;
  c.simulation = {.max_index = 8, .plane = {0, 0, 0}, .rotations = {0, 0, 0}};
  c.search = {.max_test_index = 5, .angular_tolerance = 1.5f, .index_tolerance = 0.1f};
  c.levels = {.max_intensity = 3.0f, .detection = 0.0f, .saturation = 0.0f};
  c.title = "Solution 2";
  c.picture = SmallPicture();
  return WithSpots(c, {{470, 90, 1, 1, 0, 0, 3.0f}, {600, 260, 2, 0, 1, -1, 0.3f}});
}

// The index map of four spots: 1 -2 0, -12 0 7, 39 -45 -3 and two neighbouring pixels of 2 0 0.
inline GoldenCase IndexMapCase() {
  GoldenCase c;
  return WithSpots(c, {{450, 60, -2146, 1, -2, 0},
                       {520, 150, -2145, -12, 0, 7},
                       {600, 250, -2144, 39, -45, -3},
                       {630, 300, -2143, 2, 0, 0},
                       {629, 300, -2143, 2, 0, 0}});
}

}  // namespace print_test

}  // namespace backlaue
