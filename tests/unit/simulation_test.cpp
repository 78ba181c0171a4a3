// Tests of the pattern simulation: triple selection, numbering, spot codes and spot positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "simulation/simulate.h"

using namespace backlaue;

namespace {

// ---------------------------------------------------------------------------------------------
// A slow reference written straight from the rules, one triple at a time, with the geometry
// primitives applied to every triple.

constexpr int kDivisors[] = {2, 3, 5, 7, 11, 13, 9, 17, 19, 23, 29, 31, 37};

// The remainder of a negative multiple is also 0, so signs need no care. The triple 0 0 0 counts
// as divisible by each p, which is how SlowSelects drops the origin.
bool AllDivisible(int h, int k, int l, int p) { return h % p == 0 && k % p == 0 && l % p == 0; }

// Tells whether the centring lets a triple reflect, by the lattice codes 1 to 7; any other code
// allows nothing. The maximum index matters for code 7 alone, where this function also applies the
// narrower index range.
bool CentringAllows(int lattice, int h, int k, int l, int n_max) {
  switch (lattice) {
    case 1:
      return true;
    case 2:
      return (h + k + l) % 2 == 0;
    case 3:
      return (h + k) % 2 == 0 && (k + l) % 2 == 0 && (h + l) % 2 == 0;
    case 4:
      return (k + l) % 2 == 0;
    case 5:
      return (h + l) % 2 == 0;
    case 6:
      return (h + k) % 2 == 0;
    case 7: {
      const int t = -h + k + l;
      // Drops a multiple of 3 whose third is itself allowed. For 0 0 9, t = 9 and the third 0 0 3
      // has t = 3, so it is a harmonic. For 3 0 6, t = 3 and the third 1 0 2 has t = 1, which is
      // forbidden, so it stays.
      if (t % 9 == 0 && t != 0 && AllDivisible(h, k, l, 3)) return false;
      // The division drops the remainder, so the range grows in steps of three: N = 6 and N = 7
      // both give |h|, |k| up to 4 and |l| up to 6, and N = 13 gives 8 and 12.
      const int third = n_max / 3;
      if (std::abs(h) > 2 * third || std::abs(k) > 2 * third || std::abs(l) > 3 * third)
        return false;
      return t % 3 == 0;
    }
  }
  return false;
}

// Applies the rules in three steps: harmonics go first, then what the centring forbids, then what
// passes the hexagonal limit. A common divisor rejects the triple at once unless one of the two
// exceptions passes it on to the next divisor.
bool SlowSelects(int system, int lattice, int n_max, int h, int k, int l) {
  for (const int p : kDivisors) {
    if (!AllDivisible(h, k, l, p)) continue;
    // With t not 0 the divisor 3 does not settle the matter here: 9 is tried later in the list,
    // and CentringAllows looks at t. With t = 0, as in 3 0 3, the third 1 0 1 also has t = 0 and
    // is allowed, so the triple is dropped as a harmonic.
    if (p == 3 && lattice == 7 && -h + k + l != 0) continue;
    if (p == 2 && lattice >= 2 && lattice <= 6) {
      // Twice a triple that the centring forbids, and that is no multiple itself, is the first
      // order along its direction and keeps the spot.
      const int hh = h / 2, kk = k / 2, ll = l / 2;
      bool half_is_multiple = false;
      for (const int q : kDivisors)
        half_is_multiple = half_is_multiple || AllDivisible(hh, kk, ll, q);
      // Face centred, 2 0 0 halves to 1 0 0, which is no multiple and is forbidden, so it goes on.
      // 2 2 2 halves to the allowed 1 1 1 and is dropped. 4 0 0 halves to 2 0 0, itself a
      // multiple, and is dropped too.
      if (!half_is_multiple && !CentringAllows(lattice, hh, kk, ll, n_max)) continue;
    }
    return false;
  }
  if (!CentringAllows(lattice, h, k, l, n_max)) return false;
  // On hexagonal axes the fourth index is -(h + k), and it has to stay within the range of h and
  // k. With N = 3, 3 1 0 gives 4 and is dropped, while -3 1 0 gives 2 and stays.
  if (system == 5) {
    const int limit = lattice == 7 ? 2 * (n_max / 3) : n_max;
    if (std::abs(h + k) > limit) return false;
  }
  return true;
}

// A number of 0 means that the spot is on the film but has no code. The unrounded pixel is kept so
// that a comparison can recognise a value that might round either way.
struct SlowSpot {
  int px, py, h, k, l, number;
  float fx, fy;  // unrounded pixel
};

// Carries each selected triple through normal, orientation, reflection, projection and numbering.
// The loops must run h, k, l from -n upwards, because numbers are given in that order and a later
// spot overwrites an earlier one in the map. The counter and the map are the caller's and are
// continued, not reset.
std::vector<SlowSpot> SlowSimulate(const SimulationRequest& request, int16_t& counter,
                                   SpotMap& map) {
  std::vector<SlowSpot> spots;
  const CrystalDefinition& c = request.crystal;
  const int n = request.max_index;
  math::Vec3f first{};
  if (const auto* plane = std::get_if<PlaneOrientation>(&request.orientation)) {
    math::Vec3f v{float(plane->plane[0]), float(plane->plane[1]), float(plane->plane[2])};
    v = IndicesToCartesian(c.lengths, c.angles, v);
    // These angles turn the plane's normal onto the beam. The third is set to 0 because two turns
    // are enough for a direction; a turn about the beam itself is left to the user's rotations.
    first = VectorToAngles(v);
    first[2] = 0.0f;
  }
  for (int h = -n; h <= n; ++h) {
    for (int k = -n; k <= n; ++k) {
      for (int l = -n; l <= n; ++l) {
        if (!SlowSelects(CodeOf(c.system), CodeOf(c.lattice), n, h, k, l)) continue;
        math::Vec3f v{float(h), float(k), float(l)};
        v = IndicesToCartesian(c.lengths, c.angles, v);
        if (const auto* plane = std::get_if<PlaneOrientation>(&request.orientation)) {
          // The plane is brought to the beam first and the user's rotations follow. Rotations do
          // not commute, so the other order would give a different pattern.
          v = RotateVector(first, v);
          v = RotateVector(plane->rotations, v);
        } else {
          const auto& t = std::get<SolutionOrientation>(request.orientation);
          // The turn by beta stands between a turn by -phi and one by phi, which amounts to
          // turning by beta about an axis that is itself carried round by phi. Alpha has to come
          // before this and omega after it.
          v = RotateVector({t.alpha, 0, 0}, v);
          v = RotateVector({-t.phi, 0, 0}, v);
          v = RotateVector({0, t.beta, 0}, v);
          v = RotateVector({t.phi, 0, 0}, v);
          v = RotateAboutAxis(v, t.axis, t.omega);
        }
        v = DiffractedDirection(v);
        Pixel2 pixel{0, 0};
        pixel = ProjectToPattern(v, c.distance);
        // A horizontal pixel of exactly 0 stands for a direction that gives no spot. Such a triple
        // leaves no entry and uses up no number.
        if (pixel[0] == 0.0f) continue;
        // nearbyint rounds a half to the even neighbour in the default rounding mode, so a tiny
        // difference near a half can move the pixel by one.
        SlowSpot s{int(std::nearbyint(pixel[0])),
                   int(std::nearbyint(pixel[1])),
                   h,
                   k,
                   l,
                   0,
                   pixel[0],
                   pixel[1]};
        // With an index beyond 39 the spot stays in the list with number 0, and the counter does
        // not move.
        if (std::abs(h) <= 39 && std::abs(k) <= 39 && std::abs(l) <= 39) {
          // Zero is reserved for spots without a code, so the numbers run from -1 straight to 1.
          if (counter == 0) counter = 1;
          if (counter <= 2147) {
            // The code is held in 64 bits because with number 2147 it can pass the 32-bit limit of
            // 2147483647. In that case the number is not used up, and the next spot tries it
            // again.
            const int64_t code = SpotCode(counter, h, k, l);
            if (code >= INT32_MIN && code <= INT32_MAX) {
              map.Set(s.px, s.py, int32_t(code));
              s.number = counter;
              ++counter;
            }
          }
        }
        spots.push_back(s);
      }
    }
  }
  return spots;
}

// ---------------------------------------------------------------------------------------------

// IsSimulatedTriple of the system and lattice codes.
bool SimulatedCodes(int system, int lattice, int16_t n, int h, int k, int l) {
  return IsSimulatedTriple(static_cast<CrystalSystem>(system), static_cast<BravaisLattice>(lattice),
                           n, h, k, l);
}

// The crystal of system and lattice codes as the last-crystal file holds them.
CrystalDefinition Crystal(int system, int lattice, math::Vec3f lengths, math::Vec3f angles,
                          float distance) {
  CrystalDefinition c;
  c.system = static_cast<CrystalSystem>(system);
  c.lattice = static_cast<BravaisLattice>(lattice);
  c.lengths = lengths;
  // The angles stand in the order gamma, beta, alpha, as the film test below reads them. This is
  // why the hexagonal crystals have 120 in first place and the monoclinic one has 103.5 in second.
  c.angles = angles;
  c.distance = distance;
  return c;
}

struct NamedCrystal {
  std::string name;
  CrystalDefinition crystal;
};

// Tests pick crystals by position, such as 0 for cubic P, 1 for aluminium, 9 for the rhombohedral
// lattice on hexagonal axes and 11 for triclinic. A new crystal belongs at the end, or those tests
// will silently use another one.
const std::vector<NamedCrystal>& Crystals() {
  static const std::vector<NamedCrystal> crystals = {
      {"cubic P", Crystal(1, 1, {4.0f, 4.0f, 4.0f}, {90, 90, 90}, 3.0f)},
      {"cubic F (Al)", Crystal(1, 3, {4.05f, 4.05f, 4.05f}, {90, 90, 90}, 5.0f)},
      {"cubic I (W)", Crystal(1, 2, {3.165f, 3.165f, 3.165f}, {90, 90, 90}, 4.0f)},
      {"tetragonal I", Crystal(2, 2, {3.9f, 3.9f, 6.1f}, {90, 90, 90}, 3.5f)},
      {"tetragonal A", Crystal(2, 4, {4.4f, 4.4f, 3.1f}, {90, 90, 90}, 3.0f)},
      {"orthorhombic B", Crystal(3, 5, {4.2f, 5.7f, 7.3f}, {90, 90, 90}, 6.0f)},
      {"orthorhombic C", Crystal(3, 6, {5.1f, 3.7f, 4.9f}, {90, 90, 90}, 3.0f)},
      {"monoclinic P", Crystal(4, 1, {5.1f, 6.3f, 7.4f}, {90, 103.5f, 90}, 3.0f)},
      {"hexagonal P (Zn)", Crystal(5, 1, {2.665f, 2.665f, 4.947f}, {120, 90, 90}, 3.0f)},
      {"hexagonal R (Al2O3)", Crystal(5, 7, {4.759f, 4.759f, 12.99f}, {120, 90, 90}, 3.0f)},
      {"rhombohedral P", Crystal(6, 1, {5.43f, 5.43f, 5.43f}, {58, 58, 58}, 3.0f)},
      {"triclinic P", Crystal(7, 1, {5.1f, 6.2f, 7.3f}, {95.5f, 101.2f, 83.4f}, 4.0f)},
  };
  return crystals;
}

// Leaves the material and the spectrum unset, so spots get no intensity unless the caller adds
// both to the request.
SimulationRequest PlaneRequest(const CrystalDefinition& c, int16_t n, std::array<int16_t, 3> plane,
                               math::Vec3f rotations) {
  SimulationRequest r;
  r.crystal = c;
  r.max_index = n;
  r.orientation = PlaneOrientation{plane, rotations};
  return r;
}

// The fast simulation against the slow reference: same triples, numbers, pixels and spot map.
void ExpectSameAsSlow(const SimulationRequest& request, int16_t start_counter,
                      const std::string& label) {
  // Both sides start from the same counter with a map of their own, so neither can see what the
  // other wrote.
  WorkArrays fast_work;
  fast_work.spot_counter = start_counter;
  float max_intensity = 0.0f;
  const SimulationResult fast = SimulatePattern(request, fast_work, max_intensity);
  int16_t slow_counter = start_counter;
  SpotMap slow_map;
  const std::vector<SlowSpot> slow = SlowSimulate(request, slow_counter, slow_map);

  // The sizes must agree before the loop reads both lists with one index.
  ASSERT_EQ(fast.spots.size(), slow.size()) << label;
  EXPECT_EQ(fast_work.spot_counter, slow_counter) << label;
  for (size_t i = 0; i < slow.size(); ++i) {
    const SimulatedSpot& f = fast.spots[i];
    const SlowSpot& s = slow[i];
    // The test stops at the first triple that differs, since one missing or extra triple shifts
    // all those after it and would bury the cause.
    ASSERT_EQ(f.h, s.h) << label << " spot " << i;
    ASSERT_EQ(f.k, s.k) << label << " spot " << i;
    ASSERT_EQ(f.l, s.l) << label << " spot " << i;
    EXPECT_EQ(f.number, s.number) << label << " spot " << i;
    // Rounded pixels agree unless the unrounded value sits on a half; float round-off differs
    // between the two ways of building the normal.
    const auto near_half = [](float x) { return std::fabs(x - std::floor(x) - 0.5f) < 1e-3f; };
    if (!near_half(s.fx)) {
      EXPECT_EQ(f.px, s.px) << label << " spot " << i;
    }
    if (!near_half(s.fy)) {
      EXPECT_EQ(f.py, s.py) << label << " spot " << i;
    }
    // Film coordinates against the slow pixel: X = (px - 540) / scale, Y = (180 - py) / scale.
    EXPECT_NEAR(f.x_cm, (s.fx - 540.0) / kPixelsPerCm, 5e-5) << label << " spot " << i;
    EXPECT_NEAR(f.y_cm, (180.0 - s.fy) / kPixelsPerCm, 5e-5) << label << " spot " << i;
  }
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      const int32_t fast_code = fast_work.spot_map.Get(x, y);
      const int32_t slow_code = slow_map.Get(x, y);
      // One differing pixel is reported and the rest are left, as a shifted number would change
      // the codes of very many pixels.
      if (fast_code != slow_code) {
        ADD_FAILURE() << label << ": spot map differs at " << x << "," << y;
        return;
      }
    }
  }
}

