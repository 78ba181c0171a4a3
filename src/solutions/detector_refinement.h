// Least-squares refinement of an orientation and of any detector from the pixels of the spots.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "identify/index_spot.h"
#include "identify/many_spot_index.h"
#include "identify/orientation_matrix.h"
#include "solutions/refinement.h"
#include "solutions/spot_refinement.h"

namespace backlaue {

// The parameters of the fit, in this order: three small rotations of the crystal about the
// laboratory axes (degrees, turning the starting orientation), the perpendicular distance (mm),
// the pixel at the foot of the perpendicular, the two tilts of the plane and the turn of the
// pixel grid in it (degrees), as DetectorParameters has them.
// (Positions in the parameters, used as indices.)
inline constexpr int kDetectorRotX = 0, kDetectorRotY = 1, kDetectorRotZ = 2, kDetectorDistance = 3,
                     kDetectorNormalCol = 4, kDetectorNormalRow = 5, kDetectorTiltX = 6,
                     kDetectorTiltY = 7, kDetectorTurn = 8;
inline constexpr int kDetectorRefinedParameters = 9;
// rot_x_deg, rot_y_deg, rot_z_deg, distance_mm, normal_col, normal_row, tilt_x_deg, tilt_y_deg,
// turn_deg.
const char* DetectorRefinedParameterName(int parameter);

struct DetectorSpotFit : MatchedSpot {
  std::optional<PixelPosition> predicted;  // where the matched plane's spot falls
  double residual_px = 0.0;                // measured minus predicted, length
};

struct DetectorRefinement : RefinementOutcome {
  DetectorParameters detector;
  std::array<RefinedParameter, kDetectorRefinedParameters> parameters{};
  // Covariance of the refined parameters (zero rows for the others), from the Jacobian at the
  // solution scaled by the residual variance.
  std::array<std::array<double, kDetectorRefinedParameters>, kDetectorRefinedParameters>
      covariance{};
  double rms_px = 0.0;  // of the pixel distances of the fitted spots to their predictions
  double rms_mm = 0.0;  // of the same distances in the detector's plane
  std::vector<DetectorSpotFit> spots;  // for each spot of the list, in order
};

// Matches the spots, by the normals that the detector gives their pixels, with the planes of
// the orientation `u`, and fits the free parameters (settings.free: kFreeOrientation,
// kFreeDistance, kFreeCentre for the foot of the perpendicular, kFreeTilt, kFreeTurn) to the
// distances in the detector's plane between the measured pixels and the pixels that the planes
// predict, as RefineOrientation does for a film: outliers left out, matched again until the
// matches stop changing, undetermined parameters reported and held. On a detector above the
// crystal tilt_y stays fixed: it turns the plane about the beam, as a turn of the crystal does.
// A spot without a pixel takes no part. `start` must be usable (DetectorError empty).
DetectorRefinement RefineDetector(const CrystalDefinition& crystal,
                                  const std::vector<LaueSpot>& spots, const math::Mat3d& u,
                                  const DetectorParameters& start,
                                  const RefinementSettings& settings,
                                  const RefinementControl& control = {});

// The orientation of the refinement, its three rotations and their covariance, as the setting
// angles of a film refinement take them.
Refinement OrientationPartOf(const DetectorRefinement& refinement);

}  // namespace backlaue
