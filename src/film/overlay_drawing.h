// The overlay as a file: the film image with its contrast stretched, the simulated spots as
// labelled circles and the found spots as crosses, in a PNG or a PDF.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "film/overlay_labels.h"
#include "film/overlay_spots.h"
#include "image/film_calibration.h"
#include "image/film_contrast.h"
#include "image/film_image.h"

namespace backlaue {

// The simulated spots of a further grain, drawn unlabelled in its own colour beneath the first's.
struct OverlayGrain {
  std::vector<OverlaySpot> spots;
  uint32_t colour = 0;
};

struct OverlayPicture {
  const FilmImage& image;
  FilmCalibration calibration;
  FilmContrast contrast;
  std::vector<OverlaySpot> simulated;
  std::vector<PixelPosition> found;  // the spots of a spots file, in pixels
  OverlayLabels labels = OverlayLabels::kAll;
  std::vector<OverlayGrain> grains{};  // the further grains, grain 2 first
};

// Draws the film with its marks onto cr with the film's pixel (c, r) at the user-space point
// (c, r) (pixel centres at integer coordinates); `unit` is the size of a mark's point there.
// Everything is clipped to the film; the labels that find room are drawn in the one drawing
// font. Fails when that font or the film surface cannot be made.
Status DrawOverlayPicture(cairo_t* cr, const OverlayPicture& picture, double unit);

// Writes OUT.png (one pixel a film pixel) or OUT.pdf (one page, the film fitted to it), decided
// by the extension, through an AtomicFile: a failure leaves the old file as it was, and the error
// says why.
Status WriteOverlayPicture(const OverlayPicture& picture, const std::filesystem::path& out);

}  // namespace backlaue
