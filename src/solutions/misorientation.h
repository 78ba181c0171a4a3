// The misorientation of two grains of one crystal and whether it is a twin law.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "identify/laue_group.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// The rotation that carries grain 1 onto grain 2 in grain 1's crystal frame, of the smallest
// angle among those that the Laue group makes equivalent (u1 R1 and u2 R2 for R1, R2 in it).
struct Misorientation {
  double angle_degrees = 0.0;
  math::Mat3d rotation = math::Mat3d::Identity();  // in grain 1's crystal Cartesian frame
  math::Vec3d axis{};                              // unit, the same frame
  math::Vec3d direction{};  // the axis as direction indices [u v w], the largest 1 in magnitude
  // The smallest whole direction indices within the axis tolerance of the axis, when some fit.
  std::optional<std::array<int, 3>> whole_direction;
};

// u1, u2 carry the crystal's Cartesian frame into the laboratory.
Misorientation GrainMisorientation(const math::Mat3d& u1, const math::Mat3d& u2,
                                   const LaueGroup& group, const CrystalDefinition& crystal,
                                   double axis_tolerance_degrees = 0.5);

// The unit axis of a rotation (either sign for a half turn; the x axis for the identity).
math::Vec3d RotationAxis(const math::Mat3d& rotation);

// The smallest whole numbers of at most `largest` in magnitude whose direction lies within
// `tolerance_degrees` of `direction` (vectors of the lattice through `to_cartesian`, whose
// column j is the Cartesian vector of the j-th unit index); nullopt when none does.
std::optional<std::array<int, 3>> WholeIndicesNear(const math::Vec3d& direction,
                                                   const math::Mat3d& to_cartesian,
                                                   double tolerance_degrees, int largest);

// The Sigma of a coincidence rotation of a cubic lattice, given in the cubic axes: the smallest
// d for which d R is a whole matrix (the rotation of the coincidence site lattice), when a
// rotation M / d with d up to `largest` lies within `tolerance_degrees` of R; 0 when none does.
// The same Sigma holds for the primitive, body- and face-centred cubic lattices.
int CoincidenceSigma(const math::Mat3d& rotation, double tolerance_degrees, int largest = 49);

// A twin law: a coincidence rotation of a cubic lattice (sigma), or a half turn about a
// low-index direction [u v w] or plane normal (h k l).
struct TwinLaw {
  int sigma = 0;              // 3 or more for a cubic coincidence; 0 for a half turn
  bool plane_normal = false;  // the half turn is about the normal of (h k l), not [u v w]
  std::array<int, 3> indices{};
};

// The twin law that relates the grains within `tolerance_degrees`, when one does: for a cubic
// crystal a coincidence rotation of Sigma 3 to 49, else a half turn about a direction or plane
// normal with indices up to 3, under any of the equivalent rotations.
std::optional<TwinLaw> FindTwinLaw(const math::Mat3d& u1, const math::Mat3d& u2,
                                   const LaueGroup& group, const CrystalDefinition& crystal,
                                   double tolerance_degrees = 0.5);

// The rotations of the twin laws that FindTwinLaw names apart from the cubic coincidences above
// Sigma 3: half turns about every direction [u v w] and plane normal (h k l) with indices up to 3,
// in the crystal's Cartesian frame, each axis once. A grain u1 has its twins at u1 R.
std::vector<math::Mat3d> TwinRotations(const CrystalDefinition& crystal);

// "60.00 degrees about [1 1 1]", with real indices ("[0.414 1 0.127]") when no whole ones fit.
std::string MisorientationText(const Misorientation& m);
// "Sigma 3", "180 degrees about [1 1 0]", "180 degrees about the normal of (1 0 -1 2)".
std::string TwinLawText(const TwinLaw& twin, const CrystalDefinition& crystal);

}  // namespace backlaue
