// The five turns of a solution (alpha, beta, phi, omega) that give an orientation matrix.
#pragma once

#include <optional>

#include "crystal/crystal.h"
#include "geometry/orientation.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// The turns of a solution whose spot-1 plane is `axis_plane` (h, k, l) and which carry the
// crystal as `u` does (from the crystal's Cartesian frame into the laboratory): phi is the
// azimuth of the plane's laboratory normal, alpha and beta turn the plane onto it as the search
// turns its first plane, and omega is the twist about it that is left. nullopt when the plane's
// normal does not face the film (no spot can carry it) or the plane is 0 0 0.
std::optional<SolutionOrientation> TurnsOfOrientation(const math::Mat3d& u,
                                                      const math::Vec3f& axis_plane,
                                                      const CrystalDefinition& crystal);

// The matrix of the five turns, as the simulation and the angle solver apply them.
math::Mat3d MatrixOfTurns(const SolutionOrientation& orientation);

}  // namespace backlaue