TEST(SimulatePattern, MatchesTheSlowReferenceForEveryCrystalSystem) {
  // The fixed seed makes a failing trial repeatable with the same standard library. Adding a draw
  // or a crystal changes the planes and rotations of the trials that come after it.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> index(-3, 3);
  std::uniform_real_distribution<float> turn(-40.0f, 40.0f);
  for (const NamedCrystal& named : Crystals()) {
    for (int trial = 0; trial < 3; ++trial) {
      std::array<int16_t, 3> plane{};
      // The plane 0 0 0 has no normal and so no direction to turn onto the beam; it is drawn
      // again.
      do {
        plane = {int16_t(index(rng)), int16_t(index(rng)), int16_t(index(rng))};
      } while (plane[0] == 0 && plane[1] == 0 && plane[2] == 0);
      const math::Vec3f rotations =
          trial == 0 ? math::Vec3f{0, 0, 0} : math::Vec3f{turn(rng), turn(rng), turn(rng)};
      // Trials 0 and 1 go to index 7 and trial 2 to index 12, which brings in triples with the
      // larger common divisors, such as 11.
      const int16_t n = static_cast<int16_t>(trial == 2 ? 12 : 7);
      ExpectSameAsSlow(PlaneRequest(named.crystal, n, plane, rotations), kFirstSpotNumber,
                       named.name + " trial " + std::to_string(trial));
    }
  }
}

