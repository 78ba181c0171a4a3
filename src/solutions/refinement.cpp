// Least-squares refinement of an orientation and the camera geometry from the spots it indexes.
#include "solutions/refinement.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "geometry/geometry.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace {

using Parameters = std::array<double, kRefinedParameters>;

constexpr std::array<const char*, kRefinedParameters> kNames = {
    "rot_x_deg", "rot_y_deg", "rot_z_deg", "distance_cm", "centre_dx_cm", "centre_dy_cm", "tilt_x_deg", "tilt_y_deg"};
// The size of a change that matters for each parameter (the distance: a share of it), for the
// steps of the numerical Jacobian; and the largest uncertainty that still says something.
constexpr std::array<double, kRefinedParameters> kScale = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
constexpr std::array<double, kRefinedParameters> kLargestSigma = {5.0, 5.0, 5.0, 0.2, 0.5, 0.5, 5.0, 5.0};
// A parameter whose variance the others inflate more than this many times trades off with them.
constexpr double kLargestInflation = 1e4;
// Of parameters that trade off, the one held first at its starting value.
constexpr std::array<int, kRefinedParameters> kHoldOrder = {kTiltY, kTiltX, kCentreY, kCentreX,
                                                            kDistance, kRotZ, kRotY, kRotX};
// The residual of a spot whose predicted ray misses the film: far beyond any film.
constexpr double kMissedFilm = 100.0;
constexpr int kOutlierPasses = 6;
constexpr int kLargestHolds = kRefinedParameters;
constexpr int kLargestMaxIndex = 39;

FilmGeometry GeometryOf(const Parameters& p) {
  FilmGeometry g;
  g.distance_cm = p[kDistance];
  g.centre_dx_cm = p[kCentreX];
  g.centre_dy_cm = p[kCentreY];
  g.tilt_x_deg = p[kTiltX];
  g.tilt_y_deg = p[kTiltY];
  return g;
}

double StepOf(int parameter, const Parameters& p) {
  const double scale = parameter == kDistance ? std::fabs(p[kDistance]) : kScale[static_cast<size_t>(parameter)];
  return 1e-5 * std::max(scale, 1e-3);
}

double LargestSigma(int parameter, const Parameters& p) {
  const double limit = kLargestSigma[static_cast<size_t>(parameter)];
  return parameter == kDistance ? limit * std::fabs(p[kDistance]) : limit;
}

// One fit: the spots it uses, their planes, the values of all parameters and which it varies.
struct Problem {
  const std::vector<LaueSpot>* spots = nullptr;
  Matrix3d start_u{};
  std::vector<size_t> used;
  std::vector<Vector3d> planes;  // unit directions in the crystal frame
  Parameters values{};
  std::vector<int> free;

  Parameters Expand(const double* x) const {
    Parameters p = values;
    for (size_t k = 0; k < free.size(); ++k) p[static_cast<size_t>(free[k])] = x[k];
    return p;
  }
};

Matrix3d OrientationOf(const Matrix3d& start_u, const Parameters& p) {
  return RotatedOrientation(start_u, {p[kRotX], p[kRotY], p[kRotZ]});
}

// Measured minus predicted film coordinates of every used spot, two per spot.
void Residuals(const Problem& problem, const Parameters& p, double* r) {
  const FilmGeometry g = GeometryOf(p);
  const FilmFrame frame = MakeFilmFrame(g);
  const Matrix3d u = OrientationOf(problem.start_u, p);
  for (size_t k = 0; k < problem.used.size(); ++k) {
    const LaueSpot& s = (*problem.spots)[problem.used[k]];
    const auto point = RayToFilm(frame, g, ReflectedRay(Multiply3(u, problem.planes[k])));
    r[2 * k] = point ? s.x_cm - (*point)[0] : kMissedFilm;
    r[2 * k + 1] = point ? s.y_cm - (*point)[1] : kMissedFilm;
  }
}

