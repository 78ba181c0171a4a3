// The exhaustive search of orientations that explain the two fundamental spots.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "crystal/crystal.h"
#include "identify/search_types.h"

namespace backlaue {

// Whether each first plane is first screened by the twists its further spots allow (see
// identify/fast/twist_sectors.h): when that pays, always, or never. The table is the same.
enum class TwistScreen { kWhenItPays, kAlways, kNever };

// How a search runs: on how many threads, and what may stop it before its end.
struct SearchOptions {
  int threads = 0;  // 0: every core
  TwistScreen twist_screen = TwistScreen::kWhenItPays;
  // Called on the calling thread about every `progress_interval` while the search runs, with the
  // share (0 to 1) of the first planes done; returning false stops the search.
  std::function<bool(double share_done)> progress;
  std::chrono::milliseconds progress_interval{50};
  // Setting it, from any thread, stops the search.
  const std::atomic<bool>* cancel = nullptr;
  // Past this much time the search stops.
  std::optional<std::chrono::steady_clock::duration> time_limit;
};

enum class SearchEnd {
  kFinished,   // every pair that can matter was visited: the table is complete
  kCancelled,  // stopped by the progress callback or the cancel flag
  kTimedOut,   // stopped by the time limit
};

// The table of a finished search; empty when the search was stopped.
struct SearchRun {
  SolutionTable table;
  SearchEnd end = SearchEnd::kFinished;
};

// Every pair of candidate planes (h1 k1 l1 outermost, ..., l2 innermost, each from -N to N) whose
// angle matches the angle of the fundamental spots within the angular tolerance, turned onto the
// spots and confirmed by the further spots, in that order; each accepted pair is one solution.
// The search stops when the 1000th solution is stored (the table is then marked overflowed): the
// table is the first 1000 in that order, for any number of threads, and no more than those are
// ever held at once.
SearchRun RunSearch(const CrystalDefinition& crystal, const SearchSettings& settings,
                    const MeasuredSpots& spots, const SearchOptions& options);

// RunSearch for the fundamental spots of any detector. The search pairs planes at most a right
// angle apart, as the normals of a back film always are (each lies within 45 degrees of +x); the
// second normal of a transmission or top detector may lie farther from the first. A plane and its
// opposite being one plane, that normal goes in reversed and its indices come out reversed back,
// so that they name the normal towards the source as every other spot's do. For normals at most a
// right angle apart it is RunSearch.
SearchRun RunSearchAnyPlacement(const CrystalDefinition& crystal, const SearchSettings& settings,
                                const MeasuredSpots& spots, const SearchOptions& options);

// RunSearch to its end; `threads` = 0 uses every core.
SolutionTable SearchSolutions(const CrystalDefinition& crystal, const SearchSettings& settings,
                              const MeasuredSpots& spots, int threads = 0);

}  // namespace backlaue
