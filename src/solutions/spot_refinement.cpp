// The rounds that every least-squares refinement of spots shares: matching the spots with planes,
// Levenberg-Marquardt on the free parameters, outliers, the covariance, and what is held.
#include "solutions/spot_refinement.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/number_form.h"

namespace {

// A parameter whose variance the others inflate more than this many times trades off with them.
constexpr double kLargestInflation = 1e4;
constexpr int kOutlierPasses = 6;

// Owners of GSL's handles.
struct GslFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
  void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
using GslVector = std::unique_ptr<gsl_vector, GslFree>;
using GslMatrix = std::unique_ptr<gsl_matrix, GslFree>;
using GslWorkspace = std::unique_ptr<gsl_multifit_nlinear_workspace, GslFree>;

// One fit: the spots it uses, their planes, the values of all parameters and which it varies.
struct Problem {
  const SpotModel* model = nullptr;
  std::vector<size_t> used;
  std::vector<Vector3d> planes;  // unit directions in the crystal frame
  std::vector<double> values;
  std::vector<int> free;

  std::vector<double> Expand(const double* x) const {
    std::vector<double> p = values;
    for (size_t k = 0; k < free.size(); ++k) p[static_cast<size_t>(free[k])] = x[k];
    return p;
  }
  void Residuals(const std::vector<double>& p, double* r) const { model->Residuals(p, used, planes, r); }
};

int GslResiduals(const gsl_vector* x, void* data, gsl_vector* f) {
  const Problem& problem = *static_cast<const Problem*>(data);
  // GSL hands the columns of its finite-difference Jacobian in as strided views.
  std::vector<double> at(x->size), r(f->size);
  for (size_t k = 0; k < x->size; ++k) at[k] = gsl_vector_get(x, k);
  problem.Residuals(problem.Expand(at.data()), r.data());
  for (size_t i = 0; i < f->size; ++i) gsl_vector_set(f, i, r[i]);
  return GSL_SUCCESS;
}

// Levenberg-Marquardt on the free parameters from their current values; keeps the result when
// it lowers the sum of squares.
void Fit(Problem& problem) {
  const size_t n = 2 * problem.used.size(), p = problem.free.size();
  if (p == 0 || n < p) return;
  gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
  parameters.trs = gsl_multifit_nlinear_trs_lm;
  parameters.scale = gsl_multifit_nlinear_scale_more;
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = GslResiduals;
  fdf.df = nullptr;  // forward differences
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &problem;
  const GslWorkspace work(gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p));
  const GslVector x(gsl_vector_alloc(p));
  if (!work || !x) return;
  for (size_t k = 0; k < p; ++k) gsl_vector_set(x.get(), k, problem.values[static_cast<size_t>(problem.free[k])]);
  std::vector<double> before(n);
  problem.Residuals(problem.values, before.data());
  double cost_before = 0.0;
  for (const double v : before) cost_before += v * v;
  if (gsl_multifit_nlinear_init(x.get(), &fdf, work.get()) != GSL_SUCCESS) return;
  int info = 0;
  gsl_multifit_nlinear_driver(200, 1e-12, 1e-12, 0.0, nullptr, nullptr, &info, work.get());
  const gsl_vector* solution = gsl_multifit_nlinear_position(work.get());
  const gsl_vector* f = gsl_multifit_nlinear_residual(work.get());
  double cost_after = 0.0;
  for (size_t i = 0; i < n; ++i) cost_after += gsl_vector_get(f, i) * gsl_vector_get(f, i);
  bool finite = std::isfinite(cost_after);
  for (size_t k = 0; k < p && finite; ++k) finite = std::isfinite(gsl_vector_get(solution, k));
  std::vector<double> at(p);
  for (size_t k = 0; k < p; ++k) at[k] = gsl_vector_get(solution, k);
  if (finite && cost_after <= cost_before) problem.values = problem.Expand(at.data());
}

struct Analysis {
  std::vector<std::vector<double>> covariance;
  std::vector<bool> undetermined;
  std::vector<std::string> reason;
  std::vector<UndeterminedWhy> why;
  bool too_few = false;  // fewer residuals than free parameters: nothing is determined
};

