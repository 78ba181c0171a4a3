// A least-squares fit of a round 2-D Gaussian on a flat offset, for the centre of a spot.
#include "image/gaussian_fit.h"

#include <array>
#include <cmath>

namespace backlaue {

namespace {

// This order is shared by FromVector, the start vector in FitGaussianSpot and the derivatives in
// Residuals; bare indices such as p[3] for sigma rely on it.
constexpr int kParameters = 5;  // amplitude, col, row, sigma, offset
using Vector = std::array<double, kParameters>;
using Matrix = std::array<std::array<double, kParameters>, kParameters>;

GaussianSpot FromVector(const Vector& p) { return {p[0], p[1], p[2], p[3], p[4]}; }

// The residual sum of squares, and the normal equations J^T J and J^T r at p.
double Residuals(const std::vector<FitSample>& samples, const Vector& p, Matrix* jtj, Vector* jtr) {
  // Both sums are added to below, so they start from zero. Pass both pointers or neither: the loop
  // tests jtj alone before it fills the two.
  if (jtj != nullptr) *jtj = Matrix{};
  if (jtr != nullptr) *jtr = Vector{};
  // Needs a nonzero sigma. FitGaussianSpot sees to it: the start must be above 0 and a trial above
  // 0.05.
  const double inverse_s2 = 1.0 / (p[3] * p[3]);
  double sum = 0.0;
  for (const FitSample& sample : samples) {
    const double dc = sample.col - p[1];
    const double dr = sample.row - p[2];
    const double d2 = dc * dc + dr * dr;
    const double g = std::exp(-0.5 * d2 * inverse_s2);
    const double residual = sample.value - (p[0] * g + p[4]);
    sum += residual * residual;
    if (jtj == nullptr) continue;
    const double ag = p[0] * g;
    // The derivatives of the model by each parameter. The one by sigma is A g d2 / sigma^3, hence
    // the extra division by p[3]. The residual is sample less model, so the solved step is added
    // to p, not subtracted.
    const Vector j = {g, ag * dc * inverse_s2, ag * dr * inverse_s2, ag * d2 * inverse_s2 / p[3],
                      1.0};
    for (int a = 0; a < kParameters; ++a) {
      (*jtr)[a] += j[a] * residual;
      // Fills the lower triangle; the loop after the samples mirrors it, as Solve reads the whole
      // matrix.
      for (int b = 0; b <= a; ++b) (*jtj)[a][b] += j[a] * j[b];
    }
  }
  if (jtj != nullptr) {
    for (int a = 0; a < kParameters; ++a) {
      for (int b = a + 1; b < kParameters; ++b) (*jtj)[a][b] = (*jtj)[b][a];
    }
  }
  return sum;
}

// Solves m x = v by Gaussian elimination with partial pivoting; false when m is singular.
bool Solve(Matrix m, Vector v, Vector& x) {
  for (int col = 0; col < kParameters; ++col) {
    int pivot = col;
    for (int r = col + 1; r < kParameters; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    // Written as a negation so that a NaN pivot counts as singular too.
    if (!(std::fabs(m[pivot][col]) > 1e-300)) return false;
    std::swap(m[pivot], m[col]);
    std::swap(v[pivot], v[col]);
    for (int r = col + 1; r < kParameters; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < kParameters; ++c) m[r][c] -= f * m[col][c];
      v[r] -= f * v[col];
    }
  }
  // Runs from the last row up, so the x[c] to the right of the diagonal are already known.
  for (int r = kParameters - 1; r >= 0; --r) {
    double s = v[r];
    for (int c = r + 1; c < kParameters; ++c) s -= m[r][c] * x[c];
    x[r] = s / m[r][r];
  }
  return true;
}

}  // namespace

std::optional<GaussianSpot> FitGaussianSpot(const std::vector<FitSample>& samples,
                                            const GaussianSpot& start, double max_sigma,
                                            double max_shift) {
  // At least 10 samples, two for each parameter. The negated test also refuses a NaN sigma.
  if (samples.size() < 2 * static_cast<size_t>(kParameters) || !(start.sigma > 0.0))
    return std::nullopt;
  Vector p = {start.amplitude, start.col, start.row, start.sigma, start.offset};
  Matrix jtj;
  Vector jtr;
  double cost = Residuals(samples, p, &jtj, &jtr);
  double lambda = 1e-3;
  bool converged = false;
  for (int iteration = 0; iteration < 30 && !converged; ++iteration) {
    Matrix damped = jtj;
    // A small lambda leaves nearly the plain Gauss-Newton step; a large one shortens it and turns
    // it towards steepest descent.
    for (int a = 0; a < kParameters; ++a) damped[a][a] *= 1.0 + lambda;
    Vector step{};
    if (!Solve(damped, jtr, step)) return std::nullopt;
    Vector trial = p;
    for (int a = 0; a < kParameters; ++a) trial[a] += step[a];
    // A width this small, or NaN, is not evaluated. The step is solved again from the same p with
    // more damping, at the cost of one iteration.
    if (!(trial[3] > 0.05)) {
      lambda *= 10.0;
      continue;
    }
    const double trial_cost = Residuals(samples, trial, nullptr, nullptr);
    // Counts only the centre and the width, which are in pixels; amplitude and offset are in the
    // units of the samples.
    const double moved = std::fabs(step[1]) + std::fabs(step[2]) + std::fabs(step[3]);
    // Equality is accepted, so that a start already at the minimum can converge.
    if (std::isfinite(trial_cost) && trial_cost <= cost) {
      p = trial;
      // The derivatives are renewed only after an accepted step; a rejected one leaves p, jtj and
      // jtr matching each other.
      cost = Residuals(samples, p, &jtj, &jtr);
      lambda = std::max(lambda * 0.1, 1e-9);
      converged = moved < 1e-4;
    } else {
      // A step too small to lower the cost any more is the minimum within rounding.
      converged = moved < 1e-6;
      lambda *= 10.0;
      if (lambda > 1e8) break;
    }
  }
  if (!converged) return std::nullopt;
  const GaussianSpot fit = FromVector(p);
  if (!(fit.amplitude > 0.0) || !(fit.sigma >= 0.3) || fit.sigma > max_sigma) return std::nullopt;
  if (std::hypot(fit.col - start.col, fit.row - start.row) > max_shift) return std::nullopt;
  // Catches what the tests above let through, such as an infinite amplitude or a NaN offset.
  for (const double value : p) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return fit;
}

}  // namespace backlaue
