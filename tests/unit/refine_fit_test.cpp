// Refinement of synthetic films: recovery of a wrong distance and centre, honest uncertainties
// over many noisy draws, outliers, and what the spots cannot determine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "geometry/geometry.h"
#include "identify/laue_group.h"
#include "identify/many_spot_index.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

using synthetic::FilmRecipe;

// The film of the true camera: distance 3 cm, the beam 0.3 mm off the origin of the spots.
FilmRecipe OffCentreRecipe() {
  FilmRecipe recipe;
  recipe.missing = 0.1;
  recipe.outliers = 0.05;
  // The offsets differ in size and in sign, so a fit that swapped the axes or reversed one of them
  // would miss both values.
  recipe.centre_dx_cm = 0.03;
  recipe.centre_dy_cm = -0.02;
  return recipe;
}

// The orientation indexed with the starting camera: 3 % too far, the centre at the origin.
math::Mat3d IndexedStart(const CrystalDefinition& believed, const std::vector<LaueSpot>& spots) {
  ManySpotSettings settings;
  settings.angular_tolerance = 0.5;
  // The index sees only the believed crystal, so the orientation it returns already carries the
  // error of the wrong distance and centre. The refinement has to undo that as well.
  const ManySpotIndex index = IndexManySpots(believed, spots, settings);
  EXPECT_FALSE(index.orientations.empty());
  // The identity keeps front() from being called on an empty list; the expectation above has
  // already failed the test by then.
  return index.orientations.empty() ? math::Mat3d::Identity() : index.orientations.front().u;
}

class RefineCrystal : public ::testing::TestWithParam<int> {};

// The numbers are positions in synthetic::kFilmCrystals.
INSTANTIATE_TEST_SUITE_P(Crystals, RefineCrystal,
                         ::testing::Values(1, 3, 5, 8));  // F, C, hexagonal, triclinic

TEST_P(RefineCrystal, RecoversTheDistanceAndTheCentreWithinThreeSigma) {
  const auto& c = synthetic::kFilmCrystals[static_cast<size_t>(GetParam())];
  const CrystalDefinition truth = synthetic::CrystalOf(c, 3.0f);
  // 3.09 is 3 cm and 3 %. The same distance goes into the starting geometry below, so that the
  // indexing and the refinement begin from one camera.
  const CrystalDefinition believed = synthetic::CrystalOf(c, 3.09f);
  const FilmRecipe recipe = OffCentreRecipe();
  const synthetic::Film film =
      synthetic::MakeFilm(truth, synthetic::RandomRotations(21), recipe, 21);
  // The centre is left at its default, the origin, while the film's lies at (0.03, -0.02) cm. The
  // fit has to find the shift by itself.
  FilmGeometry start;
  start.distance_cm = 3.09;
  const Refinement r = RefineOrientation(believed, film.spots, IndexedStart(believed, film.spots),
                                         start, RefinementSettings{});
  ASSERT_TRUE(r.settled) << c.name;
  for (const auto& [parameter, expected] :
       {std::pair{kDistance, 3.0}, std::pair{kCentreX, recipe.centre_dx_cm},
        std::pair{kCentreY, recipe.centre_dy_cm}}) {
    const RefinedParameter& p = r.parameters[static_cast<size_t>(parameter)];
    // The state is checked before the value because an undetermined parameter has a sigma of 0,
    // which would make the bound of three sigma meaningless.
    ASSERT_EQ(p.state, ParameterState::kRefined)
        << c.name << " " << RefinedParameterName(parameter);
    EXPECT_GT(p.sigma, 0.0);
    EXPECT_LT(std::fabs(p.value - expected), 3.0 * p.sigma)
        << c.name << " " << RefinedParameterName(parameter);
  }
  // The index may settle on any of the equivalent orientations of the Laue group, so the two are
  // compared up to its rotations and not element by element.
  EXPECT_LT(MisorientationDegrees(r.u, film.u, CrystalLaueGroup(truth)), 0.02) << c.name;
  // Every true spot is used, no stray one.
  int strays_used = 0, true_used = 0, true_spots = 0;
  for (size_t i = 0; i < film.spots.size(); ++i) {
    // The result keeps the order of the input, so entry i of r.spots speaks for film.spots[i]. A
    // spot takes part in the fit only if it has indices and was not set aside as an outlier.
    const bool used = r.spots[i].indices && !r.spots[i].outlier;
    (film.stray[i] ? strays_used : true_used) += used ? 1 : 0;
    true_spots += film.stray[i] ? 0 : 1;
  }
  EXPECT_EQ(strays_used, 0) << c.name;
  // Up to two true spots may be lost, since noise can carry a good spot past the limit for
  // outliers. For strays there is no such allowance.
  EXPECT_GE(true_used, true_spots - 2) << c.name;
  EXPECT_EQ(r.spots_used, true_used + strays_used);
  // Noise of 20 micrometres in each coordinate: a distance RMS of about 28.
  EXPECT_NEAR(r.rms_cm, 0.002 * std::sqrt(2.0), 0.0006) << c.name;
}