// The covariance of the free parameters at the solution, s^2 (J^T J)^-1 with s^2 the residual
// variance, from the singular values of the Jacobian with unit columns; and which of them the
// spots do not determine.
Analysis Analyse(const Problem& problem) {
  const SpotModel& model = *problem.model;
  const size_t count = model.ParameterCount();
  Analysis a;
  a.covariance.assign(count, std::vector<double>(count, 0.0));
  a.undetermined.assign(count, false);
  a.reason.assign(count, std::string());
  a.why.assign(count, UndeterminedWhy::kNotSo);
  const size_t n = 2 * problem.used.size(), p = problem.free.size();
  if (p == 0) return a;
  if (n <= p) {
    a.too_few = true;
    for (const int j : problem.free) {
      a.undetermined[static_cast<size_t>(j)] = true;
      a.why[static_cast<size_t>(j)] = UndeterminedWhy::kTooFewSpots;
      a.reason[static_cast<size_t>(j)] = "too few spots: " + std::to_string(2 * problem.used.size()) +
                                         " film coordinates for " + std::to_string(p) + " free parameters";
    }
    return a;
  }
  std::vector<double> r(n), plus(n), minus(n);
  problem.Residuals(problem.values, r.data());
  double sum = 0.0;
  for (const double v : r) sum += v * v;
  const double variance = sum / static_cast<double>(n - p);

  const GslMatrix j(gsl_matrix_alloc(n, p));
  const GslMatrix v(gsl_matrix_alloc(p, p));
  const GslVector s(gsl_vector_alloc(p));
  const GslVector work(gsl_vector_alloc(p));
  std::vector<double> column_norm(p, 0.0);
  for (size_t k = 0; k < p && j; ++k) {
    const int parameter = problem.free[k];
    const double h = model.Step(parameter, problem.values);
    std::vector<double> up = problem.values, down = problem.values;
    up[static_cast<size_t>(parameter)] += h;
    down[static_cast<size_t>(parameter)] -= h;
    problem.Residuals(up, plus.data());
    problem.Residuals(down, minus.data());
    double norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double d = (plus[i] - minus[i]) / (2.0 * h);
      gsl_matrix_set(j.get(), i, k, d);
      norm += d * d;
    }
    column_norm[k] = std::sqrt(norm);
  }
  double largest_norm = 0.0;
  for (const double c : column_norm) largest_norm = std::max(largest_norm, c);
  for (size_t k = 0; k < p && j; ++k) {
    const double c = column_norm[k] > 1e-12 * largest_norm && column_norm[k] > 0.0 ? column_norm[k] : 1.0;
    for (size_t i = 0; i < n; ++i) gsl_matrix_set(j.get(), i, k, gsl_matrix_get(j.get(), i, k) / c);
  }
  const bool decomposed = j && v && s && work && gsl_linalg_SV_decomp(j.get(), v.get(), s.get(), work.get()) == GSL_SUCCESS;
  const double largest_singular = decomposed ? gsl_vector_get(s.get(), 0) : 0.0;
  // (J^T J)^-1 of the unit columns: V S^-2 V^T; a singular value of 0 makes it infinite.
  std::vector<double> inverse(p * p, 0.0);
  std::vector<bool> null_space(p, !decomposed);
  for (size_t m = 0; m < p && decomposed; ++m) {
    const double sv = gsl_vector_get(s.get(), m);
    if (!(sv > 1e-9 * largest_singular)) {
      for (size_t k = 0; k < p; ++k) null_space[k] = null_space[k] || std::fabs(gsl_matrix_get(v.get(), k, m)) > 0.1;
      continue;
    }
    for (size_t k = 0; k < p; ++k) {
      for (size_t l = 0; l < p; ++l) {
        inverse[k * p + l] += gsl_matrix_get(v.get(), k, m) * gsl_matrix_get(v.get(), l, m) / (sv * sv);
      }
    }
  }
  for (size_t k = 0; k < p; ++k) {
    const size_t jk = static_cast<size_t>(problem.free[k]);
    for (size_t l = 0; l < p; ++l) {
      const size_t jl = static_cast<size_t>(problem.free[l]);
      a.covariance[jk][jl] = variance * inverse[k * p + l] / (column_norm[k] * column_norm[l]);
    }
  }
  for (size_t k = 0; k < p; ++k) {
    const int parameter = problem.free[k];
    const size_t jk = static_cast<size_t>(parameter);
    // The parameter the spots confuse it with most: its largest correlation.
    size_t partner = k;
    double largest_correlation = 0.0;
    for (size_t l = 0; l < p; ++l) {
      if (l == k) continue;
      const double c = std::fabs(inverse[k * p + l]) / std::sqrt(inverse[k * p + k] * inverse[l * p + l]);
      if (std::isfinite(c) && c > largest_correlation) {
        largest_correlation = c;
        partner = l;
      }
    }
    const std::string with = partner != k ? std::string(" with ") + model.Name(problem.free[partner]) : "";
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
  return a;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

double SpotDistance(const double* components) { return std::hypot(components[0], components[1]); }

std::string ShortNumber(double value) { return SignificantText(value, 3); }

std::string OutlierSentence(double spreads, const std::string& smallest) {
  return "Outliers: a matched spot farther from its predicted place than " + ShortNumber(spreads) +
         " robust spreads of the residuals (1.4826 times their median absolute value), and than " + smallest +
         ", is left out of the fit";
}

std::vector<std::string> UndeterminedNotes(const SpotModel& model, const std::vector<RefinedParameter>& parameters) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < parameters.size(); ++k) {
    const RefinedParameter& p = parameters[k];
    if (p.state != ParameterState::kUndetermined) continue;
    notes.push_back(std::string(model.Name(static_cast<int>(k))) + " is undetermined (" + p.reason + ")" +
                    (p.held ? ": held at its starting value" : ""));
  }
  return notes;
}