TEST(SimulatePattern, MatchesTheSlowReferenceForASolutionOrientation) {
  // One face-centred crystal, one rhombohedral on hexagonal axes and one triclinic, so the
  // solution orientation meets three different selection rules and cell shapes.
  for (const NamedCrystal& named : {Crystals()[1], Crystals()[9], Crystals()[11]}) {
    SimulationRequest request;
    request.crystal = named.crystal;
    request.max_index = 10;
    math::Vec3f axis{1, 1, 2};
    axis = IndicesToCartesian(named.crystal.lengths, named.crystal.angles, axis);
    // The axis is turned by the same 12.5 degrees as alpha in the request, so it shares the first
    // turn that the slow reference gives each normal. Both values have to be changed together.
    axis = RotateVector({12.5f, 0, 0}, axis);
    request.orientation = SolutionOrientation{12.5f, -20.0f, 33.0f, 0.7f, axis};
    ExpectSameAsSlow(request, kFirstSpotNumber, named.name + " solution");
  }
}

TEST(SimulatePattern, MatchesTheSlowReferenceAtTheLargestIndices) {
  // N = 45 crosses the last coded index 39 and the last spot number 2147.
  ExpectSameAsSlow(PlaneRequest(Crystals()[0].crystal, 45, {1, 1, 1}, {3, 5, 7}), kFirstSpotNumber,
                   "N = 45");
  // Starting at 2100 leaves 48 numbers up to 2147, so the limit is met early in the loop with much
  // smaller indices than in the run above.
  ExpectSameAsSlow(PlaneRequest(Crystals()[11].crystal, 20, {0, 1, 2}, {0, 0, 0}), 2100,
                   "near 2147");
}

