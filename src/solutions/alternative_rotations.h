// The other three rotation pairs that bring a plane normal onto the beam axis (pure).
#pragma once

namespace backlaue {

// Six angles in degrees: Beta then Alpha, Gamma then Alpha, Gamma then Beta. Alpha turns about z,
// Beta about y, Gamma about x; each pair, first angle first, carries the unit normal with the
// angles (a, b) of VectorToAngles onto +x.
struct RotationPairs {
  float beta2 = 0.0f, alpha2 = 0.0f;
  float gamma3 = 0.0f, alpha3 = 0.0f;
  float gamma4 = 0.0f, beta4 = 0.0f;
};

// a in [-90, 270) and b in [-90, 90] as VectorToAngles gives them. The trigonometry runs in double
// precision so that the right angles of the special cases are met exactly.
RotationPairs AlternativeRotations(float a, float b);

// An angle as it is shown: below a millionth of a degree it is the rounding left by the cell
// metric (the cosine of 90 degrees is not exactly 0 with the degree constant) and becomes 0;
// -0 becomes 0.
float ShownAngle(float degrees);

}  // namespace backlaue
