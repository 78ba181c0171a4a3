// How well the simulated intensities of an orientation follow the measured ones.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "crystal/crystal.h"
#include "identify/many_spot_index.h"
#include "materials/material_data.h"

namespace backlaue {

// Spearman's rank correlation of two series of one length (ties take their mean rank); nullopt
// with fewer than three pairs or a series of one value.
std::optional<double> RankCorrelation(std::span<const double> a, std::span<const double> b);

// The rank correlation between the measured intensities of the spots the orientation indexes
// (a plane counted once, spots without a finite intensity left out) and the intensities the
// simulation gives their planes; `any_direction` as for PlaneSpotIntensity.
std::optional<double> IntensityCorrelation(const CrystalDefinition& crystal,
                                           const IndexedOrientation& orientation,
                                           const std::vector<LaueSpot>& spots, bool any_direction,
                                           const MaterialData& material,
                                           const SpectrumWeights& spectrum);

// Orientations that index within 2 % of the same spots as the best one are told apart by their
// correlations: the highest ranks first (an orientation without one stays behind those with
// one). `correlations` goes along. True when the best orientation changed.
bool RankByIntensities(std::vector<IndexedOrientation>& orientations,
                       std::vector<std::optional<double>>& correlations);

}  // namespace backlaue