struct DrawCase {
  const char* name;
  // A set of kFree bits joined with "or"; the orientation and the centre each cover several
  // parameters with a single bit.
  unsigned free;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class RefineDraws : public ::testing::TestWithParam<DrawCase> {};

INSTANTIATE_TEST_SUITE_P(FreeSets, RefineDraws,
                         ::testing::Values(DrawCase{"orientation_distance_centre",
                                                    kFreeOrientation | kFreeDistance | kFreeCentre},
                                           DrawCase{"everything", kFreeOrientation | kFreeDistance |
                                                                      kFreeCentre | kFreeTilt}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Over many draws of the noise the refined values spread as their sigmas say.
TEST_P(RefineDraws, SigmasAgreeWithTheSpreadOfTheValues) {
  const auto& c = synthetic::kFilmCrystals[1];
  const CrystalDefinition truth = synthetic::CrystalOf(c, 3.0f);
  const CrystalDefinition believed = synthetic::CrystalOf(c, 3.09f);
  FilmRecipe recipe = OffCentreRecipe();
  const math::Vec3f turn{12, 31, -17};
  // One start serves all the draws. The rotations are measured from it, so the values of rot_z
  // could not be compared between draws if each indexed its own. Its seed, 100, lies outside the
  // 1000 to 1039 of the draws.
  const math::Mat3d start_u =
      IndexedStart(believed, synthetic::MakeFilm(truth, turn, recipe, 100).spots);
  FilmGeometry start;
  start.distance_cm = 3.09;
  RefinementSettings settings;
  settings.free = GetParam().free;
  // A spread estimated from 40 draws is itself uncertain by about 1 / sqrt(2 * 39), or 11 %, well
  // inside the factor of two allowed below.
  constexpr int kDraws = 40;
  constexpr int kWatched = 5;  // distance, the centre, rot_z and Alpha of the plane 1 0 0
  std::array<double, kWatched> sum{}, sum_squares{}, sum_sigma{};
  for (int draw = 0; draw < kDraws; ++draw) {
    const synthetic::Film film =
        synthetic::MakeFilm(truth, turn, recipe, 1000u + static_cast<unsigned>(draw));
    const Refinement r = RefineOrientation(believed, film.spots, start_u, start, settings);
    const auto setting = SettingAnglesOfPlane(r, truth, {1, 0, 0});
    ASSERT_TRUE(setting);
    // Without this check a missing uncertainty would enter the mean as if it were a real sigma.
    ASSERT_TRUE(setting->angles[0].has_sigma);
    // The values, the sigmas and the names further down share one order; a quantity added to one
    // of them must go at the same place in the others, and kWatched must grow with it.
    const std::array<double, kWatched> values{
        r.parameters[kDistance].value, r.parameters[kCentreX].value, r.parameters[kCentreY].value,
        r.parameters[kRotZ].value, setting->angles[0].value};
    const std::array<double, kWatched> sigmas{
        r.parameters[kDistance].sigma, r.parameters[kCentreX].sigma, r.parameters[kCentreY].sigma,
        r.parameters[kRotZ].sigma, setting->angles[0].sigma};
    for (size_t k = 0; k < kWatched; ++k) {
      sum[k] += values[k];
      sum_squares[k] += values[k] * values[k];
      sum_sigma[k] += sigmas[k];
    }
  }
  const char* names[kWatched] = {"distance", "centre x", "centre y", "rot_z", "pair 1 Alpha"};
  for (size_t k = 0; k < kWatched; ++k) {
    const double mean = sum[k] / kDraws;
    // This is the sample standard deviation from running sums. Two draws of 1 and 3 give a sum of
    // 4, squares of 10 and a mean of 2, so (10 - 2 * 4) / 1 = 2 and a spread of 1.41. Rounding can
    // push the difference just below zero when the values hardly vary, and the max keeps the root
    // from becoming NaN.
    const double spread =
        std::sqrt(std::max(0.0, (sum_squares[k] - kDraws * mean * mean) / (kDraws - 1)));
    const double sigma = sum_sigma[k] / kDraws;
    // The two bounds catch opposite errors: the first fails when the sigmas are more than twice
    // too large, the second when they are more than twice too small.
    EXPECT_GT(spread, sigma / 2.0) << names[k];
    EXPECT_LT(spread, sigma * 2.0) << names[k];
  }
}

TEST(RefineOrientation, LeavesOutSpotsFarFromTheirPrediction) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[2]);
  FilmRecipe recipe;
  synthetic::Film film = synthetic::MakeFilm(crystal, {40, -20, 10}, recipe, 5);
  // Every tenth spot moved by 0.3 mm: still near its plane, far from its place.
  std::vector<bool> moved(film.spots.size(), false);
  // Spots 0, 10, 20 and so on are shifted, along x only; 0.03 cm is fifteen times the 0.002 cm of
  // noise that the test above counts on in each coordinate.
  for (size_t i = 0; i < film.spots.size(); i += 10) {
    film.spots[i].x_cm += 0.03;
    moved[i] = true;
  }
  FilmGeometry start;
  start.distance_cm = 3.0;
  // The fit starts from the film's own orientation, so the shifted spots are what it has to cope
  // with and not a poor start.
  const Refinement r = RefineOrientation(crystal, film.spots, film.u, start, RefinementSettings{});
  int moved_used = 0, moved_matched = 0;
  for (size_t i = 0; i < film.spots.size(); ++i) {
    // A shifted spot may come too far from any prediction to be given indices. It is then neither
    // used nor an outlier, so it is left out of both counts.
    if (!moved[i] || !r.spots[i].indices) continue;
    ++moved_matched;
    moved_used += r.spots[i].outlier ? 0 : 1;
  }
  // Without enough matched spots among the shifted ones, the check that none of them is used would
  // pass with nothing tested.
  EXPECT_GT(moved_matched, 5);
  EXPECT_EQ(moved_used, 0);
  // All the matched shifted spots are outliers by the line above, so equal counts mean that no
  // unshifted spot was rejected.
  EXPECT_EQ(r.outliers, moved_matched);
  EXPECT_LT(std::fabs(r.parameters[kDistance].value - 3.0), 3.0 * r.parameters[kDistance].sigma);
  EXPECT_EQ(r.notes.front(), OutlierRule(RefinementSettings{}));
}

// Undetermined and held are separate properties. When parameters trade off, holding some at their
// start lets the rest be fitted, though the values of the rest then depend on that choice and are
// still reported as undetermined.
struct UndeterminedCase {
  const char* name;
  double region_cm;  // spots within this distance of the centre in each coordinate
  size_t spots;      // at most this many of them (0: all)
  unsigned free;
  // The first entry matters: its reason is the one compared with why and reason below.
  std::vector<int> undetermined;  // at least these
  std::vector<int> held;          // exactly these
  UndeterminedWhy why;            // of the first undetermined parameter
  const char* reason;             // its words, when they are fixed (else nullptr)
};

void PrintTo(const UndeterminedCase& c, std::ostream* os) { *os << c.name; }

class RefineUndetermined : public ::testing::TestWithParam<UndeterminedCase> {};

// A spot gives two coordinates, so three spots give 6 for 3 + 1 + 2 + 2 = 8 parameters, and one
// gives 2 for the 3 rotations. In the last case, a crystal turn of 0.1 degree swings a beam
// reflected near the centre by 0.2 degree, which at 3 cm is a shift of about 0.1 mm, almost the
// same for all these spots.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefineUndetermined,
    ::testing::Values(
        UndeterminedCase{"too_few_spots",
                         10.0,
                         3,
                         kFreeOrientation | kFreeDistance | kFreeCentre | kFreeTilt,
                         {kRotX, kRotY, kRotZ, kDistance, kCentreX, kCentreY, kTiltX, kTiltY},
                         {kRotX, kRotY, kRotZ, kDistance, kCentreX, kCentreY, kTiltX, kTiltY},
                         UndeterminedWhy::kTooFewSpots,
                         "too few spots: 6 film coordinates for 8 free parameters"},
        UndeterminedCase{"one_spot_for_the_orientation",
                         10.0,
                         1,
                         kFreeOrientation,
                         {kRotX, kRotY, kRotZ},
                         {kRotX, kRotY, kRotZ},
                         UndeterminedWhy::kTooFewSpots,
                         nullptr},
        // Near the centre a turn of the crystal moves the spots as a shift of the centre does,
        // and a tilt of the film takes up what is left.
        UndeterminedCase{"centre_turn_and_tilt_trade_off_near_the_centre",
                         0.8,
                         0,
                         kFreeOrientation | kFreeCentre | kFreeTilt,
                         {kRotY, kRotZ, kCentreX, kCentreY},
                         {kCentreX, kCentreY},
                         UndeterminedWhy::kTradesOff,
                         nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_P(RefineUndetermined, AreReportedAsSuchAndHeld) {
  const UndeterminedCase& u = GetParam();
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[1]);
  FilmRecipe recipe;
  // The true centre is off the origin, so finding a held centre at exactly 0 below shows that it
  // kept its starting value and was not fitted.
  recipe.centre_dx_cm = 0.03;
  const synthetic::Film film = synthetic::MakeFilm(crystal, {12, 31, -17}, recipe, 3);
  std::vector<LaueSpot> spots;
  for (const LaueSpot& s : film.spots) {
    if (std::fabs(s.x_cm) < u.region_cm && std::fabs(s.y_cm) < u.region_cm) spots.push_back(s);
    // The count is checked after the spot is added, so a limit of 3 stops at the third spot inside
    // the region. A limit of 0 never stops the loop.
    if (u.spots > 0 && spots.size() == u.spots) break;
  }
  RefinementSettings settings;
  settings.free = u.free;
  FilmGeometry start;
  start.distance_cm = 3.0;
  const Refinement r = RefineOrientation(crystal, spots, film.u, start, settings);
  for (int k = 0; k < kRefinedParameters; ++k) {
    const RefinedParameter& p = r.parameters[static_cast<size_t>(k)];
    const bool undetermined =
        std::find(u.undetermined.begin(), u.undetermined.end(), k) != u.undetermined.end();
    const bool held = std::find(u.held.begin(), u.held.end(), k) != u.held.end();
    if (undetermined) {
      EXPECT_EQ(p.state, ParameterState::kUndetermined) << RefinedParameterName(k);
    }
    EXPECT_EQ(p.held, held) << RefinedParameterName(k);
    if (held) {
      // Held means left at the start: 3 cm for the distance and 0 for the others, as rotations are
      // counted from the starting orientation.
      EXPECT_EQ(p.value, k == kDistance ? 3.0 : 0.0) << RefinedParameterName(k);
    }
    // This covers parameters beyond those the case lists: whichever is undetermined must give a
    // reason and show no uncertainty.
    if (p.state == ParameterState::kUndetermined) {
      EXPECT_FALSE(p.reason.empty());
      EXPECT_EQ(p.sigma, 0.0);
    }
  }
  for (const int k : {kDistance, kTiltX}) {
    // The conditional picks the bit and the "and" then tests it. Where the bit is not in the set,
    // the parameter must be reported as fixed and not as undetermined, since nobody asked for it.
    const bool is_free = (k == kDistance ? kFreeDistance : kFreeTilt) & u.free;
    if (!is_free) {
      EXPECT_EQ(r.parameters[static_cast<size_t>(k)].state, ParameterState::kFixed);
    }
  }
  const RefinedParameter& first = r.parameters[static_cast<size_t>(u.undetermined.front())];
  EXPECT_EQ(first.why, u.why) << first.reason;
  if (u.reason != nullptr) {
    EXPECT_EQ(first.reason, u.reason);
  }
  // Setting angles get no uncertainty from an orientation the spots do not determine.
  const auto setting = SettingAnglesOfPlane(r, crystal, {1, 1, 1});
  // The angles are still given, as they need only the orientation; just their uncertainties are
  // withheld. Each of the cases leaves at least two rotations undetermined, so this holds for all
  // of them.
  ASSERT_TRUE(setting);
  EXPECT_FALSE(setting->angles[0].has_sigma);
  EXPECT_EQ(setting->note, "no uncertainties: the spots do not determine the orientation");
}

TEST(RefineOrientation, StopsWhenCancelled) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {3, 4, 5}, FilmRecipe{}, 2);
  // The flag is up before the call, yet one round is run and reported: a cancelled refinement
  // still returns the result of the round it was in. The control holds only a pointer, so the flag
  // must outlive the call.
  std::atomic<bool> cancel{true};
  RefinementControl control;
  int rounds = 0;
  control.progress = [&rounds](int) { ++rounds; };
  control.cancel = &cancel;
  FilmGeometry start;
  start.distance_cm = 3.1;
  const Refinement r =
      RefineOrientation(crystal, film.spots, film.u, start, RefinementSettings{}, control);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(r.rounds, 1);
  EXPECT_EQ(r.notes.back(), "The refinement was stopped");
}

}  // namespace

