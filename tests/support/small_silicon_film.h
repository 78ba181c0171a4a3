// The small film of many film tests: silicon (cubic F) with (1 1 1) towards the beam, slightly
// turned, on a 400 x 300 film of 0.25 mm pixels 5 cm from the crystal, with a collimator hole.
#pragma once

#include <cstdint>

#include "film/laue_film.h"
#include "film/overlay_spots.h"
#include "image/film_calibration.h"

namespace backlaue {

inline FilmOverlaySource SmallSiliconSource() {
  FilmOverlaySource source;
  source.crystal.system = CrystalSystem::kCubic;
  source.crystal.lattice = BravaisLattice::kFaceCentred;
  source.crystal.lengths = {5.43f, 5.43f, 5.43f};
  source.crystal.distance = 5.0f;
  source.max_index = 8;
  source.orientation = PlaneOrientation{{1, 1, 1}, {3.0f, 2.0f, 0.0f}};
  return source;
}

inline FilmCalibration SmallSiliconCalibration() {
  FilmCalibration c;
  c.pixel_size_mm = 0.25;
  c.centre_col = 210.0;
  c.centre_row = 140.0;
  c.mask_radius_px = 12.0;
  return c;
}

// The film itself, background gradient and noise included.
inline LaueFilm SmallSiliconFilm(std::uint64_t seed = 11) {
  LaueFilmSettings settings;
  settings.detector.width = 400;
  settings.detector.height = 300;
  settings.detector.seed = seed;
  return MakeLaueFilm(SmallSiliconSource(), SmallSiliconCalibration(), settings);
}

}  // namespace backlaue
