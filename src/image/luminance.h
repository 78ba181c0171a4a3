// The grey value of a colour pixel.
#pragma once

namespace backlaue {

// Rec. 601 luma weights. They are the weights by which a JPEG's Y channel is made from its RGB, so
// a colour JPEG decoded straight to grey and a colour TIFF or PNG give the same grey for the same
// colours. The sum of the weights is 1, so a saturated white stays at full scale.
inline constexpr double kLumaRed = 0.299;
inline constexpr double kLumaGreen = 0.587;
inline constexpr double kLumaBlue = 0.114;

inline double Luminance(double red, double green, double blue) {
  return kLumaRed * red + kLumaGreen * green + kLumaBlue * blue;
}

}  // namespace backlaue
