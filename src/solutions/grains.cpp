// Several grains on one film: the spots the best orientation leaves are indexed again.
#include "solutions/grains.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/angles.h"
#include "identify/close_spots.h"
#include "identify/laue_group.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace backlaue {

namespace {

// The unit normal of a spot as the indexing takes it; zero for a spot that takes no part.
Vector3d UnitNormal(const LaueSpot& spot, float distance) {
  if (!spot.normal) {
    if (!std::isfinite(spot.x_cm) || !std::isfinite(spot.y_cm)) return {};
    return SpotNormal(spot.x_cm, spot.y_cm, distance);
  }
  const double length = math::Norm(*spot.normal);
  if (!std::isfinite(length) || !(length > 0.5)) return {};
  return math::Normalised(*spot.normal);
}

bool Usable(const Vector3d& n) { return n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0; }

class GrainScorer {
 public:
  GrainScorer(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
              const ManySpotSettings& settings)
      : planes_(crystal, settings.max_index), window_(MakeAngleWindow(settings.angular_tolerance)) {
    std::vector<size_t> order;
    for (size_t i = 0; i < spots.size(); ++i) {
      normals_.push_back(UnitNormal(spots[i], crystal.distance));
      if (Usable(normals_.back())) order.push_back(i);
    }
    if (settings.by_intensity) {
      const auto strength = [&spots](size_t i) {
        return std::isfinite(spots[i].intensity) ? spots[i].intensity
                                                 : -std::numeric_limits<double>::infinity();
      };
      std::stable_sort(order.begin(), order.end(),
                       [&strength](size_t a, size_t b) { return strength(a) > strength(b); });
    }
    into_ = MergeCloseSpots(normals_, order, settings.angular_tolerance);
    for (const size_t i : order) {
      if (into_[i] == i) distinct_.push_back(i);
    }
    std::sort(distinct_.begin(), distinct_.end());
  }

  const std::vector<size_t>& Distinct() const { return distinct_; }
  size_t Into(size_t spot) const { return into_[spot]; }
  bool UsableSpot(size_t spot) const { return Usable(normals_[spot]); }

  // The matches of the distinct spots under u, those not `taking` part left out.
  std::vector<PlaneMatch> Match(const Matrix3d& u, const std::vector<bool>& taking) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vector3d> normals;
    for (size_t d = 0; d < distinct_.size(); ++d)
      normals.push_back(taking[d] ? normals_[distinct_[d]] : Vector3d{nan, nan, nan});
    return MatchPlanes(u, normals, planes_, window_);
  }

  // The row of an orientation over the distinct spots that take part, with the indices of every
  // spot of the list (a merged spot takes the plane nearest to its own normal, else its spot's).
  void Score(IndexedOrientation& o, const std::vector<bool>& taking) const {
    const std::vector<PlaneMatch> matches = Match(o.u, taking);
    const MatchSummary summary = SummariseMatches(matches);
    o.matched = summary.matched;
    o.rms_degrees = summary.rms_radians * kRadToDeg;
    o.indices.assign(normals_.size(), std::nullopt);
    o.angle_degrees.assign(normals_.size(), 0.0);
    std::vector<size_t> position(normals_.size(), std::numeric_limits<size_t>::max());
    for (size_t d = 0; d < distinct_.size(); ++d) position[distinct_[d]] = d;
    const Matrix3d to_crystal = math::Transpose(o.u);
    for (size_t i = 0; i < normals_.size(); ++i) {
      const size_t d = position[into_[i]];
      if (d == std::numeric_limits<size_t>::max() || matches[d].plane < 0) continue;
      int plane = matches[d].plane;
      if (into_[i] != i) {
        double cosine = 0.0;
        const int own = planes_.Nearest(to_crystal * normals_[i], window_, cosine);
        if (own >= 0) plane = own;
      }
      const double cosine = math::Dot(o.u * planes_.Direction(plane), normals_[i]);
      o.indices[i] = planes_.Indices(plane);
      o.angle_degrees[i] = std::acos(std::clamp(cosine, -1.0, 1.0)) * kRadToDeg;
    }
  }

 private:
  PlaneDirections planes_;
  AngleWindow window_;
  std::vector<Vector3d> normals_;
  std::vector<size_t> into_;
  std::vector<size_t> distinct_;  // in list order
};

}  // namespace

