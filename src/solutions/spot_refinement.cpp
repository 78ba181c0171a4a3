// The rounds that every least-squares refinement of spots shares: matching the spots with planes,
// Levenberg-Marquardt on the free parameters, outliers, the covariance, and what is held.
#include "solutions/spot_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/number_form.h"
#include "solutions/least_squares.h"

namespace backlaue {

namespace {

// A parameter whose variance the others inflate more than this many times trades off with them.
constexpr double kLargestInflation = 1e4;
constexpr int kOutlierPasses = 6;
// Iterated reweighting: at most this many fits a round, until no weight moves by more than the
// settled change.
constexpr int kReweightPasses = 20;
constexpr double kSettledWeightChange = 0.01;

// The parameterisation of one fit: the spots it uses, their planes, their weights, the values of
// all parameters and which it varies.
struct Problem {
  const SpotModel* model = nullptr;
  std::vector<size_t> used;
  std::vector<math::Vec3d> planes;  // unit directions in the crystal frame
  std::vector<double> root_weight;  // of each used spot
  std::vector<double> values;
  std::vector<int> free;

  size_t ResidualCount() const { return 2 * used.size(); }
  std::vector<double> Expand(const std::vector<double>& x) const {
    std::vector<double> p = values;
    for (size_t k = 0; k < free.size(); ++k) p[static_cast<size_t>(free[k])] = x[k];
    return p;
  }
  // The weighted residuals at the values p.
  void Residuals(const std::vector<double>& p, double* r) const {
    model->Residuals(p, used, planes, r);
    for (size_t k = 0; k < used.size(); ++k) {
      r[2 * k] *= root_weight[k];
      r[2 * k + 1] *= root_weight[k];
    }
  }
};

Problem MakeProblem(const SpotModel& model, const PlaneDirections& planes,
                    const std::vector<PlaneMatch>& matches, const std::vector<bool>& outlier,
                    const std::vector<double>& weight, const std::vector<double>& values,
                    const std::vector<bool>& free, const std::vector<bool>& held) {
  Problem problem;
  problem.model = &model;
  problem.values = values;
  for (size_t k = 0; k < free.size(); ++k) {
    if (free[k] && !held[k]) problem.free.push_back(static_cast<int>(k));
  }
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].plane < 0 || outlier[i]) continue;
    problem.used.push_back(i);
    problem.planes.push_back(planes.Direction(matches[i].plane));
    problem.root_weight.push_back(std::sqrt(weight[i]));
  }
  return problem;
}

// Levenberg-Marquardt on the free parameters from their current values; keeps the result when
// it lowers the sum of squares.
void Fit(Problem& problem) {
  const size_t n = problem.ResidualCount(), p = problem.free.size();
  if (p == 0 || n < p) return;
  std::vector<double> start(p);
  for (size_t k = 0; k < p; ++k) start[k] = problem.values[static_cast<size_t>(problem.free[k])];
  std::vector<double> before(n);
  problem.Residuals(problem.values, before.data());
  const double cost_before = SumOfSquares(before);
  const ResidualFunction f = [&problem](const std::vector<double>& x, double* r) {
    problem.Residuals(problem.Expand(x), r);
  };
  const LeastSquaresFit fit = SolveLeastSquares(n, start, f);
  if (!fit.started) return;
  bool finite = std::isfinite(fit.cost);
  for (size_t k = 0; k < p && finite; ++k) finite = std::isfinite(fit.x[k]);
  if (finite && fit.cost <= cost_before) problem.values = problem.Expand(fit.x);
}

struct Analysis {
  std::vector<std::vector<double>> covariance;
  std::vector<bool> undetermined;
  std::vector<std::string> reason;
  std::vector<UndeterminedWhy> why;
  bool too_few = false;  // fewer residuals than free parameters: nothing is determined
};

// The Jacobian of the residuals by central differences, n x p row-major, and its column norms.
std::vector<double> Jacobian(const Problem& problem, std::vector<double>& column_norm) {
  const size_t n = problem.ResidualCount(), p = problem.free.size();
  std::vector<double> j(n * p, 0.0), plus(n), minus(n);
  column_norm.assign(p, 0.0);
  for (size_t k = 0; k < p; ++k) {
    const int parameter = problem.free[k];
    const double h = problem.model->Step(parameter, problem.values);
    std::vector<double> up = problem.values, down = problem.values;
    up[static_cast<size_t>(parameter)] += h;
    down[static_cast<size_t>(parameter)] -= h;
    problem.Residuals(up, plus.data());
    problem.Residuals(down, minus.data());
    double norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double d = (plus[i] - minus[i]) / (2.0 * h);
      j[i * p + k] = d;
      norm += d * d;
    }
    column_norm[k] = std::sqrt(norm);
  }
  return j;
}

