// The drawn stereogram: the poles sit where the projection puts them, the net is drawn only when
// asked, and measured normals appear as crosses.
#include "film/stereogram_drawing.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "identify/orientation_matrix.h"

using namespace backlaue;

namespace {

struct Surface {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 400), cairo_surface_destroy};
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{cairo_create(surface.get()), cairo_destroy};

  uint32_t At(double x, double y) {
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const auto* row = reinterpret_cast<const uint32_t*>(
        data + static_cast<std::ptrdiff_t>(std::lround(y)) * stride);
    return row[std::lround(x)] & 0xffffffu;
  }
};

int Blue(uint32_t pixel) { return static_cast<int>(pixel & 0xff); }
int Red(uint32_t pixel) { return static_cast<int>(pixel >> 16 & 0xff); }

TEST(StereogramDrawing, PutsEveryPoleWhereTheProjectionDoes) {
  const CrystalDefinition cubic{
      CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4.0f, 4.0f, 4.0f}, {90, 90, 90}};
  StereogramPicture picture;
  picture.poles = StereographicPoles(cubic, math::Mat3d::Rotation({0.3, 0.2, 0.9}, 0.4), 1);
  picture.label_index_sum = 0;  // no labels over the dots
  Surface s;
  const StereogramFrame frame{0.0, 0.0, 400.0};
  ASSERT_TRUE(DrawStereogram(s.cr.get(), picture, frame).ok());
  ASSERT_FALSE(picture.poles.empty());
  for (const StereoPole& pole : picture.poles) {
    if (pole.hemisphere != Hemisphere::kSource) continue;
    const uint32_t pixel = s.At(frame.X(pole.x), frame.Y(pole.y));
    EXPECT_GT(Blue(pixel), 2 * Red(pixel) + 40) << pole.h << " " << pole.k << " " << pole.l;
  }
  // The point at (0.5, 0.5) of the unit circle holds no pole of this orientation, and no net.
  EXPECT_EQ(s.At(frame.X(0.52), frame.Y(0.47)), 0xffffffu);
}

TEST(StereogramDrawing, DrawsTheNetOnlyWhenAskedAndCrossesForMeasuredNormals) {
  StereogramPicture picture;
  Surface plain, net;
  const StereogramFrame frame{0.0, 0.0, 400.0};
  // A point of the meridian 10 degrees from the middle, at latitude 35 degrees (between parallels).
  const double deg = 3.14159265358979 / 180.0;
  const StereoPoint on_net =
      ProjectNormal({std::cos(35 * deg) * std::cos(10 * deg),
                     std::cos(35 * deg) * std::sin(10 * deg), std::sin(35 * deg)});
  ASSERT_TRUE(DrawStereogram(plain.cr.get(), picture, frame).ok());
  picture.wulff_net = true;
  picture.measured = {math::Normalised(math::Vec3d{1.0, -0.6, 0.3})};
  ASSERT_TRUE(DrawStereogram(net.cr.get(), picture, frame).ok());
  EXPECT_EQ(plain.At(frame.X(on_net.x), frame.Y(on_net.y)), 0xffffffu);
  EXPECT_NE(net.At(frame.X(on_net.x), frame.Y(on_net.y)), 0xffffffu);
  const StereoPoint p = ProjectNormal(picture.measured[0]);
  EXPECT_GT(Red(net.At(frame.X(p.x), frame.Y(p.y))), 150);
  EXPECT_LT(Blue(net.At(frame.X(p.x), frame.Y(p.y))), 120);
}

}  // namespace
