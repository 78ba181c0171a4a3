// Tests of the film view's picture: the viewport, the grey scale and the drawing of the image,
// the histogram of the pixels and the labels of the overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "film/laue_film.h"
#include "film/overlay_labels.h"
#include "image/film_contrast.h"
#include "image/film_histogram.h"
#include "support/small_silicon_film.h"
#include "ui/film_picture.h"
#include "ui/film_viewport.h"

using namespace backlaue;

namespace {

TEST(FilmViewport, FitCentresTheImageAndZoomKeepsThePointUnderThePointer) {
  const FilmViewport fit = FitFilmViewport(2000, 1000, 1000, 1000);
  EXPECT_DOUBLE_EQ(fit.scale, 0.5);
  // The image's covered extent [-0.5, 1999.5] x [-0.5, 999.5] fills the width and is centred.
  EXPECT_DOUBLE_EQ(ImageToWindow(fit, -0.5, -0.5).x, 0.0);
  EXPECT_DOUBLE_EQ(ImageToWindow(fit, 1999.5, 999.5).x, 1000.0);
  EXPECT_DOUBLE_EQ(ImageToWindow(fit, -0.5, -0.5).y, 250.0);

  for (const double factor : {2.0, 0.5, 1.25, 1e9, 1e-9}) {
    const ImagePoint before = WindowToImage(fit, 317.0, 611.0);
    const FilmViewport zoomed = ZoomFilmViewport(fit, factor, 317.0, 611.0);
    const ImagePoint after = WindowToImage(zoomed, 317.0, 611.0);
    EXPECT_NEAR(after.col, before.col, 1e-9) << factor;
    EXPECT_NEAR(after.row, before.row, 1e-9) << factor;
    EXPECT_GE(zoomed.scale, kSmallestFilmScale);
    EXPECT_LE(zoomed.scale, kLargestFilmScale);
  }
  const FilmViewport moved = PanFilmViewport(fit, 10, -20);
  EXPECT_DOUBLE_EQ(ImageToWindow(moved, 5, 5).x - ImageToWindow(fit, 5, 5).x, 10.0);
  EXPECT_DOUBLE_EQ(ImageToWindow(moved, 5, 5).y - ImageToWindow(fit, 5, 5).y, -20.0);
}

TEST(FilmContrast, PercentilesAndGreyScale) {
  std::vector<float> values(1000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  const FilmContrast auto_contrast = AutoFilmContrast(values.data(), values.size(), 1.0, 99.0);
  EXPECT_NEAR(auto_contrast.black, 10.0f, 1.0f);
  EXPECT_NEAR(auto_contrast.white, 989.0f, 1.0f);
  const std::vector<float> flat(50, 7.0f);
  const FilmContrast flat_contrast = AutoFilmContrast(flat.data(), flat.size());
  EXPECT_GT(flat_contrast.white, flat_contrast.black);

  struct Case {
    bool log_scale, invert;
  };
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const GreyScale grey = MakeGreyScale({100.0f, 200.0f, c.log_scale, c.invert});
    const int black = c.invert ? 255 : 0, white = c.invert ? 0 : 255;
    EXPECT_EQ(grey(-1e30f), black);
    EXPECT_EQ(grey(100.0f), black);
    EXPECT_EQ(grey(200.0f), white);
    EXPECT_EQ(grey(1e30f), white);
    EXPECT_EQ(grey(std::numeric_limits<float>::quiet_NaN()), black);
    int last = grey(100.0f);
    for (float v = 100.0f; v <= 200.0f; v += 0.5f) {
      const int g = grey(v);
      EXPECT_TRUE(c.invert ? g <= last : g >= last) << v;
      last = g;
    }
  }
  // The log scale lifts the faint end.
  EXPECT_GT(MakeGreyScale({0.0f, 1.0f, true, false})(0.05f),
            MakeGreyScale({0.0f, 1.0f, false, false})(0.05f));
}

TEST(FilmPicture, OneToOneShowsEveryPixelAndAZoomedOutViewKeepsASinglePixelSpot) {
  const int w = 300, h = 200;
  std::vector<float> pixels(static_cast<size_t>(w) * h, 0.0f);
  pixels[static_cast<size_t>(123) * w + 201] = 1.0f;  // one bright pixel at column 201, row 123
  const FilmPyramid pyramid = BuildFilmPyramid(w, h, pixels);
  ASSERT_GE(pyramid.levels.size(), 3u);
  const GreyScale grey = MakeGreyScale({0.0f, 1.0f, false, false});

  RgbPicture picture(w + 10, h + 10);
  FilmViewport one{1.0, 5.5, 5.5};  // the centre of column c at the centre of window pixel 5 + c
  DrawFilmPicture(pyramid, one, grey, picture, picture.height);
  EXPECT_EQ(picture.pixels[static_cast<size_t>(128) * picture.width + 206], 0xFFFFFFu);
  EXPECT_EQ(picture.pixels[static_cast<size_t>(128) * picture.width + 207], 0u);
  EXPECT_EQ(picture.pixels[0], kFilmBackdrop);

  // An eighth of the size: the spot is still one white window pixel, where it belongs.
  RgbPicture small(60, 40);
  const FilmViewport eighth = FitFilmViewport(w, h, 60, 40);
  DrawFilmPicture(pyramid, eighth, grey, small, small.height);
  int white = 0;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      if (small.pixels[static_cast<size_t>(y) * small.width + x] != 0xFFFFFFu) continue;
      ++white;
      const WindowPoint spot = ImageToWindow(eighth, 201, 123);
      EXPECT_NEAR(x + 0.5, spot.x, 8 * eighth.scale + 0.5);
      EXPECT_NEAR(y + 0.5, spot.y, 8 * eighth.scale + 0.5);
    }
  }
  EXPECT_GE(white, 1);
}

}  // namespace

