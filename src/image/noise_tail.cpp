// How far above its background a sum of pixels must stand to be signal rather than noise.
#include "image/noise_tail.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace backlaue {

namespace {

// Beyond this shape the Wilson-Hilferty cube-root form of the Gamma quantile is exact to a few
// parts in a thousand at the far tail, and the continued fraction would take thousands of steps.
constexpr double kLargeShape = 1.0e4;

// log Q(shape, x), the regularized upper incomplete Gamma function: the series of P below
// x = shape + 1, the continued fraction of Q above (Press et al., Numerical Recipes, 6.2).
double LogUpperGamma(double shape, double x) {
  if (!(x > 0.0)) return 0.0;
  const double log_front = -x + shape * std::log(x) - std::lgamma(shape);
  if (x < shape + 1.0) {
    double term = 1.0 / shape, sum = term;
    for (int n = 1; n < 100000; ++n) {
      term *= x / (shape + n);
      sum += term;
      if (term < sum * 1e-16) break;
    }
    return std::log1p(-std::min(1.0, std::exp(log_front) * sum));
  }
  constexpr double kTiny = 1e-300;
  double b = x + 1.0 - shape, c = 1.0 / kTiny, d = 1.0 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - shape);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < 1e-15) break;
  }
  return log_front + std::log(h);
}

// The z whose Gaussian tail has the chance e^log_chance.
double GaussianQuantile(double log_chance) {
  double low = 0.0, high = 1.0;
  while (LogGaussianTail(high) > log_chance && high < 1e6) high *= 2.0;
  for (int i = 0; i < 100; ++i) {
    const double middle = 0.5 * (low + high);
    (LogGaussianTail(middle) > log_chance ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

}  // namespace

double LogGaussianTail(double z) {
  if (z < 30.0) return std::log(0.5 * std::erfc(z / std::numbers::sqrt2));
  // The asymptotic form, where erfc underflows: phi(z) / z (1 - 1 / z^2).
  return -0.5 * z * z - std::log(z * std::sqrt(2.0 * std::numbers::pi)) +
         std::log1p(-1.0 / (z * z));
}

double GammaUpperQuantile(double shape, double log_chance) {
  if (shape > kLargeShape) {
    const double z = GaussianQuantile(log_chance);
    const double cube = 1.0 - 1.0 / (9.0 * shape) + z / (3.0 * std::sqrt(shape));
    return shape * cube * cube * cube;
  }
  // Bisection in x between the mean, which is exceeded more often than log_chance allows, and a
  // bound found by doubling.
  double low = shape, high = shape + 1.0;
  while (LogUpperGamma(shape, high) > log_chance && high < 1e300)
    high = shape + 2.0 * (high - shape);
  for (int i = 0; i < 200 && high - low > 1e-9 * high; ++i) {
    const double middle = 0.5 * (low + high);
    (LogUpperGamma(shape, middle) > log_chance ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

double NoiseThreshold(double z, const SumNoise& noise) {
  const double gaussian = z * std::max(noise.sigma, noise.floor);
  const double mean = noise.pixels * noise.height;
  if (!std::isfinite(mean) || !(mean > 0.0) || !(noise.sigma > 0.0)) return gaussian;
  // The sum above the bound as a Gamma distribution of that mean and variance: scale
  // variance / mean, shape mean / scale.
  const double variance = std::max(noise.sigma * noise.sigma, mean * noise.quantum);
  const double scale = variance / mean;
  const double shape = mean / scale;
  const double tail = scale * GammaUpperQuantile(shape, LogGaussianTail(z)) - mean;
  return std::max(gaussian, tail);
}

}  // namespace backlaue
