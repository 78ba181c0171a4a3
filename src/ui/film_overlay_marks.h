// The simulated spots over the film view's picture, as film/overlay_marks.h lays them out: a
// circle each, and the labels that find room beside them in light text with a dark outline.
#pragma once

#include <cstdint>
#include <vector>

#include "film/overlay_labels.h"
#include "film/overlay_marks.h"
#include "film/overlay_spots.h"
#include "platform/film_window.h"
#include "ui/film_viewport.h"

namespace backlaue {

// Draws the spots of the image (image_width x image_height) that lie in the rows [0, area_height)
// of the picture, with the labels of `choice` kept inside the image and that area. A point of
// the marks is a window pixel.
void DrawOverlayMarks(RgbPicture& picture, int area_height, const FilmViewport& view,
                      int image_width, int image_height, const std::vector<OverlaySpot>& spots,
                      OverlayLabels choice, uint32_t colour = kOverlayColour);

}  // namespace backlaue
