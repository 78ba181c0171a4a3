// Least-squares refinement of an orientation and of any detector from the pixels of the spots.
#include "solutions/detector_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/angles.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace backlaue {

namespace {

using Parameters = std::vector<double>;
// The model's parameters: those of the detector, then the cell's shape.
constexpr size_t kShapeOffset = kDetectorRefinedParameters;
constexpr size_t kModelParameters = kShapeOffset + kCellShapeParameters;

constexpr std::array<const char*, kDetectorRefinedParameters> kNames = {
    "rot_x_deg",  "rot_y_deg",  "rot_z_deg",  "distance_mm", "normal_col",
    "normal_row", "tilt_x_deg", "tilt_y_deg", "turn_deg"};
// Of parameters that trade off, the one held first at its starting value.
// The cell's shape before the detector.
constexpr std::array<int, kModelParameters> kHoldOrder = {kShapeOffset + kGammaDeg,
                                                          kShapeOffset + kBetaDeg,
                                                          kShapeOffset + kAlphaDeg,
                                                          kShapeOffset + kCOverA,
                                                          kShapeOffset + kBOverA,
                                                          kDetectorTurn,
                                                          kDetectorTiltY,
                                                          kDetectorTiltX,
                                                          kDetectorNormalRow,
                                                          kDetectorNormalCol,
                                                          kDetectorDistance,
                                                          kDetectorRotZ,
                                                          kDetectorRotY,
                                                          kDetectorRotX};
// The largest uncertainty that still says something: of an angle in degrees, of the distance as
// a share of it, and of the foot in millimetres of the plane (as a film's centre in its
// refinement).
constexpr double kLargestAngleSigma = 5.0;
constexpr double kLargestDistanceShare = 0.2;
constexpr double kLargestFootSigmaMm = 5.0;
constexpr double kLargestRatioSigma = 0.05;
// The residual of a spot whose predicted ray misses the plane, or of values that make no
// detector: far beyond any detector.
constexpr double kMissedMm = 1000.0;

DetectorParameters DetectorOf(const DetectorParameters& base, const Parameters& p) {
  DetectorParameters d = base;
  d.distance_mm = p[kDetectorDistance];
  d.normal_col = p[kDetectorNormalCol];
  d.normal_row = p[kDetectorNormalRow];
  d.tilt_x_deg = p[kDetectorTiltX];
  d.tilt_y_deg = p[kDetectorTiltY];
  d.turn_deg = p[kDetectorTurn];
  return d;
}

// A detector of measured pixels: the residuals are the distances in its plane, in millimetres,
// between the measured pixels and the predicted ones.
class DetectorModel : public CrystalSpotModel {
 public:
  DetectorModel(const std::vector<LaueSpot>& spots, const math::Mat3d& start_u,
                const DetectorParameters& base, const CrystalDefinition& crystal, bool shape_free)
      : CrystalSpotModel(spots, start_u, crystal, shape_free, kNames), base_(base) {}

