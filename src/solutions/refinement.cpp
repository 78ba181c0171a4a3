// Least-squares refinement of an orientation and the camera geometry from the spots it indexes.
#include "solutions/refinement.h"

#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace backlaue {

namespace {

using Parameters = std::array<double, kRefinedParameters>;
// The model's parameters: those of the film, then the cell's shape.
constexpr size_t kShapeOffset = kRefinedParameters;
constexpr size_t kModelParameters = kShapeOffset + kCellShapeParameters;

constexpr std::array<const char*, kRefinedParameters> kNames = {
    "rot_x_deg",    "rot_y_deg",    "rot_z_deg",  "distance_cm",
    "centre_dx_cm", "centre_dy_cm", "tilt_x_deg", "tilt_y_deg"};
// The size of a change that matters for each parameter (the distance: a share of it), for the
// steps of the numerical Jacobian; and the largest uncertainty that still says something.
constexpr std::array<double, kRefinedParameters> kScale = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
constexpr std::array<double, kRefinedParameters> kLargestSigma = {5.0, 5.0, 5.0, 0.2,
                                                                  0.5, 0.5, 5.0, 5.0};
// Of the shape: a ratio, and an angle in degrees.
constexpr double kLargestRatioSigma = 0.05;
constexpr double kLargestShapeAngleSigma = 5.0;
// Of parameters that trade off, the one held first at its starting value: the cell's shape
// before the camera.
constexpr std::array<int, kModelParameters> kHoldOrder = {kShapeOffset + kGammaDeg,
                                                          kShapeOffset + kBetaDeg,
                                                          kShapeOffset + kAlphaDeg,
                                                          kShapeOffset + kCOverA,
                                                          kShapeOffset + kBOverA,
                                                          kTiltY,
                                                          kTiltX,
                                                          kCentreY,
                                                          kCentreX,
                                                          kDistance,
                                                          kRotZ,
                                                          kRotY,
                                                          kRotX};
// The residual of a spot whose predicted ray misses the film: far beyond any film.
constexpr double kMissedFilm = 100.0;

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

// The back film: spots in film centimetres, matched by the normals of their film points; with
// the cell's shape when it is set free.
class FilmModel : public CrystalSpotModel {
 public:
  FilmModel(const std::vector<LaueSpot>& spots, const math::Mat3d& start_u,
            const CrystalDefinition& crystal, bool shape_free)
      : CrystalSpotModel(spots, start_u, crystal, shape_free, kNames) {}

