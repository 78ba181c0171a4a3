// The other three rotation pairs that bring a plane normal onto the beam axis (pure).
//
// With P' = (cos a cos b, -sin a cos b, sin b) and the right-handed rotations Rx, Ry, Rz:
//   Rz(Alpha2) Ry(Beta2) P' = x:  tan Beta2 = tan b / cos a, then Alpha2 turns the vector in the
//                                  x-y plane onto x;
//   Rz(Alpha3) Rx(Gamma3) P' = x: tan Gamma3 = tan b / sin a;
//   Ry(Beta4) Rx(Gamma4) P' = x:  tan Gamma4 = -sin a / tan b.
// Among the equivalent angles, the case tables choose by the quadrants of a and b; the special
// values stand where a general formula would divide by zero or take the tangent of a right angle.
#include "solutions/alternative_rotations.h"

#include <cmath>

#include "core/angles.h"

namespace backlaue {

namespace {
constexpr double kEpsilon = 1e-9;

bool Near(double x, double value) { return std::fabs(x - value) < kEpsilon; }
bool In(double x, double low, double high) { return x >= low && x <= high; }

// The band row (1 to 8) of the case tables for the angles after the replacement.
int Row(double a, double b) {
  if (In(a, -90, 0) && In(b, 0, 90)) return 1;
  if (In(a, -90, 0) && In(b, -90, 0)) return 2;
  if (In(a, 0, 90) && In(b, 0, 90)) return 3;
  if (In(a, 0, 90) && In(b, -90, 0)) return 4;
  if (In(a, 180, 270) && In(b, 0, 90)) return 5;
  if (In(a, 180, 270) && In(b, -90, 0)) return 6;
  if (In(a, -270, -180) && In(b, -90, 0)) return 7;
  return 8;
}

float Clean(double x) { return ShownAngle(static_cast<float>(x)); }
}  // namespace

float ShownAngle(float degrees) { return std::fabs(degrees) < 1e-6f ? 0.0f : degrees; }

RotationPairs AlternativeRotations(float a_in, float b_in) {
  double a = a_in;
  const double b = b_in;
  if (a > 90.0 && a < 180.0) a -= 360.0;
  const double ar = a * kDegToRad, br = b * kDegToRad;
  const double s = std::sin(ar) * std::cos(br);
  const double c = std::cos(ar) * std::cos(br);
  const double t1 = std::atan(s / std::sqrt(1.0 - s * s)) * kRadToDeg;
  const double t2 = std::atan(std::sqrt(1.0 - c * c) / c) * kRadToDeg;
  const double bt = std::atan(std::tan(br) / std::cos(ar)) * kRadToDeg;
  const double gm = std::atan(std::tan(br) / std::sin(ar)) * kRadToDeg;
  const double gx = -std::atan(std::sin(ar) / std::tan(br)) * kRadToDeg;
  const int row = Row(a, b);
  RotationPairs r;

  // Beta then Alpha.
  double beta2 = bt, alpha2 = t1;
  switch (row) {
    case 1:
      if (Near(b, 90) || Near(a, -90)) beta2 = 90;
      if (Near(a, -90) && Near(b, 0)) alpha2 = -90;
      break;
    case 2:
      if (Near(b, -90) || Near(a, -90)) beta2 = -90;
      if (Near(a, -90) && Near(b, 0)) alpha2 = -90;
      break;
    case 3:
      if (Near(b, 90) || Near(a, 90)) beta2 = 90;
      if (Near(a, 90) && Near(b, 0)) alpha2 = 90;
      break;
    case 4:
      if (Near(b, -90) || Near(a, 90)) beta2 = -90;
      if (Near(a, 90) && Near(b, 0)) alpha2 = 90;
      break;
    case 5:
      if (Near(b, 90) || Near(a, 270)) beta2 = -90;
      alpha2 = (Near(a, 270) && Near(b, 0)) ? 270 : 180 - t1;
      break;
    case 6:
      if (Near(b, -90) || Near(a, 270)) beta2 = 90;
      alpha2 = (Near(a, 270) && Near(b, 0)) ? 270 : 180 - t1;
      break;
    case 7:
      if (Near(b, -90) || Near(a, -270)) beta2 = 90;
      alpha2 = (Near(a, -270) && Near(b, 0)) ? 90 : 180 - t1;
      break;
    default:
      if (Near(b, 90) || Near(a, -270)) beta2 = -90;
      alpha2 = (Near(a, -270) && Near(b, 0)) ? 90 : 180 - t1;
      break;
  }

  // Gamma then Alpha.
  double gamma3 = gm, alpha3 = 0.0;
  switch (row) {
    case 1:
      if (Near(b, 90) || Near(a, 0)) gamma3 = -90;
      alpha3 = (Near(a, -90) || Near(b, 90)) ? -90 : -t2;
      break;
    case 2:
      if (Near(b, -90) || Near(a, 0)) gamma3 = 90;
      alpha3 = (Near(a, -90) || Near(b, -90)) ? -90 : -t2;
      break;
    case 3:
      if (Near(b, 90) || Near(a, 0)) gamma3 = 90;
      alpha3 = (Near(a, 90) || Near(b, 90)) ? 90 : t2;
      break;
    case 4:
      if (Near(b, -90) || Near(a, 0)) gamma3 = -90;
      alpha3 = (Near(a, 90) || Near(b, -90)) ? 90 : t2;
      break;
    case 5:
      if (Near(b, 90) || Near(a, 180)) gamma3 = -90;
      alpha3 = (Near(a, 270) || Near(b, 90)) ? 270 : 180 - t2;
      break;
    case 6:
      if (Near(b, -90) || Near(a, 180)) gamma3 = 90;
      alpha3 = (Near(a, 270) || Near(b, -90)) ? 270 : 180 - t2;
      break;
    case 7:
      if (Near(b, -90) || Near(a, -180)) gamma3 = -90;
      alpha3 = (Near(a, -270) || Near(b, -90)) ? -270 : t2 - 180;
      break;
    default:
      if (Near(b, 90) || Near(a, -180)) gamma3 = 90;
      alpha3 = (Near(a, -270) || Near(b, 90)) ? -270 : t2 - 180;
      break;
  }

  // Gamma then Beta; of the two special conditions of Gamma the first that holds decides.
  double gamma4 = gx, beta4 = 0.0;
  auto gamma_special = [&](double pole, double zero_value) {
    if (Near(b, pole)) {
      gamma4 = 0;
    } else if (Near(b, 0)) {
      gamma4 = zero_value;
    }
  };
  switch (row) {
    case 1:
      gamma_special(90, 90);
      beta4 = (Near(a, -90) || Near(b, 90)) ? 90 : t2;
      break;
    case 2:
      gamma_special(-90, -90);
      beta4 = (Near(a, -90) || Near(b, -90)) ? -90 : -t2;
      break;
    case 3:
      gamma_special(90, -90);
      beta4 = (Near(a, 90) || Near(b, 90)) ? 90 : t2;
      break;
    case 4:
      gamma_special(-90, 90);
      beta4 = (Near(a, 90) || Near(b, -90)) ? -90 : -t2;
      break;
    case 5:
      gamma_special(90, 90);
      beta4 = (Near(a, 270) || Near(b, 90)) ? 90 : t2 + 180;
      break;
    case 6:
      gamma_special(-90, -90);
      beta4 = (Near(a, 270) || Near(b, -90)) ? -90 : -180 - t2;
      break;
    case 7:
      gamma_special(-90, 90);
      beta4 = (Near(a, -270) || Near(b, -90)) ? -90 : -180 - t2;
      break;
    default:
      gamma_special(90, -90);
      beta4 = (Near(a, -270) || Near(b, 90)) ? 90 : t2 + 180;
      break;
  }

  r.beta2 = Clean(beta2);
  r.alpha2 = Clean(alpha2);
  r.gamma3 = Clean(gamma3);
  r.alpha3 = Clean(alpha3);
  r.gamma4 = Clean(gamma4);
  r.beta4 = Clean(beta4);
  return r;
}

}  // namespace backlaue
