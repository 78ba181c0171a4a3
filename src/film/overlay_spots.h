// The simulated spots of an orientation placed on a film image: what the overlay draws.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "crystal/crystal.h"
#include "film/film_calibration.h"
#include "materials/material_data.h"
#include "simulation/simulate.h"

// A crystal in an orientation, as the simulation takes it, with a material for intensities.
struct FilmOverlaySource {
  CrystalDefinition crystal;
  int16_t max_index = 10;
  std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation> orientation;
  bool oriented = true;  // false: the crystal is known, its orientation not yet
  std::shared_ptr<const MaterialData> material;  // both or neither: spots with intensities
  std::shared_ptr<const SpectrumWeights> spectrum;
};

struct OverlaySpot {
  double col = 0.0, row = 0.0;  // the pixel of the image where the ray meets the film
  double x_cm = 0.0, y_cm = 0.0;
  int h = 0, k = 0, l = 0;
  double percent = -1.0;      // of the strongest spot on the film; -1 without intensities
  double bragg_deg = 0.0;     // theta: half the angle between the incident beam and the ray
  double spacing = 0.0;       // angstroms
};

// Every simulated spot whose pixel lies on the image of width x height (within margin pixels
// of it) and outside the collimator hole, in the simulation's loop order.
std::vector<OverlaySpot> SimulateOverlaySpots(const FilmOverlaySource& source, const FilmCalibration& calibration,
                                              int width, int height, double margin = 0.0);
