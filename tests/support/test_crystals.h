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
  math::Vec3f lengths, angles;
};

// Parameterised tests name their cases by the crystal.
inline void PrintTo(const TestCrystal& c, std::ostream* os) { *os << c.name; }

// Every centring of every system, for the tests that hold the search to its literal loops.
inline const TestCrystal kEveryLattice[] = {
    {"cubic P",
     CrystalSystem::kCubic,
     BravaisLattice::kPrimitive,
     {4.0f, 4.0f, 4.0f},
     {90, 90, 90}},
    {"cubic I",
     CrystalSystem::kCubic,
     BravaisLattice::kBodyCentred,
     {3.16f, 3.16f, 3.16f},
     {90, 90, 90}},
    {"cubic F",
     CrystalSystem::kCubic,
     BravaisLattice::kFaceCentred,
     {4.05f, 4.05f, 4.05f},
     {90, 90, 90}},
    {"tetragonal P",
     CrystalSystem::kTetragonal,
     BravaisLattice::kPrimitive,
     {3.9f, 3.9f, 6.2f},
     {90, 90, 90}},
    {"tetragonal I",
     CrystalSystem::kTetragonal,
     BravaisLattice::kBodyCentred,
     {3.3f, 3.3f, 5.1f},
     {90, 90, 90}},
    {"orthorhombic A",
     CrystalSystem::kOrthorhombic,
     BravaisLattice::kCentredA,
     {4.2f, 5.6f, 7.3f},
     {90, 90, 90}},
    {"orthorhombic B",
     CrystalSystem::kOrthorhombic,
     BravaisLattice::kCentredB,
     {4.2f, 5.6f, 7.3f},
     {90, 90, 90}},
    {"orthorhombic C",
     CrystalSystem::kOrthorhombic,
     BravaisLattice::kCentredC,
     {4.2f, 5.6f, 7.3f},
     {90, 90, 90}},
    {"orthorhombic F",
     CrystalSystem::kOrthorhombic,
     BravaisLattice::kFaceCentred,
     {4.2f, 5.6f, 7.3f},
     {90, 90, 90}},
    {"monoclinic P",
     CrystalSystem::kMonoclinic,
     BravaisLattice::kPrimitive,
     {5.1f, 6.3f, 7.7f},
     {90, 104.5f, 90}},
    {"monoclinic C",
     CrystalSystem::kMonoclinic,
     BravaisLattice::kCentredC,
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

// One of each system and of the centrings that change the reflections most.
inline const TestCrystal kTestCrystals[] = {
    kEveryLattice[0],  kEveryLattice[2],  kEveryLattice[4],  kEveryLattice[7],  kEveryLattice[9],
    kEveryLattice[11], kEveryLattice[12], kEveryLattice[13], kEveryLattice[14],
};

// The crystal of a test cell, at a film distance in centimetres.
inline CrystalDefinition CrystalOf(const TestCrystal& c, float distance = 3.0f) {
  CrystalDefinition crystal;
  crystal.system = c.system;
  crystal.lattice = c.lattice;
  crystal.lengths = c.lengths;
  crystal.angles = c.angles;
  crystal.distance = distance;
  return crystal;
}

}  // namespace test_crystals

}  // namespace backlaue
