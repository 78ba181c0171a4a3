// The crystal definition: system, centring, cell and sample-to-detector distance.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace backlaue {

// Crystal system codes.
enum class CrystalSystem : int16_t {
  kCubic = 1,
  kTetragonal = 2,
  kOrthorhombic = 3,
  kMonoclinic = 4,
  kHexagonal = 5,
  kRhombohedral = 6,
  kTriclinic = 7,
};

// Bravais lattice codes.
enum class BravaisLattice : int16_t {
  kPrimitive = 1,
  kBodyCentred = 2,
  kFaceCentred = 3,
  kCentredA = 4,  // centred on the {100} faces
  kCentredB = 5,  // centred on the {010} faces
  kCentredC = 6,  // centred on the {001} faces
  kRhombohedralOnHexagonal = 7,
};

// The numeric code of a system or lattice, as the files, the dialogues and the tables keep it.
constexpr int CodeOf(CrystalSystem system) { return static_cast<int>(system); }
constexpr int CodeOf(BravaisLattice lattice) { return static_cast<int>(lattice); }

// The float form of the math kit's vector, which the search's bit-identical tables need.

struct CrystalDefinition {
  CrystalSystem system = CrystalSystem::kCubic;
  BravaisLattice lattice = BravaisLattice::kFaceCentred;
  math::Vec3f lengths{4.05f, 4.05f, 4.05f};  // a, b, c in angstroms
  // Cell angles in degrees, held as angle(a,b) = gamma, angle(a,c) = beta, angle(b,c) = alpha.
  math::Vec3f angles{90.0f, 90.0f, 90.0f};
  float distance = 5.0f;  // sample to detector, cm
};

}  // namespace backlaue