// ---------------------------------------------------------------------------------------------
// Which triples are simulated.

struct TripleCase {
  // System and lattice are the numeric codes, and n is the maximum index of the simulation. The
  // reason in the last field is printed when a case fails.
  int16_t system, lattice, n;
  int h, k, l;
  bool simulated;
  const char* why;
};

// Neighbouring rows with opposite answers mark where each rule ends. Body centred, 2 2 2 stays
// because its half 1 1 1 has the odd sum 3 and is forbidden, while 2 2 0 goes because 1 1 0 has
// the even sum 2 and already stands for that direction.
TEST(IsSimulatedTriple, KeepsOneTripleForEachReflectingDirection) {
  const TripleCase cases[] = {
      {1, 1, 5, 1, 0, 0, true, "primitive"},
      {1, 1, 5, 2, 0, 0, false, "harmonic of 1 0 0"},
      {1, 1, 5, 0, 0, 0, false, "the origin"},
      {1, 1, 5, 3, 3, 0, false, "harmonic of 1 1 0 by 3"},
      {1, 1, 5, 1, 2, 3, true, "no common divisor"},
      // Face centred: all odd or all even.
      {1, 3, 8, 1, 0, 0, false, "F forbids mixed parity"},
      {1, 3, 8, 2, 0, 0, true, "F: twice the forbidden 1 0 0"},
      {1, 3, 8, 2, 2, 0, true, "F: twice the forbidden 1 1 0"},
      {1, 3, 8, 1, 1, 1, true, "F allows all odd"},
      {1, 3, 8, 3, 1, 1, true, "F allows all odd"},
      {1, 3, 8, 2, 2, 2, false, "F: harmonic of the allowed 1 1 1"},
      {1, 3, 8, 4, 0, 0, false, "F: harmonic of 2 0 0"},
      {1, 3, 8, 6, 0, 0, false, "F: harmonic of 2 0 0 by 3"},
      {1, 3, 8, 6, 2, 2, false, "F: harmonic of the allowed 3 1 1"},
      {1, 3, 8, 4, 2, 0, true, "F: twice the forbidden 2 1 0"},
      // Body centred: h + k + l even.
      {1, 2, 8, 1, 1, 0, true, "I allows 1 1 0"},
      {1, 2, 8, 1, 0, 0, false, "I forbids 1 0 0"},
      {1, 2, 8, 2, 0, 0, true, "I: twice the forbidden 1 0 0"},
      {1, 2, 8, 2, 2, 2, true, "I: twice the forbidden 1 1 1"},
      {1, 2, 8, 2, 2, 0, false, "I: harmonic of the allowed 1 1 0"},
      {1, 2, 8, 4, 0, 0, false, "I: harmonic of 2 0 0"},
      {1, 2, 8, 3, 2, 1, true, "I allows 3 2 1"},
      // Centred on {100}: k + l even.
      {2, 4, 8, 1, 0, 0, true, "A allows 1 0 0"},
      {2, 4, 8, 2, 0, 0, false, "A: harmonic of 1 0 0"},
      {2, 4, 8, 0, 1, 0, false, "A forbids 0 1 0"},
      {2, 4, 8, 0, 2, 0, true, "A: twice the forbidden 0 1 0"},
      {2, 4, 8, 0, 2, 2, false, "A: harmonic of 0 1 1"},
      // Centred on {010}: h + l even.
      {3, 5, 8, 0, 1, 0, true, "B allows 0 1 0"},
      {3, 5, 8, 1, 0, 0, false, "B forbids 1 0 0"},
      {3, 5, 8, 2, 0, 0, true, "B: twice the forbidden 1 0 0"},
      {3, 5, 8, 0, 0, 2, true, "B: twice the forbidden 0 0 1"},
      {3, 5, 8, 2, 2, 0, true, "B: twice the forbidden 1 1 0"},
      {3, 5, 8, 2, 0, 2, false, "B: harmonic of the allowed 1 0 1"},
      // Centred on {001}: h + k even.
      {3, 6, 8, 0, 0, 1, true, "C allows 0 0 1"},
      {3, 6, 8, 0, 0, 2, false, "C: harmonic of 0 0 1"},
      {3, 6, 8, 2, 0, 0, true, "C: twice the forbidden 1 0 0"},
      {3, 6, 8, 2, 2, 0, false, "C: harmonic of the allowed 1 1 0"},
      // Rhombohedral lattice on hexagonal axes, N = 6: -h + k + l = 3n, |h|, |k| <= 4, |l| <= 6.
      {5, 7, 6, 0, 0, 3, true, "R: t = 3"},
      {5, 7, 6, 0, 0, 6, false, "R: harmonic of 0 0 3"},
      {5, 7, 6, 1, 0, 1, true, "R: t = 0"},
      {5, 7, 6, 3, 0, 6, true, "R: three times the forbidden 1 0 2"},
      {5, 7, 6, 1, 0, 2, false, "R: t = 1"},
      {5, 7, 6, 0, 0, 1, false, "R: t = 1"},
      {5, 7, 6, 3, 0, 3, false, "R: harmonic of 1 0 1 (t = 0)"},
      {5, 7, 6, 5, 0, 2, false, "R: |h| above 4"},
      {5, 7, 6, 2, 2, 2, false, "R: |h + k| above 4, and even"},
      {5, 7, 6, -1, 1, 1, true, "R: t = 3"},
      // Hexagonal range of the fourth index.
      {5, 1, 3, 2, 1, 0, true, "P6: |h + k| = 3"},
      {5, 1, 3, 3, 1, 0, false, "P6: |h + k| = 4 above N"},
      {5, 1, 3, -3, 1, 0, true, "P6: |h + k| = 2"},
      {1, 1, 3, 3, 1, 0, true, "cubic has no fourth index"},
      // Outside the visited range.
      {1, 1, 3, 4, 1, 0, false, "|h| above N"},
  };
  for (const TripleCase& c : cases) {
    EXPECT_EQ(SimulatedCodes(c.system, c.lattice, c.n, c.h, c.k, c.l), c.simulated)
        << c.h << " " << c.k << " " << c.l << " (system " << c.system << ", lattice " << c.lattice
        << "): " << c.why;
  }
}

