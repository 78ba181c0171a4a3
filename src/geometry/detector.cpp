// The detector: a plane of pixels placed about the crystal, and the way from a pixel to a ray and
// to the plane normal that reflects the beam into it, and back.
#include "geometry/detector.h"

#include <cmath>

#include "core/angles.h"

namespace backlaue {

namespace {

// A ray whose part along the plane's normal is below this runs along the plane: it meets it
// nowhere near the crystal (the film calibration's rule, kept so that both agree).
constexpr double kAlongPlane = 1e-9;

// An orthonormal frame with the normal pointing from the crystal to the plane. Its handedness
// depends on the placement: x cross y gives +normal for transmission but -normal for back and top,
// so the normal must be carried along and not rebuilt from the axes.
struct UntiltedFrame {
  math::Vec3d x_axis, y_axis, normal;
};

// kBack leaves the switch and takes the last return, so a value outside the enumeration also gets
// the back film's frame.
UntiltedFrame Untilted(DetectorPlacement placement) {
  switch (placement) {
    case DetectorPlacement::kTransmission:
      return {{0.0, -1.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0, 0.0, 0.0}};
    case DetectorPlacement::kTop:
      return {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
    case DetectorPlacement::kBack:
      break;
  }
  return {{0.0, -1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}};
}

// The tilted frame: about the plane's x axis first, then about its y axis as that left it.
UntiltedFrame Tilted(const DetectorParameters& p) {
  const UntiltedFrame f = Untilted(p.placement);
  const math::Mat3d about_x = math::Mat3d::Rotation(f.x_axis, p.tilt_x_deg * kDegToRad);
  // The second turn goes about the y axis already moved by about_x, and it stands on the left
  // because it acts last. Rotations keep the axes perpendicular and of unit length, which lets
  // RayToPlane recover coordinates with plain dot products.
  const math::Mat3d turn =
      math::Mat3d::Rotation(about_x * f.y_axis, p.tilt_y_deg * kDegToRad) * about_x;
  return {turn * f.x_axis, turn * f.y_axis, turn * f.normal};
}

// Both ends count as inside; NaN and the infinities do not.
bool Within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

// The checks run in order and the first failure is the one reported, so parameters with several
// bad values yield one text at a time.
std::string DetectorError(const DetectorParameters& p) {
  if (!Within(p.distance_mm, kMinDetectorDistanceMm, kMaxDetectorDistanceMm))
    return "the detector distance must be above 0 (0.01 mm at the least) and at most 10000 mm";
  for (const double tilt : {p.tilt_x_deg, p.tilt_y_deg}) {
    if (!Within(tilt, -kMaxDetectorTiltDeg, kMaxDetectorTiltDeg))
      return "the detector tilts must be within 45 degrees";
  }
  if (!Within(p.turn_deg, -180.0, 180.0))
    return "the turn of the pixel grid must be within 180 degrees";
  for (const double size : {p.pixel_x_mm, p.pixel_y_mm}) {
    if (!Within(size, kMinDetectorPixelMm, kMaxDetectorPixelMm))
      return "the pixel size must be above 0 (0.0001 mm at the least) and at most 100 mm";
  }
  for (const double foot : {p.normal_col, p.normal_row}) {
    if (!Within(foot, -kMaxDetectorPixels, kMaxDetectorPixels))
      return "the foot of the detector's normal must lie within 1000000 pixels of the image";
  }
  // A negative size is refused here, although InImage would treat it like 0, as not known.
  if (!Within(p.width_px, 0.0, kMaxDetectorPixels) || !Within(p.height_px, 0.0, kMaxDetectorPixels))
    return "the image size must be from 0 to 1000000 pixels";
  if (!Within(p.mask_radius_px, 0.0, kMaxDetectorPixels))
    return "the mask radius must be from 0 to 1000000 pixels";
  return {};
}

const char* DetectorPlacementName(DetectorPlacement placement) {
  switch (placement) {
    case DetectorPlacement::kTransmission:
      return "transmission";
    case DetectorPlacement::kTop:
      return "top";
    case DetectorPlacement::kBack:
      break;
  }
  return "back";
}

// The match is exact and case-sensitive, on the same words that DetectorPlacementName gives.
std::optional<DetectorPlacement> ParseDetectorPlacement(std::string_view text) {
  if (text == "back") return DetectorPlacement::kBack;
  if (text == "transmission") return DetectorPlacement::kTransmission;
  if (text == "top") return DetectorPlacement::kTop;
  return std::nullopt;
}

const char* DetectorFlipName(DetectorFlip flip) {
  switch (flip) {
    case DetectorFlip::kX:
      return "x";
    case DetectorFlip::kY:
      return "y";
    case DetectorFlip::kNone:
      break;
  }
  return "none";
}

std::optional<DetectorFlip> ParseDetectorFlip(std::string_view text) {
  if (text == "none") return DetectorFlip::kNone;
  if (text == "x") return DetectorFlip::kX;
  if (text == "y") return DetectorFlip::kY;
  return std::nullopt;
}

// The ray must have unit length, since the sum with (1, 0, 0) bisects the angle only between
// vectors of equal length. The ray (0, 0, 1) gives (1, 0, 1) / sqrt(2), a plane at 45 degrees to
// the beam.
math::Vec3d PlaneNormalOfRay(const math::Vec3d& ray) {
  return math::Normalised(math::Vec3d{ray.x + 1.0, ray.y, ray.z});
}

math::Vec3d RayOfPlaneNormal(const math::Vec3d& normal) {
  // r = k0 - 2 (k0 . n) n with k0 = (-1, 0, 0).
  const math::Vec3d n = math::Normalised(normal);
  // With k0 . n = -n.x the formula reduces to these products. Each holds two components of n, so n
  // and -n give the same ray; (1, 0, 1) / sqrt(2) gives (0, 0, 1).
  return {-1.0 + 2.0 * n.x * n.x, 2.0 * n.x * n.y, 2.0 * n.x * n.z};
}

// The beam travels along -x, hence -ray.x: the ray (1, 0, 0), straight back to the source, has a
// 2-theta of 180 degrees. For (0, 0, -1) the negated y is -0.0 and the arc tangent gives -pi,
// which becomes a chi of +180.
ScatteringAngles AnglesOfRay(const math::Vec3d& ray) {
  // The arc tangent keeps its digits near 0 and 180 degrees, where the arc cosine loses them.
  const double across = std::hypot(ray.y, ray.z);
  double chi = std::atan2(-ray.y, ray.z);
  if (chi <= -kPi) chi = kPi;  // a signed zero must not make the half turn -180
  return {std::atan2(across, -ray.x) * kRadToDeg, chi * kRadToDeg};
}

// The frame, foot, turn and signs must all be set before the beam pixel is sought, because
// RayToPixel reads them.
Detector::Detector(const DetectorParameters& parameters) : parameters_(parameters) {
  const UntiltedFrame frame = Tilted(parameters);
  x_axis_ = frame.x_axis;
  y_axis_ = frame.y_axis;
  normal_ = frame.normal;
  foot_ = parameters.distance_mm * normal_;
  turn_cos_ = std::cos(parameters.turn_deg * kDegToRad);
  turn_sin_ = std::sin(parameters.turn_deg * kDegToRad);
  sign_x_ = parameters.flip == DetectorFlip::kX ? -1.0 : 1.0;
  sign_y_ = parameters.flip == DetectorFlip::kY ? -1.0 : 1.0;
  // The beam's line meets the plane on one side of the crystal at most.
  beam_pixel_ = RayToPixel({1.0, 0.0, 0.0});
  // A back film is met by the first ray and a transmission film by this one. An untilted top
  // detector is met by neither, and beam_pixel_ stays empty.
  if (!beam_pixel_) beam_pixel_ = RayToPixel({-1.0, 0.0, 0.0});
}

// The flip acts along the image axes before the turn. Rows are subtracted the other way round
// because they grow downwards while y grows up. With 0.1 mm pixels and no flip, a pixel 10 columns
// right of the foot has a = 1, b = 0; a turn of 90 degrees takes it to (0, 1) mm.
PlanePosition Detector::PixelToPlane(const PixelPosition& pixel) const {
  const double a = sign_x_ * (pixel.col - parameters_.normal_col) * parameters_.pixel_x_mm;
  const double b = sign_y_ * (parameters_.normal_row - pixel.row) * parameters_.pixel_y_mm;
  return {turn_cos_ * a - turn_sin_ * b, turn_sin_ * a + turn_cos_ * b};
}

// Undoes PixelToPlane in reverse order: the transposed rotation first, then the signs, which are
// their own inverses. A change to one of the two methods needs its counterpart in the other.
PixelPosition Detector::PlaneToPixel(const PlanePosition& point) const {
  const double a = turn_cos_ * point.x_mm + turn_sin_ * point.y_mm;
  const double b = -turn_sin_ * point.x_mm + turn_cos_ * point.y_mm;
  return {parameters_.normal_col + sign_x_ * a / parameters_.pixel_x_mm,
          parameters_.normal_row - sign_y_ * b / parameters_.pixel_y_mm};
}

math::Vec3d Detector::PlaneToLaboratory(const PlanePosition& point) const {
  return foot_ + point.x_mm * x_axis_ + point.y_mm * y_axis_;
}

std::optional<PlanePosition> Detector::RayToPlane(const math::Vec3d& ray) const {
  const double along = math::Dot(ray, normal_);
  // Written as a negated comparison so that a NaN is turned away too.
  if (!(along > kAlongPlane)) return std::nullopt;
  // Scaling the ray until its part along the normal equals distance_mm puts its tip on the plane;
  // taking off the foot leaves a vector within the plane.
  const math::Vec3d in_plane = (parameters_.distance_mm / along) * ray - foot_;
  const PlanePosition point{math::Dot(in_plane, x_axis_), math::Dot(in_plane, y_axis_)};
  if (!std::isfinite(point.x_mm) || !std::isfinite(point.y_mm)) return std::nullopt;
  return point;
}

// The point is at least distance_mm from the crystal, so with usable parameters there is always a
// length to divide by.
math::Vec3d Detector::PixelToRay(const PixelPosition& pixel) const {
  return math::Normalised(PlaneToLaboratory(PixelToPlane(pixel)));
}

std::optional<PixelPosition> Detector::RayToPixel(const math::Vec3d& ray) const {
  const auto point = RayToPlane(ray);
  if (!point) return std::nullopt;
  return PlaneToPixel(*point);
}

math::Vec3d Detector::PixelToNormal(const PixelPosition& pixel) const {
  return PlaneNormalOfRay(PixelToRay(pixel));
}

// A zero normal has no direction to mirror the beam in, so it is refused before RayOfPlaneNormal
// normalises it.
std::optional<PixelPosition> Detector::NormalToPixel(const math::Vec3d& normal) const {
  if (!(math::Norm(normal) > 0.0)) return std::nullopt;
  return RayToPixel(RayOfPlaneNormal(normal));
}

ScatteringAngles Detector::PixelToAngles(const PixelPosition& pixel) const {
  return AnglesOfRay(PixelToRay(pixel));
}

std::optional<PixelPosition> Detector::BeamPixel() const { return beam_pixel_; }

// The distance is counted in pixels, so with unequal pixel sizes the mask is a circle in the image
// but an ellipse on the plane. Without a beam pixel nothing is masked.
bool Detector::Masked(const PixelPosition& pixel) const {
  if (!(parameters_.mask_radius_px > 0.0) || !beam_pixel_) return false;
  return std::hypot(pixel.col - beam_pixel_->col, pixel.row - beam_pixel_->row) <
         parameters_.mask_radius_px;
}

bool Detector::InImage(const PixelPosition& pixel) const {
  const auto inside = [](double coordinate, int size) {
    // Pixel centres are whole numbers, so a width of 100 covers -0.5 up to but not including 99.5.
    // Each axis is judged alone: a size of 0 leaves only that axis unbounded.
    return size <= 0 || (coordinate >= -0.5 && coordinate < size - 0.5);
  };
  return inside(pixel.col, parameters_.width_px) && inside(pixel.row, parameters_.height_px);
}

std::optional<DetectorParameters> DetectorThroughBeam(const DetectorParameters& base,
                                                      double beam_distance_mm,
                                                      const PixelPosition& beam_pixel) {
  if (base.placement == DetectorPlacement::kTop) return std::nullopt;
  const UntiltedFrame frame = Tilted(base);
  const math::Vec3d beam_point{
      base.placement == DetectorPlacement::kBack ? beam_distance_mm : -beam_distance_mm, 0.0, 0.0};
  DetectorParameters placed = base;
  // The perpendicular distance is the beam point's projection on the tilted normal: 30 mm along
  // the beam with a single tilt of 10 degrees gives 30 cos 10 = 29.54 mm.
  placed.distance_mm = math::Dot(beam_point, frame.normal);
  if (!(placed.distance_mm > 0.0) || !std::isfinite(placed.distance_mm)) return std::nullopt;
  // Put the foot at the origin of the pixels, see where the beam's point falls, and move the foot
  // so that it falls on beam_pixel.
  placed.normal_col = 0.0;
  placed.normal_row = 0.0;
  const Detector at_origin(placed);
  // This offset lies in the plane, because the foot is the beam point's own projection on the
  // normal. In the example above it is 30 sin 10 = 5.21 mm long, or about 52 pixels of 0.1 mm;
  // without tilt it is zero and the foot lands on beam_pixel itself.
  const math::Vec3d offset = beam_point - at_origin.Foot();
  const PixelPosition beam_from_foot =
      at_origin.PlaneToPixel({math::Dot(offset, frame.x_axis), math::Dot(offset, frame.y_axis)});
  // PlaneToPixel merely adds the foot to its result, so shifting the foot shifts the beam's pixel
  // by the same amount and one subtraction is exact, with no iteration.
  placed.normal_col = beam_pixel.col - beam_from_foot.col;
  placed.normal_row = beam_pixel.row - beam_from_foot.row;
  return placed;
}

}  // namespace backlaue
