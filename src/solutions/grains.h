// Several grains on one film: the spots the best orientation leaves are indexed again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "identify/many_spot_index.h"
#include "solutions/misorientation.h"

namespace backlaue {

struct GrainSettings {
  int grains = 1;           // at most this many grains
  int min_grain_spots = 8;  // a further grain is sought only among at least this many spots
};

struct Grain {
  // The indexing among the spots that the earlier grains left: its notes (uniqueness, chance)
  // hold for those spots.
  ManySpotIndex found;
  // Its orientations in the same order, scored again over every spot of the list that no other
  // grain is given: matched, rms and the indices and angles of every spot (none for the spots of
  // other grains).
  std::vector<IndexedOrientation> rows;
};

struct GrainIndex {
  // The grains in the order found, the first the best orientation of all spots. The first is
  // there with no rows when nothing indexes the spots.
  std::vector<Grain> grains;
  std::vector<int> owner;  // for each spot of the list: the grain (from 0) it is given to, or -1
  int spot_count = 0;      // the spots of the list, less those merged
  int merged_spots = 0;
  int shared = 0;       // spots that two grains or more explain within the tolerance
  int unexplained = 0;  // spots that no grain explains
};

// After the best orientation, the spots it does not index are indexed again, up to
// `grains.grains` grains, while at least `grains.min_grain_spots` spots are left and the new
// grain's best orientation indexes that many, more than chance would. A further grain is sought
// among the twins of those found and the orientations of pairs of the strongest spots left on
// planes of small index (one table of plane angles for every pair), and by the exact pair
// searches only when those find none among spots enough for a grain they may miss. Then every spot
// is given to the grain whose best orientation it fits most closely within the tolerance (a spot
// that several explain counts as shared), and each grain's orientations are scored on the spots not
// given to another grain. Spots merged into a stronger one follow it.
GrainIndex IndexGrains(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                       const ManySpotSettings& settings, const GrainSettings& grains,
                       const IndexControl& control = {});

// The relation of grain J to an earlier grain I (numbered from 1): the misorientation of their
// best orientations in grain I's crystal axes, and its twin law when it is one.
struct GrainRelation {
  int grain = 0;
  int to_grain = 0;
  Misorientation misorientation;
  std::optional<TwinLaw> twin;
};
// Every pair of grains, J from 2 up and I below it.
std::vector<GrainRelation> GrainRelations(const GrainIndex& index,
                                          const CrystalDefinition& crystal);
// "grain J to grain I: ANGLE degrees about [u v w]", with " (twin: ...)" for a twin law.
std::string GrainRelationText(const GrainRelation& relation, const CrystalDefinition& crystal);

// "2 grains; 3 spots fit more than one grain within the angular tolerance (shared) and went to
// the one it fits best; 18 fit no grain".
std::string GrainCountText(const GrainIndex& index);

// The lines that index gives on standard error for the grains: "grain N: " and the uniqueness
// note of each, "index: " and the count of grains (GrainCountText), then each relation
// (GrainRelationText). None when nothing indexes the spots.
std::vector<std::string> GrainNoteLines(const GrainIndex& index, const CrystalDefinition& crystal);

// One line for a status line: the grains found, the spots of each, and their relations.
std::string GrainsFoundText(const GrainIndex& index, const CrystalDefinition& crystal);

}  // namespace backlaue
