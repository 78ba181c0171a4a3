// Nonlinear least squares (GSL's trust-region Levenberg-Marquardt) and the singular values of a
// Jacobian, behind owners of GSL's workspaces, for every fit of the program.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace backlaue {

// The residuals at the parameters x (x.size() of them), `residuals` values into r.
using ResidualFunction = std::function<void(const std::vector<double>& x, double* r)>;

struct LeastSquaresSettings {
  int max_iterations = 200;
  double step_tolerance = 1e-12;      // of the parameters' relative change
  double gradient_tolerance = 1e-12;  // of the scaled gradient
};

struct LeastSquaresFit {
  std::vector<double> x;  // where the solver ended (the start when it could not begin)
  double cost = 0.0;      // the sum of squares there
  bool started = false;   // the workspace was made and the solver began
};

// Levenberg-Marquardt with Moré's scaling and forward-difference derivatives from `start`. GSL's
// error handler is off: its failures come back as `started` false or a cost that is not finite.
LeastSquaresFit SolveLeastSquares(size_t residuals, const std::vector<double>& start,
                                  const ResidualFunction& f,
                                  const LeastSquaresSettings& settings = {});

// The thin singular value decomposition J = W S V^T of an n x p matrix (n >= p, row-major):
// the singular values, largest first, and V (p x p, row-major). Empty when it fails.
struct SingularValues {
  std::vector<double> values;
  std::vector<double> v;
  bool ok() const { return !values.empty(); }
};
SingularValues DecomposeSingular(const std::vector<double>& j, size_t n, size_t p);

// The sum of squares of values.
double SumOfSquares(const std::vector<double>& values);

}  // namespace backlaue
