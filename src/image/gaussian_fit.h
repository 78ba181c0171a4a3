// A least-squares fit of a round 2-D Gaussian on a flat offset, for the centre of a spot.
#pragma once

#include <optional>
#include <vector>

namespace backlaue {

struct FitSample {
  double col = 0.0;
  double row = 0.0;
  double value = 0.0;
};

struct GaussianSpot {
  double amplitude = 0.0;
  double col = 0.0;
  double row = 0.0;
  double sigma = 1.0;  // pixels
  double offset = 0.0;
};

// Fits value = amplitude exp(-((col - c0)^2 + (row - r0)^2) / (2 sigma^2)) + offset to the samples
// by Levenberg-Marquardt from the start given. nullopt when the fit does not converge, or ends with
// a non-positive amplitude, a width outside 0.3 to max_sigma pixels, or a centre more than
// max_shift pixels from the start.
std::optional<GaussianSpot> FitGaussianSpot(const std::vector<FitSample>& samples,
                                            const GaussianSpot& start, double max_sigma,
                                            double max_shift);

}  // namespace backlaue
