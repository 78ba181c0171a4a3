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

// Groups of parameters that may be set free.
// Bits of RefinementSettings::free, combined with |.
inline constexpr unsigned kFreeOrientation = 1u;
inline constexpr unsigned kFreeDistance = 2u;
inline constexpr unsigned kFreeCentre = 4u;
inline constexpr unsigned kFreeTilt = 8u;
inline constexpr unsigned kFreeTurn =
    16u;  // the pixel grid's turn in the plane of a detector; a film has none
inline constexpr unsigned kFreeCell =
    32u;  // the shape of the cell that the crystal system leaves free

struct RefinementSettings {
  int max_index = 12;              // planes a spot may be matched with
  double angular_tolerance = 0.5;  // degrees between a spot's normal and its plane
  unsigned free = kFreeOrientation | kFreeDistance | kFreeCentre;
  // A matched spot farther from its predicted place than this many robust spreads of the
  // residuals (and than the smallest outlier distance) is left out of the fit.
  double outlier_spreads = 4.0;
  double smallest_outlier_cm = 0.002;
  // How the spots are weighed: with the robust loss a spot beyond the cut above is weighed down
  // rather than left out, and only one beyond gross_spreads robust spreads (and the smallest
  // outlier distance) is left out as a wrong match.
  RobustLoss loss = RobustLoss::kCauchy;
  double gross_spreads = 10.0;
  int max_rounds = 20;  // of matching again and fitting
};

struct SpotFit {
  std::optional<MillerTriple> indices;  // the plane it is matched with
  bool outlier = false;                 // matched but left out of the fit
  FilmCoordinates predicted{};          // where the matched plane's spot falls
  double residual_cm = 0.0;             // measured minus predicted, length
  double weight = 0.0;                  // in the fit
};

struct Refinement {
  Matrix3d start_u{};  // the orientation that the three rotations turn
  Matrix3d u{};        // the refined orientation
  FilmGeometry geometry;
  std::array<RefinedParameter, kRefinedParameters> parameters{};
  // Covariance of the refined parameters (zero rows for the others), from the Jacobian at the
  // solution scaled by the residual variance.
  std::array<std::array<double, kRefinedParameters>, kRefinedParameters> covariance{};
  double rms_cm = 0.0;       // of the distances of the fitted spots to their predictions
  double rms_degrees = 0.0;  // of the angles of their normals to their planes
  int spots_used = 0;
  int outliers = 0;
  WeightSummary weights;  // of the spots used
  int rounds = 0;
  bool settled = false;  // the matches stopped changing within the rounds
  bool cancelled = false;
  std::optional<CellRefinement> cell;  // when the cell was set free
  std::vector<SpotFit> spots;          // for each spot of the list, in order
  std::vector<std::string> notes;      // what a reader of the values should know
};

// Matches the spots with the planes of the orientation `u` under the starting geometry, fits the
// free parameters by Levenberg-Marquardt (GSL's trust-region solver) to the film distances
// between measured and predicted spots, leaves out the outliers, and matches again with the new
// values until the matches stop changing. Free parameters that the spots cannot determine are
// reported undetermined and, where they would wander, held at their starting values.
Refinement RefineOrientation(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const Matrix3d& u, const FilmGeometry& start,
                             const RefinementSettings& settings,
                             const RefinementControl& control = {});

// The orientation at rotations (degrees) about the laboratory axes from start_u: the rotation
// by the vector of the three angles, applied after start_u.
Matrix3d RotatedOrientation(const Matrix3d& start_u, const Vector3d& rotation_degrees);

// How outliers are treated, in a sentence.
std::string OutlierRule(const RefinementSettings& settings);

}  // namespace backlaue
