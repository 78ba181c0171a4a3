// Measured plane normals matched with the nearest plane of an orientation, one spot per plane.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "identify/orientation_matrix.h"
#include "identify/plane_directions.h"

namespace backlaue {

struct PlaneMatch {
  int plane = -1;      // in PlaneDirections; -1: not matched
  double angle = 0.0;  // radians between the normal and the plane's direction
};

// Each unit normal (laboratory frame) is turned into the crystal frame by u^T and matched with
// the nearest plane within the window. Two spots on one plane are one reflection seen twice or a
// wrong match: the nearer spot keeps the plane and the other stays unmatched.
std::vector<PlaneMatch> MatchPlanes(const math::Mat3d& u, std::span<const math::Vec3d> normals,
                                    const PlaneDirections& planes, const AngleWindow& window);

struct MatchSummary {
  int matched = 0;
  double rms_radians = 0.0;  // of the matched angles; 0 when none
};
MatchSummary SummariseMatches(const std::vector<PlaneMatch>& matches);

// The rotation that best carries the matched planes' directions onto their normals, when the
// matches fix one.
std::optional<math::Mat3d> BestRotationOfMatches(const std::vector<PlaneMatch>& matches,
                                                 std::span<const math::Vec3d> normals,
                                                 const PlaneDirections& planes);

}  // namespace backlaue
