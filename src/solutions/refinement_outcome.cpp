// What the refinement of a film and that of a detector share around the rounds.
#include "solutions/refinement_outcome.h"

#include <algorithm>

namespace backlaue {

// Both limits on the tolerance are written as comparisons that must hold, so a NaN is refused
// along with zero, negative and too large values.
bool UsableRefinementSettings(const RefinementSettings& settings) {
  return settings.max_index >= 1 && settings.max_index <= kLargestRefinedIndex &&
         settings.angular_tolerance > 0.0 && settings.angular_tolerance <= 90.0;
}

bool FiniteMatrix(const math::Mat3d& m) {
  bool finite = true;
  for (const auto& row : m) {
    for (const double v : row) finite = finite && std::isfinite(v);
  }
  return finite;
}

// Squares quote outlier_spreads and other losses gross_spreads; scale turns the centimetre limit
// into the unit named, so the film passes 1 and cm.
std::string OutlierRule(const RefinementSettings& settings, double scale, const char* unit) {
  return OutlierSentence(
      settings.loss == RobustLoss::kSquares ? settings.outlier_spreads : settings.gross_spreads,
      ShortNumber(scale * settings.smallest_outlier_cm) + " " + unit);
}

SpotRoundsSettings RoundsSettingsOf(const RefinementSettings& settings, double smallest_outlier,
                                    std::span<const int> hold_order) {
  SpotRoundsSettings rounds;
  rounds.window = MakeAngleWindow(settings.angular_tolerance);
  rounds.outlier_spreads = settings.outlier_spreads;
  // Taken from the argument and not from settings, so that a caller can give the limit in the unit
  // of its model's residuals.
  rounds.smallest_outlier = smallest_outlier;
  rounds.loss = settings.loss;
  rounds.gross_spreads = settings.gross_spreads;
  rounds.max_rounds = settings.max_rounds;
  rounds.hold_order.assign(hold_order.begin(), hold_order.end());
  return rounds;
}

math::Mat3d RotatedOrientation(const math::Mat3d& start_u, const math::Vec3d& rotation_degrees) {
  const math::Vec3d radians{rotation_degrees[0] * kDegToRad, rotation_degrees[1] * kDegToRad,
                            rotation_degrees[2] * kDegToRad};
  // The turn multiplies from the left, after start_u has carried the crystal into the laboratory,
  // so its axis is a laboratory one.
  return RotationOfVector(radians) * start_u;
}

const char* CrystalSpotModel::Name(int parameter) const {
  const size_t k = static_cast<size_t>(parameter);
  // Shape parameters follow the model's own: with the film's eight, parameter 8 is shape parameter
  // 0.
  if (k >= ShapeOffset()) return CellShapeName(parameter - static_cast<int>(ShapeOffset()));
  return names_[k];
}

std::optional<math::Mat3d> CrystalSpotModel::PlaneMap(const std::vector<double>& values) const {
  return ShapeMapAt(crystal_, shape_free_, values, ShapeOffset());
}

// Writes only the entries from offset on, which free must already hold; the rest keep the caller's
// choice.
void FreeCellShapeAt(const CrystalDefinition& crystal, size_t offset, std::vector<bool>& free) {
  const auto shape = FreeCellShape(crystal);
  for (size_t k = 0; k < shape.size(); ++k) free[offset + k] = shape[k];
}

std::optional<math::Mat3d> ShapeMapAt(const CrystalDefinition& crystal, bool shape_free,
                                      const std::vector<double>& values, size_t offset) {
  if (!shape_free) return std::nullopt;
  return ShapePlaneMap(crystal, TiedShape(crystal, ShapeAt(values, offset)));
}

math::Vec3d MappedDirection(const std::optional<math::Mat3d>& map, const math::Vec3d& direction) {
  // A map can change the length, so the result is scaled back to a unit vector; without one the
  // direction returns as given.
  return map ? math::Normalised(*map * direction) : direction;
}

double NormalAngle(const math::Vec3d& a, const math::Vec3d& b) {
  const math::Vec3d diff{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  // Unit vectors an angle t apart have a chord of 2 sin(t/2): at right angles the chord is 1.414,
  // half is 0.707, and twice its arcsine is pi/2 radians. This keeps its precision at small
  // angles, where an arccosine loses it. The minimum stops rounding from pushing opposite vectors
  // past 1, which would give NaN.
  return 2.0 * std::asin(std::min(1.0, math::Norm(diff) / 2.0));
}

void TakeRounds(const SpotRounds& fit, RefinementOutcome& outcome) {
  outcome.rounds = fit.rounds;
  outcome.settled = fit.settled;
  outcome.cancelled = fit.cancelled;
}

void AddSettingsNotes(const RefinementSettings& settings, double scale, const char* unit,
                      const CrystalDefinition& crystal, bool shape_free,
                      std::vector<std::string>& notes) {
  notes.push_back(OutlierRule(settings, scale, unit));
  if (const std::string loss = LossSentence(settings.loss); !loss.empty()) notes.push_back(loss);
  // Asked for but not free means that the crystal refused it, so the reason is added.
  if ((settings.free & kFreeCell) != 0 && !shape_free)
    notes.push_back("The cell is not refined: " + CellShapeRefusal(crystal));
}

// Reads the flags and the round count from outcome, so TakeRounds must run first.
void AddRoundsNotes(const SpotModel& model, const SpotRounds& fit, RefinementOutcome& outcome) {
  if (!outcome.settled && !outcome.cancelled) {
    outcome.notes.push_back("The matches still changed after " + std::to_string(outcome.rounds) +
                            " rounds");
  }
  for (std::string& note : UndeterminedNotes(model, fit.parameters))
    outcome.notes.push_back(std::move(note));
  if (outcome.cancelled) outcome.notes.push_back("The refinement was stopped");
}

}  // namespace backlaue
