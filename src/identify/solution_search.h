// The exhaustive search of orientations that explain the two fundamental spots.
#pragma once

#include "crystal/crystal.h"
#include "identify/search_types.h"

// Every pair of candidate planes (h1 k1 l1 outermost, ..., l2 innermost, each from -N to N) whose
// angle matches the angle of the fundamental spots within the angular tolerance, turned onto the
// spots and confirmed by the further spots, in that order; each accepted pair is one solution.
// The search stops when the 1000th solution is stored (the table is then marked overflowed).
// `threads` = 0 uses every core; the table is the same for any number of threads.
SolutionTable SearchSolutions(const CrystalDefinition& crystal, const SearchSettings& settings,
                              const MeasuredSpots& spots, int threads = 0);
