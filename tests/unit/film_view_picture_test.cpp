// Tests of the film view's picture: the viewport, the grey scale and the drawing of the image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "film/film_contrast.h"
#include "ui/film_picture.h"
#include "ui/film_viewport.h"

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
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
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
  EXPECT_GT(MakeGreyScale({0.0f, 1.0f, true, false})(0.05f), MakeGreyScale({0.0f, 1.0f, false, false})(0.05f));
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