// Which free parameters the spots do not determine, and why, from the inverse normal matrix of
// the unit columns and the covariance.
void MarkUndetermined(const Problem& problem, const std::vector<double>& column_norm,
                      double largest_norm, const std::vector<double>& inverse,
                      const std::vector<bool>& null_space, Analysis& a) {
  const SpotModel& model = *problem.model;
  const size_t p = problem.free.size();
  for (size_t k = 0; k < p; ++k) {
    const int parameter = problem.free[k];
    const size_t jk = static_cast<size_t>(parameter);
    // The parameter the spots confuse it with most: its largest correlation.
    size_t partner = k;
    double largest_correlation = 0.0;
    for (size_t l = 0; l < p; ++l) {
      if (l == k) continue;
      const double c =
          std::fabs(inverse[k * p + l]) / std::sqrt(inverse[k * p + k] * inverse[l * p + l]);
      if (std::isfinite(c) && c > largest_correlation) {
        largest_correlation = c;
        partner = l;
      }
    }
    const std::string with =
        partner != k ? std::string(" with ") + model.Name(problem.free[partner]) : "";
    const double sigma = std::sqrt(a.covariance[jk][jk]);
    if (!(column_norm[k] > 1e-12 * largest_norm) || column_norm[k] == 0.0) {
      a.undetermined[jk] = true;
      a.reason[jk] = "the spots do not depend on it";
      a.why[jk] = UndeterminedWhy::kNoEffect;
    } else if (null_space[k] || !(inverse[k * p + k] < kLargestInflation)) {
      a.undetermined[jk] = true;
      a.reason[jk] = "trades off" + with;
      a.why[jk] = UndeterminedWhy::kTradesOff;
    } else if (!(sigma < model.LargestSigma(parameter, problem.values))) {
      a.undetermined[jk] = true;
      a.reason[jk] = "the spots fix it only to within " + ShortNumber(sigma);
      a.why[jk] = UndeterminedWhy::kLoose;
    }
  }
}