TEST(IsSimulatedTriple, AgreesWithTheLiteralRulesOnEveryTriple) {
  // The slow rules ask about the system just to see whether it is 5, so the cubic code stands for
  // the other systems.
  for (int16_t system : {1, 5}) {
    for (int16_t lattice = 1; lattice <= 7; ++lattice) {
      if (lattice == 7 && system != 5) continue;
      // The three sizes meet different edges of the rhombohedral range: N = 1 gives a third of 0
      // and leaves no triple, 6 divides by three exactly, and 13 leaves a remainder.
      for (int16_t n : {1, 6, 13}) {
        // Counting gives one message for each combination in place of one for each wrong triple.
        int mismatches = 0;
        for (int h = -n; h <= n; ++h)
          for (int k = -n; k <= n; ++k)
            for (int l = -n; l <= n; ++l)
              if (SimulatedCodes(system, lattice, n, h, k, l) !=
                  SlowSelects(system, lattice, n, h, k, l))
                ++mismatches;
        EXPECT_EQ(mismatches, 0) << "system " << system << " lattice " << lattice << " N " << n;
      }
    }
  }
}

// The indices -1, 0 and 1 form 27 triples. None but the origin has a common divisor, and a
// primitive lattice forbids nothing, so 26 remain.
TEST(IsSimulatedTriple, PrimitiveCubicToIndexOneHas26Candidates) {
  int count = 0;
  for (int h = -1; h <= 1; ++h)
    for (int k = -1; k <= 1; ++k)
      for (int l = -1; l <= 1; ++l) count += SimulatedCodes(1, 1, 1, h, k, l) ? 1 : 0;
  EXPECT_EQ(count, 26);
}