int GslResiduals(const gsl_vector* x, void* data, gsl_vector* f) {
  const Problem& problem = *static_cast<const Problem*>(data);
  // GSL hands the columns of its finite-difference Jacobian in as strided views.
  std::vector<double> at(x->size), r(f->size);
  for (size_t k = 0; k < x->size; ++k) at[k] = gsl_vector_get(x, k);
  Residuals(problem, problem.Expand(at.data()), r.data());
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
  gsl_multifit_nlinear_workspace* work = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p);
  if (!work) return;
  gsl_vector* x = gsl_vector_alloc(p);
  for (size_t k = 0; k < p; ++k) gsl_vector_set(x, k, problem.values[static_cast<size_t>(problem.free[k])]);
  std::vector<double> before(n);
  Residuals(problem, problem.values, before.data());
  double cost_before = 0.0;
  for (const double v : before) cost_before += v * v;
  if (gsl_multifit_nlinear_init(x, &fdf, work) == GSL_SUCCESS) {
    int info = 0;
    gsl_multifit_nlinear_driver(200, 1e-12, 1e-12, 0.0, nullptr, nullptr, &info, work);
    const gsl_vector* solution = gsl_multifit_nlinear_position(work);
    const gsl_vector* f = gsl_multifit_nlinear_residual(work);
    double cost_after = 0.0;
    for (size_t i = 0; i < n; ++i) cost_after += gsl_vector_get(f, i) * gsl_vector_get(f, i);
    bool finite = std::isfinite(cost_after);
    for (size_t k = 0; k < p && finite; ++k) finite = std::isfinite(gsl_vector_get(solution, k));
    std::vector<double> at(p);
    for (size_t k = 0; k < p; ++k) at[k] = gsl_vector_get(solution, k);
    if (finite && cost_after <= cost_before) problem.values = problem.Expand(at.data());
  }
  gsl_vector_free(x);
  gsl_multifit_nlinear_free(work);
}

