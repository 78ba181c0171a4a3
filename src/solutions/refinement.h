// Least-squares refinement of an orientation and the camera geometry from the spots it indexes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "identify/index_spot.h"
#include "identify/many_spot_index.h"
#include "identify/orientation_matrix.h"
#include "solutions/cell_shape.h"
#include "solutions/film_geometry.h"
#include "solutions/refinement_outcome.h"
#include "solutions/spot_refinement.h"

namespace backlaue {

// The parameters of the fit, in this order: three small rotations of the crystal about the
// laboratory axes (degrees, turning the starting orientation), the distance, the beam centre on
// the film and the two film tilts.
// (Positions in Refinement::parameters, used as indices.)
inline constexpr int kRotX = 0, kRotY = 1, kRotZ = 2, kDistance = 3, kCentreX = 4, kCentreY = 5,
                     kTiltX = 6, kTiltY = 7;
inline constexpr int kRefinedParameters = 8;
// rot_x_deg, rot_y_deg, rot_z_deg, distance_cm, centre_dx_cm, centre_dy_cm, tilt_x_deg, tilt_y_deg.
const char* RefinedParameterName(int parameter);

struct SpotFit : MatchedSpot {
  FilmCoordinates predicted{};  // where the matched plane's spot falls
  double residual_cm = 0.0;     // measured minus predicted, length
};

struct Refinement : RefinementOutcome {
  FilmGeometry geometry;
  std::array<RefinedParameter, kRefinedParameters> parameters{};
  // Covariance of the refined parameters (zero rows for the others), from the Jacobian at the
  // solution scaled by the residual variance.
  std::array<std::array<double, kRefinedParameters>, kRefinedParameters> covariance{};
  double rms_cm = 0.0;         // of the distances of the fitted spots to their predictions
  std::vector<SpotFit> spots;  // for each spot of the list, in order
};

// Matches the spots with the planes of the orientation `u` under the starting geometry, fits the
// free parameters by Levenberg-Marquardt (GSL's trust-region solver) to the film distances
// between measured and predicted spots, leaves out the outliers, and matches again with the new
// values until the matches stop changing. Free parameters that the spots cannot determine are
// reported undetermined and, where they would wander, held at their starting values.
Refinement RefineOrientation(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const math::Mat3d& u, const FilmGeometry& start,
                             const RefinementSettings& settings,
                             const RefinementControl& control = {});

}  // namespace backlaue
