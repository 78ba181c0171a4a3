// One crystal of every system and of the centrings that change the reflections: the cells that
// the tests and benchmarks of identification, indexing and refinement run over.
#pragma once

#include <ostream>
#include <string>

#include "crystal/crystal.h"

namespace backlaue {

namespace test_crystals {

struct TestCrystal {
  std::string name;
  CrystalSystem system;
  BravaisLattice lattice;
  Vec3 lengths, angles;
};

// Parameterised tests name their cases by the crystal.
inline void PrintTo(const TestCrystal& c, std::ostream* os) { *os << c.name; }

inline const TestCrystal kTestCrystals[] = {
    {"cubic P",
     CrystalSystem::kCubic,
     BravaisLattice::kPrimitive,
     {4.0f, 4.0f, 4.0f},
     {90, 90, 90}},
    {"cubic F",
     CrystalSystem::kCubic,
     BravaisLattice::kFaceCentred,
     {4.05f, 4.05f, 4.05f},
     {90, 90, 90}},
    {"tetragonal I",
     CrystalSystem::kTetragonal,
     BravaisLattice::kBodyCentred,
     {3.3f, 3.3f, 5.1f},
     {90, 90, 90}},
    {"orthorhombic C",
     CrystalSystem::kOrthorhombic,
     BravaisLattice::kCentredC,
     {4.2f, 5.6f, 7.3f},
     {90, 90, 90}},
    {"monoclinic P",
     CrystalSystem::kMonoclinic,
     BravaisLattice::kPrimitive,
     {5.1f, 6.3f, 7.7f},
     {90, 104.5f, 90}},
    {"hexagonal P",
     CrystalSystem::kHexagonal,
     BravaisLattice::kPrimitive,
     {3.21f, 3.21f, 5.21f},
     {120, 90, 90}},
    {"hexagonal R",
     CrystalSystem::kHexagonal,
     BravaisLattice::kRhombohedralOnHexagonal,
     {4.99f, 4.99f, 17.06f},
     {120, 90, 90}},
    {"rhombohedral",
     CrystalSystem::kRhombohedral,
     BravaisLattice::kPrimitive,
     {5.0f, 5.0f, 5.0f},
     {80, 80, 80}},
    {"triclinic",
     CrystalSystem::kTriclinic,
     BravaisLattice::kPrimitive,
     {5.2f, 6.1f, 7.0f},
     {84, 101, 95}},
};

}  // namespace test_crystals

}  // namespace backlaue
