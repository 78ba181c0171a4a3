// How far above its background a sum of pixels must stand to be signal rather than noise.
#pragma once

namespace backlaue {

// The natural logarithm of the chance that Gaussian noise exceeds z standard deviations.
double LogGaussianTail(double z);

// The x at which a Gamma distribution of this shape (and scale 1) has the chance e^log_chance of
// being exceeded. shape > 0; log_chance < log(0.5).
double GammaUpperQuantile(double shape, double log_chance);

// The noise of a sum of `pixels` pixels about its background, as the spot search sees it.
struct SumNoise {
  double sigma = 0.0;  // the measured standard deviation of the sum
  double floor = 0.0;  // the least standard deviation taken, whatever was measured
  // How far the background of one pixel lies above the lowest value that the pixels pile up at
  // (0 for counts, the clipping level of a clipped frame); +infinity when the values are not
  // bounded near the background.
  double height = 0.0;
  int pixels = 1;
  double quantum = 0.0;  // the step of the stored values (1 for counts), 0 for continuous ones
};

// The excess over the background that noise reaches only with the odds of z standard deviations
// of Gaussian noise. That is z sigma (no less than z floor) for noise that is symmetric; noise
// bounded just below its background (a few counts a pixel, a clipped or exponential background)
// has a long upper tail, and the threshold is then also no lower than the tail of a Gamma
// distribution with the sum's height above that bound and its variance (no less than a Poisson
// variance of that height in quanta), which holds for Poisson counts and exponential noise alike.
double NoiseThreshold(double z, const SumNoise& noise);

}  // namespace backlaue