  double Step(int parameter, const Parameters& p) const override {
    switch (parameter) {
      case kDetectorDistance:
        return 1e-5 * std::max(std::fabs(p[kDetectorDistance]), 1e-2);
      case kDetectorNormalCol:
        return 1e-4 / base_.pixel_x_mm;  // a tenth of a micrometre in the plane
      case kDetectorNormalRow:
        return 1e-4 / base_.pixel_y_mm;
      default:
        return 1e-5;  // degrees
    }
  }
  double LargestSigma(int parameter, const Parameters& p) const override {
    if (parameter == static_cast<int>(kShapeOffset) + kBOverA ||
        parameter == static_cast<int>(kShapeOffset) + kCOverA) {
      return kLargestRatioSigma;
    }
    switch (parameter) {
      case kDetectorDistance:
        return kLargestDistanceShare * std::fabs(p[kDetectorDistance]);
      case kDetectorNormalCol:
        return kLargestFootSigmaMm / base_.pixel_x_mm;
      case kDetectorNormalRow:
        return kLargestFootSigmaMm / base_.pixel_y_mm;
      default:
        return kLargestAngleSigma;
    }
  }
  std::vector<math::Vec3d> Normals(const Parameters& p) const override {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::vector<math::Vec3d> normals(Spots().size(), math::Vec3d{kNone, kNone, kNone});
    const DetectorParameters parameters = DetectorOf(base_, p);
    if (!DetectorError(parameters).empty()) return normals;
    const Detector detector(parameters);
    for (size_t i = 0; i < Spots().size(); ++i) {
      if (Spots()[i].pixel) normals[i] = detector.PixelToNormal(*Spots()[i].pixel);
    }
    return normals;
  }
  void Residuals(const Parameters& p, const std::vector<size_t>& used,
                 const std::vector<math::Vec3d>& planes, double* r) const override {
    const DetectorParameters parameters = DetectorOf(base_, p);
    if (!DetectorError(parameters).empty()) {
      std::fill(r, r + 2 * used.size(), kMissedMm);
      return;
    }
    const Detector detector(parameters);
    const math::Mat3d u = Orientation(p);
    const std::optional<math::Mat3d> map = PlaneMap(p);
    for (size_t k = 0; k < used.size(); ++k) {
      const PixelPosition& measured = *Spots()[used[k]].pixel;
      const auto predicted = detector.NormalToPixel(u * MappedDirection(map, planes[k]));
      r[2 * k] = predicted ? (measured.col - predicted->col) * base_.pixel_x_mm : kMissedMm;
      r[2 * k + 1] = predicted ? (measured.row - predicted->row) * base_.pixel_y_mm : kMissedMm;
    }
  }
  // Near the beam of a transmission detector a spot's azimuth, and so its normal, turns fast
  // with its place: a tenth of a pixel at 35 pixels from the beam turns the normal by 0.1 degree.
  // Where a film distance that the angular tolerance allows elsewhere (the ray turns by twice the
  // normal) turns the normal by more than the tolerance, an unmatched spot is matched instead
  // with the plane whose predicted pixel lies nearest, within that distance.
  void MatchFurther(const Parameters& p, const PlaneDirections& planes, const AngleWindow& window,
                    std::vector<PlaneMatch>& matches) const override {
    const DetectorParameters parameters = DetectorOf(base_, p);
    if (!DetectorError(parameters).empty()) return;
    const Detector detector(parameters);
    const double reach_mm = 2.0 * window.radians * parameters.distance_mm;
    const auto angle = [](const math::Vec3d& a, const math::Vec3d& b) {
      return std::atan2(math::Norm(math::Cross(a, b)), math::Dot(a, b));
    };
    std::vector<size_t> loose;
    for (size_t i = 0; i < Spots().size(); ++i) {
      if (matches[i].plane >= 0 || !Spots()[i].pixel) continue;
      const PixelPosition& at = *Spots()[i].pixel;
      const math::Vec3d n = detector.PixelToNormal(at);
      const math::Vec3d along_col =
          detector.PixelToNormal({at.col + reach_mm / parameters.pixel_x_mm, at.row});
      const math::Vec3d along_row =
          detector.PixelToNormal({at.col, at.row + reach_mm / parameters.pixel_y_mm});
      if (angle(n, along_col) > window.radians || angle(n, along_row) > window.radians)
        loose.push_back(i);
    }
    if (loose.empty()) return;
    const math::Mat3d u = Orientation(p);
    const math::Mat3d to_crystal = math::Transpose(u);
    const std::optional<math::Mat3d> map = PlaneMap(p);
    std::vector<bool> taken(planes.size(), false);
    for (const PlaneMatch& m : matches) {
      if (m.plane >= 0) taken[static_cast<size_t>(m.plane)] = true;
    }
    std::vector<std::optional<PixelPosition>> predicted(planes.size());
    for (size_t k = 0; k < planes.size(); ++k) {
      if (taken[k]) continue;
      predicted[k] =
          detector.NormalToPixel(u * MappedDirection(map, planes.Direction(static_cast<int>(k))));
    }
    struct Candidate {
      double mm;
      size_t spot;
      int plane;
    };
    std::vector<Candidate> candidates;
    for (const size_t i : loose) {
      const PixelPosition& at = *Spots()[i].pixel;
      const math::Vec3d normal = to_crystal * detector.PixelToNormal(at);
      Candidate best{reach_mm, i, -1};
      for (size_t k = 0; k < planes.size(); ++k) {
        // A plane and its opposite reflect into one spot; the one on the normal's side is taken.
        if (!predicted[k] || math::Dot(normal, planes.Direction(static_cast<int>(k))) <= 0.0)
          continue;
        const double mm = std::hypot((at.col - predicted[k]->col) * parameters.pixel_x_mm,
                                     (at.row - predicted[k]->row) * parameters.pixel_y_mm);
        if (mm < best.mm) best = {mm, i, static_cast<int>(k)};
      }
      if (best.plane >= 0) candidates.push_back(best);
    }
    // One spot to a plane, the nearest first.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.mm < b.mm || (a.mm == b.mm && a.spot < b.spot);
    });
    for (const Candidate& c : candidates) {
      if (taken[static_cast<size_t>(c.plane)]) continue;
      taken[static_cast<size_t>(c.plane)] = true;
      const math::Vec3d normal = to_crystal * detector.PixelToNormal(*Spots()[c.spot].pixel);
      const math::Vec3d& direction = planes.Direction(c.plane);
      matches[c.spot] = {c.plane, std::atan2(math::Norm(math::Cross(normal, direction)),
                                             math::Dot(normal, direction))};
    }
  }

 private:
  DetectorParameters base_;
};

