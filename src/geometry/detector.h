// The detector: a plane of pixels placed about the crystal, and the way from a pixel to a ray and
// to the plane normal that reflects the beam into it, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/vec3.h"

namespace backlaue {

// The laboratory frame: the crystal at the origin, the beam travelling along -x, z up.
//
// kBack:         between the source and the crystal, facing it (the back-reflection film); untilted
//                it is the plane x = +D, its x along -y and its y along +z.
// kTransmission: beyond the crystal, facing it; untilted the plane x = -D, its x and y along the
//                same laboratory directions as a back film's (-y and +z).
// kTop:          above the crystal (2-theta = 90 degrees at its foot); untilted the plane z = +D,
//                its x along +y and its y along +x, so that the rows of the image run along the
//                beam's travel as the peer programs of such detectors have them.
enum class DetectorPlacement { kBack, kTransmission, kTop };

// Which plane axis runs against the image axis: with kX the plane x grows to the left of the
// image, with kY the plane y grows down the image.
enum class DetectorFlip { kNone, kX, kY };

// Pixel centres sit at integer coordinates counted from 0 at the top-left pixel; col runs right
// and row down the image.
struct PixelPosition {
  double col = 0.0;
  double row = 0.0;
};

// A point of the detector plane in millimetres from the foot of the perpendicular from the
// crystal, along the plane's own (tilted) x and y axes.
struct PlanePosition {
  double x_mm = 0.0;
  double y_mm = 0.0;
};

// The angles of a scattered ray: 2-theta from the direction of the beam's travel, and chi, its
// azimuth about the beam, 0 towards +z and positive towards -y (the peer programs' convention of a
// detector above the crystal). Degrees.
struct ScatteringAngles {
  double two_theta_deg = 0.0;
  double chi_deg = 0.0;
};

// What places and scales a detector. The plane is tilted from its untilted place (above) about
// its own x axis by tilt_x_deg, then about its own y axis, as that first tilt left it, by
// tilt_y_deg (right-handed, degrees); the foot of the perpendicular from the crystal is at
// distance_mm along the tilted normal. Turning the pixel grid in the plane by turn_deg carries the
// image's (flipped) x and y onto the plane's axes, counter-clockwise as seen with the plane's x to
// the right and y up.
struct DetectorParameters {
  DetectorPlacement placement = DetectorPlacement::kBack;
  double distance_mm = 30.0;  // perpendicular, crystal to plane
  double normal_col = 0.0;    // the pixel at the foot of the perpendicular
  double normal_row = 0.0;
  double tilt_x_deg = 0.0;
  double tilt_y_deg = 0.0;
  double turn_deg = 0.0;
  double pixel_x_mm = 0.1;  // the size of a pixel along col and along row
  double pixel_y_mm = 0.1;
  DetectorFlip flip = DetectorFlip::kNone;
  int width_px = 0;  // the image size (0: not known, nothing is outside it)
  int height_px = 0;
  // The collimator hole of a back film or the beam stop of a transmission film, about the pixel
  // where the beam meets the plane (0: none).
  double mask_radius_px = 0.0;
};

// The least distance and pixel size keep the plane's frame and a pixel's ray within the range of
// double numbers (a distance of 1e-300 mm squares to nothing).
inline constexpr double kMinDetectorDistanceMm = 0.01;
inline constexpr double kMaxDetectorDistanceMm = 10000.0;
inline constexpr double kMinDetectorPixelMm = 1e-4;
inline constexpr double kMaxDetectorTiltDeg = 45.0;
inline constexpr double kMaxDetectorPixelMm = 100.0;
inline constexpr double kMaxDetectorPixels = 1.0e6;  // bounds the foot, the mask and the image
// Empty when the parameters make a detector: every value finite; the distance from
// kMinDetectorDistanceMm to kMaxDetectorDistanceMm; both tilts within kMaxDetectorTiltDeg; the turn
// within 180 degrees; both pixel sizes from kMinDetectorPixelMm to kMaxDetectorPixelMm; the foot
// within kMaxDetectorPixels of the image origin; the image size and the mask radius from 0 to
// kMaxDetectorPixels. Otherwise the text that says which value is wrong.
std::string DetectorError(const DetectorParameters& parameters);

const char* DetectorPlacementName(DetectorPlacement placement);  // "back", "transmission", "top"
std::optional<DetectorPlacement> ParseDetectorPlacement(std::string_view text);
// "none", "x" or "y", and back (nullopt for any other text).
const char* DetectorFlipName(DetectorFlip flip);
std::optional<DetectorFlip> ParseDetectorFlip(std::string_view text);

// The plane normal that reflects the beam into the unit ray: the bisector of the ray and the
// reversed beam (+x). The zero vector for the undeflected ray (-x).
math::Vec3d PlaneNormalOfRay(const math::Vec3d& ray);
// The unit ray that a plane of normal n (any length but zero) reflects from the beam: the mirror
// image of the beam's direction (-1, 0, 0) in the plane.
math::Vec3d RayOfPlaneNormal(const math::Vec3d& normal);
// 2-theta and chi of a ray (any length but zero).
ScatteringAngles AnglesOfRay(const math::Vec3d& ray);

// A detector placed in the laboratory: the parameters, with the plane's frame worked out once.
// The parameters must be usable (DetectorError empty).
class Detector {
 public:
  explicit Detector(const DetectorParameters& parameters);

