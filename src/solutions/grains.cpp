// Several grains on one film: the spots the best orientation leaves are indexed again.
#include "solutions/grains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "core/angles.h"
#include "core/parallel_parts.h"
#include "identify/close_spots.h"
#include "identify/laue_group.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"

namespace backlaue {

namespace {

// The unit normal of a spot as the indexing takes it; zero for a spot that takes no part.
math::Vec3d UnitNormal(const LaueSpot& spot, float distance) {
  if (!spot.normal) {
    if (!std::isfinite(spot.x_cm) || !std::isfinite(spot.y_cm)) return {};
    return SpotNormal(spot.x_cm, spot.y_cm, distance);
  }
  const double length = math::Norm(*spot.normal);
  if (!std::isfinite(length) || !(length > 0.5)) return {};
  return math::Normalised(*spot.normal);
}

bool Usable(const math::Vec3d& n) { return n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0; }

// The unit normals of `spots` (zero where a spot has none) and the spots that have one, the
// strongest first when the settings rank by intensity (in list order among equals).
std::vector<size_t> UsableOrder(const std::vector<LaueSpot>& spots,
                                const ManySpotSettings& settings, float distance,
                                std::vector<math::Vec3d>& normals) {
  std::vector<size_t> order;
  for (size_t i = 0; i < spots.size(); ++i) {
    normals.push_back(UnitNormal(spots[i], distance));
    if (Usable(normals.back())) order.push_back(i);
  }
  if (settings.by_intensity) {
    const auto strength = [&spots](size_t i) {
      return std::isfinite(spots[i].intensity) ? spots[i].intensity
                                               : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&strength](size_t a, size_t b) { return strength(a) > strength(b); });
  }
  return order;
}

class GrainScorer {
 public:
  GrainScorer(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
              const ManySpotSettings& settings)
      : planes_(crystal, settings.max_index), window_(MakeAngleWindow(settings.angular_tolerance)) {
    const std::vector<size_t> order = UsableOrder(spots, settings, crystal.distance, normals_);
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
  std::vector<PlaneMatch> Match(const math::Mat3d& u, const std::vector<bool>& taking) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<math::Vec3d> normals;
    for (size_t d = 0; d < distinct_.size(); ++d)
      normals.push_back(taking[d] ? normals_[distinct_[d]] : math::Vec3d{nan, nan, nan});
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
    const math::Mat3d to_crystal = math::Transpose(o.u);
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
  std::vector<math::Vec3d> normals_;
  std::vector<size_t> into_;
  std::vector<size_t> distinct_;  // in list order
};

// The angles between the planes up to an index, one plane of each set that the Laue group makes
// equivalent against every plane, binned by angle: the orientations that put two spots on planes
// come from this one table for every pair of spots and every further grain, where a pair search
// would go through the pairs of planes again for each pair of spots.
class PlanePairAngles {
 public:
  // The first planes up to `first_index`, the second up to `max_index`.
  PlanePairAngles(const CrystalDefinition& crystal, int first_index, int max_index,
                  double bin_radians)
      : planes_(crystal, max_index), bin_(bin_radians) {
    const LaueGroup group = CrystalLaueGroup(crystal);
    const AngleWindow same = MakeAngleWindow(1e-4);
    std::vector<bool> covered(planes_.size(), false);
    std::vector<int> firsts;
    for (size_t i = 0; i < planes_.size(); ++i) {
      const MillerTriple& t = planes_.Indices(static_cast<int>(i));
      if (covered[i] || std::max({std::abs(t[0]), std::abs(t[1]), std::abs(t[2])}) > first_index)
        continue;
      firsts.push_back(static_cast<int>(i));
      for (const math::Mat3d& r : group.rotations) {
        double cosine = 0.0;
        const int j = planes_.Nearest(r * planes_.Direction(static_cast<int>(i)), same, cosine);
        if (j >= 0) covered[static_cast<size_t>(j)] = true;
      }
    }
    // By the bin of its cosine, as a counting sort puts them: two passes, so that nothing but the
    // table is held.
    starts_.assign(static_cast<size_t>(2.0 / bin_) + 3, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<size_t> filled(starts_.begin(), starts_.end() - 1);
      if (pass == 1) pairs_.resize(starts_.back());
      for (const int first : firsts) {
        for (size_t j = 0; j < planes_.size(); ++j) {
          const int second = static_cast<int>(j);
          const double cosine = math::Dot(planes_.Direction(first), planes_.Direction(second));
          if (pass == 0) {
            ++starts_[Bin(cosine) + 1];
          } else {
            pairs_[filled[Bin(cosine)]++] = {static_cast<float>(cosine), first, second};
          }
        }
      }
      if (pass == 0) {
        for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
      }
    }
  }