// Which parameters the settings set free; above the crystal tilt_y stays fixed, and the cell's
// shape is free only for a crystal given.
std::vector<bool> FreeParametersOf(unsigned groups, bool top, const CrystalDefinition* shape_of) {
  std::vector<bool> free(kModelParameters, false);
  for (const int k : {kDetectorRotX, kDetectorRotY, kDetectorRotZ}) {
    free[static_cast<size_t>(k)] = (groups & kFreeOrientation) != 0;
  }
  free[kDetectorDistance] = (groups & kFreeDistance) != 0;
  free[kDetectorNormalCol] = free[kDetectorNormalRow] = (groups & kFreeCentre) != 0;
  free[kDetectorTiltX] = (groups & kFreeTilt) != 0;
  free[kDetectorTiltY] = (groups & kFreeTilt) != 0 && !top;
  free[kDetectorTurn] = (groups & kFreeTurn) != 0;
  if (shape_of != nullptr) FreeCellShapeAt(*shape_of, kShapeOffset, free);
  return free;
}

// The analysis of the spots at the refined values: their matches, predicted pixels, residuals and
// weights, and the RMS distances and angles of those in the fit. Returns how many have no pixel.
int AnalyseSpots(const std::vector<LaueSpot>& spots, const PlaneDirections& planes,
                 const SpotRounds& fit, const DetectorModel& model, const DetectorParameters& start,
                 DetectorRefinement& result) {
  const Detector detector(result.detector);
  double sum_px = 0.0, sum_mm = 0.0;
  // Measured minus predicted, in pixels, of the spot last placed.
  double d_col = 0.0, d_row = 0.0;
  const auto place = [&](size_t i, const math::Vec3d& predicted_normal, DetectorSpotFit& spot) {
    spot.predicted = detector.NormalToPixel(predicted_normal);
    const PixelPosition& measured = *spots[i].pixel;
    d_col = spot.predicted ? measured.col - spot.predicted->col : kMissedMm / start.pixel_x_mm;
    d_row = spot.predicted ? measured.row - spot.predicted->row : kMissedMm / start.pixel_y_mm;
    spot.residual_px = std::hypot(d_col, d_row);
  };
  const auto fitted = [&](size_t i, const DetectorSpotFit& /*spot*/) {
    sum_px += d_col * d_col + d_row * d_row;
    const double x_mm = d_col * start.pixel_x_mm, y_mm = d_row * start.pixel_y_mm;
    sum_mm += x_mm * x_mm + y_mm * y_mm;
    return detector.PixelToNormal(*spots[i].pixel);
  };
  AnalyseMatchedSpots(planes, fit, model.PlaneMap(fit.values), result.spots, result, place, fitted);
  if (result.spots_used > 0) {
    result.rms_px = std::sqrt(sum_px / result.spots_used);
    result.rms_mm = std::sqrt(sum_mm / result.spots_used);
  }
  return static_cast<int>(
      std::count_if(spots.begin(), spots.end(), [](const LaueSpot& s) { return !s.pixel; }));
}

}  // namespace

