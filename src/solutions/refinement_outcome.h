// What the refinement of a film and that of a detector share around the rounds: their settings,
// the part of the outcome that does not depend on the camera, the analysis of the matched spots
// and the notes.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/angles.h"
#include "crystal/crystal.h"
#include "identify/index_spot.h"
#include "identify/many_spot_index.h"
#include "identify/orientation_matrix.h"
#include "identify/plane_directions.h"
#include "solutions/cell_shape.h"
#include "solutions/spot_refinement.h"

namespace backlaue {

// Groups of parameters that may be set free.
// Bits of RefinementSettings::free, combined with |.
inline constexpr unsigned kFreeOrientation = 1u;
inline constexpr unsigned kFreeDistance = 2u;
inline constexpr unsigned kFreeCentre = 4u;
inline constexpr unsigned kFreeTilt = 8u;
inline constexpr unsigned kFreeTurn =
    16u;  // the pixel grid's turn in the plane of a detector; a film has none
inline constexpr unsigned kFreeCell =
    32u;  // the shape of the cell that the crystal system leaves free

struct RefinementSettings {
  int max_index = 12;              // planes a spot may be matched with
  double angular_tolerance = 0.5;  // degrees between a spot's normal and its plane
  unsigned free = kFreeOrientation | kFreeDistance | kFreeCentre;
  // A matched spot farther from its predicted place than this many robust spreads of the
  // residuals (and than the smallest outlier distance) is left out of the fit.
  double outlier_spreads = 4.0;
  double smallest_outlier_cm = 0.002;
  // How the spots are weighed: with the robust loss a spot beyond the cut above is weighed down
  // rather than left out, and only one beyond gross_spreads robust spreads (and the smallest
  // outlier distance) is left out as a wrong match.
  RobustLoss loss = RobustLoss::kCauchy;
  double gross_spreads = 10.0;
  int max_rounds = 20;  // of matching again and fitting
};

// The largest maximum index that a refinement takes.
inline constexpr int kLargestRefinedIndex = 39;

// The maximum index within 1 to kLargestRefinedIndex, the tolerance above 0 and at most 90
// degrees.
bool UsableRefinementSettings(const RefinementSettings& settings);
// Every element finite.
bool FiniteMatrix(const math::Mat3d& m);

// How outliers are treated, in a sentence, with the smallest outlier distance in centimetres
// times `scale` and written with `unit`.
std::string OutlierRule(const RefinementSettings& settings, double scale = 1.0,
                        const char* unit = "cm");

// The rounds' settings of a refinement whose residuals take the smallest outlier distance in
// their own unit.
SpotRoundsSettings RoundsSettingsOf(const RefinementSettings& settings, double smallest_outlier,
                                    std::span<const int> hold_order);

// Sets free, from `offset` on, the parameters of the cell's shape that the crystal system leaves
// free.
void FreeCellShapeAt(const CrystalDefinition& crystal, size_t offset, std::vector<bool>& free);
// The map of the plane directions into the cell that the values give from `offset`; none when
// the shape is not fitted.
std::optional<math::Mat3d> ShapeMapAt(const CrystalDefinition& crystal, bool shape_free,
                                      const std::vector<double>& values, size_t offset);
// The crystal direction that the map, if any, carries a plane's direction to.
math::Vec3d MappedDirection(const std::optional<math::Mat3d>& map, const math::Vec3d& direction);
// The angle (radians) between two unit normals, accurate also when they are close.
double NormalAngle(const math::Vec3d& a, const math::Vec3d& b);

// The orientation at rotations (degrees) about the laboratory axes from start_u: the rotation
// by the vector of the three angles, applied after start_u.
math::Mat3d RotatedOrientation(const math::Mat3d& start_u, const math::Vec3d& rotation_degrees);

// What the models of a film and of a detector share: the spots, the starting orientation that
// the first three values turn (RotatedOrientation), the camera's parameters named by `names`,
// and after them the cell's shape, fitted when `shape_free`.
class CrystalSpotModel : public SpotModel {
 public:
  CrystalSpotModel(const std::vector<LaueSpot>& spots, const math::Mat3d& start_u,
                   const CrystalDefinition& crystal, bool shape_free,
                   std::span<const char* const> names)
      : spots_(spots),
        start_u_(start_u),
        crystal_(crystal),
        shape_free_(shape_free),
        names_(names) {}

