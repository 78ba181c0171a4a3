// How well the simulated intensities of an orientation follow the measured ones.
#include "solutions/intensity_score.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "simulation/plane_intensity.h"

namespace backlaue {

namespace {

// Scores orientations by Spearman correlation: measured and simulated intensities are turned into
// ranks, and the Pearson formula is applied to those ranks, so only their order counts, not their
// scale. Those scores then reorder only the orientations that index nearly the same spots as the
// first one. The caller computes the correlations beforehand and passes them in step with the
// orientations.
std::vector<double> Ranks(std::span<const double> v) {
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&v](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> rank(v.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    // Positions i to j hold equal values and share the mean of their 1-based ranks: 5, 7, 7, 9
    // gives i = 1, j = 2 and so ranks 1, 2.5, 2.5, 4.
    const double mean = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (size_t k = i; k <= j; ++k) rank[order[k]] = mean;
    i = j + 1;
  }
  return rank;
}

// The spots indexed by both orientations, and by each.
int CommonSpots(const IndexedOrientation& a, const IndexedOrientation& b) {
  int common = 0;
  for (size_t i = 0; i < a.indices.size() && i < b.indices.size(); ++i)
    common += a.indices[i] && b.indices[i] ? 1 : 0;
  return common;
}

int IndexedSpots(const IndexedOrientation& o) {
  return static_cast<int>(std::count_if(o.indices.begin(), o.indices.end(),
                                        [](const auto& t) { return t.has_value(); }));
}

}  // namespace

std::optional<double> RankCorrelation(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size() || a.size() < 3) return std::nullopt;
  const std::vector<double> ra = Ranks(a), rb = Ranks(b);
  // Ties keep the sum of the ranks, so the mean is (n + 1) / 2 for both series.
  const double mean = (static_cast<double>(a.size()) + 1.0) / 2.0;
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (ra[i] - mean) * (rb[i] - mean);
    saa += (ra[i] - mean) * (ra[i] - mean);
    sbb += (rb[i] - mean) * (rb[i] - mean);
  }
  // A series of one value has every rank at the mean, and its zero sum would be divided by below.
  if (!(saa > 0.0) || !(sbb > 0.0)) return std::nullopt;
  return sab / std::sqrt(saa * sbb);
}

std::optional<double> IntensityCorrelation(const CrystalDefinition& crystal,
                                           const IndexedOrientation& orientation,
                                           const std::vector<LaueSpot>& spots, bool any_direction,
                                           const MaterialData& material,
                                           const SpectrumWeights& spectrum) {
  MatrixOrientation u;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) u.u[i][j] = orientation.u[i][j];
  }
  std::vector<double> measured, simulated;
  std::set<MillerTriple> seen;
  for (size_t i = 0; i < spots.size() && i < orientation.indices.size(); ++i) {
    const auto& t = orientation.indices[i];
    // The insertion comes last, so a spot without a finite intensity does not use up its plane:
    // the first finite spot of a plane stands for it.
    if (!t || !std::isfinite(spots[i].intensity) || !seen.insert(*t).second) continue;
    measured.push_back(spots[i].intensity);
    simulated.push_back(PlaneSpotIntensity(crystal, u, (*t)[0], (*t)[1], (*t)[2], any_direction,
                                           material, spectrum));
  }
  return RankCorrelation(measured, simulated);
}

bool RankByIntensities(std::vector<IndexedOrientation>& orientations,
                       std::vector<std::optional<double>>& correlations) {
  if (orientations.size() < 2 || correlations.size() != orientations.size()) return false;
  const IndexedOrientation& best = orientations.front();
  const int best_spots = IndexedSpots(best);
  // The orientations tied with the best: within 2 % of its spots, the same spots.
  std::vector<size_t> tied{0};
  for (size_t r = 1; r < orientations.size(); ++r) {
    const int spots = IndexedSpots(orientations[r]);
    const double larger = std::max(best_spots, spots);
    // Both tests are needed, since equal counts can come from different spots. With 100 and 99
    // spots the difference of 1 is within 2, and at least 98 spots must be common.
    if (std::abs(spots - best_spots) <= 0.02 * larger &&
        CommonSpots(best, orientations[r]) >= 0.98 * larger) {
      tied.push_back(r);
    }
  }
  if (tied.size() < 2) return false;
  std::vector<size_t> order = tied;
  std::stable_sort(order.begin(), order.end(), [&correlations](size_t a, size_t b) {
    const auto& ra = correlations[a];
    const auto& rb = correlations[b];
    if (ra.has_value() != rb.has_value()) return ra.has_value();
    return ra && *ra > *rb;
  });
  // The sort is stable, so a tie in correlation keeps the first in front; the list is then left
  // wholly as it was.
  if (order.front() == 0) return false;
  std::vector<IndexedOrientation> o_sorted;
  std::vector<std::optional<double>> r_sorted;
  for (const size_t r : order) {
    o_sorted.push_back(orientations[r]);
    r_sorted.push_back(correlations[r]);
  }
  // `tied` ascends, so the sorted copies fill only the tied places: with tied 0, 2 and order 2, 0,
  // rows 0 and 2 swap and row 1 stays.
  for (size_t k = 0; k < tied.size(); ++k) {
    orientations[tied[k]] = o_sorted[k];
    correlations[tied[k]] = r_sorted[k];
  }
  return true;
}

}  // namespace backlaue