// The covariance of the free parameters at the solution, s^2 (J^T J)^-1 with s^2 the residual
// variance, from the singular values of the Jacobian with unit columns; and which of them the
// spots do not determine.
Analysis Analyse(const Problem& problem) {
  const size_t count = problem.model->ParameterCount();
  Analysis a;
  a.covariance.assign(count, std::vector<double>(count, 0.0));
  a.undetermined.assign(count, false);
  a.reason.assign(count, std::string());
  a.why.assign(count, UndeterminedWhy::kNotSo);
  const size_t n = problem.ResidualCount(), p = problem.free.size();
  if (p == 0) return a;
  if (n <= p) {
    a.too_few = true;
    for (const int j : problem.free) {
      a.undetermined[static_cast<size_t>(j)] = true;
      a.why[static_cast<size_t>(j)] = UndeterminedWhy::kTooFewSpots;
      a.reason[static_cast<size_t>(j)] = "too few spots: " + std::to_string(n) +
                                         " film coordinates for " + std::to_string(p) +
                                         " free parameters";
    }
    return a;
  }
  std::vector<double> r(n);
  problem.Residuals(problem.values, r.data());
  const double variance = SumOfSquares(r) / static_cast<double>(n - p);

  std::vector<double> column_norm;
  std::vector<double> j = Jacobian(problem, column_norm);
  double largest_norm = 0.0;
  for (const double c : column_norm) largest_norm = std::max(largest_norm, c);
  for (size_t k = 0; k < p; ++k) {
    const double c =
        column_norm[k] > 1e-12 * largest_norm && column_norm[k] > 0.0 ? column_norm[k] : 1.0;
    for (size_t i = 0; i < n; ++i) j[i * p + k] /= c;
  }
  const SingularValues svd = DecomposeSingular(j, n, p);
  const bool decomposed = svd.ok();
  const double largest_singular = decomposed ? svd.values[0] : 0.0;
  // (J^T J)^-1 of the unit columns: V S^-2 V^T; a singular value of 0 makes it infinite.
  std::vector<double> inverse(p * p, 0.0);
  std::vector<bool> null_space(p, !decomposed);
  for (size_t m = 0; m < p && decomposed; ++m) {
    const double sv = svd.values[m];
    if (!(sv > 1e-9 * largest_singular)) {
      for (size_t k = 0; k < p; ++k)
        null_space[k] = null_space[k] || std::fabs(svd.v[k * p + m]) > 0.1;
      continue;
    }
    for (size_t k = 0; k < p; ++k) {
      for (size_t l = 0; l < p; ++l)
        inverse[k * p + l] += svd.v[k * p + m] * svd.v[l * p + m] / (sv * sv);
    }
  }
  for (size_t k = 0; k < p; ++k) {
    const size_t jk = static_cast<size_t>(problem.free[k]);
    for (size_t l = 0; l < p; ++l) {
      const size_t jl = static_cast<size_t>(problem.free[l]);
      a.covariance[jk][jl] = variance * inverse[k * p + l] / (column_norm[k] * column_norm[l]);
    }
  }
  MarkUndetermined(problem, column_norm, largest_norm, inverse, null_space, a);
  return a;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The matching: each spot with the nearest plane where the values put the camera and, when the
// model fits the cell's shape, with the planes of that cell.
std::vector<PlaneMatch> MatchSpots(const SpotModel& model, const PlaneDirections& planes,
                                   const std::vector<double>& values, const AngleWindow& window) {
  std::vector<math::Vec3d> normals = model.Normals(values);
  math::Mat3d u = model.Orientation(values);
  const std::optional<math::Mat3d> map = model.PlaneMap(values);
  const std::optional<math::Mat3d> map_inverse = map ? math::Inverse(*map) : std::nullopt;
  if (map_inverse) {
    // The measured normals carried back into the frame of the given cell's directions.
    const math::Mat3d back = *map_inverse * math::Transpose(u);
    for (math::Vec3d& normal : normals) normal = math::Normalised(back * normal);
    u = math::Mat3d::Identity();
  }
  std::vector<PlaneMatch> matches = MatchPlanes(u, normals, planes, window);
  model.MatchFurther(values, planes, window, matches);
  return matches;
}

// Distances of every matched spot to its prediction at the given values (0 for the others).
std::vector<double> MatchedDistances(const SpotModel& model, const PlaneDirections& planes,
                                     const std::vector<PlaneMatch>& matches,
                                     const std::vector<double>& values) {
  std::vector<size_t> matched;
  std::vector<math::Vec3d> directions;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].plane < 0) continue;
    matched.push_back(i);
    directions.push_back(planes.Direction(matches[i].plane));
  }
  std::vector<double> components(2 * matched.size());
  model.Residuals(values, matched, directions, components.data());
  std::vector<double> d(matches.size(), 0.0);
  for (size_t k = 0; k < matched.size(); ++k) d[matched[k]] = SpotDistance(&components[2 * k]);
  return d;
}

struct SpotWeights {
  std::vector<bool> outlier;
  std::vector<double> weight;
};

// The outlier rule and the loss: from the robust spread of the residual components of the spots
// in the last fit, a matched spot beyond the cut is set aside and the others are weighed.
SpotWeights WeighSpots(const std::vector<double>& distance, const std::vector<PlaneMatch>& matches,
                       std::vector<double> fitted_components, const SpotRoundsSettings& settings) {
  for (double& c : fitted_components) c = std::fabs(c);
  const double spread = 1.4826 * Median(fitted_components);
  const double cut = std::max(settings.outlier_spreads * spread, settings.smallest_outlier);
  const bool robust = settings.loss == RobustLoss::kCauchy;
  // With the robust loss only gross misfits are set aside; the spots that the plain rule would
  // set aside are weighed down instead.
  const double gross_cut = std::max(settings.gross_spreads * spread, settings.smallest_outlier);
  SpotWeights w;
  w.outlier.assign(matches.size(), false);
  w.weight.assign(matches.size(), 0.0);
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].plane < 0) continue;
    w.outlier[i] = distance[i] > (robust ? gross_cut : cut);
    if (w.outlier[i]) continue;
    // Full weight within the plain rule's cut, a Cauchy tail beyond it (continuous at the cut).
    const double t = cut > 0.0 ? distance[i] / cut : 0.0;
    w.weight[i] = robust && t > 1.0 ? 2.0 / (1.0 + t * t) : 1.0;
  }
  return w;
}

