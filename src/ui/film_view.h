// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <vector>

#include "crystal/crystal.h"
#include "image/film_calibration.h"
#include "image/film_image.h"
#include "image/spot_search.h"
#include "image/spots_lock.h"
#include "platform/film_window.h"
#include "film/overlay_spots.h"

struct FilmViewInputs {
  std::filesystem::path image_path;  // the spots go to IMAGE.spots.csv, the calibration to IMAGE.calib
  FilmImage image;
  FilmCalibration calibration;
  SpotSearchSettings search;
  // Read back from IMAGE.spots.csv when it was there; their film coordinates are placed again
  // from their pixels under the calibration in force.
  std::vector<FilmSpot> spots;
  // The crystal and orientation whose simulated spots can be shown (O); none without --crystal.
  std::optional<FilmOverlaySource> overlay;
  // Without an overlay the crystal of this last-crystal file (the working directory's
  // XTALULT.ORN), when it is there; K takes another and writes it here. Empty: none.
  std::filesystem::path last_crystal_file;
  int16_t max_index = 12;  // of a crystal taken in the window
  // The lock of the image's spots (film/spots_lock.h) when the caller took it; else the view takes it.
  std::optional<SpotsLock> lock;
};

// Runs the view until Esc (status 0) or, in a scripted window, until the script is done
// (status 3). The picture last presented is the window's. The spots, the calibration and the
// orientation are written after a pause in the edits and when the view ends, unless another view
// holds the image's spots; when that last write fails the status is 1 and err (if given) says why.
int RunFilmView(FilmWindow& window, FilmViewInputs inputs, std::ostream* err = nullptr);
