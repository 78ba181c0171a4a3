// The shape of a cell, which a Laue film fixes (it does not fix the scale): the ratios b/a and
// c/a and the three angles, which of them a crystal system leaves free, the directions of the
// planes of a shape, and the strain of a shape against the cell given.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "identify/orientation_matrix.h"
#include "solutions/spot_refinement.h"

namespace backlaue {

enum CellShapeIndex { kBOverA, kCOverA, kAlphaDeg, kBetaDeg, kGammaDeg };
inline constexpr int kCellShapeParameters = 5;
// b_over_a, c_over_a, alpha_deg, beta_deg, gamma_deg (alpha = angle(b, c), beta = angle(a, c),
// gamma = angle(a, b)).
const char* CellShapeName(int parameter);

using CellShape = std::array<double, kCellShapeParameters>;
CellShape ShapeOfCrystal(const CrystalDefinition& crystal);

// Which of the five the crystal's system leaves free: tetragonal and hexagonal c/a, orthorhombic
// b/a and c/a, monoclinic also beta, rhombohedral alpha (beta and gamma follow it), triclinic all;
// cubic none.
std::array<bool, kCellShapeParameters> FreeCellShape(const CrystalDefinition& crystal);
// Why the cell of this crystal cannot be refined (empty when it can).
std::string CellShapeRefusal(const CrystalDefinition& crystal);
// The shape with the values that the system ties to a free one set from it.
CellShape TiedShape(const CrystalDefinition& crystal, CellShape shape);

// The crystal with the shape, a kept.
CrystalDefinition CrystalOfShape(const CrystalDefinition& given, const CellShape& shape);

// The linear map that carries the crystal Cartesian directions of the planes of the given cell
// into those of the cell of the shape (the unit directions then need scaling to length 1); a
// shape that makes no cell gives the identity.
math::Mat3d ShapePlaneMap(const CrystalDefinition& given, const CellShape& shape);

// The deviatoric strain of the cell of the shape against the given one, in the crystal's Cartesian
// frame, in units of 1e-3: the symmetric part of the map of the given cell's edges onto the
// shape's, scaled to keep the volume, less the unit. In the order 11, 22, 33, 12, 13, 23.
inline constexpr int kStrainComponents = 6;
const char* StrainName(int component);  // strain_11 ... strain_23
using Strain = std::array<double, kStrainComponents>;
Strain DeviatoricStrain(const CrystalDefinition& given, const CellShape& shape);

// The strain and its standard uncertainties from the covariance of the five shape values (rows
// and columns of the values that are not free zero).
struct StrainEstimate {
  Strain value{};
  Strain sigma{};
};
StrainEstimate EstimateStrain(
    const CrystalDefinition& given, const CellShape& shape,
    const std::array<std::array<double, kCellShapeParameters>, kCellShapeParameters>& covariance);

// The shape values of a refinement's parameters, from `offset` on.
CellShape ShapeAt(const std::vector<double>& values, size_t offset);

// The outcome of a refinement of the shape.
struct CellRefinement {
  CrystalDefinition crystal;  // the refined cell, a kept as given
  std::array<RefinedParameter, kCellShapeParameters> parameters{};
  std::array<std::array<double, kCellShapeParameters>, kCellShapeParameters> covariance{};
  StrainEstimate strain;
};
// From the rounds' outcome, whose shape values start at `offset`.
CellRefinement CellOutcome(const CrystalDefinition& given, const SpotRounds& fit, size_t offset);

}  // namespace backlaue