// The state of the rounds of one set of held parameters.
struct RoundState {
  std::vector<double> values;
  std::vector<PlaneMatch> matches;
  std::vector<bool> outlier;
  std::vector<double> weight;
};

// The fit of one round's matches: fit, set aside and weigh, and fit again until the outliers and
// the weights stay.
void FitAndWeigh(const SpotModel& model, const PlaneDirections& planes,
                 const std::vector<bool>& free, const std::vector<bool>& held,
                 const SpotRoundsSettings& settings, RoundState& state) {
  const int passes = settings.loss == RobustLoss::kSquares ? kOutlierPasses : kReweightPasses;
  for (int pass = 0; pass < passes; ++pass) {
    Problem problem = MakeProblem(model, planes, state.matches, state.outlier, state.weight,
                                  state.values, free, held);
    Fit(problem);
    state.values = problem.values;
    const std::vector<double> d = MatchedDistances(model, planes, state.matches, state.values);
    std::vector<double> components(problem.ResidualCount());
    model.Residuals(state.values, problem.used, problem.planes, components.data());
    SpotWeights next = WeighSpots(d, state.matches, std::move(components), settings);
    bool changed = next.outlier != state.outlier;
    for (size_t i = 0; i < next.weight.size() && !changed; ++i) {
      changed = std::fabs(next.weight[i] - state.weight[i]) > kSettledWeightChange;
    }
    state.outlier = std::move(next.outlier);
    state.weight = std::move(next.weight);
    if (!changed) break;
  }
}

// The outcome of the rounds: the values, their states and covariance, and each spot's match,
// outlier flag and weight.
void FillOutcome(const Analysis& analysis, const std::vector<bool>& free,
                 const std::vector<bool>& held, const std::vector<bool>& undetermined,
                 const std::vector<std::string>& reasons, const std::vector<UndeterminedWhy>& whys,
                 RoundState state, SpotRounds& result) {
  const size_t count = free.size();
  result.covariance = analysis.covariance;
  if (result.covariance.empty()) result.covariance.assign(count, std::vector<double>(count, 0.0));
  result.parameters.assign(count, RefinedParameter{});
  for (size_t k = 0; k < count; ++k) {
    RefinedParameter& p = result.parameters[k];
    p.value = state.values[k];
    if (!free[k]) {
      p.state = ParameterState::kFixed;
    } else if (undetermined[k]) {
      p.state = ParameterState::kUndetermined;
      p.held = held[k];
      p.reason = reasons[k];
      p.why = whys[k];
    } else {
      p.state = ParameterState::kRefined;
      p.sigma = std::sqrt(std::max(0.0, result.covariance[k][k]));
    }
    // Nothing of a parameter the fit did not vary, or could not bound, passes into the
    // uncertainties of others.
    bool bounded = !held[k];
    for (size_t l = 0; l < count && bounded; ++l) bounded = std::isfinite(result.covariance[k][l]);
    if (bounded) continue;
    for (size_t l = 0; l < count; ++l) result.covariance[k][l] = result.covariance[l][k] = 0.0;
  }
  for (size_t i = 0; i < state.matches.size(); ++i) {
    if (state.matches[i].plane < 0 || state.outlier[i]) state.weight[i] = 0.0;
  }
  result.values = std::move(state.values);
  result.matches = std::move(state.matches);
  result.outlier = std::move(state.outlier);
  result.weight = std::move(state.weight);
}

}  // namespace

double SpotDistance(const double* components) { return std::hypot(components[0], components[1]); }

std::string ShortNumber(double value) { return SignificantText(value, 3); }

std::string OutlierSentence(double spreads, const std::string& smallest) {
  return "Outliers: a matched spot farther from its predicted place than " + ShortNumber(spreads) +
         " robust spreads of the residuals (1.4826 times their median absolute value), and than " +
         smallest + ", is left out of the fit";
}

std::vector<std::string> UndeterminedNotes(const SpotModel& model,
                                           const std::vector<RefinedParameter>& parameters) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < parameters.size(); ++k) {
    const RefinedParameter& p = parameters[k];
    if (p.state != ParameterState::kUndetermined) continue;
    notes.push_back(std::string(model.Name(static_cast<int>(k))) + " is undetermined (" + p.reason +
                    ")" + (p.held ? ": held at its starting value" : ""));
  }
  return notes;
}

