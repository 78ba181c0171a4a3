// Refinement of the cell's shape: a film drawn with a cell other than the one given gives back the
// drawn ratios and angles within their uncertainties and the strain between the two cells; a
// cubic cell has no shape to refine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "identify/laue_group.h"
#include "solutions/cell_shape.h"
#include "solutions/detector_refinement.h"
#include "solutions/refinement.h"
#include "support/detector_spots.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

// A row of the parameter table. `change` is added element by element in the order b/a, c/a, alpha,
// beta, gamma, so its first two numbers are ratios and the last three degrees.
struct CellCase {
  const char* name;
  int crystal;       // in synthetic::kFilmCrystals
  CellShape change;  // added to the given shape for the drawn cell
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the bytes of the struct.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class RefineCellShape : public ::testing::TestWithParam<CellCase> {};

// Each change has to keep the symmetry of its system. The tetragonal row raises c/a = 5.1/3.3 =
// 1.5455 by 1 %, that is by 0.0155, and leaves b/a alone; the rhombohedral row moves the three
// angles together by 0.3 degrees, because they are tied. The names become part of the test names,
// so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Systems, RefineCellShape,
    ::testing::Values(CellCase{"tetragonal", 2, {0, 0.01 * 5.1 / 3.3, 0, 0, 0}},
                      CellCase{"hexagonal", 5, {0, 0.01 * 5.21 / 3.21, 0, 0, 0}},
                      CellCase{"orthorhombic", 3, {-0.006 * 5.6 / 4.2, 0.008 * 7.3 / 4.2, 0, 0, 0}},
                      CellCase{"monoclinic", 4, {0, 0.005 * 7.7 / 5.1, 0, 0.4, 0}},
                      CellCase{"rhombohedral", 7, {0, 0, 0.3, 0.3, 0.3}},
                      CellCase{"triclinic", 8, {0.004, -0.003, 0.2, -0.15, 0.1}}),
    [](const auto& test) { return std::string(test.param.name); });

// Draws a film with the changed cell, then refines from the unchanged one, starting at the film's
// own orientation, so that the cell is what the fit has to correct.
TEST_P(RefineCellShape, RecoversTheDrawnShapeWithinThreeSigma) {
  const CellCase& c = GetParam();
  const CrystalDefinition given =
      synthetic::CrystalOf(synthetic::kFilmCrystals[static_cast<size_t>(c.crystal)]);
  CellShape drawn = ShapeOfCrystal(given);
  for (size_t k = 0; k < drawn.size(); ++k) drawn[k] += c.change[k];
  const CrystalDefinition truth = CrystalOfShape(given, drawn);
  synthetic::FilmRecipe recipe;
  recipe.max_index = 10;
  const synthetic::Film film = synthetic::MakeFilm(truth, synthetic::RandomRotations(7), recipe, 7);
  FilmGeometry start;
  // The distance is not among the free parameters below, so the fit keeps this value; an error
  // here would be pushed into the shape.
  start.distance_cm = given.distance;
  RefinementSettings settings;
  settings.max_index = 10;
  settings.free = kFreeOrientation | kFreeCell;
  const Refinement r = RefineOrientation(given, film.spots, film.u, start, settings);
  // Both checks must stop the test, since the loops below dereference `r.cell`.
  ASSERT_TRUE(r.settled) << c.name;
  ASSERT_TRUE(r.cell.has_value()) << c.name;
  const auto free = FreeCellShape(given);
  // The whole fitted shape is collected first, because TiedShape needs the free values to work out
  // the tied ones.
  CellShape refined{};
  for (size_t k = 0; k < refined.size(); ++k) refined[k] = r.cell->parameters[k].value;
  for (int k = 0; k < kCellShapeParameters; ++k) {
    const RefinedParameter& p = r.cell->parameters[static_cast<size_t>(k)];
    const double truth_value = drawn[static_cast<size_t>(k)];
    if (!free[static_cast<size_t>(k)]) {
      EXPECT_EQ(p.state, ParameterState::kFixed) << c.name << " " << CellShapeName(k);
      // What the system ties to a free value follows it; the rest stays as given.
      EXPECT_NEAR(p.value, TiedShape(given, refined)[static_cast<size_t>(k)], 1e-9)
          << c.name << " " << CellShapeName(k);
      // In a rhombohedral cell beta and gamma copy the fitted alpha, so they miss the drawn angle
      // by as much as alpha does and get its three sigma. In the other systems the table leaves
      // the tied values unchanged, so they must match almost exactly.
      const double within = given.system == CrystalSystem::kRhombohedral
                                ? 3.0 * r.cell->parameters[kAlphaDeg].sigma
                                : 1e-6;
      EXPECT_LE(std::fabs(p.value - truth_value), within) << c.name << " " << CellShapeName(k);
      continue;
    }
    ASSERT_EQ(p.state, ParameterState::kRefined)
        << c.name << " " << CellShapeName(k) << ": " << p.reason;
    EXPECT_GT(p.sigma, 0.0);
    // The ratios come first in the shape, hence 0.002 up to c/a and 0.1 degrees for the angles
    // after it. Without this ceiling a huge sigma would let the three-sigma check below pass for a
    // poor fit.
    EXPECT_LT(p.sigma, k <= kCOverA ? 0.002 : 0.1) << c.name << " " << CellShapeName(k);
    EXPECT_LT(std::fabs(p.value - truth_value), 3.0 * p.sigma)
        << c.name << " " << CellShapeName(k) << " " << p.value << " +- " << p.sigma << " drawn "
        << truth_value;
  }
  // The strain against the given cell is that of the drawn cell, within three sigma.
  const Strain expected = DeviatoricStrain(given, drawn);
  for (int k = 0; k < kStrainComponents; ++k) {
    const size_t i = static_cast<size_t>(k);
    // The comparison is strict, so the 1e-9 lets a component pass whose difference and sigma are
    // both zero.
    EXPECT_LT(std::fabs(r.cell->strain.value[i] - expected[i]),
              3.0 * r.cell->strain.sigma[i] + 1e-9)
        << c.name << " " << StrainName(k) << " " << r.cell->strain.value[i] << " +- "
        << r.cell->strain.sigma[i] << " drawn " << expected[i];
  }
  // Measured with the Laue group, so that an orientation equivalent by symmetry does not count as
  // an error.
  EXPECT_LT(MisorientationDegrees(r.u, film.u, CrystalLaueGroup(truth)), 0.05) << c.name;
  // The recorded properties go into the XML report of GoogleTest and decide nothing here.
  RecordProperty("c_over_a", std::to_string(r.cell->parameters[kCOverA].value));
  RecordProperty("c_over_a_sigma", std::to_string(r.cell->parameters[kCOverA].sigma));
  RecordProperty("c_over_a_drawn", std::to_string(drawn[kCOverA]));
  // A scatter of 0.002 cm in each of two coordinates makes 0.00283 cm together, so the rms must
  // lie between about 0.0022 and 0.0034 cm; a fit that is too good fails as well.
  EXPECT_NEAR(r.rms_cm, 0.002 * std::sqrt(2.0), 0.0006) << c.name;
}

