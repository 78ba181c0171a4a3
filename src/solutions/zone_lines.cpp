// The zones of an oriented crystal on a detector.
#include "solutions/zone_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <tuple>

#include "core/angles.h"
#include "crystal/cell_metric.h"

namespace backlaue {

namespace {

// Two neighbouring samples further apart than this many pixels lie on two branches of the
// section (a ray that grazes the plane runs off to infinity between them): the piece ends.
constexpr double kBranchJumpPx = 200.0;

math::Vec3d Turned(const math::Mat3d& u, const math::Vec3d& v) {
  math::Vec3d out;
  for (std::size_t i = 0; i < 3; ++i) out[i] = u[i][0] * v.x + u[i][1] * v.y + u[i][2] * v.z;
  return out;
}

double SegmentDistance(const PixelPosition& p, const PixelPosition& a, const PixelPosition& b) {
  const double dx = b.col - a.col, dy = b.row - a.row;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((p.col - a.col) * dx + (p.row - a.row) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.col - (a.col + t * dx), p.row - (a.row + t * dy));
}

}  // namespace

std::vector<ZoneAxis> ZoneAxes(int max_index) {
  std::vector<ZoneAxis> axes;
  if (max_index < 1) return axes;
  for (int u = -max_index; u <= max_index; ++u) {
    for (int v = -max_index; v <= max_index; ++v) {
      for (int w = -max_index; w <= max_index; ++w) {
        if (std::gcd(std::gcd(std::abs(u), std::abs(v)), std::abs(w)) != 1) continue;
        // Of a direction and its opposite keep the one whose first non-zero index is positive.
        const int first = u != 0 ? u : (v != 0 ? v : w);
        if (first < 0) continue;
        axes.push_back({u, v, w});
      }
    }
  }
  const auto key = [](const ZoneAxis& a) {
    return std::make_tuple(std::abs(a.u) + std::abs(a.v) + std::abs(a.w), -a.u, -a.v, -a.w);
  };
  std::sort(axes.begin(), axes.end(),
            [&](const ZoneAxis& a, const ZoneAxis& b) { return key(a) < key(b); });
  return axes;
}

math::Vec3d ZoneDirection(const CrystalDefinition& crystal, const math::Mat3d& u,
                          const ZoneAxis& axis) {
  const CellMetric m = MakeCellMetric(crystal.lengths, crystal.angles);
  // The cell's axes in the frame of the plane normals: a along x, b in the xy plane, c above it.
  const math::Vec3d a{m.a, 0.0, 0.0};
  const math::Vec3d b{m.b * m.c1, m.b * m.s1, 0.0};
  const math::Vec3d c{m.c * m.c2, m.c * m.p, m.c * m.q};
  const math::Vec3d r = a * static_cast<double>(axis.u) + b * static_cast<double>(axis.v) +
                        c * static_cast<double>(axis.w);
  return math::Normalised(Turned(u, r));
}

ZoneCurve ZoneCurveOnDetector(const math::Vec3d& direction, const ZoneAxis& axis,
                              const Detector& detector, int samples) {
  ZoneCurve curve;
  curve.axis = axis;
  const math::Vec3d z = math::Normalised(direction);
  if (math::Norm(z) == 0.0 || samples < 2) return curve;
  // Two unit vectors at right angles to the axis and to each other span the zone's normals.
  const math::Vec3d helper =
      std::fabs(z.x) < 0.9 ? math::Vec3d{1.0, 0.0, 0.0} : math::Vec3d{0.0, 1.0, 0.0};
  const math::Vec3d e1 = math::Normalised(math::Cross(z, helper));
  const math::Vec3d e2 = math::Cross(z, e1);
  std::vector<PixelPosition> piece;
  const auto close_piece = [&] {
    if (piece.size() >= 2) curve.pieces.push_back(piece);
    piece.clear();
  };
  for (int s = 0; s < samples; ++s) {
    const double t = kPi * static_cast<double>(s) / static_cast<double>(samples);
    const math::Vec3d n = e1 * std::cos(t) + e2 * std::sin(t);
    const math::Vec3d ray = RayOfPlaneNormal(n);
    const std::optional<PixelPosition> pixel = detector.RayToPixel(ray);
    if (!pixel || !detector.InImage(*pixel)) {
      close_piece();
      continue;
    }
    if (!piece.empty() &&
        std::hypot(pixel->col - piece.back().col, pixel->row - piece.back().row) > kBranchJumpPx) {
      close_piece();
    }
    piece.push_back(*pixel);
  }
  close_piece();
  // Half a turn of normals closes the curve: join the last piece to the first when they meet.
  if (curve.pieces.size() >= 2) {
    std::vector<PixelPosition>& first = curve.pieces.front();
    std::vector<PixelPosition>& last = curve.pieces.back();
    if (std::hypot(first.front().col - last.back().col, first.front().row - last.back().row) <=
        kBranchJumpPx) {
      last.insert(last.end(), first.begin(), first.end());
      curve.pieces.erase(curve.pieces.begin());
    }
  }
  return curve;
}

std::vector<ZoneCurve> ZoneCurves(const CrystalDefinition& crystal, const math::Mat3d& u,
                                  const Detector& detector, int max_index, int samples) {
  std::vector<ZoneCurve> curves;
  for (const ZoneAxis& axis : ZoneAxes(max_index)) {
    ZoneCurve curve = ZoneCurveOnDetector(ZoneDirection(crystal, u, axis), axis, detector, samples);
    if (!curve.pieces.empty()) curves.push_back(std::move(curve));
  }
  return curves;
}

std::optional<ZoneAxis> ZoneAtPixel(const std::vector<ZoneCurve>& curves,
                                    const PixelPosition& pixel, double tolerance_px) {
  std::optional<ZoneAxis> nearest;
  double best = tolerance_px;
  for (const ZoneCurve& curve : curves) {
    for (const std::vector<PixelPosition>& piece : curve.pieces) {
      for (std::size_t i = 0; i + 1 < piece.size(); ++i) {
        const double d = SegmentDistance(pixel, piece[i], piece[i + 1]);
        if (d <= best) {
          best = d;
          nearest = curve.axis;
        }
      }
    }
  }
  return nearest;
}

}  // namespace backlaue
