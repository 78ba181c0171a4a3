// The film view's histogram panel: the log counts of the pixel values about the grey scale's
// limits, the limits marked, and the grey scale's curve over them.
#include "ui/film_histogram_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/rgb_canvas.h"

namespace backlaue {

namespace {

constexpr int kBins = 256;  // one window column a bin
constexpr int kPlotHeight = 96;
constexpr int kPad = 8;
constexpr int kPanelWidth = kBins + 2 * kPad;
constexpr int kPanelHeight = kPad + kGlyphHeight + 4 + kPlotHeight + 4 + kGlyphHeight + kPad;

constexpr uint32_t kPanelBack = 0x101830u;
constexpr uint32_t kPanelText = 0xE0E0E0u;
constexpr uint32_t kBars = 0x6C7C90u;
constexpr uint32_t kCurve = 0xC8C8C8u;

}  // namespace

void FilmHistogramPanel::Draw(RgbPicture& picture, int area_height,
                              const std::vector<float>& pixels, const FilmContrast& contrast) {
  // The axis stays while the limits move inside it, so that their marks move over the counts.
  const bool outside =
      !histogram_ || contrast.black < histogram_->low || contrast.white > histogram_->high;
  const bool new_automatic =
      contrast.automatic && (black_ != contrast.black || white_ != contrast.white);
  if (outside || new_automatic) {
    histogram_ = MakeFilmHistogram(pixels, contrast, kBins);
    black_ = contrast.black;
    white_ = contrast.white;
  }
  const FilmHistogram& h = *histogram_;
  const int x0 = kPad, y0 = std::max(0, area_height - kPanelHeight - kPad);
  FillRect(picture, x0, y0, x0 + kPanelWidth - 1, y0 + kPanelHeight - 1, kPanelBack);
  // The title, with the marks' colours as its key.
  int x = DrawText(picture, x0 + kPad, y0 + kPad, "Pixels, log count  ", kPanelText);
  x = DrawText(picture, x, y0 + kPad, "black", kHistogramBlackMark);
  DrawText(picture, x + kGlyphWidth, y0 + kPad, "white", kHistogramWhiteMark);

  const int left = x0 + kPad, bottom = y0 + kPad + kGlyphHeight + 4 + kPlotHeight - 1;
  uint64_t most = 0;
  for (const uint64_t n : h.counts) most = std::max(most, n);
  const double scale = most > 0 ? (kPlotHeight - 1) / std::log1p(static_cast<double>(most)) : 0.0;
  const GreyScale grey = MakeGreyScale(contrast);
  int last_y = -1;
  for (int b = 0; b < static_cast<int>(h.counts.size()); ++b) {
    const uint64_t n = h.counts[static_cast<size_t>(b)];
    if (n > 0) {
      // Even a single pixel shows as a bar of one row.
      const int bar =
          std::max(1, static_cast<int>(std::lround(std::log1p(static_cast<double>(n)) * scale)));
      DrawLine(picture, left + b, bottom, left + b, bottom - bar + 1, kBars);
    }
    // The grey the picture gives the values of this bin, from the foot of the plot (black) up.
    const double value = h.low + (b + 0.5) / h.counts.size() * (h.high - h.low);
    const int y =
        bottom -
        static_cast<int>(std::lround(grey(static_cast<float>(value)) / 255.0 * (kPlotHeight - 1)));
    DrawLine(picture, left + b - (last_y < 0 ? 0 : 1), last_y < 0 ? y : last_y, left + b, y,
             kCurve);
    last_y = y;
  }
  for (const auto& [limit, colour] : {std::pair{contrast.black, kHistogramBlackMark},
                                      std::pair{contrast.white, kHistogramWhiteMark}}) {
    const int mark = left + std::clamp(static_cast<int>(std::floor(h.BinOf(limit))), 0, kBins - 1);
    DrawLine(picture, mark, bottom - kPlotHeight + 1, mark, bottom, colour);
  }
  // The values at the ends of the axis.
  const int axis_y = bottom + 4 + 1;
  DrawText(picture, left, axis_y, FilmContrastValueText(contrast, h.low), kPanelText);
  const std::string high = FilmContrastValueText(contrast, h.high);
  DrawText(picture, left + kBins - static_cast<int>(high.size()) * kGlyphWidth, axis_y, high,
           kPanelText);
  if (h.invalid > 0) {
    const std::string invalid = std::to_string(h.invalid) + " not finite";
    DrawText(picture, left + (kBins - static_cast<int>(invalid.size()) * kGlyphWidth) / 2, axis_y,
             invalid, kPanelText);
  }
}

}  // namespace backlaue
