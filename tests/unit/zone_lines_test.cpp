// The zone curves: every reflection of a plane parallel to an axis lies on that axis's curve.
#include "solutions/zone_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "identify/plane_directions.h"
#include "support/detector_spots.h"

using namespace backlaue;

namespace {

// Checks the zone axes and their curves on the detector from three sides. The list of axes is
// compared with counts worked out by hand. For three camera placements and crystals, computed
// reflections are then projected to pixels and looked up on the curves of the zones they belong
// to. Last, a curve made by hand fixes how the pixel tolerance is measured.
TEST(ZoneAxes, AreThePrimitiveDirectionsOnceEach) {
  // Of the 26 directions with indices in {-1, 0, 1}, 13 are opposite to the others; with 2, the
  // 124 non-zero triples less the 26 with only even indices, halved.
  EXPECT_EQ(ZoneAxes(1).size(), 13u);
  EXPECT_EQ(ZoneAxes(2).size(), 49u);
  EXPECT_TRUE(ZoneAxes(0).empty());
  const std::vector<ZoneAxis> axes = ZoneAxes(1);
  EXPECT_EQ(axes.front(), (ZoneAxis{1, 0, 0}));
  // Of two opposite directions one is listed; the first and last entries also pin the order, from
  // 1 0 0 to 1 -1 -1.
  EXPECT_EQ(axes.back(), (ZoneAxis{1, -1, -1}));
}

struct ZoneCase {
  const char* name;
  DetectorPlacement placement;
  CrystalDefinition crystal;
  double tilt_x, turn;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ZoneCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class ZoneCurveOnFilm : public testing::TestWithParam<ZoneCase> {};

INSTANTIATE_TEST_SUITE_P(Placements, ZoneCurveOnFilm,
                         testing::Values(ZoneCase{"back_cubic",
                                                  DetectorPlacement::kBack,
                                                  {CrystalSystem::kCubic,
                                                   BravaisLattice::kFaceCentred,
                                                   {5.43f, 5.43f, 5.43f},
                                                   {90, 90, 90}},
                                                  0.0,
                                                  0.0},
                                         ZoneCase{"transmission_hexagonal",
                                                  DetectorPlacement::kTransmission,
                                                  {CrystalSystem::kHexagonal,
                                                   BravaisLattice::kPrimitive,
                                                   {3.21f, 3.21f, 5.21f},
                                                   {120, 90, 90}},
                                                  3.0,
                                                  10.0},
                                         ZoneCase{"top_monoclinic",
                                                  DetectorPlacement::kTop,
                                                  {CrystalSystem::kMonoclinic,
                                                   BravaisLattice::kPrimitive,
                                                   {5.1f, 6.3f, 7.2f},
                                                   {90, 104, 90}},
                                                  -2.0,
                                                  0.0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Each reflection whose plane (h k l) holds the axis (h u + k v + l w = 0) lies on the axis's curve
// within the spacing of the samples, so that the pointer on the spot names the zone.
TEST_P(ZoneCurveOnFilm, HoldsTheReflectionsOfItsPlanes) {
  const ZoneCase& c = GetParam();
  // The same rotation goes to the curves and, below, to the plane normals; with two different ones
  // the spots would leave their curves.
  const math::Mat3d u = math::Mat3d::Rotation({0.3, -0.5, 0.8}, 0.7);
  const DetectorParameters parameters = detector_spots::Camera(
      c.placement, 60.0, 1024.0, 1024.0, c.tilt_x, 0.0, c.turn, 0.1, 2048, 0.0);
  const Detector detector(parameters);
  const std::vector<ZoneCurve> curves = ZoneCurves(c.crystal, u, detector, 2, 4000);
  ASSERT_FALSE(curves.empty());
  const PlaneDirections planes(c.crystal, 3);
  int checked = 0;
  for (size_t p = 0; p < planes.size(); ++p) {
    const MillerTriple& hkl = planes.Indices(static_cast<int>(p));
    const math::Vec3d n = u * (planes.Direction(static_cast<int>(p)));
    const auto pixel = detector.NormalToPixel({n[0], n[1], n[2]});
    // A plane may have no pixel at all, or one outside the image; neither can be looked up.
    if (!pixel || !detector.InImage(*pixel)) continue;
    for (const ZoneCurve& curve : curves) {
      const ZoneAxis& a = curve.axis;
      // Whole-number arithmetic, so the test for zero is exact: (1 -1 1) with [1 1 0] gives 1 - 1
      // + 0 = 0 and is checked, (1 1 1) gives 2 and is passed over.
      if (hkl[0] * a.u + hkl[1] * a.v + hkl[2] * a.w != 0) continue;
      // The lookup gets this curve alone. With the whole list, a spot where zones cross could be
      // answered by another curve and hide a miss of this one.
      const std::vector<ZoneCurve> one{curve};
      EXPECT_TRUE(ZoneAtPixel(one, *pixel, 1.5).has_value())
          << hkl[0] << " " << hkl[1] << " " << hkl[2] << " off [" << a.u << " " << a.v << " " << a.w
          << "]";
      ++checked;
    }
  }
  // Guards against a loop that skips everything and passes. It counts pairs of reflection and
  // curve, so one reflection can add several.
  EXPECT_GT(checked, 20);
}

TEST(ZoneAtPixel, NamesNothingFarFromEveryCurve) {
  ZoneCurve curve;
  curve.axis = {1, 1, 0};
  // One straight piece along the row y = 0, from x = 0 to x = 100.
  curve.pieces = {{{0.0, 0.0}, {100.0, 0.0}}};
  EXPECT_EQ(ZoneAtPixel({curve}, {50.0, 2.0}, 3.0), (ZoneAxis{1, 1, 0}));
  EXPECT_FALSE(ZoneAtPixel({curve}, {50.0, 4.0}, 3.0).has_value());
  // The point is on the line through the piece but 4 pixels past its end, beyond the tolerance of
  // 3: distance is taken to the piece, not to its extension.
  EXPECT_FALSE(ZoneAtPixel({curve}, {104.0, 0.0}, 3.0).has_value());
}

}  // namespace
