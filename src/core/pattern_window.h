// The pattern window of the classic 640 x 480 screen and its film-to-pixel scale: where the
// screen, the work arrays and the printed pattern place a spot.
#pragma once

namespace backlaue {

inline constexpr int kWindowLeft = 450;
inline constexpr int kWindowRight = 630;
inline constexpr int kWindowTop = 60;
inline constexpr int kWindowBottom = 300;
inline constexpr double kPixelsPerCm = 19.63370449;

}  // namespace backlaue