SpotRounds RunSpotRounds(const SpotModel& model, const PlaneDirections& planes, const std::vector<double>& initial,
                         const std::vector<bool>& free, const SpotRoundsSettings& settings,
                         const RefinementControl& control) {
  // Failures come back as status values; GSL's default handler would abort the program.
  static std::once_flag handler_off;
  std::call_once(handler_off, [] { gsl_set_error_handler_off(); });
  const size_t count = model.ParameterCount();
  SpotRounds result;
  std::vector<bool> held(count, false), undetermined(count, false);
  std::vector<std::string> reasons(count);
  std::vector<UndeterminedWhy> whys(count, UndeterminedWhy::kNotSo);
  const size_t n = model.SpotCount();
  std::vector<double> values = initial;
  std::vector<PlaneMatch> matches(n);
  std::vector<bool> outlier(n, false);
  Analysis analysis;
  const auto cancelled = [&control] { return control.cancel && control.cancel->load(); };

  // The problem of the current matches: the matched spots that are not outliers.
  const auto make_problem = [&](const std::vector<double>& at) {
    Problem problem;
    problem.model = &model;
    problem.values = at;
    for (size_t k = 0; k < count; ++k) {
      if (free[k] && !held[k]) problem.free.push_back(static_cast<int>(k));
    }
    for (size_t i = 0; i < n; ++i) {
      if (matches[i].plane < 0 || outlier[i]) continue;
      problem.used.push_back(i);
      problem.planes.push_back(planes.Direction(matches[i].plane));
    }
    return problem;
  };
  // Distances of every matched spot to its prediction at the given values.
  const auto distances = [&](const std::vector<double>& at) {
    std::vector<size_t> matched;
    std::vector<Vector3d> directions;
    for (size_t i = 0; i < n; ++i) {
      if (matches[i].plane < 0) continue;
      matched.push_back(i);
      directions.push_back(planes.Direction(matches[i].plane));
    }
    std::vector<double> components(2 * matched.size());
    model.Residuals(at, matched, directions, components.data());
    std::vector<double> d(n, 0.0);
    for (size_t k = 0; k < matched.size(); ++k) d[matched[k]] = SpotDistance(&components[2 * k]);
    return d;
  };

  const size_t largest_holds = count;
  for (size_t hold = 0; hold <= largest_holds && !result.cancelled; ++hold) {
    result.settled = false;
    std::vector<int> previous_planes;
    for (int round = 1; round <= std::max(1, settings.max_rounds); ++round) {
      result.rounds = round;
      // Match with the camera as it stands.
      const std::vector<Vector3d> normals = model.Normals(values);
      std::vector<PlaneMatch> now = MatchPlanes(model.Orientation(values), normals, planes, settings.window);
      model.MatchFurther(values, planes, settings.window, now);
      for (size_t i = 0; i < n; ++i) {
        if (now[i].plane != matches[i].plane) outlier[i] = false;
      }
      matches = std::move(now);
      // Fit, leave out the outliers of the fit, and fit again until they stay.
      for (int pass = 0; pass < kOutlierPasses; ++pass) {
        Problem problem = make_problem(values);
        Fit(problem);
        values = problem.values;
        const std::vector<double> d = distances(values);
        std::vector<double> components(2 * problem.used.size());
        problem.Residuals(values, components.data());
        for (double& c : components) c = std::fabs(c);
        const double spread = 1.4826 * Median(components);
        const double cut = std::max(settings.outlier_spreads * spread, settings.smallest_outlier);
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
          const bool is_outlier = matches[i].plane >= 0 && d[i] > cut;
          changed = changed || is_outlier != outlier[i];
          outlier[i] = is_outlier;
        }
        if (!changed) break;
      }
      if (control.progress) control.progress(round);
      std::vector<int> planes_now(n);
      for (size_t i = 0; i < n; ++i) planes_now[i] = matches[i].plane;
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
    analysis = Analyse(make_problem(values));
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
      if (static_cast<int>(k) == to_hold || (analysis.too_few && free[k] && undetermined[k])) held[k] = true;
    }
    values = initial;
    std::fill(outlier.begin(), outlier.end(), false);
    matches.assign(n, PlaneMatch{});
  }

  // The outcome.
  result.covariance = analysis.covariance;
  if (result.covariance.empty()) result.covariance.assign(count, std::vector<double>(count, 0.0));
  result.parameters.assign(count, RefinedParameter{});
  for (size_t k = 0; k < count; ++k) {
    RefinedParameter& p = result.parameters[k];
    p.value = values[k];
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
  result.values = std::move(values);
  result.matches = std::move(matches);
  result.outlier = std::move(outlier);
  return result;
}