namespace {

TEST(RefineOrientation, RefinesNothingWithSettingsOrValuesOutsideTheirRange) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  const synthetic::Film film = synthetic::MakeFilm(crystal, {3, 4, 5}, FilmRecipe{}, 2);
  FilmGeometry good;
  good.distance_cm = 3.0;
  // Each bad input is a good one with a single value spoilt, so a refusal can only come from that
  // value.
  FilmGeometry no_distance = good, not_finite = good;
  no_distance.distance_cm = -1.0;
  not_finite.centre_dx_cm = std::numeric_limits<double>::quiet_NaN();
  RefinementSettings wide, huge;
  wide.angular_tolerance = 120.0;
  huge.max_index = 1000;
  for (const auto& [geometry, settings] :
       {std::pair{no_distance, RefinementSettings{}}, std::pair{not_finite, RefinementSettings{}},
        std::pair{good, wide}, std::pair{good, huge}}) {
    const Refinement r = RefineOrientation(crystal, film.spots, film.u, geometry, settings);
    EXPECT_EQ(r.spots_used, 0);
    ASSERT_EQ(r.notes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the note begins with these words.
    EXPECT_EQ(r.notes[0].rfind("Nothing refined", 0), 0u);
    // Even a refused refinement returns one entry for each spot, so callers may go through both
    // lists with one index.
    EXPECT_EQ(r.spots.size(), film.spots.size());
  }
  // Spots without finite coordinates are not matched; the others are fitted.
  std::vector<LaueSpot> spots = film.spots;
  spots.push_back({std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0});
  const Refinement r = RefineOrientation(crystal, spots, film.u, good, RefinementSettings{});
  EXPECT_FALSE(r.spots.back().indices);
  EXPECT_EQ(r.parameters[kDistance].state, ParameterState::kRefined);
  // One NaN in a sum of squares would make the whole RMS NaN, so a finite value shows that the bad
  // spot stayed out of the fit.
  EXPECT_TRUE(std::isfinite(r.rms_cm));
}

}  // namespace

