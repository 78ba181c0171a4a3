// Least-squares refinement of an orientation and the camera geometry from the spots it indexes.
#include "solutions/refinement.h"

#include <algorithm>
#include <cmath>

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
// Of parameters that trade off, the one held first at its starting value.
constexpr std::array<int, kRefinedParameters> kHoldOrder = {kTiltY, kTiltX, kCentreY, kCentreX,
                                                            kDistance, kRotZ, kRotY, kRotX};
// The residual of a spot whose predicted ray misses the film: far beyond any film.
constexpr double kMissedFilm = 100.0;
constexpr int kLargestMaxIndex = 39;

template <typename Values>
FilmGeometry GeometryOf(const Values& p) {
  FilmGeometry g;
  g.distance_cm = p[kDistance];
  g.centre_dx_cm = p[kCentreX];
  g.centre_dy_cm = p[kCentreY];
  g.tilt_x_deg = p[kTiltX];
  g.tilt_y_deg = p[kTiltY];
  return g;
}

template <typename Values>
Matrix3d OrientationOf(const Matrix3d& start_u, const Values& p) {
  return RotatedOrientation(start_u, {p[kRotX], p[kRotY], p[kRotZ]});
}

// The back film: spots in film centimetres, matched by the normals of their film points.
class FilmModel : public SpotModel {
 public:
  FilmModel(const std::vector<LaueSpot>& spots, const Matrix3d& start_u) : spots_(spots), start_u_(start_u) {}

  size_t ParameterCount() const override { return kRefinedParameters; }
  const char* Name(int parameter) const override { return kNames[static_cast<size_t>(parameter)]; }
  double Step(int parameter, const std::vector<double>& p) const override {
    const double scale = parameter == kDistance ? std::fabs(p[kDistance]) : kScale[static_cast<size_t>(parameter)];
    return 1e-5 * std::max(scale, 1e-3);
  }
  double LargestSigma(int parameter, const std::vector<double>& p) const override {
    const double limit = kLargestSigma[static_cast<size_t>(parameter)];
    return parameter == kDistance ? limit * std::fabs(p[kDistance]) : limit;
  }
  Matrix3d Orientation(const std::vector<double>& p) const override { return OrientationOf(start_u_, p); }
  size_t SpotCount() const override { return spots_.size(); }
  std::vector<Vector3d> Normals(const std::vector<double>& p) const override {
    const FilmGeometry g = GeometryOf(p);
    const FilmFrame frame = MakeFilmFrame(g);
    std::vector<Vector3d> normals(spots_.size());
    for (size_t i = 0; i < spots_.size(); ++i) normals[i] = NormalOfRay(FilmToRay(frame, g, {spots_[i].x_cm, spots_[i].y_cm}));
    return normals;
  }
  // Measured minus predicted film coordinates.
  void Residuals(const std::vector<double>& p, const std::vector<size_t>& used, const std::vector<Vector3d>& planes,
                 double* r) const override {
    const FilmGeometry g = GeometryOf(p);
    const FilmFrame frame = MakeFilmFrame(g);
    const Matrix3d u = OrientationOf(start_u_, p);
    for (size_t k = 0; k < used.size(); ++k) {
      const LaueSpot& s = spots_[used[k]];
      const auto point = RayToFilm(frame, g, ReflectedRay(u * planes[k]));
      r[2 * k] = point ? s.x_cm - (*point)[0] : kMissedFilm;
      r[2 * k + 1] = point ? s.y_cm - (*point)[1] : kMissedFilm;
    }
  }

 private:
  const std::vector<LaueSpot>& spots_;
  Matrix3d start_u_;
};

}  // namespace

const char* RefinedParameterName(int parameter) {
  if (parameter < 0 || parameter >= kRefinedParameters) return "";
  return kNames[static_cast<size_t>(parameter)];
}

Matrix3d RotatedOrientation(const Matrix3d& start_u, const Vector3d& rotation_degrees) {
  const Vector3d radians{rotation_degrees[0] * kDegToRad, rotation_degrees[1] * kDegToRad,
                         rotation_degrees[2] * kDegToRad};
  return RotationOfVector(radians) * start_u;
}

