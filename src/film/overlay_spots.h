// The simulated spots of an orientation placed on a film image: what the overlay draws.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "image/film_calibration.h"
#include "materials/material_data.h"
#include "simulation/simulate.h"

namespace backlaue {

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
  double col = 0.0, row = 0.0;  // the pixel of the image where the ray meets the detector
  double x_cm = 0.0, y_cm = 0.0;
  int h = 0, k = 0, l = 0;
  double percent = -1.0;   // of the strongest spot on the film; -1 without intensities
  double bragg_deg = 0.0;  // theta: half the angle between the incident beam and the ray
  double spacing = 0.0;    // angstroms
};

// Every simulated spot whose pixel lies on the image of width x height (within margin pixels
// of it) and outside the collimator hole or the beam stop, in the simulation's loop order, on the
// calibration's detector at its distance or, when it gives none, at the crystal's. An untilted
// back film keeps the pattern window's own projection; any other detector goes through
// SimulateDetectorSpots. Nothing when the calibration makes no detector.
std::vector<OverlaySpot> SimulateOverlaySpots(const FilmOverlaySource& source,
                                              const FilmCalibration& calibration, int width,
                                              int height, double margin = 0.0);

// The same on any detector: the allowed planes that a wavelength of the spectrum reflects, each
// at the pixel where its reflected ray meets the detector, kept within margin pixels of the
// detector's image (always, when its size is not known) and outside its mask. The film
// coordinates are those of the pixel by the calibration.
std::vector<OverlaySpot> SimulateDetectorSpots(const FilmOverlaySource& source,
                                               const FilmCalibration& calibration,
                                               const Detector& detector, double margin = 0.0);

}  // namespace backlaue
