// The zones of an oriented crystal on a detector: for a lattice direction [u v w], the curve on
// which the reflections of every plane parallel to it lie, and the zone under a pixel.
#pragma once

#include <optional>
#include <vector>

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// A lattice direction u a + v b + w c: whole numbers with no common divisor.
struct ZoneAxis {
  int u = 0, v = 0, w = 0;
  friend constexpr bool operator==(const ZoneAxis&, const ZoneAxis&) = default;
};

// The curve of one zone within the image, as polylines of pixel positions: one piece for every
// stretch that stays on the detector, broken where the reflected rays leave it.
struct ZoneCurve {
  ZoneAxis axis;
  std::vector<std::vector<PixelPosition>> pieces;
};

// The zone axes up to max_index (every |u|, |v|, |w| at most max_index), one of each pair of
// opposite directions, without common divisors; sorted by |u| + |v| + |w|, then from the largest
// indices down, as the poles of the stereogram are.
std::vector<ZoneAxis> ZoneAxes(int max_index);

// The direction of [u v w] in the laboratory: the direct-lattice vector in the crystal's
// Cartesian axes (those of the plane normals' indices), turned by `u`; unit length.
math::Vec3d ZoneDirection(const CrystalDefinition& crystal, const math::Mat3d& u,
                          const ZoneAxis& axis);

// The reflected rays of the planes of a zone: every normal at right angles to the axis reflects
// the beam (travelling along -x) into a ray on the cone about the axis through the reversed beam,
// so that the reflections of a zone lie on that cone's section with the detector (an ellipse
// through the beam spot of a transmission film, a hyperbola on a back film). `samples` normals
// over half a turn (the other half repeats the rays); the pieces hold the samples whose rays meet
// the detector within its image.
ZoneCurve ZoneCurveOnDetector(const math::Vec3d& direction, const ZoneAxis& axis,
                              const Detector& detector, int samples = 720);

// Every zone up to max_index that crosses the image.
std::vector<ZoneCurve> ZoneCurves(const CrystalDefinition& crystal, const math::Mat3d& u,
                                  const Detector& detector, int max_index, int samples = 720);

// The zone whose curve passes nearest the pixel, when within tolerance_px of it.
std::optional<ZoneAxis> ZoneAtPixel(const std::vector<ZoneCurve>& curves,
                                    const PixelPosition& pixel, double tolerance_px);

}  // namespace backlaue