TEST(IsSimulatedTriple, RhombohedralOnHexagonalAxesStaysWithinItsRange) {
  int largest_hk = 0, largest_l = 0, count = 0;
  for (int h = -6; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k)
      for (int l = -6; l <= 6; ++l)
        if (SimulatedCodes(5, 7, 6, h, k, l)) {
          ++count;
          // The sum h + k is measured together with h and k because it has the same limit. For N =
          // 6 that limit is 2 * (6 / 3) = 4, and the checks below ask that it is reached, not
          // merely kept.
          largest_hk = std::max({largest_hk, std::abs(h), std::abs(k), std::abs(h + k)});
          largest_l = std::max(largest_l, std::abs(l));
          EXPECT_EQ((-h + k + l) % 3, 0);
        }
  EXPECT_GT(count, 0);
  EXPECT_EQ(largest_hk, 4);
  EXPECT_EQ(largest_l, 6);
}

// ---------------------------------------------------------------------------------------------
// Positions, numbers and codes.

TEST(SimulatePattern, PutsThePlaneFacingTheBeamAtTheCentre) {
  // A plane whose normal lies along the beam sends it straight back, so its spot must fall on the
  // centre pixel 540, 180 whatever the cell. The user's rotations are zero, which leaves the
  // plane's own turn as the thing tested.
  for (const NamedCrystal& named : Crystals()) {
    // A plane that the lattice allows and that is its own first order.
    const std::array<int16_t, 3> plane =
        CodeOf(named.crystal.lattice) == 7   ? std::array<int16_t, 3>{1, 0, 1}
        : CodeOf(named.crystal.lattice) == 1 ? std::array<int16_t, 3>{1, 0, 0}
                                             : std::array<int16_t, 3>{2, 0, 0};
    if (CodeOf(named.crystal.lattice) == 4) continue;  // 2 0 0 is a harmonic of 1 0 0 here
    WorkArrays work;
    float max_intensity = 0.0f;
    const SimulationResult result =
        SimulatePattern(PlaneRequest(named.crystal, 4, plane, {0, 0, 0}), work, max_intensity);
    // Without this flag the test would pass for a crystal whose list lacks the plane altogether.
    bool found = false;
    for (const SimulatedSpot& s : result.spots) {
      if (s.h == plane[0] && s.k == plane[1] && s.l == plane[2]) {
        found = true;
        EXPECT_EQ(s.px, 540) << named.name;
        EXPECT_EQ(s.py, 180) << named.name;
        EXPECT_NEAR(s.x_cm, 0.0f, 1e-5) << named.name;
        EXPECT_NEAR(s.y_cm, 0.0f, 1e-5) << named.name;
      }
    }
    EXPECT_TRUE(found) << named.name;
  }
}

// Film positions computed independently: the reciprocal basis from cross products of the
// direct basis, the plane turned onto the beam by its own azimuth and elevation, the user's
// rotations as matrices, and the mirror reflection of the beam.
math::Vec3d Turn(int axis, double degrees, const math::Vec3d& v) {
  // The axis is the component that stays unchanged, and any value other than 1 or 2 means
  // component 0. A turn of 90 degrees about 2 takes (1, 0, 0) to (0, 1, 0), but about 1 it takes
  // it to (0, 0, -1); the elevation below relies on that sign.
  const double w = degrees * M_PI / 180.0, c = std::cos(w), s = std::sin(w);
  switch (axis) {
    case 2:
      return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
    case 1:
      return {c * v[0] + s * v[2], v[1], -s * v[0] + c * v[2]};
    default:
      return {v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]};
  }
}