  const DetectorParameters& Parameters() const { return parameters_; }
  // The plane's frame in the laboratory: the foot of the perpendicular, the plane's x and y axes
  // and its unit normal, away from the crystal.
  const math::Vec3d& Foot() const { return foot_; }
  const math::Vec3d& XAxis() const { return x_axis_; }
  const math::Vec3d& YAxis() const { return y_axis_; }
  const math::Vec3d& Normal() const { return normal_; }

  PlanePosition PixelToPlane(const PixelPosition& pixel) const;
  PixelPosition PlaneToPixel(const PlanePosition& point) const;
  math::Vec3d PlaneToLaboratory(const PlanePosition& point) const;
  // Where the ray from the crystal along `ray` (any length) meets the plane; nullopt when it runs
  // along the plane or away from it.
  std::optional<PlanePosition> RayToPlane(const math::Vec3d& ray) const;

  // The unit ray from the crystal to the pixel.
  math::Vec3d PixelToRay(const PixelPosition& pixel) const;
  std::optional<PixelPosition> RayToPixel(const math::Vec3d& ray) const;
  // The unit plane normal that reflects the beam into the pixel (zero for the undeflected ray).
  math::Vec3d PixelToNormal(const PixelPosition& pixel) const;
  // The pixel that the plane of normal n reflects the beam into; nullopt when the reflected ray
  // misses the detector's plane.
  std::optional<PixelPosition> NormalToPixel(const math::Vec3d& normal) const;
  ScatteringAngles PixelToAngles(const PixelPosition& pixel) const;

  // Where the line of the direct beam meets the plane: on the way in (a back film's collimator
  // hole) or on the way out (a transmission film's beam stop); nullopt when it runs along it.
  std::optional<PixelPosition> BeamPixel() const;
  // Within the mask radius of the beam pixel.
  bool Masked(const PixelPosition& pixel) const;
  // Within the image (always, when its size is not known).
  bool InImage(const PixelPosition& pixel) const;

 private:
  DetectorParameters parameters_;
  math::Vec3d foot_, x_axis_, y_axis_, normal_;
  double turn_cos_ = 1.0, turn_sin_ = 0.0;
  double sign_x_ = 1.0, sign_y_ = 1.0;
  std::optional<PixelPosition> beam_pixel_;
};

// The parameters of a back or transmission detector given, as the film calibration has it, by the
// point where the beam meets the plane: at beam_distance_mm from the crystal along the beam's line,
// at beam_pixel; the placement, tilts, turn, pixel sizes, flip, image size and mask come from
// `base`. nullopt for a top detector, or when the tilted plane would pass the crystal's side.
std::optional<DetectorParameters> DetectorThroughBeam(const DetectorParameters& base,
                                                      double beam_distance_mm,
                                                      const PixelPosition& beam_pixel);

}  // namespace backlaue