  double Step(int parameter, const std::vector<double>& p) const override {
    if (parameter >= kRefinedParameters) return 1e-5;
    const double scale =
        parameter == kDistance ? std::fabs(p[kDistance]) : kScale[static_cast<size_t>(parameter)];
    return 1e-5 * std::max(scale, 1e-3);
  }
  double LargestSigma(int parameter, const std::vector<double>& p) const override {
    if (parameter >= kRefinedParameters) {
      const int shape = parameter - kRefinedParameters;
      return shape == kBOverA || shape == kCOverA ? kLargestRatioSigma : kLargestShapeAngleSigma;
    }
    const double limit = kLargestSigma[static_cast<size_t>(parameter)];
    return parameter == kDistance ? limit * std::fabs(p[kDistance]) : limit;
  }
  std::vector<math::Vec3d> Normals(const std::vector<double>& p) const override {
    const FilmGeometry g = GeometryOf(p);
    const FilmFrame frame = MakeFilmFrame(g);
    const std::vector<LaueSpot>& spots = Spots();
    std::vector<math::Vec3d> normals(spots.size());
    for (size_t i = 0; i < spots.size(); ++i)
      normals[i] = NormalOfRay(FilmToRay(frame, g, {spots[i].x_cm, spots[i].y_cm}));
    return normals;
  }
  // Measured minus predicted film coordinates.
  void Residuals(const std::vector<double>& p, const std::vector<size_t>& used,
                 const std::vector<math::Vec3d>& planes, double* r) const override {
    const FilmGeometry g = GeometryOf(p);
    const FilmFrame frame = MakeFilmFrame(g);
    const math::Mat3d u = Orientation(p);
    const std::optional<math::Mat3d> map = PlaneMap(p);
    for (size_t k = 0; k < used.size(); ++k) {
      const LaueSpot& s = Spots()[used[k]];
      const auto point = RayToFilm(frame, g, ReflectedRay(u * MappedDirection(map, planes[k])));
      r[2 * k] = point ? s.x_cm - (*point)[0] : kMissedFilm;
      r[2 * k + 1] = point ? s.y_cm - (*point)[1] : kMissedFilm;
    }
  }
};

// The parameterisation: the starting values of every parameter of the model.
std::vector<double> InitialValues(const FilmGeometry& start, const CrystalDefinition& crystal) {
  std::vector<double> initial{0.0,
                              0.0,
                              0.0,
                              start.distance_cm,
                              start.centre_dx_cm,
                              start.centre_dy_cm,
                              start.tilt_x_deg,
                              start.tilt_y_deg};
  for (const double v : ShapeOfCrystal(crystal)) initial.push_back(v);
  return initial;
}

// Which parameters the settings set free.
std::vector<bool> FreeParametersOf(unsigned groups, const CrystalDefinition& crystal) {
  std::vector<bool> free(kModelParameters, false);
  for (const int k : {kRotX, kRotY, kRotZ})
    free[static_cast<size_t>(k)] = (groups & kFreeOrientation) != 0;
  free[kDistance] = (groups & kFreeDistance) != 0;
  for (const int k : {kCentreX, kCentreY})
    free[static_cast<size_t>(k)] = (groups & kFreeCentre) != 0;
  for (const int k : {kTiltX, kTiltY}) free[static_cast<size_t>(k)] = (groups & kFreeTilt) != 0;
  if ((groups & kFreeCell) != 0) FreeCellShapeAt(crystal, kShapeOffset, free);
  return free;
}

bool UsableStart(const RefinementSettings& settings, const FilmGeometry& start,
                 const math::Mat3d& u) {
  const bool finite = std::isfinite(start.distance_cm) && std::isfinite(start.centre_dx_cm) &&
                      std::isfinite(start.centre_dy_cm) && std::isfinite(start.tilt_x_deg) &&
                      std::isfinite(start.tilt_y_deg) && FiniteMatrix(u);
  return UsableRefinementSettings(settings) && start.distance_cm > 0.0 && finite;
}

// The analysis of the spots at the refined values: their matches, predictions, residuals and
// weights, and the RMS distances and angles of those in the fit.
void AnalyseSpots(const std::vector<LaueSpot>& spots, const PlaneDirections& planes,
                  const SpotRounds& fit, const FilmModel& model, Refinement& result) {
  const FilmGeometry g = result.geometry;
  const FilmFrame frame = MakeFilmFrame(g);
  result.spots.assign(spots.size(), SpotFit{});
  double sum_cm = 0.0;
  const auto place = [&](size_t i, const math::Vec3d& predicted_normal, SpotFit& spot) {
    const auto point = RayToFilm(frame, g, ReflectedRay(predicted_normal));
    if (point) spot.predicted = *point;
    spot.residual_cm =
        point ? std::hypot(spots[i].x_cm - (*point)[0], spots[i].y_cm - (*point)[1]) : kMissedFilm;
  };
  const auto fitted = [&](size_t i, const SpotFit& spot) {
    sum_cm += spot.residual_cm * spot.residual_cm;
    return NormalOfRay(FilmToRay(frame, g, {spots[i].x_cm, spots[i].y_cm}));
  };
  AnalyseMatchedSpots(planes, fit, model.PlaneMap(fit.values), result.spots, result, place, fitted);
  if (result.spots_used > 0) result.rms_cm = std::sqrt(sum_cm / result.spots_used);
}

}  // namespace

const char* RefinedParameterName(int parameter) {
  if (parameter < 0 || parameter >= kRefinedParameters) return "";
  return kNames[static_cast<size_t>(parameter)];
}

Refinement RefineOrientation(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const math::Mat3d& u, const FilmGeometry& start,
                             const RefinementSettings& settings, const RefinementControl& control) {
  Refinement result;
  result.start_u = u;
  result.u = u;
  result.geometry = start;
  const std::vector<double> initial = InitialValues(start, crystal);
  for (size_t k = 0; k < static_cast<size_t>(kRefinedParameters); ++k)
    result.parameters[k].value = initial[k];
  if (!UsableStart(settings, start, u)) {
    result.notes.push_back(
        "Nothing refined: the maximum index is 1 to 39, the tolerance above 0 and at most 90 "
        "degrees, the distance positive and every starting value finite");
    result.spots.assign(spots.size(), SpotFit{});
    return result;
  }
  const bool shape_free = (settings.free & kFreeCell) != 0 && CellShapeRefusal(crystal).empty();

  const PlaneDirections planes(crystal, settings.max_index);
  const FilmModel model(spots, u, crystal, shape_free);
  const SpotRounds fit =
      RunSpotRounds(model, planes, initial, FreeParametersOf(settings.free, crystal),
                    RoundsSettingsOf(settings, settings.smallest_outlier_cm, kHoldOrder), control);
  TakeRounds(fit, result);

  // The outcome.
  result.u = model.Orientation(fit.values);
  result.geometry = GeometryOf(fit.values);
  TakeParameters(fit, result.parameters, result.covariance);
  if (shape_free) result.cell = CellOutcome(crystal, fit, kShapeOffset);
  AnalyseSpots(spots, planes, fit, model, result);
  AddSettingsNotes(settings, 1.0, "cm", crystal, shape_free, result.notes);
  AddRoundsNotes(model, fit, result);
  return result;
}

}  // namespace backlaue
