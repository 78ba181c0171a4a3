// Angle constants: pi, the degree, and the rounded values of them that stored results depend on.
//
// The conversions between degrees and radians, and several other angles, are the ten-digit
// decimal values the program has always used, not the nearest doubles of the exact ones; every
// stored angle of a simulation, a search or a solver follows from them, so they stay as they are.
#pragma once

namespace backlaue {

// Pi to the precision of a double.
inline constexpr double kPi = 3.14159265358979323846;

// One degree in radians and one radian in degrees, to ten significant digits.
inline constexpr double kDegToRad = 0.01745329252;
inline constexpr double kRadToDeg = 57.29577951;

// Three degrees in radians to ten digits: spot 2 may lie three angular tolerances off its plane.
inline constexpr double kThreeDegreesInRadians = 0.05235987756;

// Pi and pi / 2 rounded to single precision (3.1415927 and 1.5707964): the twist of a half turn
// and the right angle of a rotation axis along a coordinate axis.
inline constexpr float kSinglePrecisionPi = static_cast<float>(kPi);
inline constexpr double kSinglePrecisionRightAngle = static_cast<double>(1.5707963705f);

// Pi / 2 and 2 pi to ten digits, as the intensity model has them.
inline constexpr double kHalfPiTenDigits = 1.570796327;
inline constexpr double kTwoPiTenDigits = 6.283185307;

}  // namespace backlaue