// Without the cell set free, the same film leaves residuals that the camera cannot take up.
TEST(RefineCellShape, AFixedWrongCellLeavesLargerResiduals) {
  const CrystalDefinition given = synthetic::CrystalOf(synthetic::kFilmCrystals[2]);
  CellShape drawn = ShapeOfCrystal(given);
  drawn[kCOverA] *= 1.01;
  synthetic::FilmRecipe recipe;
  recipe.max_index = 10;
  const synthetic::Film film =
      synthetic::MakeFilm(CrystalOfShape(given, drawn), synthetic::RandomRotations(7), recipe, 7);
  FilmGeometry start;
  start.distance_cm = given.distance;
  RefinementSettings settings;
  settings.max_index = 10;
  // Both runs share the spots, the start and the settings; `free` is the one difference, so the
  // larger residual can be put down to the cell.
  settings.free = kFreeOrientation;
  const Refinement fixed = RefineOrientation(given, film.spots, film.u, start, settings);
  settings.free = kFreeOrientation | kFreeCell;
  const Refinement shaped = RefineOrientation(given, film.spots, film.u, start, settings);
  EXPECT_FALSE(fixed.cell.has_value());
  EXPECT_GT(fixed.rms_cm, 2.0 * shaped.rms_cm);
}

// On a detector above the crystal, measured in pixels, the same: a hexagonal cell drawn with c/a
// 1 % above the one given.
TEST(RefineCellShape, ADetectorRefinesTheShapeToo) {
  const CrystalDefinition given = synthetic::CrystalOf(synthetic::kFilmCrystals[5]);
  CellShape drawn = ShapeOfCrystal(given);
  drawn[kCOverA] *= 1.01;
  const DetectorParameters camera = detector_spots::Camera(DetectorPlacement::kTop, 68, 1050, 1116,
                                                           -0.16, 0, -0.25, 0.079, 2048, 0);
  const math::Mat3d u = RotationOfVector({0.4, -0.9, 0.25});
  const std::vector<LaueSpot> spots =
      detector_spots::SpotsThrough(CrystalOfShape(given, drawn), u, camera, 8, 0.3, 5);
  // Thirty spots give 60 coordinates for seven free parameters: three of orientation, the
  // distance, two of the centre and c/a.
  ASSERT_GE(spots.size(), 30u);
  RefinementSettings settings;
  settings.max_index = 8;
  settings.free = kFreeOrientation | kFreeDistance | kFreeCentre | kFreeCell;
  // The fit starts from the orientation and camera the spots were drawn with; the cell alone
  // starts wrong.
  const DetectorRefinement r = RefineDetector(given, spots, u, camera, settings);
  ASSERT_TRUE(r.settled);
  ASSERT_TRUE(r.cell.has_value());
  const RefinedParameter& c_over_a = r.cell->parameters[kCOverA];
  ASSERT_EQ(c_over_a.state, ParameterState::kRefined) << c_over_a.reason;
  EXPECT_LT(c_over_a.sigma, 0.002);
  EXPECT_LT(std::fabs(c_over_a.value - drawn[kCOverA]), 3.0 * c_over_a.sigma)
      << c_over_a.value << " +- " << c_over_a.sigma << " drawn " << drawn[kCOverA];
  EXPECT_EQ(r.cell->parameters[kGammaDeg].state, ParameterState::kFixed);
  // As on the film, 0.3 pixels in each of two coordinates make 0.42 together.
  EXPECT_NEAR(r.rms_px, 0.3 * std::sqrt(2.0), 0.1);
}