namespace {

// A plane and its opposite are one plane, and the equivalent orientations of the Laue group one
// orientation: the setting angles of a plane are the same whichever of them the refinement holds,
// those of the equivalent whose normal lies nearest to the beam (found here over the rotations
// in the Cartesian frame).
TEST(SettingAnglesOfPlane, AreThoseOfTheEquivalentNearestToTheBeam) {
  struct Case {
    size_t crystal;
    math::Vec3f plane;
  };
  for (const Case c :
       {Case{1, {1, 1, 1}}, Case{1, {1, 2, 3}}, Case{5, {1, 0, 1}}, Case{8, {1, -1, 2}}}) {
    const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[c.crystal]);
    const LaueGroup group = CrystalLaueGroup(crystal);
    const math::Mat3d u = synthetic::MakeFilm(crystal, {150, 20, -60}, FilmRecipe{}, 2).u;
    math::Vec3f p = c.plane;
    p = IndicesToCartesian(crystal.lengths, crystal.angles, p);
    const math::Vec3d cartesian = math::Normalised(math::VectorCast<double>(p));
    // An absolute cosine is never below 0, so the first rotation replaces this value.
    double nearest = -2.0;
    for (const math::Mat3d& r : group.rotations) {
      // Component 0 lies along the beam, so for a unit normal it is the cosine of the angle to it,
      // and the largest is the nearest. The absolute value counts a plane and its opposite as one.
      // The group's rotation acts first, in the crystal's frame, and u then turns the result into
      // the camera's.
      nearest = std::max(nearest, std::fabs((u * r * cartesian)[0]));
    }
    std::optional<PlaneSetting> first;
    for (const math::Mat3d& r : group.rotations) {
      for (const float sign : {1.0f, -1.0f}) {
        Refinement refinement;
        // The refinement is filled in by hand, without a fit: the current and the starting
        // orientation are both set to the equivalent one, so there is no turn between them.
        refinement.u = refinement.start_u = u * r;
        const math::Vec3f asked{sign * c.plane[0], sign * c.plane[1], sign * c.plane[2]};
        const auto setting = SettingAnglesOfPlane(refinement, crystal, asked);
        ASSERT_TRUE(setting);
        math::Vec3f taken = setting->plane;
        taken = IndicesToCartesian(crystal.lengths, crystal.angles, taken);
        // No absolute value is taken here: the plane chosen must have its normal on the beam's
        // positive side, so returning the opposite of the right plane fails.
        EXPECT_NEAR((refinement.u * math::Normalised(math::VectorCast<double>(taken)))[0], nearest,
                    1e-6)
            << c.crystal;
        // The first combination of rotation and sign becomes the reference for the others.
        // Comparing with one of them is enough to show that they all agree.
        if (!first) {
          first = setting;
          continue;
        }
        for (size_t k = 0; k < 8; ++k) {
          EXPECT_NEAR(setting->angles[k].value, first->angles[k].value, 1e-3)
              << c.crystal << " " << k;
        }
        const bool same = setting->plane == asked;
        // The note must appear exactly when the plane set is not the one asked for. A note on an
        // unchanged plane fails as well as a silent replacement.
        EXPECT_EQ(setting->note.find("is set as its equivalent") != std::string::npos, !same)
            << setting->note;
      }
    }
    // Both turns of the first pair stay within a right angle.
    EXPECT_LT(std::fabs(first->angles[0].value), 90.0);
    EXPECT_LT(std::fabs(first->angles[1].value), 90.0);
  }
}

}  // namespace
