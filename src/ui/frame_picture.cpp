// The screen layout: frame picture, model picture and the program's palette.
#include "ui/frame_picture.h"

#include <cmath>
#include <string>

#include "core/files.h"
#include "core/number_form.h"

namespace {

// Plots the picture file of the data; a missing file draws nothing.
void PlotPicture(Framebuffer& fb, const char* name, size_t count) {
  const auto text = ReadWholeFile(DataPath(name));
  if (text) PlotPictureText(fb, *text, count);
}

void BlackPalette(Framebuffer& fb) {
  for (int i = 0; i < 16; ++i) fb.SetPaletteEntry(i, {0, 0, 0});
}

}  // namespace

void PlotPictureText(Framebuffer& fb, std::string_view s, size_t count) {
  size_t i = 0, plotted = 0;
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (plotted < count) {
    while (i < s.size() && separator(s[i])) ++i;
    if (i >= s.size()) break;
    const size_t start = i;
    while (i < s.size() && !separator(s[i])) ++i;
    const auto value = ParseNumber(s.substr(start, i - start));
    if (!value || std::fabs(*value) > 1e9) break;
    const long v = std::lround(*value);
    const long x = static_cast<long>(std::floor(static_cast<double>(v) / 1000.0));
    fb.SetPixel(static_cast<int>(x), static_cast<int>(v - 1000 * x), 3);
    ++plotted;
  }
}

void ShowFramePicture(Screen& screen) {
  Framebuffer& fb = screen.fb;
  fb.Clear();
  BlackPalette(fb);
  fb.Fill(0, 0, 639, 479, 10);
  fb.Outline(449, 59, 631, 301, 15);
  fb.Fill(450, 60, 630, 300, 0);
  fb.Outline(11, 300, 435, 451, 15);
  fb.Fill(12, 301, 434, 450, 0);
  fb.Outline(11, 204, 435, 291, 15);
  fb.Fill(12, 205, 434, 290, 0);
  PlotPicture(fb, "p1w.ima", kFramePictureCount);
}

void ShowModelPicture(Screen& screen) {
  Framebuffer& fb = screen.fb;
  fb.Clear();
  BlackPalette(fb);
  fb.Fill(362, 0, 639, 479, 10);
  PlotPicture(fb, "p2w.ima", kModelPictureCount);
}

void SetProgramPalette(Framebuffer& fb) {
  static constexpr Palette kProgramPalette{{{0, 0, 0},    {4, 4, 4},    {14, 14, 14}, {0, 0, 63},
                                            {18, 18, 18}, {22, 22, 22}, {27, 27, 27}, {32, 32, 32},
                                            {36, 36, 36}, {40, 40, 40}, {0, 63, 63},  {45, 45, 45},
                                            {50, 50, 50}, {54, 54, 54}, {58, 58, 58}, {63, 63, 63}}};
  fb.SetPalette(kProgramPalette);
}
