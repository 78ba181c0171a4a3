// The screen layout: frame picture, model picture and the program's palette.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/data_paths.h"
#include "ui/screen.h"

namespace backlaue {

// Plots the first `count` pixels of the text of a picture file (one number 1000 x + y a pixel)
// in colour 3; a short text, or one with a damaged item, draws what it has up to that point.
void PlotPictureText(Framebuffer& fb, std::string_view text, size_t count);

// Background, the three framed areas and the picture p1w.ima, drawn under a black palette.
void ShowFramePicture(Screen& screen, const DataPaths& paths);
// The right strip of the model view with the picture p2w.ima, under a black palette.
void ShowModelPicture(Screen& screen, const DataPaths& paths);
// The sixteen entries of the program's palette (grey ramp, blue picture, cyan text, white).
void SetProgramPalette(Framebuffer& fb);
inline void SetPalette(Screen& screen) { SetProgramPalette(screen.fb); }

inline constexpr int kFramePictureCount = 10525;
inline constexpr int kModelPictureCount = 7362;
// The longest picture file read: some ten thousand pixel numbers of at most seven characters.
inline constexpr size_t kPictureFileBytes = size_t{1024} * 1024;

}  // namespace backlaue