TEST(SimulatePattern, PutsSpotsWhereTheBraggReflectionMeetsTheFilm) {
  // The first field is a position in Crystals(), so the table depends on the order of that list.
  const struct {
    int crystal;
    std::array<int16_t, 3> plane;
    math::Vec3f rotations;
  } cases[] = {
      {0, {1, 0, 0}, {0, 0, 0}},    {1, {1, 1, 1}, {5, -3, 10}}, {7, {0, 1, 0}, {-8, 4, 2}},
      {8, {0, 0, 1}, {0, 10, 0}},   {9, {1, 0, 4}, {3, 3, 3}},   {10, {1, 1, 1}, {0, 0, 30}},
      {11, {1, -1, 2}, {7, -6, 5}},
  };
  for (const auto& c : cases) {
    const CrystalDefinition& crystal = Crystals()[size_t(c.crystal)].crystal;
    const double a = crystal.lengths[0], b = crystal.lengths[1], cc = crystal.lengths[2];
    const double g = crystal.angles[0] * M_PI / 180, bt = crystal.angles[1] * M_PI / 180,
                 al = crystal.angles[2] * M_PI / 180;
    // Places a along the first direction and b in the plane of the first two. The vector c then
    // has to make the angle bt with a and al with b, which fixes cy, and its third component makes
    // up the length.
    const math::Vec3d da{a, 0, 0}, db{b * std::cos(g), b * std::sin(g), 0};
    const double cy = (std::cos(al) - std::cos(bt) * std::cos(g)) / std::sin(g);
    const math::Vec3d dc{cc * std::cos(bt), cc * cy,
                         cc * std::sqrt(1 - std::cos(bt) * std::cos(bt) - cy * cy)};
    // These are the reciprocal vectors without the division by the cell volume. A common factor
    // does not matter, because the reflection below divides by the square of the normal's length.
    const math::Vec3d ra = math::Cross(db, dc), rb = math::Cross(dc, da), rc = math::Cross(da, db);
    const auto normal = [&](double h, double k, double l) {
      return math::Vec3d{h * ra[0] + k * rb[0] + l * rc[0], h * ra[1] + k * rb[1] + l * rc[1],
                         h * ra[2] + k * rb[2] + l * rc[2]};
    };
    const math::Vec3d p = normal(c.plane[0], c.plane[1], c.plane[2]);
    // The minus sign turns the normal back to where its second component is 0. For 1 1 0 in a
    // cubic crystal it lies at 45 degrees, so the turn is -45.
    const double azimuth = -std::atan2(p[1], p[0]) * 180 / M_PI;
    const double elevation = std::atan2(p[2], std::hypot(p[0], p[1])) * 180 / M_PI;

    WorkArrays work;
    float max_intensity = 0.0f;
    const SimulationResult result =
        SimulatePattern(PlaneRequest(crystal, 8, c.plane, c.rotations), work, max_intensity);
    ASSERT_GT(result.spots.size(), 3u) << Crystals()[size_t(c.crystal)].name;
    for (const SimulatedSpot& s : result.spots) {
      math::Vec3d n = normal(s.h, s.k, s.l);
      // The order matters: azimuth and elevation bring the plane onto the beam, then the user's
      // three rotations act about components 2, 1 and 0. This matches the order of the angles in a
      // rotation set.
      n = Turn(2, azimuth, n);
      n = Turn(1, elevation, n);
      n = Turn(2, c.rotations[0], n);
      n = Turn(1, c.rotations[1], n);
      n = Turn(0, c.rotations[2], n);
      const double n2 = math::Dot(n, n);
      // Mirrors the beam (-1, 0, 0) in the plane: from the direction d, twice its part along the
      // normal is taken away. A normal along (1, 0, 0) gives (1, 0, 0), the beam thrown straight
      // back.
      const math::Vec3d ray{-1 + 2 * n[0] * n[0] / n2, 2 * n[0] * n[1] / n2, 2 * n[0] * n[2] / n2};
      // A ray whose first component is not positive does not run towards the film. The test stops
      // here because the next line divides by that component.
      ASSERT_GT(ray[0], 0.0);
      const double x = -crystal.distance * ray[1] / ray[0], y = crystal.distance * ray[2] / ray[0];
      EXPECT_NEAR(s.x_cm, x, 2e-5) << s.h << " " << s.k << " " << s.l;
      EXPECT_NEAR(s.y_cm, y, 2e-5) << s.h << " " << s.k << " " << s.l;
      // Rounding to a whole pixel may move a spot by up to half a pixel, and the small addition
      // covers the float arithmetic.
      EXPECT_LE(std::fabs(s.px - (540 + kPixelsPerCm * x)), 0.5 + 1e-3);
      EXPECT_LE(std::fabs(s.py - (180 - kPixelsPerCm * y)), 0.5 + 1e-3);
    }
  }
}

TEST(SimulatePattern, NumbersSpotsFromTheCounterSkippingZeroAndCodesThem) {
  WorkArrays work;
  work.spot_counter = -2;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(
      PlaneRequest(Crystals()[0].crystal, 5, {1, 0, 0}, {0, 0, 0}), work, max_intensity);
  ASSERT_GE(result.spots.size(), 4u);
  EXPECT_EQ(result.spots[0].number, -2);
  EXPECT_EQ(result.spots[1].number, -1);
  EXPECT_EQ(result.spots[2].number, 1);
  EXPECT_EQ(result.spots[3].number, 2);
  // The spots take -2, -1, 1, 2 and so on, so with four spots the last number is 2 and the next is
  // 3, one less than the number of spots.
  EXPECT_EQ(work.spot_counter, static_cast<int16_t>(result.spots.size() - 1));
  // The map holds, at every spot pixel, the code of the last spot drawn there.
  for (size_t i = 0; i < result.spots.size(); ++i) {
    const SimulatedSpot& s = result.spots[i];
    // A spot that a later one covers is passed over, since the map has room for one code at a
    // pixel and holds the later one.
    bool overwritten = false;
    for (size_t j = i + 1; j < result.spots.size(); ++j)
      overwritten = overwritten || (result.spots[j].px == s.px && result.spots[j].py == s.py);
    if (overwritten) continue;
    const int32_t code = work.spot_map.Get(s.px, s.py);
    EXPECT_EQ(code, SpotCode(s.number, s.h, s.k, s.l));
    EXPECT_EQ(SpotNumberOf(code), s.number);
  }
}

