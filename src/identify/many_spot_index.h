// Indexing from many spots: orientations from pairs of strong spots, scored against every spot.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "identify/index_spot.h"
#include "identify/orientation_matrix.h"
#include "identify/plane_match.h"

namespace backlaue {

// One measured spot: film coordinates (the beam pierces the film at 0, 0) and, when known, its
// intensity, whose order chooses the strongest spots.
struct LaueSpot {
  double x_cm = 0.0;
  double y_cm = 0.0;
  double intensity = 0.0;
  // The unit plane normal (laboratory) when a detector gave it; without one, the normal follows
  // from x_cm and y_cm on a back film at the crystal's distance. A zero normal: the detector does
  // not see the spot (off its image, in its mask, on the beam), and it takes no part.
  std::optional<math::Vec3d> normal = std::nullopt;
  std::optional<PixelPosition> pixel =
      std::nullopt;  // the pixel the spot was measured at, when known
};

// The normal of a spot as the pair search takes it. The search's frame needs only a positive x
// part, which the normal of every deflected ray has (it halves the angle between the ray and
// +x), and it brings the indices to the smallest whole numbers itself, so that the length only
// shifts its threshold of negligible components, as the back film's normals of length 1 to a few
// do: a detector's normal goes in as a unit vector. Without one, the normal is the back film's
// at `distance` (cm), as the search of typed spots makes it. The spot must be usable.
math::Vec3f PairSearchNormal(const LaueSpot& spot, float distance);

struct ManySpotSettings {
  int max_index = 12;              // planes up to this index, in the pair search and the score
  double angular_tolerance = 0.3;  // degrees, of the pair search and of a matched spot
  double index_tolerance = 0.15;   // the further spots of the pair search
  int top = 5;                     // distinct orientations kept
  bool by_intensity = true;        // strongest spots by intensity; otherwise in list order
  int fundamental_spots = 6;       // the strongest spots, taken two at a time as fundamentals
  // The next strongest, paired (at the first pair index only) when those confirm nothing.
  int extra_fundamental_spots = 4;
  // The confirming spots of a pair search, taken from the strongest others in turn so that one
  // stray spot spoils only some searches; more are taken while the table overflows (twice as
  // many and one, up to seven).
  int further_spots = 1;
  // Strong spots have small indices: the pair searches test planes up to this index first, then
  // up to twice it, and so on up to max_index, until the best orientation is confirmed.
  int first_pair_index = 4;
  // When above 0, no pair search tests planes beyond this index (a quick look for a further grain).
  int largest_pair_index = 0;
  int confirmations = 3;  // pair searches that must find the best orientation
  // Orientations looked at before any pair search (for a further grain, the twins of the grains
  // found). When the best of them indexes at least `seed_spots` spots (0: never), more than
  // chance alone would, it is taken as confirmed and no pair search is made.
  std::vector<math::Mat3d> seeds;
  int seed_spots = 0;
  bool pair_searches = true;  // false: the seeds alone are looked at
  int threads = 0;            // of the pair search; 0 uses every core, as every search
};

// For a caller that shows progress and lets the user stop: `progress` is told after each pair
// of fundamental spots how many of the planned pairs are done; `cancel`, set from anywhere,
// stops the indexing at the next check (the orientations found so far are returned).
struct IndexControl {
  std::function<void(int done, int total)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct IndexedOrientation {
  math::Mat3d u{};  // from the crystal's Cartesian frame into the laboratory
  int matched = 0;
  double rms_degrees = 0.0;  // of the matched spots, after the best rotation
  int equivalents = 0;  // orientations of the pair searches merged into this one, itself included
  std::vector<std::optional<MillerTriple>> indices;  // for each spot of the list, in order
  std::vector<double> angle_degrees;                 // of each matched spot to its plane
  // The spots that chance alone would index under this orientation (see ChanceShare), and the
  // log10 of the probability that chance indexes as many as tightly (see TestAgainstChance).
  double chance_matched = 0.0;
  double log10_chance = 0.0;
};

struct ManySpotIndex {
  // Distinct under the Laue group, best first; none when the best indexes no more spots than
  // chance alone would.
  std::vector<IndexedOrientation> orientations;
  int spot_count = 0;    // the spots of the list, less those merged
  int merged_spots = 0;  // within the angular tolerance of a stronger spot, and merged into it
  // The best orientation found when it does no better than chance, and is not reported.
  std::optional<IndexedOrientation> below_chance;
  // The best against the best orientation that is not equivalent to it.
  bool has_runner_up = false;
  int uniqueness = 0;                     // matched(best) - matched(runner-up)
  double runner_up_misorientation = 0.0;  // degrees
  int pairs_tried = 0;
  int candidates = 0;  // orientations of the pair searches looked at
  bool cancelled = false;
};

// Ranks by matched spots, then by the RMS angle of the matched ones. Spots within the angular
// tolerance of a stronger spot (or of one earlier in the list, without intensities) are one spot:
// they get its indices and count once. Each orientation is reported as its preferred equivalent
// (PreferredEquivalent), so that the same spots are always labelled alike. Nothing is found
// when the best orientation indexes no more spots than chance alone would, with fewer
// than two spots, a maximum index outside 1 to 39, a tolerance outside (0, 90] or a distance that
// is not positive.
ManySpotIndex IndexManySpots(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const ManySpotSettings& settings, const IndexControl& control = {});

// The uniqueness of the best orientation in one sentence, saying plainly when another
// orientation that is not equivalent fits as well, or that chance alone would index as many.
std::string UniquenessNote(const ManySpotIndex& index);

// How many spots chance alone would index under the best orientation, in one sentence; empty
// when no orientation was scored.
std::string ChanceNote(const ManySpotIndex& index);

}  // namespace backlaue
