// The rounds that every least-squares refinement of spots shares: matching the spots with planes,
// Levenberg-Marquardt on the free parameters, outliers, the covariance, and what is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "identify/orientation_matrix.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace backlaue {

// For a caller that shows progress and lets the user stop: `progress` is told the round after
// each fit; `cancel` stops the refinement after the fit under way (the values so far are kept).
struct RefinementControl {
  std::function<void(int round)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

enum class ParameterState {
  kFixed,         // not set free: the starting value
  kRefined,       // fitted, with its standard uncertainty
  kUndetermined,  // set free but not determined by the spots; `reason` says why
};

// Why the spots leave a free parameter undetermined (kUndetermined only).
enum class UndeterminedWhy {
  kNotSo,        // determined, or not free
  kTooFewSpots,  // fewer film coordinates than free parameters
  kNoEffect,     // the spots do not depend on it
  kTradesOff,    // another parameter moves the spots the same way
  kLoose,        // its uncertainty is larger than says anything
};

struct RefinedParameter {
  double value = 0.0;
  double sigma = 0.0;  // kRefined only
  ParameterState state = ParameterState::kFixed;
  bool held = false;   // kUndetermined: kept at its starting value
  std::string reason;  // kUndetermined: the words for `why`
  UndeterminedWhy why = UndeterminedWhy::kNotSo;
};

// What a refinement fits: its parameters, of which the first three are small rotations of the
// orientation, and where they put the spots. The values are those of every parameter, in order.
class SpotModel {
 public:
  virtual ~SpotModel() = default;
  virtual size_t ParameterCount() const = 0;
  virtual const char* Name(int parameter) const = 0;
  // The step of the numerical derivatives, and the largest uncertainty that still says something.
  virtual double Step(int parameter, const std::vector<double>& values) const = 0;
  virtual double LargestSigma(int parameter, const std::vector<double>& values) const = 0;
  virtual math::Mat3d Orientation(const std::vector<double>& values) const = 0;
  virtual size_t SpotCount() const = 0;
  // The measured unit plane normal (laboratory) of every spot of the list where the values put
  // the camera; a spot whose normal is not finite matches no plane.
  virtual std::vector<math::Vec3d> Normals(const std::vector<double>& values) const = 0;
  // Measured minus predicted position of each spot spots[k] matched with the crystal direction
  // planes[k], two components a spot, in r; far beyond any camera where the predicted ray misses.
  virtual void Residuals(const std::vector<double>& values, const std::vector<size_t>& spots,
                         const std::vector<math::Vec3d>& planes, double* r) const = 0;
  // Matches, for spots whose normals matched no plane, found by other means (none by default);
  // a plane already matched stays with its spot.
  virtual void MatchFurther(const std::vector<double>& /*values*/,
                            const PlaneDirections& /*planes*/, const AngleWindow& /*window*/,
                            std::vector<PlaneMatch>& /*matches*/) const {}
  // The linear map that carries the crystal directions of the planes into those of the cell the
  // values give, when the model fits the cell's shape (none: the cell stays as given).
  virtual std::optional<math::Mat3d> PlaneMap(const std::vector<double>& /*values*/) const {
    return std::nullopt;
  }
};

// How the spots within the outlier cut are weighed in the fit.
enum class RobustLoss {
  kSquares,  // all alike: plain least squares
  // Full weight within the plain outlier cut c, and beyond it the Cauchy weight 2 / (1 + (d / c)^2)
  // by iterated reweighting instead of none, so that a spot that calibration or strain puts off
  // keeps a say and pulls less; only spots beyond the gross cut are set aside.
  kCauchy,
};

struct SpotRoundsSettings {
  AngleWindow window;  // of a spot's normal to its plane
  // A matched spot farther from its predicted place than this many robust spreads of the
  // residuals, and than the smallest outlier distance (in the residuals' unit), is left out.
  double outlier_spreads = 4.0;
  double smallest_outlier = 0.0;
  RobustLoss loss = RobustLoss::kSquares;
  // With the robust loss: a spot farther than this many robust spreads (and than the smallest
  // outlier distance) is a wrong match, left out.
  double gross_spreads = 10.0;
  int max_rounds = 20;  // of matching again and fitting
  // Of parameters that trade off, the one held first at its starting value, and so on.
  std::vector<int> hold_order;
};

struct SpotRounds {
  std::vector<double> values;       // of every parameter at the end
  std::vector<PlaneMatch> matches;  // for each spot of the list
  std::vector<bool> outlier;        // matched but left out of the fit
  std::vector<double> weight;       // in the fit, of each spot (0 for those not in it)
  std::vector<RefinedParameter> parameters;
  // Of the refined parameters (zero rows for the others), from the Jacobian at the solution
  // scaled by the residual variance.
  std::vector<std::vector<double>> covariance;
  int rounds = 0;
  bool settled = false;  // the matches stopped changing within the rounds
  bool cancelled = false;
};

// Matches the spots with the planes of the model's orientation where the values put the camera,
// fits the free parameters by Levenberg-Marquardt (GSL's trust-region solver) to the residuals,
// leaves out the outliers, and matches again with the new values until the matches stop
// changing. Free parameters that the spots cannot determine are reported undetermined and, one
// at a time in the hold order, held at their starting values while the rest are fitted again.
SpotRounds RunSpotRounds(const SpotModel& model, const PlaneDirections& planes,
                         const std::vector<double>& initial, const std::vector<bool>& free,
                         const SpotRoundsSettings& settings, const RefinementControl& control);

// The distance of a spot to its prediction, from its two residual components.
double SpotDistance(const double* components);

// Of the weights of the spots in a fit: how many a robust loss weighs down (below 1), and the mean.
struct WeightSummary {
  int downweighted = 0;
  double mean = 1.0;
};
WeightSummary SummariseWeights(const std::vector<double>& weight, const std::vector<bool>& in_fit);

// The notes on the parameters that came out undetermined, in the order of the parameters.
std::vector<std::string> UndeterminedNotes(const SpotModel& model,
                                           const std::vector<RefinedParameter>& parameters);

// How outliers are treated, in a sentence; `smallest` is written with its unit.
std::string OutlierSentence(double spreads, const std::string& smallest);
// How the spots in the fit are weighed, in a sentence (empty for plain least squares).
std::string LossSentence(RobustLoss loss);
// A number in three significant digits, as the notes give them.
std::string ShortNumber(double value);

}  // namespace backlaue