  // The orientations that put the unit normals a and b on a pair of planes whose angle lies
  // within `tolerance` (radians, at most a bin) of theirs: exactly on a's plane, turned about it
  // onto b's.
  void Orientations(const math::Vec3d& a, const math::Vec3d& b, double tolerance,
                    std::vector<math::Mat3d>& out) const {
    const double angle = std::acos(std::clamp(math::Dot(a, b), -1.0, 1.0));
    const double low = std::cos(std::min(std::numbers::pi, angle + tolerance));
    const double high = std::cos(std::max(0.0, angle - tolerance));
    const math::Mat3d lab = Triad(a, b);
    for (size_t k = starts_[Bin(low)]; k < starts_[Bin(high) + 1]; ++k) {
      const Pair& p = pairs_[k];
      if (p.cosine < low || p.cosine > high) continue;
      const math::Mat3d crystal = Triad(planes_.Direction(p.first), planes_.Direction(p.second));
      out.push_back(lab * math::Transpose(crystal));
    }
  }

 private:
  struct Pair {
    float cosine = 0.0f;
    int first = 0, second = 0;
  };
  size_t Bin(double cosine) const {
    return std::min(starts_.size() - 2,
                    static_cast<size_t>(std::max(0.0, std::clamp(cosine, -1.0, 1.0) + 1.0) / bin_));
  }
  // Columns: a, then the normal of a and b, then the third of the right-handed frame.
  static math::Mat3d Triad(const math::Vec3d& a, const math::Vec3d& b) {
    const math::Vec3d n = math::Normalised(math::Cross(a, b));
    return math::Mat3d::FromColumns(a, n, math::Cross(a, n));
  }

  PlaneDirections planes_;
  double bin_;
  std::vector<size_t> starts_;  // of each bin in pairs_, and one past the last
  std::vector<Pair> pairs_;
};

// The strongest spots of `spots` (in list order without intensities), one of each that lie
// within the tolerance of each other, at most `most`.
std::vector<math::Vec3d> StrongestNormals(const std::vector<LaueSpot>& spots,
                                          const ManySpotSettings& settings, float distance,
                                          size_t most) {
  std::vector<math::Vec3d> normals;
  const std::vector<size_t> order = UsableOrder(spots, settings, distance, normals);
  const std::vector<size_t> into = MergeCloseSpots(normals, order, settings.angular_tolerance);
  std::vector<math::Vec3d> strongest;
  for (const size_t i : order) {
    if (into[i] != i) continue;
    if (strongest.size() >= most) break;
    strongest.push_back(normals[i]);
  }
  return strongest;
}

// The spots left must hold this many times the fewest of a grain for the exact pair searches of
// a further grain.
constexpr int kFullSearchGrains = 4;

// A quick look for a further grain: the orientations that put two of the strongest spots left
// on planes, one of them up to the first pair index and the other, for pairs of the strongest
// few, up to twice it (for pairs with the next strongest up to it, as the pair searches take
// them); the ones that index most of those strongest spots become the seeds of the indexing.
// The tables are made when first wanted, once for every further grain.
class FurtherGrainLook {
 public:
  FurtherGrainLook(const CrystalDefinition& crystal, const ManySpotSettings& settings)
      : crystal_(crystal),
        settings_(settings),
        tolerance_(settings.angular_tolerance * kDegToRad),
        window_(MakeAngleWindow(settings.angular_tolerance)) {}

  std::vector<math::Mat3d> Seeds(const std::vector<LaueSpot>& spots) {
    const size_t first_pool = static_cast<size_t>(std::max(2, settings_.fundamental_spots));
    const size_t whole_pool =
        first_pool + static_cast<size_t>(std::max(0, settings_.extra_fundamental_spots));
    const std::vector<math::Vec3d> strong =
        StrongestNormals(spots, settings_, crystal_.distance, whole_pool);
    if (strong.size() < 2) return {};
    const int small = std::clamp(settings_.first_pair_index, 1, settings_.max_index);
    const int large = std::min(2 * small, settings_.max_index);
    if (!small_) small_.emplace(crystal_, small, small, tolerance_);
    if (!large_) large_.emplace(crystal_, small, large, tolerance_);
    if (!planes_) planes_.emplace(crystal_, large);
    std::vector<math::Mat3d> candidates;
    for (size_t j = 1; j < strong.size(); ++j) {
      for (size_t i = 0; i < j; ++i) {
        // Spots on nearly one line leave the twist about them undetermined (and opposite normals,
        // which a detector beside the beam can give, too).
        const double angle = std::acos(std::clamp(math::Dot(strong[i], strong[j]), -1.0, 1.0));
        if (angle < 2.0 * tolerance_ || angle > std::numbers::pi - 2.0 * tolerance_) continue;
        const PlanePairAngles& pairs = j < first_pool ? *large_ : *small_;
        pairs.Orientations(strong[i], strong[j], tolerance_, candidates);
        pairs.Orientations(strong[j], strong[i], tolerance_, candidates);
      }
    }
    // Each scored on the strongest spots alone, whose planes have small indices too, on every
    // core; the best go on.
    std::vector<int> scores(candidates.size());
    RunParts(candidates.size(), settings_.threads, [&](size_t c) {
      scores[c] = SummariseMatches(MatchPlanes(candidates[c], strong, *planes_, window_)).matched;
    });
    std::vector<size_t> order(candidates.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = c;
    const size_t kept = std::min(order.size(), kSeeds);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&scores](size_t a, size_t b) { return scores[a] > scores[b]; });
    std::vector<math::Mat3d> seeds;
    for (size_t k = 0; k < kept; ++k) seeds.push_back(candidates[order[k]]);
    return seeds;
  }