namespace {

// A film as a camera gives it, background gradient and noise included.
LaueFilm RealLookingFilm() { return SmallSiliconFilm(); }

TEST(FilmContrast, LogScaleKeepsItsLimitsAndDoesNotWashARealFilmOut) {
  const LaueFilm film = RealLookingFilm();
  const std::vector<float>& pixels = film.film.image.pixels;
  FilmContrast contrast = AutoFilmContrast(pixels.data(), pixels.size());
  contrast.log_scale = true;
  const GreyScale grey = MakeGreyScale(contrast);
  EXPECT_EQ(grey(contrast.black), 0);
  EXPECT_EQ(grey(contrast.white), 255);
  std::vector<float> sorted = pixels;
  std::sort(sorted.begin(), sorted.end());
  const float median = sorted[sorted.size() / 2];
  // The background keeps a middle grey, and few pixels are near white: the spots stand out.
  EXPECT_GT(grey(median), 40);
  EXPECT_LT(grey(median), 160);
  size_t near_white = 0;
  for (const float v : pixels) near_white += grey(v) >= 240;
  EXPECT_LT(near_white, pixels.size() / 20);

  // White far out at the brightest pixel: the log scale shows the faint end the linear scale
  // leaves black, and keeps the background below the middle.
  contrast.white = sorted.back();
  const GreyScale far = MakeGreyScale(contrast);
  FilmContrast linear = contrast;
  linear.log_scale = false;
  const float faint = sorted[sorted.size() * 999 / 1000];
  EXPECT_GT(far(faint), MakeGreyScale(linear)(faint) + 40);
  EXPECT_LT(far(median), 128);
  EXPECT_EQ(far(contrast.white), 255);
}

TEST(FilmContrast, AutomaticLimitsLeaveOutTheMaskedPixelsAtTheBottom) {
  // A shadow of zeros over 6 % of the film, and a background spread evenly over 100..200.
  std::vector<float> values(10000);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = i < 600 ? 0.0f : 100.0f + static_cast<float>(i % 101);
  const FilmContrast contrast = AutoFilmContrast(values.data(), values.size());
  EXPECT_NEAR(contrast.black, 100.0f, 1.0f);
  EXPECT_NEAR(contrast.white, 200.0f, 1.0f);
  EXPECT_NEAR(contrast.log_knee, 50.0f, 2.0f);
  EXPECT_TRUE(contrast.automatic);
  // All at one value, or all but a few at it: the limits still stand apart.
  for (const size_t others : {size_t{0}, size_t{5}}) {
    std::vector<float> flat(1000, 0.0f);
    for (size_t i = 0; i < others; ++i) flat[i] = 7.0f;
    const FilmContrast c = AutoFilmContrast(flat.data(), flat.size());
    EXPECT_GT(c.white, c.black) << others;
    EXPECT_GT(c.log_knee, 0.0f) << others;
  }
}

TEST(FilmContrast, StatusTextGivesTheLimitsAndWhetherTheyAreAutomatic) {
  struct Case {
    FilmContrast contrast;
    const char* text;
  };
  const Case cases[] = {
      {{88.0f, 185.0f, false, false, 1.0f, true}, "Automatic contrast: black 88 white 185"},
      {{88.4f, 185.0f, true, false, 1.0f, false}, "Contrast: black 88 white 185, log"},
      {{0.1f, 0.6f, false, true, 1.0f, false}, "Contrast: black 0.10 white 0.60, inverted"},
      {{-5.0f, 3.0f, true, true, 1.0f, true},
       "Automatic contrast: black -5.0 white 3.0, log, inverted"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilmContrastText(c.contrast), c.text);
}

TEST(FilmHistogram, CountsEveryPixelOnceWithTheLimitsInside) {
  std::vector<float> values(1000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  values.push_back(std::numeric_limits<float>::infinity());
  struct Case {
    float black, white;
    double low, high;
  };
  const Case cases[] = {
      {100.0f, 200.0f, 0.0, 400.0},  // black less the width; white plus twice the width
      {500.0f, 600.0f, 400.0, 800.0},
      {-50.0f, 2000.0f, -50.0, 2000.0},  // limits beyond the pixels: the axis reaches them
      {900.0f, 990.0f, 810.0, 999.0},    // not beyond the brightest pixel
  };
  for (const Case& c : cases) {
    const FilmHistogram h = MakeFilmHistogram(values, {c.black, c.white, false, false}, 64);
    EXPECT_DOUBLE_EQ(h.low, c.low) << c.black;
    EXPECT_DOUBLE_EQ(h.high, c.high) << c.black;
    ASSERT_EQ(h.counts.size(), 64u);
    uint64_t total = h.below + h.above + h.invalid;
    for (const uint64_t n : h.counts) total += n;
    EXPECT_EQ(total, values.size()) << c.black;
    EXPECT_EQ(h.invalid, 2u);
    for (const float limit : {c.black, c.white}) {
      EXPECT_GE(h.BinOf(limit), 0.0) << limit;
      EXPECT_LE(h.BinOf(limit), 64.0) << limit;
    }
  }
}

OverlaySpot Spot(double col, double row, int h, int k, int l, double percent = -1.0) {
  OverlaySpot s;
  s.col = col;
  s.row = row;
  s.h = h;
  s.k = k;
  s.l = l;
  s.percent = percent;
  return s;
}

TEST(OverlayLabels, TheStrongestOrTheLowestIndicesFirstAndTheCycleOfN) {
  std::vector<OverlaySpot> spots;
  spots.reserve(50);
  for (int i = 0; i < 50; ++i) spots.push_back(Spot(i, 0, i % 7, 1, 2, (i * 37) % 100));
  const std::vector<size_t> strongest = OverlayLabelOrder(spots, OverlayLabels::kStrongest);
  ASSERT_EQ(strongest.size(), kThinnedLabels);
  for (size_t j = 1; j < strongest.size(); ++j)
    EXPECT_GE(spots[strongest[j - 1]].percent, spots[strongest[j]].percent);
  const auto sum = [&](size_t i) {
    return std::abs(spots[i].h) + std::abs(spots[i].k) + std::abs(spots[i].l);
  };
  const std::vector<size_t> lowest = OverlayLabelOrder(spots, OverlayLabels::kLowIndex);
  ASSERT_EQ(lowest.size(), kThinnedLabels);
  for (size_t j = 1; j < lowest.size(); ++j) EXPECT_LE(sum(lowest[j - 1]), sum(lowest[j]));
  EXPECT_EQ(OverlayLabelOrder(spots, OverlayLabels::kAll).size(), spots.size());
  EXPECT_TRUE(OverlayLabelOrder(spots, OverlayLabels::kNone).empty());
  // Without intensities the strongest are the lowest indices.
  for (OverlaySpot& s : spots) s.percent = -1.0;
  EXPECT_EQ(OverlayLabelOrder(spots, OverlayLabels::kStrongest),
            OverlayLabelOrder(spots, OverlayLabels::kLowIndex));

  // N: all, strongest, lowest index, none and round again; without intensities the strongest,
  // which would show the lowest indices twice, is left out.
  OverlayLabels with = OverlayLabels::kAll, without = OverlayLabels::kAll;
  std::vector<OverlayLabels> seen_with, seen_without;
  for (int i = 0; i < 4; ++i) {
    seen_with.push_back(with = NextOverlayLabels(with, true));
    seen_without.push_back(without = NextOverlayLabels(without, false));
  }
  EXPECT_EQ(seen_with,
            (std::vector<OverlayLabels>{OverlayLabels::kStrongest, OverlayLabels::kLowIndex,
                                        OverlayLabels::kNone, OverlayLabels::kAll}));
  EXPECT_EQ(seen_without,
            (std::vector<OverlayLabels>{OverlayLabels::kLowIndex, OverlayLabels::kNone,
                                        OverlayLabels::kAll, OverlayLabels::kLowIndex}));
}

TEST(OverlayLabels, PlacedLabelsNeverOverlapCoverNoMarkAndStayInsideTheImage) {
  const LabelBox image{-0.5, -0.5, 399.5, 299.5};
  constexpr double kRadius = 4.0, kGap = 2.0;
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> spots;
    bool crowded = false;  // the first label may find no room
  };
  std::vector<Case> cases;
  Case zone{"a zone line and a row", {}};
  for (int i = 0; i < 60; ++i) zone.spots.push_back({100.0 + 3.0 * i, 40.0 + 4.0 * i});
  for (int i = 0; i < 30; ++i) zone.spots.push_back({20.0 + 12.0 * i, 150.0});
  cases.push_back(zone);
  cases.push_back({"at the edges and corners",
                   {{398, 150}, {200, 298}, {1, 1}, {398, 298}, {0, 150}, {200, 0}}});
  Case scatter{"a scatter", {}, true};
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double x = (seed >> 8) % 400;
    seed = seed * 1664525u + 1013904223u;
    scatter.spots.push_back({x, static_cast<double>((seed >> 8) % 300)});
  }
  cases.push_back(scatter);

  for (const Case& c : cases) {
    std::vector<LabelBox> marks;
    std::vector<LabelRequest> requests;
    for (size_t i = 0; i < c.spots.size(); ++i) {
      const auto [x, y] = c.spots[i];
      marks.push_back({x - kRadius, y - kRadius, x + kRadius, y + kRadius});
      requests.push_back({x, y, kRadius, 40.0, 12.0, i});
    }
    const auto boxes = PlaceOverlayLabels(requests, marks, image, kGap);
    ASSERT_EQ(boxes.size(), requests.size()) << c.name;
    size_t placed = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i]) continue;
      ++placed;
      const LabelBox& b = *boxes[i];
      EXPECT_NEAR(b.x1 - b.x0, 40.0, 1e-9);
      EXPECT_GE(b.x0, image.x0) << c.name << " " << i;
      EXPECT_LE(b.x1, image.x1) << c.name << " " << i;
      EXPECT_GE(b.y0, image.y0) << c.name << " " << i;
      EXPECT_LE(b.y1, image.y1) << c.name << " " << i;
      for (size_t j = 0; j < marks.size(); ++j) {
        const bool covers =
            b.x0 < marks[j].x1 && marks[j].x0 < b.x1 && b.y0 < marks[j].y1 && marks[j].y0 < b.y1;
        EXPECT_FALSE(covers) << c.name << ": label " << i << " covers mark " << j;
      }
      for (size_t j = 0; j < i; ++j) {
        if (!boxes[j]) continue;
        const LabelBox& o = *boxes[j];
        const bool apart = b.x1 + kGap <= o.x0 || o.x1 + kGap <= b.x0 || b.y1 + kGap <= o.y0 ||
                           o.y1 + kGap <= b.y0;
        EXPECT_TRUE(apart) << c.name << ": labels " << j << " and " << i;
      }
    }
    EXPECT_GT(placed, c.spots.size() / 10) << c.name;
    // The first always finds room, and each of the spots apart by the edges and corners.
    if (!c.crowded) {
      EXPECT_TRUE(boxes.front().has_value()) << c.name;
    }
    if (c.spots.size() < 10) {
      EXPECT_EQ(placed, c.spots.size()) << c.name;
    }
  }
  // Every label keeps clear of every mark; the thinned ones only of the marks they name, so that
  // they find room among crowded spots.
  const std::vector<LabelBox> marks{{0, 0, 8, 8}, {20, 0, 28, 8}, {40, 0, 48, 8}};
  std::vector<LabelRequest> requests{{44, 4, 4, 40, 12, 2}, {4, 4, 4, 40, 12, 0}};
  EXPECT_EQ(OverlayLabelObstacles(marks, requests, OverlayLabels::kAll).size(), 3u);
  EXPECT_EQ(requests[0].mark, 2u);
  const std::vector<LabelBox> named =
      OverlayLabelObstacles(marks, requests, OverlayLabels::kLowIndex);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[requests[0].mark].x0, 40.0);
  EXPECT_EQ(named[requests[1].mark].x0, 0.0);

  // By the right edge the label goes to the left of its spot, by the bottom above it.
  const auto edge =
      PlaceOverlayLabels({{398, 150, kRadius, 40, 12, 0}, {200, 298, kRadius, 40, 12, 1}},
                         {{394, 146, 402, 154}, {196, 294, 204, 302}}, image, kGap);
  ASSERT_TRUE(edge[0] && edge[1]);
  EXPECT_LE(edge[0]->x1, 398.0);
  EXPECT_LE(edge[1]->y1, 298.0 - kRadius);
}

}  // namespace