std::string OutlierRule(const RefinementSettings& settings) {
  return OutlierSentence(settings.outlier_spreads, ShortNumber(settings.smallest_outlier_cm) + " cm");
}

Refinement RefineOrientation(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const Matrix3d& u, const FilmGeometry& start,
                             const RefinementSettings& settings, const RefinementControl& control) {
  Refinement result;
  result.start_u = u;
  const Parameters initial{0.0, 0.0, 0.0, start.distance_cm, start.centre_dx_cm, start.centre_dy_cm,
                           start.tilt_x_deg, start.tilt_y_deg};
  std::vector<bool> free(kRefinedParameters, false);
  for (const int k : {kRotX, kRotY, kRotZ}) free[static_cast<size_t>(k)] = (settings.free & kFreeOrientation) != 0;
  free[kDistance] = (settings.free & kFreeDistance) != 0;
  for (const int k : {kCentreX, kCentreY}) free[static_cast<size_t>(k)] = (settings.free & kFreeCentre) != 0;
  for (const int k : {kTiltX, kTiltY}) free[static_cast<size_t>(k)] = (settings.free & kFreeTilt) != 0;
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
  const FilmModel model(spots, u);
  SpotRoundsSettings rounds;
  rounds.window = MakeAngleWindow(settings.angular_tolerance);
  rounds.outlier_spreads = settings.outlier_spreads;
  rounds.smallest_outlier = settings.smallest_outlier_cm;
  rounds.max_rounds = settings.max_rounds;
  rounds.hold_order.assign(kHoldOrder.begin(), kHoldOrder.end());
  const SpotRounds fit =
      RunSpotRounds(model, planes, std::vector<double>(initial.begin(), initial.end()), free, rounds, control);
  result.rounds = fit.rounds;
  result.settled = fit.settled;
  result.cancelled = fit.cancelled;

  // The outcome.
  Parameters values{};
  std::copy(fit.values.begin(), fit.values.end(), values.begin());
  result.u = OrientationOf(u, values);
  result.geometry = GeometryOf(values);
  for (size_t k = 0; k < static_cast<size_t>(kRefinedParameters); ++k) {
    result.parameters[k] = fit.parameters[k];
    std::copy(fit.covariance[k].begin(), fit.covariance[k].end(), result.covariance[k].begin());
  }
  const std::vector<PlaneMatch>& matches = fit.matches;
  const size_t n = spots.size();
  const FilmGeometry g = result.geometry;
  const FilmFrame frame = MakeFilmFrame(g);
  result.spots.assign(n, SpotFit{});
  double sum_cm = 0.0, sum_angle = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (matches[i].plane < 0) continue;
    SpotFit& spot = result.spots[i];
    spot.indices = planes.Indices(matches[i].plane);
    spot.outlier = fit.outlier[i];
    const Vector3d predicted_normal = result.u * planes.Direction(matches[i].plane);
    const auto point = RayToFilm(frame, g, ReflectedRay(predicted_normal));
    if (point) spot.predicted = *point;
    spot.residual_cm = point ? std::hypot(spots[i].x_cm - (*point)[0], spots[i].y_cm - (*point)[1]) : kMissedFilm;
    if (spot.outlier) {
      ++result.outliers;
      continue;
    }
    ++result.spots_used;
    sum_cm += spot.residual_cm * spot.residual_cm;
    const Vector3d measured = NormalOfRay(FilmToRay(frame, g, {spots[i].x_cm, spots[i].y_cm}));
    const Vector3d diff{measured[0] - predicted_normal[0], measured[1] - predicted_normal[1],
                        measured[2] - predicted_normal[2]};
    const double angle = 2.0 * std::asin(std::min(1.0, math::Norm(diff) / 2.0));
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
  for (std::string& note : UndeterminedNotes(model, fit.parameters)) result.notes.push_back(std::move(note));
  if (result.cancelled) result.notes.push_back("The refinement was stopped");
  return result;
}