SpotRounds RunSpotRounds(const SpotModel& model, const PlaneDirections& planes,
                         const std::vector<double>& initial, const std::vector<bool>& free,
                         const SpotRoundsSettings& settings, const RefinementControl& control) {
  const size_t count = model.ParameterCount();
  SpotRounds result;
  std::vector<bool> held(count, false), undetermined(count, false);
  std::vector<std::string> reasons(count);
  std::vector<UndeterminedWhy> whys(count, UndeterminedWhy::kNotSo);
  const size_t n = model.SpotCount();
  const RoundState fresh{initial, std::vector<PlaneMatch>(n), std::vector<bool>(n, false),
                         std::vector<double>(n, 1.0)};
  RoundState state = fresh;
  Analysis analysis;
  const auto cancelled = [&control] { return control.cancel && control.cancel->load(); };

  const size_t largest_holds = count;
  for (size_t hold = 0; hold <= largest_holds && !result.cancelled; ++hold) {
    result.settled = false;
    std::vector<int> previous_planes;
    for (int round = 1; round <= std::max(1, settings.max_rounds); ++round) {
      result.rounds = round;
      // Match with the camera as it stands; a spot matched anew starts in the fit at full weight.
      std::vector<PlaneMatch> now = MatchSpots(model, planes, state.values, settings.window);
      for (size_t i = 0; i < n; ++i) {
        if (now[i].plane == state.matches[i].plane) continue;
        state.outlier[i] = false;
        state.weight[i] = 1.0;
      }
      state.matches = std::move(now);
      FitAndWeigh(model, planes, free, held, settings, state);
      if (control.progress) control.progress(round);
      std::vector<int> planes_now(n);
      for (size_t i = 0; i < n; ++i) planes_now[i] = state.matches[i].plane;
      const bool same = planes_now == previous_planes;
      previous_planes = std::move(planes_now);
      if (same) {
        result.settled = true;
        break;
      }
      if (cancelled()) {
        result.cancelled = true;
        break;
      }
    }
    analysis = Analyse(MakeProblem(model, planes, state.matches, state.outlier, state.weight,
                                   state.values, free, held));
    // Mark what the spots do not determine; hold one of them and fit the rest again.
    int to_hold = -1;
    for (const int k : settings.hold_order) {
      const size_t jk = static_cast<size_t>(k);
      if (!free[jk] || held[jk] || !analysis.undetermined[jk]) continue;
      if (!undetermined[jk]) {
        undetermined[jk] = true;
        reasons[jk] = analysis.reason[jk];
        whys[jk] = analysis.why[jk];
      }
      if (to_hold < 0) to_hold = k;
    }
    if (to_hold < 0) break;
    // With too few spots nothing is determined: hold everything at once. The fit starts again
    // from the starting values, since what was not determined may have wandered off with the
    // parameters it trades off with.
    for (size_t k = 0; k < count; ++k) {
      if (static_cast<int>(k) == to_hold || (analysis.too_few && free[k] && undetermined[k]))
        held[k] = true;
    }
    state = fresh;
  }

  FillOutcome(analysis, free, held, undetermined, reasons, whys, std::move(state), result);
  return result;
}

WeightSummary SummariseWeights(const std::vector<double>& weight, const std::vector<bool>& in_fit) {
  WeightSummary summary;
  double sum = 0.0;
  int used = 0;
  for (size_t i = 0; i < weight.size() && i < in_fit.size(); ++i) {
    if (!in_fit[i]) continue;
    ++used;
    sum += weight[i];
    if (weight[i] < 1.0) ++summary.downweighted;
  }
  if (used > 0) summary.mean = sum / used;
  return summary;
}

std::string LossSentence(RobustLoss loss) {
  if (loss == RobustLoss::kSquares) return "";
  return "Weights: a spot in the fit within c of its predicted place has the full weight, one at a "
         "distance d "
         "beyond it 2 / (1 + (d / c)^2) (a Cauchy tail, by iterated reweighting) and counts as "
         "down-weighted; c is "
         "the larger of 4 robust spreads and the smallest outlier distance";
}

}  // namespace backlaue