const char* DetectorRefinedParameterName(int parameter) {
  if (parameter < 0 || parameter >= kDetectorRefinedParameters) return "";
  return kNames[static_cast<size_t>(parameter)];
}

DetectorRefinement RefineDetector(const CrystalDefinition& crystal,
                                  const std::vector<LaueSpot>& spots, const math::Mat3d& u,
                                  const DetectorParameters& start,
                                  const RefinementSettings& settings,
                                  const RefinementControl& control) {
  DetectorRefinement result;
  result.start_u = u;
  result.u = u;
  result.detector = start;
  Parameters initial{0.0,
                     0.0,
                     0.0,
                     start.distance_mm,
                     start.normal_col,
                     start.normal_row,
                     start.tilt_x_deg,
                     start.tilt_y_deg,
                     start.turn_deg};
  for (size_t k = 0; k < initial.size(); ++k) result.parameters[k].value = initial[k];
  for (const double v : ShapeOfCrystal(crystal)) initial.push_back(v);
  result.spots.assign(spots.size(), DetectorSpotFit{});
  if (const std::string error = DetectorError(start); !error.empty()) {
    result.notes.push_back("Nothing refined: " + error);
    return result;
  }
  if (!UsableRefinementSettings(settings) || !FiniteMatrix(u)) {
    result.notes.push_back(
        "Nothing refined: the maximum index is 1 to 39, the tolerance above 0 and at most 90 "
        "degrees and the orientation finite");
    return result;
  }

  const bool top = start.placement == DetectorPlacement::kTop;
  const bool shape_free = (settings.free & kFreeCell) != 0 && CellShapeRefusal(crystal).empty();
  const std::vector<bool> free =
      FreeParametersOf(settings.free, top, shape_free ? &crystal : nullptr);

  const PlaneDirections planes(crystal, settings.max_index);
  const DetectorModel model(spots, u, start, crystal, shape_free);
  const SpotRounds fit = RunSpotRounds(
      model, planes, initial, free,
      RoundsSettingsOf(settings, 10.0 * settings.smallest_outlier_cm, kHoldOrder), control);
  TakeRounds(fit, result);

  // The outcome.
  result.u = model.Orientation(fit.values);
  result.detector = DetectorOf(start, fit.values);
  TakeParameters(fit, result.parameters, result.covariance);
  if (shape_free) result.cell = CellOutcome(crystal, fit, kShapeOffset);
  const int without_pixel = AnalyseSpots(spots, planes, fit, model, start, result);
  AddSettingsNotes(settings, 10.0, "mm", crystal, shape_free, result.notes);
  if (without_pixel > 0) {
    result.notes.push_back(std::to_string(without_pixel) + " of the " +
                           std::to_string(spots.size()) + " spots have no pixel and take no part");
  }
  if (top && (settings.free & kFreeTilt) != 0) {
    result.notes.push_back(
        "tilt_y_deg is fixed: on a detector above the crystal it turns the plane about the beam, "
        "as a turn of the crystal does");
  }
  AddRoundsNotes(model, fit, result);
  return result;
}

Refinement OrientationPartOf(const DetectorRefinement& refinement) {
  Refinement part;
  static_cast<RefinementOutcome&>(part) = refinement;
  part.notes.clear();  // the detector's notes stay with it
  for (const int k : {kRotX, kRotY, kRotZ}) {
    const size_t i = static_cast<size_t>(k);
    part.parameters[i] = refinement.parameters[i];
    for (const int l : {kRotX, kRotY, kRotZ}) {
      part.covariance[i][static_cast<size_t>(l)] = refinement.covariance[i][static_cast<size_t>(l)];
    }
  }
  return part;
}

}  // namespace backlaue
