// The Laue pattern simulation: allowed reflections up to a maximum index, their rays and spots.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "geometry/orientation.h"
#include "materials/material_data.h"
#include "simulation/work_arrays.h"

namespace backlaue {

// The inputs of the simulation work as the user typed them.
struct SimulationInputs {
  int16_t max_index = 0;           // N, also the maximum index of a simulated solution
  std::array<int16_t, 3> plane{};  // h, k, l facing the beam
  math::Vec3f rotations{};         // alpha, beta, gamma in degrees
};

// Orientation of the simulation work: the plane that faces the beam, then the user's rotations.
struct PlaneOrientation {
  std::array<int16_t, 3> plane{1, 0, 0};
  math::Vec3f rotations{};  // alpha, beta, gamma in degrees
};

// An orientation given by its matrix U: a crystal Cartesian vector (the frame of
// IndicesToCartesian) times U is its laboratory vector, U[row][column].
struct MatrixOrientation {
  math::Mat3d u{};
};

struct SimulationRequest {
  CrystalDefinition crystal;
  int16_t max_index = 1;  // N: every index runs from -N to N
  // A solution's orientation: RotateVector by (alpha, 0, 0), (-phi, 0, 0), (0, beta, 0),
  // (phi, 0, 0), then RotateAboutAxis about its axis by omega.
  std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation> orientation;
  // Intensities are computed only when both tables are given.
  const MaterialData* material = nullptr;
  const SpectrumWeights* spectrum = nullptr;
  // Every ray that reaches the film plane, not only those in the pattern window, and none of them
  // numbered or stored in the work arrays: the spots of a digital film of any size. With the
  // tables every spot gets its intensity.
  bool whole_film = false;
};

// One drawn spot, in the order the triples were visited.
struct SimulatedSpot {
  int16_t px = 0, py = 0;  // pixel of the pattern window
  int16_t h = 0, k = 0, l = 0;
  int16_t number = 0;  // 0: drawn but not numbered (no code, no intensity)
  float x_cm = 0.0f;   // film coordinates of the ray, unrounded
  float y_cm = 0.0f;
  float intensity = 0.0f;  // 0 without intensities or for an unnumbered spot
  bool has_intensity = false;
  math::Vec3f ray{};  // the diffracted direction (whole-film simulations only)
};

struct SimulationResult {
  std::vector<SimulatedSpot> spots;
  math::Vec3f
      first_rotation_set{};  // (A1, A2, 0) that turns the plane onto the beam; zero for a solution
};

// An allowed plane that a wavelength of the white spectrum reflects, wherever its ray goes.
struct SimulatedPlane {
  int16_t h = 0, k = 0, l = 0;
  math::Vec3d normal{};    // in the laboratory frame, of any length, towards the source (x above 0)
  math::Vec3f ray{};       // the unit ray it reflects the beam into
  float intensity = 0.0f;  // by ReflectionIntensityAnyDirection, with the tables
  bool has_intensity = false;
};

// The planes of the request's crystal to its maximum index, in its orientation, for a detector
// placed anywhere (the film, whole_film and the work arrays play no part): one of each pair of
// opposite normals, when the first harmonic, lambda = 2 d sin(theta), is
// kShortestSpectrumWavelength or longer; in the order of the pattern's loop. With the tables
// every plane gets its intensity, which raises max_intensity.
std::vector<SimulatedPlane> SimulatePlanes(const SimulationRequest& request, float& max_intensity);

// Simulates the pattern: numbers the spots from work.spot_counter on, writes their codes into
// work.spot_map and their intensities into work.intensities, and raises max_intensity.
SimulationResult SimulatePattern(const SimulationRequest& request, WorkArrays& work,
                                 float& max_intensity);

// Whether the triple stands for a distinct reflection that the lattice allows and that the
// simulation to index N visits (harmonic, centring and hexagonal range rules).
bool IsSimulatedTriple(CrystalSystem system, BravaisLattice lattice, int16_t max_index, int h,
                       int k, int l);

// The interplanar spacing of (h, k, l) in angstroms, by the formula of the crystal system.
float ReflectionSpacing(const CrystalDefinition& crystal, int16_t h, int16_t k, int16_t l);

// The matrix U of an orientation as the simulation applies it: a crystal Cartesian vector (the
// frame of IndicesToCartesian) times U is its laboratory vector, U[row][column].
MatrixOrientation OrientationMatrix(
    const CrystalDefinition& crystal,
    const std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation>& orientation);

// The rotation set (A1, A2, 0) that brings the normal of the plane onto the beam axis.
math::Vec3f PlaneRotationSet(const CrystalDefinition& crystal, const std::array<int16_t, 3>& plane);

}  // namespace backlaue
