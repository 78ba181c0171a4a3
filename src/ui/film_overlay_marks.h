// The simulated spots over the film view's picture: a circle each, and the labels that find room
// beside them in light text with a dark outline, readable on light and dark film alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "film/overlay_labels.h"
#include "film/overlay_spots.h"
#include "platform/film_window.h"
#include "ui/film_viewport.h"

inline constexpr uint32_t kOverlayColour = 0xFFA020u;
inline constexpr uint32_t kOverlayLabelColour = 0xFFE070u;
inline constexpr uint32_t kOverlayLabelOutline = 0x000000u;

// The window radius of a spot's circle: larger for stronger spots.
int OverlayCircleRadius(const OverlaySpot& spot);

// Draws the spots of the image (image_width x image_height) that lie in the rows [0, area_height)
// of the picture, with the labels of `choice` kept inside the image and that area.
void DrawOverlayMarks(RgbPicture& picture, int area_height, const FilmViewport& view, int image_width,
                      int image_height, const std::vector<OverlaySpot>& spots, OverlayLabels choice);
