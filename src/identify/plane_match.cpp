// Measured plane normals matched with the nearest plane of an orientation, one spot per plane.
#include "identify/plane_match.h"

#include <algorithm>
#include <cmath>

#include "identify/best_rotation.h"

namespace backlaue {

std::vector<PlaneMatch> MatchPlanes(const math::Mat3d& u, std::span<const math::Vec3d> normals,
                                    const PlaneDirections& planes, const AngleWindow& window) {
  const math::Mat3d to_crystal = math::Transpose(u);
  std::vector<PlaneMatch> matches(normals.size());
  std::vector<std::pair<int, int>> claimed;  // plane, spot
  for (size_t i = 0; i < normals.size(); ++i) {
    double cosine = 1.0;
    const int plane = planes.Nearest(to_crystal * normals[i], window, cosine);
    if (plane < 0) continue;
    // The angle from the cosine loses digits near 0; the chord keeps them.
    const math::Vec3d crystal_normal = to_crystal * normals[i];
    const math::Vec3d& d = planes.Direction(plane);
    const double chord = math::Norm(crystal_normal - d);
    matches[i] = {plane, 2.0 * std::asin(std::min(1.0, chord / 2.0))};
    claimed.emplace_back(plane, static_cast<int>(i));
  }
  std::sort(claimed.begin(), claimed.end());
  for (size_t i = 0; i + 1 < claimed.size(); ++i) {
    if (claimed[i].first != claimed[i + 1].first) continue;
    PlaneMatch& a = matches[static_cast<size_t>(claimed[i].second)];
    PlaneMatch& b = matches[static_cast<size_t>(claimed[i + 1].second)];
    // The loser leaves the plane; the winner goes on to meet any further claimant.
    if (b.angle < a.angle) {
      a = PlaneMatch{};
    } else {
      b = PlaneMatch{};
      std::swap(claimed[i], claimed[i + 1]);
    }
  }
  return matches;
}

MatchSummary SummariseMatches(const std::vector<PlaneMatch>& matches) {
  MatchSummary s;
  double sum = 0.0;
  for (const PlaneMatch& m : matches) {
    if (m.plane < 0) continue;
    ++s.matched;
    sum += m.angle * m.angle;
  }
  if (s.matched > 0) s.rms_radians = std::sqrt(sum / s.matched);
  return s;
}

std::optional<math::Mat3d> BestRotationOfMatches(const std::vector<PlaneMatch>& matches,
                                                 std::span<const math::Vec3d> normals,
                                                 const PlaneDirections& planes) {
  std::vector<math::Vec3d> from, to;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].plane < 0) continue;
    from.push_back(planes.Direction(matches[i].plane));
    to.push_back(normals[i]);
  }
  return BestRotation(from, to);
}

}  // namespace backlaue