GrainIndex IndexGrains(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                       const ManySpotSettings& settings, const GrainSettings& grain_settings,
                       const IndexControl& control) {
  GrainIndex result;
  result.owner.assign(spots.size(), -1);
  std::vector<size_t> pool(spots.size());
  for (size_t i = 0; i < pool.size(); ++i) pool[i] = i;
  const int wanted = std::max(1, grain_settings.grains);
  for (int g = 0; g < wanted; ++g) {
    if (g > 0) {
      // The distinct spots the last grain left.
      const ManySpotIndex& last = result.grains.back().found;
      if (last.spot_count - last.orientations.front().matched < grain_settings.min_grain_spots)
        break;
      if (control.cancel && control.cancel->load()) break;
    }
    std::vector<LaueSpot> some;
    some.reserve(pool.size());
    for (const size_t i : pool) some.push_back(spots[i]);
    // A further grain shows in the pair searches of its strong spots at small indices; without
    // one the spots left confirm nothing, and every pair of the full plan, up to the largest
    // index, would be tried.
    ManySpotSettings these = settings;
    if (g > 0) these.largest_pair_index = 2 * settings.first_pair_index;
    ManySpotIndex found = IndexManySpots(crystal, some, these, control);
    if (g > 0 && (found.orientations.empty() ||
                  found.orientations.front().matched < grain_settings.min_grain_spots))
      break;
    std::vector<size_t> left;
    if (!found.orientations.empty()) {
      const auto& indices = found.orientations.front().indices;
      for (size_t p = 0; p < pool.size(); ++p) {
        if (!indices[p]) left.push_back(pool[p]);
      }
    }
    const bool none = found.orientations.empty();
    result.grains.push_back({std::move(found), {}});
    if (none) break;
    pool = std::move(left);
  }
  const ManySpotIndex& first = result.grains.front().found;
  result.spot_count = first.spot_count;
  result.merged_spots = first.merged_spots;
  if (first.orientations.empty()) return result;
  if (result.grains.size() == 1) {
    // One grain: its rows are the indexing's, and every spot it indexes is its own.
    result.grains.front().rows = first.orientations;
    const auto& indices = first.orientations.front().indices;
    for (size_t i = 0; i < spots.size(); ++i) result.owner[i] = indices[i] ? 0 : -1;
    result.unexplained = first.spot_count - first.orientations.front().matched;
    return result;
  }

  const GrainScorer scorer(crystal, spots, settings);
  const std::vector<size_t>& distinct = scorer.Distinct();
  // Each distinct spot goes to the grain whose best orientation it fits most closely.
  const size_t grain_count = result.grains.size();
  std::vector<int> owner(distinct.size(), -1);
  std::vector<double> closest(distinct.size(), std::numeric_limits<double>::infinity());
  std::vector<int> explaining(distinct.size(), 0);
  const std::vector<bool> all(distinct.size(), true);
  for (size_t g = 0; g < grain_count; ++g) {
    const std::vector<PlaneMatch> matches =
        scorer.Match(result.grains[g].found.orientations.front().u, all);
    for (size_t d = 0; d < distinct.size(); ++d) {
      if (matches[d].plane < 0) continue;
      ++explaining[d];
      if (matches[d].angle < closest[d]) {
        closest[d] = matches[d].angle;
        owner[d] = static_cast<int>(g);
      }
    }
  }
  for (size_t d = 0; d < distinct.size(); ++d) {
    result.shared += explaining[d] >= 2 ? 1 : 0;
    result.unexplained += owner[d] < 0 ? 1 : 0;
  }
  std::vector<size_t> position(spots.size(), std::numeric_limits<size_t>::max());
  for (size_t d = 0; d < distinct.size(); ++d) position[distinct[d]] = d;
  for (size_t i = 0; i < spots.size(); ++i) {
    const size_t d = position[scorer.Into(i)];
    if (d != std::numeric_limits<size_t>::max()) result.owner[i] = owner[d];
  }
  for (size_t g = 0; g < grain_count; ++g) {
    std::vector<bool> taking(distinct.size());
    for (size_t d = 0; d < distinct.size(); ++d)
      taking[d] = owner[d] < 0 || owner[d] == static_cast<int>(g);
    for (const IndexedOrientation& o : result.grains[g].found.orientations) {
      IndexedOrientation row = o;
      scorer.Score(row, taking);
      result.grains[g].rows.push_back(std::move(row));
    }
  }
  return result;
}

std::vector<GrainRelation> GrainRelations(const GrainIndex& index,
                                          const CrystalDefinition& crystal) {
  std::vector<GrainRelation> relations;
  const LaueGroup group = CrystalLaueGroup(crystal);
  for (size_t j = 1; j < index.grains.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (index.grains[i].rows.empty() || index.grains[j].rows.empty()) continue;
      const Matrix3d& ui = index.grains[i].rows.front().u;
      const Matrix3d& uj = index.grains[j].rows.front().u;
      relations.push_back({static_cast<int>(j + 1), static_cast<int>(i + 1),
                           GrainMisorientation(ui, uj, group, crystal),
                           FindTwinLaw(ui, uj, group, crystal)});
    }
  }
  return relations;
}

std::string GrainRelationText(const GrainRelation& relation, const CrystalDefinition& crystal) {
  std::string line = "grain " + std::to_string(relation.grain) + " to grain " +
                     std::to_string(relation.to_grain) + ": " +
                     MisorientationText(relation.misorientation);
  if (relation.twin) line += " (twin: " + TwinLawText(*relation.twin, crystal) + ")";
  return line;
}

}  // namespace backlaue