// Checks DeviatoricStrain against a case worked by hand, with no film or fit involved.
TEST(CellShape, TheStrainOfALongerCAxisStretchesZAndKeepsTheVolume) {
  CrystalDefinition given;
  given.system = CrystalSystem::kTetragonal;
  given.lattice = BravaisLattice::kPrimitive;
  given.lengths = {4.0f, 4.0f, 6.0f};
  CellShape shape = ShapeOfCrystal(given);
  shape[kCOverA] *= 1.01;
  const Strain e = DeviatoricStrain(given, shape);
  // F = diag(1, 1, 1.01) / 1.01^(1/3).
  const double s = 1.0 / std::cbrt(1.01);
  // Here s = 0.99669, so the stretches are s, s and 1.01 s = 1.00666. Taking off a third of the
  // trace, about 0.011 in units of 1e-3, leaves -3.32, -3.32 and 6.64. The three add up to zero,
  // which is why the z strain is minus twice the x strain.
  EXPECT_NEAR(e[0], 1e3 * (s - 1.0) - 1e3 * (2.0 * s + 1.01 * s - 3.0) / 3.0, 1e-9);
  EXPECT_NEAR(e[0], e[1], 1e-12);
  EXPECT_NEAR(e[2], -2.0 * e[0], 1e-9);
  EXPECT_NEAR(e[2], 6.64, 0.02);
  // The program's degree holds ten digits: the right angles are right to about 1e-11.
  for (int k = 3; k < kStrainComponents; ++k) EXPECT_NEAR(e[static_cast<size_t>(k)], 0.0, 1e-9);
  // The given shape has none.
  for (const double v : DeviatoricStrain(given, ShapeOfCrystal(given))) EXPECT_NEAR(v, 0.0, 1e-9);
}

// The flags stand in the order b/a, c/a, alpha, beta, gamma. A false flag covers both a value
// fixed by symmetry and one tied to a free value, such as the rhombohedral beta and gamma that
// follow alpha.
TEST(CellShape, EachSystemFreesWhatItsSymmetryLeaves) {
  const auto free_of = [](CrystalSystem system) {
    CrystalDefinition c;
    c.system = system;
    return FreeCellShape(c);
  };
  using Free = std::array<bool, kCellShapeParameters>;
  EXPECT_EQ(free_of(CrystalSystem::kCubic), (Free{false, false, false, false, false}));
  EXPECT_EQ(free_of(CrystalSystem::kTetragonal), (Free{false, true, false, false, false}));
  EXPECT_EQ(free_of(CrystalSystem::kHexagonal), (Free{false, true, false, false, false}));
  EXPECT_EQ(free_of(CrystalSystem::kOrthorhombic), (Free{true, true, false, false, false}));
  EXPECT_EQ(free_of(CrystalSystem::kMonoclinic), (Free{true, true, false, true, false}));
  EXPECT_EQ(free_of(CrystalSystem::kRhombohedral), (Free{false, false, true, false, false}));
  EXPECT_EQ(free_of(CrystalSystem::kTriclinic), (Free{true, true, true, true, true}));
  // A definition left at its defaults is cubic, and the refusal has to name that system.
  CrystalDefinition cubic;
  EXPECT_NE(CellShapeRefusal(cubic).find("cubic"), std::string::npos);
}

}  // namespace
