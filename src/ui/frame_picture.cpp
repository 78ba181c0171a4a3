// The screen layout: frame picture, model picture and the program's palette.
#include "ui/frame_picture.h"

#include <cmath>

#include "core/files.h"
#include "core/number_form.h"
#include "core/pattern_window.h"
#include "geometry/geometry.h"

namespace backlaue {

namespace {

// Plots the first `count` pixels of a picture file in colour 3; a short file, or one with a
// damaged item, draws what it has up to that point; a missing one, or one longer than any
// picture, draws nothing.
void PlotPicture(Framebuffer& fb, const DataPaths& paths, const char* name, size_t count) {
  const auto text = ReadBoundedFile(DataPath(paths, name), kPictureFileBytes);
  if (text) PlotPictureText(fb, *text, count);
}

void BlackPalette(Framebuffer& fb) {
  for (int i = 0; i < 16; ++i) fb.SetPaletteEntry(i, {0, 0, 0});
}

}  // namespace

void PlotPictureText(Framebuffer& fb, std::string_view text, size_t count) {
  for (const double value : LeadingNumberItems(text, count)) {
    if (std::fabs(value) > 1e9) break;  // no pixel number: the picture ends here
    const long v = std::lround(value);
    const long x = static_cast<long>(std::floor(static_cast<double>(v) / 1000.0));
    fb.SetPixel(static_cast<int>(x), static_cast<int>(v - 1000 * x), 3);
  }
}

void ShowFramePicture(Screen& screen, const DataPaths& paths) {
  Framebuffer& fb = screen.fb;
  fb.Clear();
  BlackPalette(fb);
  fb.Fill(0, 0, 639, 479, 10);
  fb.Outline(kWindowLeft - 1, kWindowTop - 1, kWindowRight + 1, kWindowBottom + 1, 15);
  fb.Fill(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, 0);
  fb.Outline(11, 300, 435, 451, 15);
  fb.Fill(12, 301, 434, 450, 0);
  fb.Outline(11, 204, 435, 291, 15);
  fb.Fill(12, 205, 434, 290, 0);
  PlotPicture(fb, paths, "p1w.ima", kFramePictureCount);
}

void ShowModelPicture(Screen& screen, const DataPaths& paths) {
  Framebuffer& fb = screen.fb;
  fb.Clear();
  BlackPalette(fb);
  fb.Fill(362, 0, 639, 479, 10);
  PlotPicture(fb, paths, "p2w.ima", kModelPictureCount);
}

void SetProgramPalette(Framebuffer& fb) {
  static constexpr Palette kProgramPalette{{{0, 0, 0},
                                            {4, 4, 4},
                                            {14, 14, 14},
                                            {0, 0, 63},
                                            {18, 18, 18},
                                            {22, 22, 22},
                                            {27, 27, 27},
                                            {32, 32, 32},
                                            {36, 36, 36},
                                            {40, 40, 40},
                                            {0, 63, 63},
                                            {45, 45, 45},
                                            {50, 50, 50},
                                            {54, 54, 54},
                                            {58, 58, 58},
                                            {63, 63, 63}}};
  fb.SetPalette(kProgramPalette);
}

}  // namespace backlaue
