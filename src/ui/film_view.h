// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "crystal/crystal.h"
#include "film/film_calibration.h"
#include "film/film_image.h"
#include "film/spot_search.h"
#include "platform/film_window.h"
#include "film/overlay_spots.h"

struct FilmViewInputs {
  std::filesystem::path image_path;  // the spots go to IMAGE.spots.csv, the calibration to IMAGE.calib
  FilmImage image;
  FilmCalibration calibration;
  SpotSearchSettings search;
  std::vector<FilmSpot> spots;  // read back from IMAGE.spots.csv when it was there
  // The crystal and orientation whose simulated spots can be shown (O); none without --crystal.
  std::optional<FilmOverlaySource> overlay;
};

// Runs the view until Esc (status 0) or, in a scripted window, until the script is done
// (status 3). The picture last presented is the window's.
int RunFilmView(FilmWindow& window, FilmViewInputs inputs);