 private:
  static constexpr size_t kSeeds = 256;

  const CrystalDefinition& crystal_;
  const ManySpotSettings& settings_;
  double tolerance_;
  AngleWindow window_;
  std::optional<PlanePairAngles> small_, large_;
  std::optional<PlaneDirections> planes_;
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
  const std::vector<math::Mat3d> twins =
      wanted > 1 ? TwinRotations(crystal) : std::vector<math::Mat3d>{};
  FurtherGrainLook look(crystal, settings);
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
    ManySpotSettings these = settings;
    if (g > 0) {
      // A further grain is sought first among the twins of the grains found and the orientations
      // of the quick look; the exact pair searches follow only when those find none and enough
      // spots are left for a grain the quick look may miss (its pairs at larger indices).
      // Without a grain the spots left confirm nothing, and every pair of the plan would be tried:
      // a few stray spots cost no more than the quick look.
      for (const Grain& earlier : result.grains) {
        for (const math::Mat3d& r : twins)
          these.seeds.push_back(earlier.found.orientations.front().u * r);
      }
      const std::vector<math::Mat3d> quick = look.Seeds(some);
      these.seeds.insert(these.seeds.end(), quick.begin(), quick.end());
      these.seed_spots = grain_settings.min_grain_spots;
      these.pair_searches =
          some.size() >= static_cast<size_t>(kFullSearchGrains) *
                             static_cast<size_t>(std::max(1, grain_settings.min_grain_spots));
      // Strong spots of a further grain have small indices.
      these.largest_pair_index = 2 * settings.first_pair_index;
    }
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
      const math::Mat3d& ui = index.grains[i].rows.front().u;
      const math::Mat3d& uj = index.grains[j].rows.front().u;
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

std::string GrainCountText(const GrainIndex& index) {
  const size_t n = index.grains.size();
  return std::to_string(n) + (n == 1 ? " grain" : " grains") + "; " + std::to_string(index.shared) +
         (index.shared == 1 ? " spot fits" : " spots fit") +
         " more than one grain within the angular tolerance (shared) and went to the one it fits "
         "best; " +
         std::to_string(index.unexplained) + " fit no grain";
}

std::vector<std::string> GrainNoteLines(const GrainIndex& index, const CrystalDefinition& crystal) {
  std::vector<std::string> lines;
  if (index.grains.empty() || index.grains.front().rows.empty()) return lines;
  for (size_t g = 0; g < index.grains.size(); ++g)
    lines.push_back("grain " + std::to_string(g + 1) + ": " +
                    UniquenessNote(index.grains[g].found));
  lines.push_back("index: " + GrainCountText(index));
  for (const GrainRelation& r : GrainRelations(index, crystal))
    lines.push_back(GrainRelationText(r, crystal));
  return lines;
}

std::string GrainsFoundText(const GrainIndex& index, const CrystalDefinition& crystal) {
  if (index.grains.empty() || index.grains.front().rows.empty())
    return "No orientation indexes the spots";
  const size_t n = index.grains.size();
  std::string text = std::to_string(n) + (n == 1 ? " grain" : " grains") + ":";
  for (size_t g = 0; g < n; ++g) {
    text += (g ? ", grain " : " grain ") + std::to_string(g + 1) + " " +
            std::to_string(index.grains[g].rows.front().matched) +
            (g ? "" : " of " + std::to_string(index.spot_count) + " spots");
  }
  text += " (" + std::to_string(index.shared) + " shared, " + std::to_string(index.unexplained) +
          " fit none)";
  if (n == 1) text += "; no further grain among the spots left";
  for (const GrainRelation& r : GrainRelations(index, crystal))
    text += "; " + GrainRelationText(r, crystal);
  return text;
}

}  // namespace backlaue