  // Where the cell's shape starts among the values.
  size_t ShapeOffset() const { return names_.size(); }
  size_t ParameterCount() const override { return ShapeOffset() + kCellShapeParameters; }
  const char* Name(int parameter) const override;
  math::Mat3d Orientation(const std::vector<double>& values) const override {
    return RotatedOrientation(start_u_, {values[0], values[1], values[2]});
  }
  size_t SpotCount() const override { return spots_.size(); }
  std::optional<math::Mat3d> PlaneMap(const std::vector<double>& values) const override;

 protected:
  const std::vector<LaueSpot>& Spots() const { return spots_; }

 private:
  const std::vector<LaueSpot>& spots_;
  math::Mat3d start_u_;
  CrystalDefinition crystal_;
  bool shape_free_;
  std::span<const char* const> names_;
};

// A spot of the list as the fit saw it; each refinement adds where it was predicted.
struct MatchedSpot {
  std::optional<MillerTriple> indices;  // the plane it is matched with
  bool outlier = false;                 // matched but left out of the fit
  double weight = 0.0;                  // in the fit
};

// What every refinement of an orientation gives back, whatever the camera.
struct RefinementOutcome {
  math::Mat3d start_u{};     // the orientation that the three rotations turn
  math::Mat3d u{};           // the refined orientation
  double rms_degrees = 0.0;  // of the angles of the fitted spots' normals to their planes
  int spots_used = 0;
  int outliers = 0;
  WeightSummary weights;  // of the spots used
  int rounds = 0;
  bool settled = false;  // the matches stopped changing within the rounds
  bool cancelled = false;
  std::optional<CellRefinement> cell;  // when the cell was set free
  std::vector<std::string> notes;      // what a reader of the values should know
};

// The first `n` parameters of the rounds and their covariance, as a refinement reports them.
template <size_t N>
void TakeParameters(const SpotRounds& fit, std::array<RefinedParameter, N>& parameters,
                    std::array<std::array<double, N>, N>& covariance) {
  for (size_t k = 0; k < N; ++k) {
    parameters[k] = fit.parameters[k];
    for (size_t l = 0; l < N; ++l) covariance[k][l] = fit.covariance[k][l];
  }
}

// The rounds, whether they settled and whether they were stopped.
void TakeRounds(const SpotRounds& fit, RefinementOutcome& outcome);

// The analysis of the spots at the refined values that every refinement shares: each matched
// spot's row takes its plane, outlier mark and weight; `place(i, predicted_normal, row)` sets
// its prediction and residual; for the spots in the fit, `fitted(i, row)` adds their residual to
// the caller's sums and returns the measured normal, whose angle to the predicted one goes into
// rms_degrees. Also counts the spots used and the outliers, and summarises the weights.
template <typename Row, typename Place, typename Fitted>
void AnalyseMatchedSpots(const PlaneDirections& planes, const SpotRounds& fit,
                         const std::optional<math::Mat3d>& map, std::vector<Row>& rows,
                         RefinementOutcome& outcome, Place place, Fitted fitted) {
  std::vector<bool> in_fit(rows.size(), false);
  double sum_angle = 0.0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int plane = fit.matches[i].plane;
    if (plane < 0) continue;
    Row& row = rows[i];
    row.indices = planes.Indices(plane);
    row.outlier = fit.outlier[i];
    row.weight = fit.weight[i];
    const math::Vec3d predicted_normal = outcome.u * MappedDirection(map, planes.Direction(plane));
    place(i, predicted_normal, row);
    if (row.outlier) {
      ++outcome.outliers;
      continue;
    }
    in_fit[i] = true;
    ++outcome.spots_used;
    const double angle = NormalAngle(fitted(i, row), predicted_normal);
    sum_angle += angle * angle;
  }
  if (outcome.spots_used > 0)
    outcome.rms_degrees = std::sqrt(sum_angle / outcome.spots_used) * kRadToDeg;
  outcome.weights = SummariseWeights(fit.weight, in_fit);
}

// The notes that come first: the outlier rule (its smallest distance as OutlierRule takes it),
// the loss, and why the cell was not refined when it was asked for.
void AddSettingsNotes(const RefinementSettings& settings, double scale, const char* unit,
                      const CrystalDefinition& crystal, bool shape_free,
                      std::vector<std::string>& notes);
// The notes that come last: matches that still changed, the undetermined parameters, a stop.
void AddRoundsNotes(const SpotModel& model, const SpotRounds& fit, RefinementOutcome& outcome);

}  // namespace backlaue