struct Analysis {
  std::array<std::array<double, kRefinedParameters>, kRefinedParameters> covariance{};
  std::array<bool, kRefinedParameters> undetermined{};
  std::array<std::string, kRefinedParameters> reason;
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The covariance of the free parameters at the solution, s^2 (J^T J)^-1 with s^2 the residual
// variance, from the singular values of the Jacobian with unit columns; and which of them the
// spots do not determine.
Analysis Analyse(const Problem& problem) {
  Analysis a;
  const size_t n = 2 * problem.used.size(), p = problem.free.size();
  if (p == 0) return a;
  if (n <= p) {
    for (const int j : problem.free) {
      a.undetermined[static_cast<size_t>(j)] = true;
      a.reason[static_cast<size_t>(j)] = "too few spots: " + std::to_string(2 * problem.used.size()) +
                                         " film coordinates for " + std::to_string(p) + " free parameters";
    }
    return a;
  }
  std::vector<double> r(n), plus(n), minus(n);
  Residuals(problem, problem.values, r.data());
  double sum = 0.0;
  for (const double v : r) sum += v * v;
  const double variance = sum / static_cast<double>(n - p);

  gsl_matrix* j = gsl_matrix_alloc(n, p);
  std::vector<double> column_norm(p, 0.0);
  for (size_t k = 0; k < p; ++k) {
    const int parameter = problem.free[k];
    const double h = StepOf(parameter, problem.values);
    Parameters up = problem.values, down = problem.values;
    up[static_cast<size_t>(parameter)] += h;
    down[static_cast<size_t>(parameter)] -= h;
    Residuals(problem, up, plus.data());
    Residuals(problem, down, minus.data());
    double norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double d = (plus[i] - minus[i]) / (2.0 * h);
      gsl_matrix_set(j, i, k, d);
      norm += d * d;
    }
    column_norm[k] = std::sqrt(norm);
  }
  double largest_norm = 0.0;
  for (const double c : column_norm) largest_norm = std::max(largest_norm, c);
  for (size_t k = 0; k < p; ++k) {
    const double c = column_norm[k] > 1e-12 * largest_norm && column_norm[k] > 0.0 ? column_norm[k] : 1.0;
    for (size_t i = 0; i < n; ++i) gsl_matrix_set(j, i, k, gsl_matrix_get(j, i, k) / c);
  }
  gsl_matrix* v = gsl_matrix_alloc(p, p);
  gsl_vector* s = gsl_vector_alloc(p);
  gsl_vector* work = gsl_vector_alloc(p);
  const bool decomposed = gsl_linalg_SV_decomp(j, v, s, work) == GSL_SUCCESS;
  const double largest_singular = decomposed ? gsl_vector_get(s, 0) : 0.0;
  // (J^T J)^-1 of the unit columns: V S^-2 V^T; a singular value of 0 makes it infinite.
  std::vector<double> inverse(p * p, 0.0);
  std::vector<bool> null_space(p, !decomposed);
  for (size_t m = 0; m < p && decomposed; ++m) {
    const double sv = gsl_vector_get(s, m);
    if (!(sv > 1e-9 * largest_singular)) {
      for (size_t k = 0; k < p; ++k) null_space[k] = null_space[k] || std::fabs(gsl_matrix_get(v, k, m)) > 0.1;
      continue;
    }
    for (size_t k = 0; k < p; ++k) {
      for (size_t l = 0; l < p; ++l) {
        inverse[k * p + l] += gsl_matrix_get(v, k, m) * gsl_matrix_get(v, l, m) / (sv * sv);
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
    const std::string with = partner != k ? std::string(" with ") + kNames[static_cast<size_t>(problem.free[partner])] : "";
    const double sigma = std::sqrt(a.covariance[jk][jk]);
    if (!(column_norm[k] > 1e-12 * largest_norm) || column_norm[k] == 0.0) {
      a.undetermined[jk] = true;
      a.reason[jk] = "the spots do not depend on it";
    } else if (null_space[k] || !(inverse[k * p + k] < kLargestInflation)) {
      a.undetermined[jk] = true;
      a.reason[jk] = "trades off" + with;
    } else if (!(sigma < LargestSigma(parameter, problem.values))) {
      a.undetermined[jk] = true;
      a.reason[jk] = "the spots fix it only to within " + Number(sigma);
    }
  }
  gsl_vector_free(work);
  gsl_vector_free(s);
  gsl_matrix_free(v);
  gsl_matrix_free(j);
  return a;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

const char* RefinedParameterName(int parameter) {
  if (parameter < 0 || parameter >= kRefinedParameters) return "";
  return kNames[static_cast<size_t>(parameter)];
}

Matrix3d RotatedOrientation(const Matrix3d& start_u, const Vector3d& rotation_degrees) {
  const Vector3d radians{rotation_degrees[0] * kDegToRad, rotation_degrees[1] * kDegToRad,
                         rotation_degrees[2] * kDegToRad};
  return Multiply3(RotationOfVector(radians), start_u);
}

std::string OutlierRule(const RefinementSettings& settings) {
  return "Outliers: a matched spot farther from its predicted place than " + Number(settings.outlier_spreads) +
         " robust spreads of the residuals (1.4826 times their median absolute value), and than " +
         Number(settings.smallest_outlier_cm) + " cm, is left out of the fit";
}

Refinement RefineOrientation(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const Matrix3d& u, const FilmGeometry& start,
                             const RefinementSettings& settings, const RefinementControl& control) {
  // Failures come back as status values; GSL's default handler would abort the program.
  static std::once_flag handler_off;
  std::call_once(handler_off, [] { gsl_set_error_handler_off(); });
  Refinement result;
  result.start_u = u;
  const Parameters initial{0.0, 0.0, 0.0, start.distance_cm, start.centre_dx_cm, start.centre_dy_cm,
                           start.tilt_x_deg, start.tilt_y_deg};
  std::array<bool, kRefinedParameters> free{};
  for (const int k : {kRotX, kRotY, kRotZ}) free[static_cast<size_t>(k)] = (settings.free & kFreeOrientation) != 0;
  free[kDistance] = (settings.free & kFreeDistance) != 0;
  for (const int k : {kCentreX, kCentreY}) free[static_cast<size_t>(k)] = (settings.free & kFreeCentre) != 0;
  for (const int k : {kTiltX, kTiltY}) free[static_cast<size_t>(k)] = (settings.free & kFreeTilt) != 0;
  std::array<bool, kRefinedParameters> held{}, undetermined{};
  std::array<std::string, kRefinedParameters> reasons;
  result.u = u;
  result.geometry = start;
  for (int k = 0; k < kRefinedParameters; ++k) result.parameters[static_cast<size_t>(k)].value = initial[static_cast<size_t>(k)];
  bool finite = true;
  for (const double v : initial) finite = finite && std::isfinite(v);
  for (const auto& row : u) {
    for (const double v : row) finite = finite && std::isfinite(v);
  }
  if (settings.max_index < 1 || settings.max_index > kLargestMaxIndex || !(settings.angular_tolerance > 0.0) ||
      !(settings.angular_tolerance <= 90.0) || !(start.distance_cm > 0.0) || !finite) {
    result.notes.push_back("Nothing refined: the maximum index is 1 to 39, the tolerance above 0 and at most 90 "
                           "degrees, the distance positive and every starting value finite");
    result.spots.assign(spots.size(), SpotFit{});
    return result;
  }

  const PlaneDirections planes(crystal, settings.max_index);
  const AngleWindow window = MakeAngleWindow(settings.angular_tolerance);
  const size_t n = spots.size();
  Parameters values = initial;
  std::vector<PlaneMatch> matches(n);
  std::vector<bool> outlier(n, false);
  Analysis analysis;
  const auto cancelled = [&control] { return control.cancel && control.cancel->load(); };

  // The problem of the current matches: the matched spots that are not outliers.
  const auto make_problem = [&](const Parameters& at) {
    Problem problem;
    problem.spots = &spots;
    problem.start_u = u;
    problem.values = at;
    for (int k = 0; k < kRefinedParameters; ++k) {
      if (free[static_cast<size_t>(k)] && !held[static_cast<size_t>(k)]) problem.free.push_back(k);
    }
    for (size_t i = 0; i < n; ++i) {
      if (matches[i].plane < 0 || outlier[i]) continue;
      problem.used.push_back(i);
      problem.planes.push_back(planes.Direction(matches[i].plane));
    }
    return problem;
  };
  // Distances of every matched spot to its prediction at the given values.
  const auto distances = [&](const Parameters& at) {
    const FilmGeometry g = GeometryOf(at);
    const FilmFrame frame = MakeFilmFrame(g);
    const Matrix3d orientation = OrientationOf(u, at);
    std::vector<double> d(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
      if (matches[i].plane < 0) continue;
      const auto point = RayToFilm(frame, g, ReflectedRay(Multiply3(orientation, planes.Direction(matches[i].plane))));
      d[i] = point ? std::hypot(spots[i].x_cm - (*point)[0], spots[i].y_cm - (*point)[1]) : kMissedFilm;
    }
    return d;
  };

  for (int hold = 0; hold <= kLargestHolds && !result.cancelled; ++hold) {
    result.settled = false;
    std::vector<int> previous_planes;
    for (int round = 1; round <= std::max(1, settings.max_rounds); ++round) {
      result.rounds = round;
      // Match with the geometry as it stands.
      const FilmGeometry g = GeometryOf(values);
      const FilmFrame frame = MakeFilmFrame(g);
      std::vector<Vector3d> normals(n);
      for (size_t i = 0; i < n; ++i) normals[i] = NormalOfRay(FilmToRay(frame, g, {spots[i].x_cm, spots[i].y_cm}));
      std::vector<PlaneMatch> now = MatchPlanes(OrientationOf(u, values), normals, planes, window);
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
        Residuals(problem, values, components.data());
        for (double& c : components) c = std::fabs(c);
        const double spread = 1.4826 * Median(components);
        const double cut = std::max(settings.outlier_spreads * spread, settings.smallest_outlier_cm);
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
    for (const int k : kHoldOrder) {
      const size_t jk = static_cast<size_t>(k);
      if (!free[jk] || held[jk] || !analysis.undetermined[jk]) continue;
      if (!undetermined[jk]) {
        undetermined[jk] = true;
        reasons[jk] = analysis.reason[jk];
      }
      if (to_hold < 0) to_hold = k;
    }
    if (to_hold < 0) break;
    // With too few spots nothing is determined: hold everything at once. The fit starts again
    // from the starting values, since what was not determined may have wandered off with the
    // parameters it trades off with.
    const bool too_few = analysis.reason[static_cast<size_t>(to_hold)].rfind("too few", 0) == 0;
    for (int k = 0; k < kRefinedParameters; ++k) {
      const size_t jk = static_cast<size_t>(k);
      if (k == to_hold || (too_few && free[jk] && undetermined[jk])) held[jk] = true;
    }
    values = initial;
    std::fill(outlier.begin(), outlier.end(), false);
    matches.assign(n, PlaneMatch{});
  }

  // The outcome.
  result.u = OrientationOf(u, values);
  result.geometry = GeometryOf(values);
  result.covariance = analysis.covariance;
  for (int k = 0; k < kRefinedParameters; ++k) {
    const size_t jk = static_cast<size_t>(k);
    RefinedParameter& p = result.parameters[jk];
    p.value = values[jk];
    if (!free[jk]) {
      p.state = ParameterState::kFixed;
    } else if (undetermined[jk]) {
      p.state = ParameterState::kUndetermined;
      p.held = held[jk];
      p.reason = reasons[jk];
    } else {
      p.state = ParameterState::kRefined;
      p.sigma = std::sqrt(std::max(0.0, analysis.covariance[jk][jk]));
    }
    // Nothing of a parameter the fit did not vary, or could not bound, passes into the
    // uncertainties of others.
    bool bounded = !held[jk];
    for (size_t l = 0; l < static_cast<size_t>(kRefinedParameters) && bounded; ++l) {
      bounded = std::isfinite(result.covariance[jk][l]);
    }
    if (bounded) continue;
    for (size_t l = 0; l < static_cast<size_t>(kRefinedParameters); ++l) {
      result.covariance[jk][l] = result.covariance[l][jk] = 0.0;
    }
  }
  const FilmGeometry g = result.geometry;
  const FilmFrame frame = MakeFilmFrame(g);
  result.spots.assign(n, SpotFit{});
  double sum_cm = 0.0, sum_angle = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (matches[i].plane < 0) continue;
    SpotFit& fit = result.spots[i];
    fit.indices = planes.Indices(matches[i].plane);
    fit.outlier = outlier[i];
    const Vector3d predicted_normal = Multiply3(result.u, planes.Direction(matches[i].plane));
    const auto point = RayToFilm(frame, g, ReflectedRay(predicted_normal));
    if (point) fit.predicted = *point;
    fit.residual_cm = point ? std::hypot(spots[i].x_cm - (*point)[0], spots[i].y_cm - (*point)[1]) : kMissedFilm;
    if (fit.outlier) {
      ++result.outliers;
      continue;
    }
    ++result.spots_used;
    sum_cm += fit.residual_cm * fit.residual_cm;
    const Vector3d measured = NormalOfRay(FilmToRay(frame, g, {spots[i].x_cm, spots[i].y_cm}));
    const Vector3d diff{measured[0] - predicted_normal[0], measured[1] - predicted_normal[1],
                        measured[2] - predicted_normal[2]};
    const double angle = 2.0 * std::asin(std::min(1.0, Length3(diff) / 2.0));
    sum_angle += angle * angle;
  }
  if (result.spots_used > 0) {
    result.rms_cm = std::sqrt(sum_cm / result.spots_used);
    result.rms_degrees = std::sqrt(sum_angle / result.spots_used) * kRadToDeg;
  }
  result.notes.push_back(OutlierRule(settings));
  if (!result.settled && !result.cancelled) {
    result.notes.push_back("The matches still changed after " + std::to_string(result.rounds) + " rounds");
  }
  for (int k = 0; k < kRefinedParameters; ++k) {
    const RefinedParameter& p = result.parameters[static_cast<size_t>(k)];
    if (p.state != ParameterState::kUndetermined) continue;
    result.notes.push_back(std::string(kNames[static_cast<size_t>(k)]) + " is undetermined (" + p.reason + ")" +
                           (p.held ? ": held at its starting value" : ""));
  }
  if (result.cancelled) result.notes.push_back("The refinement was stopped");
  return result;
}
