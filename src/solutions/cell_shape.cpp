// The shape of a cell, which a Laue film fixes (it does not fix the scale): the ratios b/a and
// c/a and the three angles, which of them a crystal system leaves free, the directions of the
// planes of a shape, and the strain of a shape against the cell given.
#include "solutions/cell_shape.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "crystal/cell_metric.h"

namespace backlaue {

namespace {

// Must stay in the order of CellShapeIndex, which CellShapeName uses as the subscript.
constexpr std::array<const char*, kCellShapeParameters> kNames = {
    "b_over_a", "c_over_a", "alpha_deg", "beta_deg", "gamma_deg"};
constexpr std::array<const char*, kStrainComponents> kStrainNames = {
    "strain_11", "strain_22", "strain_33", "strain_12", "strain_13", "strain_23"};
// Of the numerical derivatives of the strain: a change of the ratios, and of the angles in degrees.
constexpr double kStrainStep = 1e-6;

// The reciprocal basis (times the volume) of the shape with a = 1, as the columns of a matrix in
// the crystal's Cartesian frame; false when the shape makes no cell.
bool ReciprocalOfShape(const CellShape& s, math::Mat3d& b) {
  const std::array<double, 3> lengths{1.0, s[kBOverA], s[kCOverA]};
  // The metric takes the angles as a crystal stores them, gamma first, the reverse of their order
  // in a shape.
  const std::array<double, 3> angles{s[kGammaDeg], s[kBetaDeg], s[kAlphaDeg]};
  for (const double v : s) {
    if (!std::isfinite(v)) return false;
  }
  if (!(lengths[1] > 0.0) || !(lengths[2] > 0.0)) return false;
  for (const double a : angles) {
    if (!(a > 0.0 && a < 180.0)) return false;
  }
  const CellMetric m = MakeCellMetricOfDoubles(lengths, angles);
  // Angles that are each in range can still close no cell, for example 150, 150 and 100, which add
  // up to more than 360; hence the further test of q.
  if (!(m.q > 0.0)) return false;
  // Column j is the Cartesian vector of the j-th unit index triple, so the matrix times (h, k, l)
  // gives the direction of that plane's normal.
  for (size_t j = 0; j < 3; ++j) {
    std::array<double, 3> e{};
    e[j] = 1.0;
    const auto v = CartesianOfIndices(m, e[0], e[1], e[2]);
    for (size_t i = 0; i < 3; ++i) b[i][j] = v[i];
  }
  return true;
}

double Determinant(const math::Mat3d& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

const char* CellShapeName(int parameter) {
  if (parameter < 0 || parameter >= kCellShapeParameters) return "";
  return kNames[static_cast<size_t>(parameter)];
}

const char* StrainName(int component) {
  if (component < 0 || component >= kStrainComponents) return "";
  return kStrainNames[static_cast<size_t>(component)];
}

// Lengths 4, 4 and 6 give the ratios 1 and 1.5. A length a of 0 gives ratios that are not finite,
// which ReciprocalOfShape refuses.
CellShape ShapeOfCrystal(const CrystalDefinition& crystal) {
  const double a = crystal.lengths[0];
  return {crystal.lengths[1] / a, crystal.lengths[2] / a, crystal.angles[2], crystal.angles[1],
          crystal.angles[0]};
}

std::array<bool, kCellShapeParameters> FreeCellShape(const CrystalDefinition& crystal) {
  switch (crystal.system) {
    case CrystalSystem::kTetragonal:
    case CrystalSystem::kHexagonal:
      return {false, true, false, false, false};
    case CrystalSystem::kOrthorhombic:
      return {true, true, false, false, false};
    case CrystalSystem::kMonoclinic:
      return {true, true, false, true, false};
    case CrystalSystem::kRhombohedral:
      return {false, false, true, false, false};
    case CrystalSystem::kTriclinic:
      return {true, true, true, true, true};
    default:
      return {false, false, false, false, false};
  }
}

std::string CellShapeRefusal(const CrystalDefinition& crystal) {
  if (crystal.system == CrystalSystem::kCubic) {
    return "a cubic cell has no free shape: its ratios and angles are fixed by its symmetry, and a "
           "Laue film does "
           "not fix the scale";
  }
  // Cubic has been answered above, so a system without a free value here is one that FreeCellShape
  // has no case for.
  for (const bool free : FreeCellShape(crystal)) {
    if (free) return "";
  }
  return "the crystal system is not known";
}

// Needed after every change of a rhombohedral alpha: with beta and gamma left behind, the shape
// would no longer be rhombohedral. The ratios pass through unchanged.
CellShape TiedShape(const CrystalDefinition& crystal, CellShape shape) {
  if (crystal.system == CrystalSystem::kRhombohedral)
    shape[kBetaDeg] = shape[kGammaDeg] = shape[kAlphaDeg];
  return shape;
}

// The reverse of ShapeOfCrystal, but rounded to float, so a shape read back from the result agrees
// only to that precision. Everything besides lengths and angles is copied from the given crystal.
CrystalDefinition CrystalOfShape(const CrystalDefinition& given, const CellShape& shape) {
  CrystalDefinition c = given;
  const double a = given.lengths[0];
  c.lengths = {given.lengths[0], static_cast<float>(a * shape[kBOverA]),
               static_cast<float>(a * shape[kCOverA])};
  c.angles = {static_cast<float>(shape[kGammaDeg]), static_cast<float>(shape[kBetaDeg]),
              static_cast<float>(shape[kAlphaDeg])};
  return c;
}

math::Mat3d ShapePlaneMap(const CrystalDefinition& given, const CellShape& shape) {
  math::Mat3d b0{}, b{};
  if (!ReciprocalOfShape(ShapeOfCrystal(given), b0) || !ReciprocalOfShape(shape, b))
    return math::Mat3d::Identity();
  const std::optional<math::Mat3d> b0_inverse = math::Inverse(b0);
  // The inverse turns a direction of the given cell back into indices, and b turns these into the
  // direction in the new cell. Equal shapes give the identity up to rounding.
  return b0_inverse ? b * *b0_inverse : math::Mat3d::Identity();
}

// A shape that makes no cell gives zero strain, which the caller cannot tell from an unstrained
// cell.
Strain DeviatoricStrain(const CrystalDefinition& given, const CellShape& shape) {
  math::Mat3d b0{}, b{};
  if (!ReciprocalOfShape(ShapeOfCrystal(given), b0) || !ReciprocalOfShape(shape, b))
    return Strain{};
  // The direct edges are the columns of B^-T (up to the volume, which the scaling takes out), so
  // the map of the given edges onto the shape's is B^-T B0^T.
  const std::optional<math::Mat3d> b_inverse = math::Inverse(b);
  if (!b_inverse) return Strain{};
  math::Mat3d f = math::Transpose(*b_inverse) * math::Transpose(b0);
  const double det = Determinant(f);
  if (!(det > 0.0)) return Strain{};
  // Scaling all nine elements by s multiplies the determinant by s cubed: a determinant of 8 gives
  // s = 0.5 and 8 * 0.125 = 1.
  const double scale = 1.0 / std::cbrt(det);
  for (auto& row : f) {
    for (double& v : row) v *= scale;
  }
  math::Mat3d e{};
  for (size_t i = 0; i < 3; ++i) {
    // Averaging with the transpose drops, to first order, any rotation between the two cells'
    // frames, which is no strain.
    for (size_t j = 0; j < 3; ++j) e[i][j] = 0.5 * (f[i][j] + f[j][i]) - (i == j ? 1.0 : 0.0);
  }
  // A determinant of 1 makes the trace vanish only to first order; taking off the mean removes the
  // rest. A cubic cell stretched to c/a = 1.003 gives about 2.0 along c and -1.0 across it.
  const double mean = (e[0][0] + e[1][1] + e[2][2]) / 3.0;
  return {1e3 * (e[0][0] - mean), 1e3 * (e[1][1] - mean), 1e3 * (e[2][2] - mean),
          1e3 * e[0][1],          1e3 * e[0][2],          1e3 * e[1][2]};
}

StrainEstimate EstimateStrain(
    const CrystalDefinition& given, const CellShape& shape,
    const std::array<std::array<double, kCellShapeParameters>, kCellShapeParameters>& covariance) {
  StrainEstimate estimate;
  estimate.value = DeviatoricStrain(given, shape);
  std::array<Strain, kCellShapeParameters> derivative{};
  // Central differences for all five values, free or not: the rows and columns of zeros in the
  // covariance cancel those that are held.
  for (size_t k = 0; k < static_cast<size_t>(kCellShapeParameters); ++k) {
    CellShape up = shape, down = shape;
    up[k] += kStrainStep;
    down[k] -= kStrainStep;
    // Tied after the step, so a rhombohedral alpha carries beta and gamma along, while a step of
    // beta or gamma alone is overwritten and gives a derivative of 0.
    const Strain plus = DeviatoricStrain(given, TiedShape(given, up));
    const Strain minus = DeviatoricStrain(given, TiedShape(given, down));
    for (size_t c = 0; c < static_cast<size_t>(kStrainComponents); ++c) {
      derivative[k][c] = (plus[c] - minus[c]) / (2.0 * kStrainStep);
    }
  }
  for (size_t c = 0; c < static_cast<size_t>(kStrainComponents); ++c) {
    double variance = 0.0;
    for (size_t k = 0; k < static_cast<size_t>(kCellShapeParameters); ++k) {
      for (size_t l = 0; l < static_cast<size_t>(kCellShapeParameters); ++l) {
        // The double sum keeps the correlations between the shape values. With a single free value
        // of variance 0.01 and derivative 2, the variance is 0.04 and sigma 0.2.
        variance += derivative[k][c] * covariance[k][l] * derivative[l][c];
      }
    }
    // Rounding can leave a variance that should be 0 slightly negative, and its root would be NaN.
    estimate.sigma[c] = std::sqrt(std::max(0.0, variance));
  }
  return estimate;
}

CellShape ShapeAt(const std::vector<double>& values, size_t offset) {
  CellShape shape{};
  // Values missing at the end stay 0; a ratio of 0 makes no cell, so the functions above then fall
  // back to the identity or zero strain.
  for (size_t k = 0; k < shape.size() && offset + k < values.size(); ++k)
    shape[k] = values[offset + k];
  return shape;
}

CellRefinement CellOutcome(const CrystalDefinition& given, const SpotRounds& fit, size_t offset) {
  CellRefinement cell;
  const CellShape shape = TiedShape(given, ShapeAt(fit.values, offset));
  cell.crystal = CrystalOfShape(given, shape);
  for (size_t k = 0;
       k < static_cast<size_t>(kCellShapeParameters) && offset + k < fit.parameters.size(); ++k) {
    cell.parameters[k] = fit.parameters[offset + k];
    // The fit's own entry for a tied angle need not follow alpha, so the value is replaced by that
    // of the tied shape used for the crystal and the strain.
    cell.parameters[k].value = shape[k];
    for (size_t l = 0;
         l < static_cast<size_t>(kCellShapeParameters) && offset + l < fit.covariance.size(); ++l) {
      // Copies the block of the shape values out of the covariance of the whole fit: with offset
      // 9, k = 1 and l = 3 read row 10, column 12. Without a covariance the block stays zero, and
      // so do the sigmas of the strain.
      cell.covariance[k][l] = fit.covariance[offset + k][offset + l];
    }
  }
  // Has to follow the loop, which fills the covariance it reads.
  cell.strain = EstimateStrain(given, shape, cell.covariance);
  return cell;
}

}  // namespace backlaue