TEST(SimulatePattern, LeavesIndicesAbove39AndNumbersAbove2147Uncoded) {
  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(
      PlaneRequest(Crystals()[0].crystal, 45, {1, 1, 1}, {3, 5, 7}), work, max_intensity);
  int above_39 = 0, numbered = 0;
  for (const SimulatedSpot& s : result.spots) {
    const int largest = std::max({std::abs(s.h), std::abs(s.k), std::abs(s.l)});
    if (largest > 39) {
      ++above_39;
      EXPECT_EQ(s.number, 0) << s.h << " " << s.k << " " << s.l;
    }
    if (s.number != 0) ++numbered;
  }
  EXPECT_GT(above_39, 0);
  // The negative numbers -2146 to -1 are 2146 and the positive ones 1 to 2147 are 2147. Zero is
  // left out, so 4293 spots have a number.
  EXPECT_EQ(numbered, 2147 + 2146);  // every number from -2146 to 2147 is used once
  // The counter comes to rest one past the last number, and this value keeps further spots from
  // being numbered.
  EXPECT_EQ(work.spot_counter, 2148);
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      const int32_t code = work.spot_map.Get(x, y);
      const int32_t n = SpotNumberOf(code);
      EXPECT_GE(n, kFirstSpotNumber);
      EXPECT_LE(n, kLastSpotNumber);
      // An empty pixel may decode to number 0, but a pixel that holds a code must give a real
      // number.
      EXPECT_TRUE(code == 0 || n != 0);
    }
  }
}

TEST(SimulatePattern, GivesTheLastNumberOnlyToACodeThatFitsAndNoIntensityFromIt) {
  MaterialData material;
  SpectrumWeights spectrum{};
  SimulationRequest request = PlaneRequest(Crystals()[11].crystal, 20, {0, 1, 2}, {0, 0, 0});
  // The request keeps the addresses of the two objects, so both must live until the simulation has
  // run.
  request.material = &material;
  request.spectrum = &spectrum;
  WorkArrays work;
  // Leaves exactly two numbers, 2146 and 2147, so the first spots already meet the end of the
  // range.
  work.spot_counter = 2146;
  float max_intensity = 3.5f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  ASSERT_GT(result.spots.size(), 10u);
  EXPECT_EQ(max_intensity, 3.5f);  // never lowered
  int with_2146 = 0, with_2147 = 0;
  for (const SimulatedSpot& s : result.spots) {
    if (s.number == 2146) {
      ++with_2146;
      EXPECT_TRUE(s.has_intensity);
    } else if (s.number == 2147) {
      ++with_2147;
      // The spot with the last number has a code in the map but no intensity, so having a number
      // does not always mean having an intensity.
      EXPECT_FALSE(s.has_intensity);
      EXPECT_LE(SpotCode(2147, s.h, s.k, s.l), INT32_MAX);
    } else {
      EXPECT_EQ(s.number, 0);
      EXPECT_FALSE(s.has_intensity);
    }
  }
  EXPECT_EQ(with_2146, 1);
  EXPECT_EQ(with_2147, 1);
  // The first spots of the loop have h < 0, whose code with the number 2147 passes 32 bits.
  EXPECT_LT(result.spots[1].h, 0);
  // The second spot could not take 2147 and stays without a number, yet the count above shows that
  // a later spot did. The number was held back for a code that fits.
  EXPECT_EQ(result.spots[1].number, 0);
}

TEST(SimulatePattern, ComputesIntensitiesOnlyWhenAMaterialIsGiven) {
  MaterialData material;
  SpectrumWeights spectrum{};
  SimulationRequest request = PlaneRequest(Crystals()[1].crystal, 6, {1, 1, 0}, {2, 3, 4});
  WorkArrays plain_work;
  float max_intensity = 0.0f;
  // The loop runs over a member of a temporary result. Binding to that member keeps the whole
  // result alive for the length of the loop.
  for (const SimulatedSpot& s : SimulatePattern(request, plain_work, max_intensity).spots) {
    EXPECT_FALSE(s.has_intensity);
  }
  request.material = &material;
  request.spectrum = &spectrum;
  WorkArrays work;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  ASSERT_FALSE(result.spots.empty());
  for (const SimulatedSpot& s : result.spots) {
    EXPECT_EQ(s.has_intensity, s.number != 0);
    // The intensities are filed under the spot number, negative ones included. For number 0 the
    // store must give 0, so a spot without a number leaves nothing behind in it.
    EXPECT_EQ(work.intensities.Get(s.number), s.number != 0 ? s.intensity : 0.0f);
  }
}

TEST(SimulatePattern, ReturnsTheRotationSetOfThePlane) {
  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(
      PlaneRequest(Crystals()[0].crystal, 2, {1, 1, 0}, {0, 0, 0}), work, max_intensity);
  // In a cubic crystal the normal of 1 1 0 lies at 45 degrees in the plane of the first two axes,
  // so it takes a turn of -45 and no elevation. The third angle is compared exactly, because it is
  // set to 0 and not computed.
  EXPECT_NEAR(result.first_rotation_set[0], -45.0f, 1e-4);
  EXPECT_NEAR(result.first_rotation_set[1], 0.0f, 1e-4);
  EXPECT_EQ(result.first_rotation_set[2], 0.0f);
}

}  // namespace
