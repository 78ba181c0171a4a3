// Candidate planes, the indexing of a further spot and the verification of a candidate.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"
#include "identify/index_spot.h"
#include "identify/verify_candidate.h"

using namespace backlaue;

namespace {

// n is the N of the range rules and is independent of the triple, so the same h k l can be in
// range for one n and out of range for another.
struct CandidateCase {
  int h, k, l, n;
  CrystalSystem system;
  BravaisLattice lattice;
  bool candidate;
  // Printed when the row fails, since the loop gives no row number; it names the rule that decides
  // the row.
  std::string why;
};

// A triple passes when it is the lowest allowed order of its direction. A common divisor rules it
// out only if the divided triple is itself allowed by the centring: F 222 / 2 = 111 is allowed, so
// 222 falls, while F 220 / 2 = 110 is forbidden, so 220 stays. One failed divisor does not settle
// it: F 600 / 2 = 300 is forbidden, but 600 / 3 = 200 is allowed and rules 600 out.
TEST(IsCandidatePlane, DivisorCentringAndRangeRules) {
  // The rhombohedral rows also need -h + k + l to be a multiple of 3. With N = 6, M is 2, so |h|
  // may reach 4 and |l| may reach 6, which puts 5 1 0 and 0 0 9 out of range. 3 0 6 divided by 3
  // is 1 0 2, whose sum is 1, so 3 0 6 is a first order; -3 3 3 divided by 3 is -1 1 1, whose sum
  // is 3, so it is a harmonic.
  const CandidateCase cases[] = {
      {0, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kPrimitive, false, "the zero triple"},
      {1, 2, 3, 3, CrystalSystem::kCubic, BravaisLattice::kPrimitive, true, "primitive"},
      {2, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kPrimitive, false, "harmonic of 100"},
      {3, 3, 0, 3, CrystalSystem::kCubic, BravaisLattice::kPrimitive, false, "harmonic of 110"},
      {0, 0, 37, 40, CrystalSystem::kCubic, BravaisLattice::kPrimitive, false, "divisor 37"},
      {0, 0, 41, 41, CrystalSystem::kCubic, BravaisLattice::kPrimitive, true,
       "primes above 37 are not detected"},
      // Body centred: h + k + l even; 200 and 222 stand for the directions of 100 and 111.
      {1, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, false, "I: 100 forbidden"},
      {1, 1, 0, 3, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, true, "I: 110"},
      {2, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, true, "I: 200 first order"},
      {2, 2, 2, 3, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, true, "I: 222 first order"},
      {2, 2, 0, 3, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, false,
       "I: 220 harmonic of 110"},
      {4, 0, 0, 5, CrystalSystem::kCubic, BravaisLattice::kBodyCentred, false,
       "I: 400 harmonic of 200"},
      // Face centred: all mixed parities forbidden.
      {1, 1, 1, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, true, "F: 111"},
      {1, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false, "F: 100 forbidden"},
      {1, 1, 0, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false, "F: 110 forbidden"},
      {2, 0, 0, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, true, "F: 200 first order"},
      {2, 2, 0, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, true, "F: 220 first order"},
      {2, 2, 2, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false,
       "F: 222 harmonic of 111"},
      {4, 0, 0, 5, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false,
       "F: 400 harmonic of 200"},
      {6, 2, 2, 6, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false,
       "F: 622 harmonic of 311"},
      {6, 0, 0, 6, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false,
       "F: 600 harmonic of 200 by 3"},
      {2, 1, 0, 3, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, false, "F: 210 forbidden"},
      {4, 2, 0, 4, CrystalSystem::kCubic, BravaisLattice::kFaceCentred, true, "F: 420 first order"},
      // One-face centrings.
      {0, 1, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredA, false, "A: k + l odd"},
      {0, 2, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredA, true,
       "A: 020 first order"},
      {1, 0, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredA, true, "A: 100"},
      {1, 0, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredB, false, "B: h + l odd"},
      {2, 0, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredB, true,
       "B: 200 first order"},
      {0, 1, 0, 3, CrystalSystem::kOrthorhombic, BravaisLattice::kCentredB, true, "B: 010"},
      {1, 0, 0, 3, CrystalSystem::kMonoclinic, BravaisLattice::kCentredC, false, "C: h + k odd"},
      {2, 0, 0, 3, CrystalSystem::kMonoclinic, BravaisLattice::kCentredC, true,
       "C: 200 first order"},
      {0, 0, 1, 3, CrystalSystem::kMonoclinic, BravaisLattice::kCentredC, true, "C: 001"},
      {0, 0, 2, 3, CrystalSystem::kMonoclinic, BravaisLattice::kCentredC, false,
       "C: 002 harmonic of 001"},
      // Hexagonal range and the rhombohedral lattice on hexagonal axes (M = N / 3).
      {1, 1, 0, 2, CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, true, "|h + k| = N"},
      {1, 2, 0, 2, CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, false, "|h + k| > N"},
      {1, 2, 0, 2, CrystalSystem::kCubic, BravaisLattice::kPrimitive, true,
       "the range is hexagonal only"},
      {0, 0, 3, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, true,
       "R: 003, -h + k + l = 3"},
      {0, 0, 6, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: 006 harmonic"},
      {1, 0, 1, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, true,
       "R: 101"},
      {3, 0, 6, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, true,
       "R: 306, as 102 is not allowed"},
      {3, 3, 3, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, true,
       "R: -h + k + l = 3 not by 9"},
      {-3, 3, 3, 9, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: -h + k + l = 9, harmonic"},
      {1, 0, 0, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: -h + k + l not by 3"},
      {0, 0, 9, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: |l| > 3 M"},
      {5, 1, 0, 6, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: |h| > 2 M"},
      {1, 1, 0, 2, CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal, false,
       "R: M = 0 for N = 2"},
      {-3, 3, 3, 9, CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, false,
       "P: harmonic of -111"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row.
    EXPECT_EQ(IsCandidatePlane(c.h, c.k, c.l, c.n, c.system, c.lattice), c.candidate) << c.why;
  }
}

struct IndexCase {
  math::Vec3f fractional;
  // Attempt 0 shrinks the vector before small components are judged, so the same vector can give
  // different indices at attempt 1. n sets the bound on the resulting indices and takes no part in
  // the normalisation.
  int attempt, n;
  // The largest distance from a whole number that a multiplied component may have. With 0.1, the
  // ratio 1.125 misses at m = 1 to 7, the nearest being 0.125 off at m = 1 and 7, and fits at m =
  // 8 as 9.
  float tolerance;
  BravaisLattice lattice;
  // Empty means that the spot must be refused, which is a different result from a triple of zeros.
  std::optional<MillerTriple> expected;
  std::string why;
};

// The rows follow a vector through the steps: negligible components become 0, the rest are divided
// by the smallest significant one, a multiplier m up to 8 makes them whole, and the centring may
// raise the order. For example 1.0 0.5 0.75 divided by 0.5 is 2 1 1.5, and m = 2 gives 4 2 3. The
// bounds hold for the raised triple too: 1 0 12 fits 5 N = 15, but 2 0 24 does not.
TEST(IndexSpot, NormalisationMultiplierBoundsAndCentring) {
  const std::optional<MillerTriple> refused;
  // Several rows are chosen so that a single rule decides them, and changing a number can hide
  // that rule. I 1 0 20 becomes 2 0 40, which is within 5 N for N = 8, so only the limit of 39
  // refuses it. The ratio 1.1111112 gives 8.89 at m = 8, just over 0.1 from 9, while m = 9 would
  // give 10, which is within 5 N. At attempt 1, 0.005 0.002 0.02 divided by 0.002 is 2.5 1 10, and
  // m = 2 gives 5 2 20, exactly 5 N for N = 4.
  const IndexCase cases[] = {
      // Normalisation: the smallest significant component becomes +-1.
      {{0.5f, 1.0f, 1.5f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{1, 2, 3},
       "case 1, h smallest"},
      {{1.0f, 0.5f, 0.75f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{4, 2, 3},
       "case 1, k, m = 2"},
      {{0.9f, -0.6f, 0.3f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{3, -2, 1},
       "case 1, l smallest"},
      {{0.0004f, 0.2f, 0.6f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{0, 1, 3},
       "case 2"},
      {{0.6f, -0.2f, 0.0002f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{3, -1, 0},
       "case 3"},
      {{0.0021f, 0.0002f, 0.0063f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{1, 0, 3},
       "case 4"},
      {{0.0003f, -0.0005f, -0.8f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{0, 0, -1},
       "case 5"},
      {{0.0001f, 0.4f, 0.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{0, 1, 0},
       "case 6"},
      {{-2.5f, 0.0f, 0.0009f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{-1, 0, 0},
       "case 7"},
      // Equal smallest magnitudes still normalise (a strict comparison would give 0 0 0).
      {{0.03f, 0.03f, 0.09f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{1, 1, 3},
       "tie in case 1"},
      {{0.0f, -0.05f, 0.05f},
       0,
       3,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{0, -1, 1},
       "tie in case 2"},
      {{0.0f, 0.0f, 0.0f}, 0, 3, 0.1f, BravaisLattice::kPrimitive, refused, "the zero vector"},
      // Shrink in attempt 0 (not for lattice 7): two small components become negligible.
      {{0.005f, 0.002f, 0.02f},
       0,
       4,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{0, 0, 1},
       "shrunk"},
      {{0.005f, 0.002f, 0.02f},
       1,
       4,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{5, 2, 20},
       "attempt 1"},
      {{0.005f, 0.002f, 0.02f},
       0,
       4,
       0.1f,
       BravaisLattice::kRhombohedralOnHexagonal,
       refused,
       "lattice 7: 5 2 20 tripled to 15 6 60, above 6 N"},
      // Multiplier search.
      {{1.0f, 1.3333334f, 1.6666666f},
       0,
       1,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{3, 4, 5},
       "m = 3"},
      {{1.0f, 1.125f, 1.0f},
       0,
       2,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{8, 9, 8},
       "m = 8"},
      {{1.0f, 1.1111112f, 1.0f}, 0, 2, 0.1f, BravaisLattice::kPrimitive, refused, "m = 9 needed"},
      {{0.002f, 0.3f, 0.5f},
       0,
       40,
       0.1f,
       BravaisLattice::kPrimitive,
       refused,
       "150 and 250: above 100"},
      {{0.5f, 0.33f, 1.0f},
       0,
       3,
       0.02f,
       BravaisLattice::kPrimitive,
       refused,
       "not integral within 0.02"},
      // Bounds 5 N and 39.
      {{0.5f, 1.0f, 3.0f}, 0, 1, 0.1f, BravaisLattice::kPrimitive, refused, "1 2 6: 6 above 5 N"},
      {{0.5f, 1.0f, 3.0f},
       0,
       2,
       0.1f,
       BravaisLattice::kPrimitive,
       MillerTriple{1, 2, 6},
       "1 2 6 within 5 N"},
      {{0.025f, 0.5f, 1.0f},
       0,
       10,
       0.1f,
       BravaisLattice::kPrimitive,
       refused,
       "1 20 40: 40 above 39"},
      // Centring: a forbidden triple is recorded as its first allowed order.
      {{1.0f, 0.0002f, 0.0003f},
       0,
       3,
       0.1f,
       BravaisLattice::kBodyCentred,
       MillerTriple{2, 0, 0},
       "I: 100 -> 200"},
      {{1.0f, 1.0f, 1.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kBodyCentred,
       MillerTriple{2, 2, 2},
       "I: 111 -> 222"},
      {{1.0f, 1.0f, 0.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kBodyCentred,
       MillerTriple{1, 1, 0},
       "I: 110"},
      {{1.0f, 1.0f, 0.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kFaceCentred,
       MillerTriple{2, 2, 0},
       "F: 110 -> 220"},
      {{1.0f, 1.0f, 1.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kFaceCentred,
       MillerTriple{1, 1, 1},
       "F: 111"},
      {{0.0f, 1.0f, 0.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kCentredA,
       MillerTriple{0, 2, 0},
       "A: 010 -> 020"},
      {{1.0f, 0.0f, 0.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kCentredB,
       MillerTriple{2, 0, 0},
       "B: 100 -> 200"},
      {{0.0f, 1.0f, 1.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kCentredC,
       MillerTriple{0, 2, 2},
       "C: 011 -> 022"},
      {{0.05f, 0.0f, 1.0f},
       0,
       8,
       0.1f,
       BravaisLattice::kBodyCentred,
       refused,
       "I: 1 0 20 -> 2 0 40, above 39"},
      {{1.0f, 0.0f, 12.0f},
       0,
       3,
       0.1f,
       BravaisLattice::kBodyCentred,
       refused,
       "I: 1 0 12 -> 2 0 24, above 5 N"},
      // The rhombohedral lattice on hexagonal axes triples a triple with -h + k + l not by 3.
      {{1.0f, 0.0002f, 0.0003f},
       0,
       1,
       0.1f,
       BravaisLattice::kRhombohedralOnHexagonal,
       MillerTriple{3, 0, 0},
       "R: 100 -> 300"},
      {{0.14f, 0.01f, 0.00001f},
       0,
       8,
       0.1f,
       BravaisLattice::kRhombohedralOnHexagonal,
       refused,
       "R: 14 1 0 -> 42 3 0, above 39"},
      {{1.0f, 0.0f, 1.0f},
       0,
       1,
       0.1f,
       BravaisLattice::kRhombohedralOnHexagonal,
       MillerTriple{1, 0, 1},
       "R: 101"},
  };
  for (const auto& c : cases) {
    // Two optionals are equal when both are empty or both hold equal triples, so a refused row
    // fails if a triple comes back.
    EXPECT_EQ(IndexSpot(c.fractional, c.attempt, c.n, c.tolerance, c.lattice), c.expected) << c.why;
  }
}

// A cubic crystal in the laboratory axes: the identity orientation about the axis of 100.
class VerifyCandidateTest : public testing::Test {
 protected:
  // With equal unit edges and right angles, h k l read as a vector is the normal of its plane, so
  // the tests can write a spot as the indices they expect for it. Codes 0 and 1 belong to spots 1
  // and 2. Spot 1 is placed here, but each test must place spot 2 before it calls Verify().
  VerifyCandidateTest() {
    crystal_.system = CrystalSystem::kCubic;
    crystal_.lattice = BravaisLattice::kPrimitive;
    crystal_.lengths = {1.0f, 1.0f, 1.0f};
    crystal_.angles = {90.0f, 90.0f, 90.0f};
    row_.codes[0] = IndexCode(1, 0, 0);
    row_.codes[1] = IndexCode(1, 1, 0);
    spots_.normal[0] = {1.0f, 0.0f, 0.0f};
  }
  bool Verify() {
    // The four zeros leave the crystal unturned, and the two vectors are the directions of the
    // planes in codes 0 and 1 of row_. They must be changed together with those codes.
    return VerifyCandidate(0.0f, 0.0f, 0.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, spots_,
                           settings_, crystal_, row_);
  }
  // Spot i along the given direction, turned by `off` degrees about z.
  void SetSpot(int i, math::Vec3f direction, float off = 0.0f) {
    // The turn changes the direction but not the length, so the spot keeps the length of the
    // vector passed in, which need not be 1. With off = 0 the direction stays as given.
    direction = RotateVector({off, 0.0f, 0.0f}, direction);
    // Spots are numbered from 1 and the array from 0, so i must be at least 1.
    spots_.normal[static_cast<size_t>(i - 1)] = direction;
    // The count only grows, so placing a spot again replaces it without dropping later ones. Spots
    // should be placed without gaps, as a skipped one would still be counted. The explicit int is
    // needed because count and i have different types.
    spots_.count = static_cast<int16_t>(std::max<int>(spots_.count, i));
  }
  CrystalDefinition crystal_;
  // N = 3, an angular tolerance of 1 degree and an index tolerance of 0.1. This N allows indices
  // of further spots up to 15, which the expected 13 1 0 below depends on; N = 2 would stop at 10.
  SearchSettings settings_{3, 1.0f, 0.1f};
  MeasuredSpots spots_;
  // Verify() writes the codes of spots 3 onwards here, and they carry over from one call to the
  // next within a test, so a code is worth checking only after a call that succeeded.
  Solution row_;
};

// The tolerance of 1 degree gives a limit of 3 degrees, which 2.9 and 3.1 bracket with enough
// margin that single-precision rounding does not decide the result.
TEST_F(VerifyCandidateTest, SpotTwoWithinThreeTimesTheAngularTolerance) {
  SetSpot(2, {1.0f, 1.0f, 0.0f}, 2.9f);
  EXPECT_TRUE(Verify());
  SetSpot(2, {1.0f, 1.0f, 0.0f}, 3.1f);
  EXPECT_FALSE(Verify());
  // This lies on the same line as 1 1 0 but 180 degrees away, so a comparison that ignored the
  // sign of the cosine would wrongly accept it.
  SetSpot(2, {-1.0f, -1.0f, 0.0f});  // antiparallel
  EXPECT_FALSE(Verify());
}

// Spots 1 and 2 keep the codes set by the fixture, and the search for indices starts at spot 3. 1
// 1 1 and 3 1 2 differ from each other and from 1 0 0 and 1 1 0, so the first call meets no
// repeat.
TEST_F(VerifyCandidateTest, FurtherSpotsAreIndexedAndMayNotRepeat) {
  SetSpot(2, {1.0f, 1.0f, 0.0f});
  SetSpot(3, {1.0f, 1.0f, 1.0f});
  SetSpot(4, {3.0f, 1.0f, 2.0f});
  EXPECT_TRUE(Verify());
  EXPECT_EQ(row_.codes[2], IndexCode(1, 1, 1));
  EXPECT_EQ(row_.codes[3], IndexCode(3, 1, 2));
  // k and l are exactly zero, so no change of scale can make them significant and the result stays
  // 1 0 0.
  SetSpot(4, {2.0f, 0.0f, 0.0f});  // the indices of spot 1 at every attempt
  EXPECT_FALSE(Verify());
  // 1 0 0 (k negligible) at scale 1 with and without the shrink; at scale 6.5 k is significant
  // and the spot becomes 13 1 0.
  SetSpot(4, {0.0078f, 0.0006f, 0.0f});
  // A repeated triple ends only the current attempt, not the candidate. At scale 6.5, k grows from
  // 0.0006 to 0.0039 and is no longer dropped, and 0.0078 / 0.0006 = 13 gives a triple that no
  // other spot has.
  EXPECT_TRUE(Verify());
  // The new triple must have replaced the 3 1 2 that the first call stored for spot 4.
  EXPECT_EQ(row_.codes[3], IndexCode(13, 1, 0)) << row_.codes[3];
}

}  // namespace
