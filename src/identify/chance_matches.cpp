// How many spots chance alone indexes under an orientation, and whether a score rises above it.
#include "identify/chance_matches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/angles.h"
#include "geometry/geometry.h"
#include "identify/plane_match.h"

namespace backlaue {

namespace {

// Turns of the spots and the spots turned: some eight thousand matches, enough for a share of
// a few hundredths to come out within a tenth of itself; few spots are turned more often.
constexpr size_t kMatches = 8192;
constexpr size_t kFewestTurns = 8, kMostTurns = 64;
constexpr size_t kLargestSample = 1024;
// The turns run from five tolerances (at least 2 degrees) to five times that.
constexpr double kSmallestTurnDegrees = 2.0;
// The two spots of the pair search are fitted whatever they are; the rest must show the
// orientation. On lists of random spots (every crystal system, maximum index 6 to 39,
// tolerances 0.05 to 2 degrees, 6 to 2000 spots) the best orientation of the search came to
// 1e-8 at most, true orientations of six spots or more to 1e-10 and far below: the search
// looks at very many orientations, so the bar lies far out in the tail.
constexpr int kFreeSpots = 2;
constexpr double kLog10Bar = -10.0;
// A fit tighter than the tolerance is rarer by chance: within three RMS of their planes lie
// nearly all true spots, and a chance spot lands within an angle in proportion to the area.
constexpr double kTightSpreads = 3.0;
constexpr double kSmallestTightShare = 0.05;

}  // namespace

double ChanceShare(const math::Mat3d& u, std::span<const math::Vec3d> normals,
                   const PlaneDirections& planes, const AngleWindow& window) {
  if (normals.empty()) return 0.0;
  std::vector<math::Vec3d> sample;
  const size_t stride = (normals.size() + kLargestSample - 1) / kLargestSample;
  for (size_t i = 0; i < normals.size(); i += stride) sample.push_back(normals[i]);
  const size_t turns =
      std::clamp((kMatches + sample.size() - 1) / sample.size(), kFewestTurns, kMostTurns);
  const double smallest =
      std::max(kSmallestTurnDegrees, 5.0 * window.radians * kRadToDeg) * kDegToRad;
  const double golden = kPi * (3.0 - std::sqrt(5.0));
  long hits = 0;
  std::vector<math::Vec3d> turned(sample.size());
  for (size_t k = 0; k < turns; ++k) {
    // Axes spread evenly over the sphere, angles in eight steps from the smallest to five times it.
    const double z = 1.0 - (2.0 * static_cast<double>(k) + 1.0) / static_cast<double>(turns);
    const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double phase = golden * static_cast<double>(k);
    const math::Vec3d axis{r * std::cos(phase), r * std::sin(phase), z};
    const double angle = std::min(kPi, smallest * (1.0 + 4.0 * static_cast<double>(k % 8) / 7.0));
    const math::Mat3d turn = math::Mat3d::Rotation(axis, angle);
    for (size_t i = 0; i < sample.size(); ++i) turned[i] = turn * sample[i];
    hits += SummariseMatches(MatchPlanes(u, turned, planes, window)).matched;
  }
  // Half a hit when none is seen: a share of zero would make any match a certainty.
  const double looked = static_cast<double>(turns) * static_cast<double>(sample.size());
  return std::max(0.5, static_cast<double>(hits)) / looked;
}

double Log10ChanceOfAtLeast(int matched, int spots, double share) {
  if (matched <= 0) return 0.0;
  if (matched > spots) return -std::numeric_limits<double>::infinity();
  if (!(share > 0.0)) return -std::numeric_limits<double>::infinity();
  if (share >= 1.0 || matched <= share * spots) return 0.0;
  const double n = spots;
  const double log_p = std::log(share), log_q = std::log1p(-share);
  // Beyond the mean the terms only fall: sum them from the largest until they no longer count.
  double largest = -std::numeric_limits<double>::infinity(), sum = 0.0;
  for (int k = matched; k <= spots; ++k) {
    const double term = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                        k * log_p + (n - k) * log_q;
    if (term > largest) {
      sum = sum * std::exp(largest - term) + 1.0;
      largest = term;
    } else {
      sum += std::exp(term - largest);
    }
    if (term < largest - 40.0) break;
  }
  return (largest + std::log(sum)) / std::log(10.0);
}

ChanceTest TestAgainstChance(double share, int spots, std::span<const double> angles_degrees,
                             double rms_degrees, double tolerance_degrees) {
  ChanceTest test;
  share = std::clamp(share, 0.0, 1.0);
  test.expected = share * spots;
  if (!(tolerance_degrees > 0.0)) return test;
  const double tight = std::clamp(kTightSpreads * rms_degrees,
                                  kSmallestTightShare * tolerance_degrees, tolerance_degrees);
  const int tight_matched = static_cast<int>(std::count_if(
      angles_degrees.begin(), angles_degrees.end(), [tight](double a) { return a <= tight; }));
  // The caps of the planes overlap where they are dense: a share s of the sphere within the
  // tolerance holds a share 1 - (1 - s)^(f^2) within f times it.
  const double ratio = tight / tolerance_degrees;
  const double tight_share = share >= 1.0 ? 1.0 : -std::expm1(ratio * ratio * std::log1p(-share));
  test.log10_chance =
      Log10ChanceOfAtLeast(tight_matched - kFreeSpots, spots - kFreeSpots, tight_share);
  test.significant = test.log10_chance < kLog10Bar;
  return test;
}

}  // namespace backlaue
