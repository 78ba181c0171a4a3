// Nonlinear least squares (GSL's trust-region Levenberg-Marquardt) and the singular values of a
// Jacobian, behind owners of GSL's workspaces, for every fit of the program.
#include "solutions/least_squares.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <mutex>

#include "solutions/gsl_owners.h"

namespace backlaue {

namespace {

// Failures come back as status values; GSL's default handler would abort the program.
void QuietGsl() {
  // The handler is one setting for the whole process, so it is switched off once, even when fits
  // start on several threads.
  static std::once_flag handler_off;
  std::call_once(handler_off, [] { gsl_set_error_handler_off(); });
}

// Carries the residual function through GSL's untyped `params` pointer; it borrows the function
// and does not own it.
struct Callback {
  const ResidualFunction* f = nullptr;
};

int GslResiduals(const gsl_vector* x, void* data, gsl_vector* f) {
  const Callback& callback = *static_cast<const Callback*>(data);
  // GSL hands the columns of its finite-difference Jacobian in as strided views.
  std::vector<double> at(x->size), r(f->size);
  // Element access follows the stride; copying from the raw data pointer would read wrong values.
  for (size_t k = 0; k < x->size; ++k) at[k] = gsl_vector_get(x, k);
  (*callback.f)(at, r.data());
  for (size_t i = 0; i < f->size; ++i) gsl_vector_set(f, i, r[i]);
  return GSL_SUCCESS;
}

}  // namespace

double SumOfSquares(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v * v;
  return sum;
}

LeastSquaresFit SolveLeastSquares(size_t residuals, const std::vector<double>& start,
                                  const ResidualFunction& f, const LeastSquaresSettings& settings) {
  QuietGsl();
  LeastSquaresFit fit;
  fit.x = start;
  const size_t n = residuals, p = start.size();
  // There must be at least as many residuals as parameters. An early return gives the start with
  // cost 0.0, so the cost means something only when `started` is true.
  if (p == 0 || n < p) return fit;
  gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
  parameters.trs = gsl_multifit_nlinear_trs_lm;
  parameters.scale = gsl_multifit_nlinear_scale_more;
  // GSL keeps pointers to `fdf` and through it to this callback, so both must live as long as the
  // workspace is used.
  Callback callback{&f};
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = GslResiduals;
  fdf.df = nullptr;  // forward differences
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &callback;
  const GslWorkspace work(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p));
  const GslVector x(gsl_vector_alloc(p));
  if (!work || !x) return fit;
  for (size_t k = 0; k < p; ++k) gsl_vector_set(x.get(), k, start[k]);
  if (gsl_multifit_nlinear_init(x.get(), &fdf, work.get()) != GSL_SUCCESS) return fit;
  fit.started = true;
  int info = 0;
  // The driver's status is not kept: a stop at the iteration limit still leaves a position, which
  // is read below, and `started` stays true.
  gsl_multifit_nlinear_driver(static_cast<size_t>(settings.max_iterations), settings.step_tolerance,
                              settings.gradient_tolerance, 0.0, nullptr, nullptr, &info,
                              work.get());
  const gsl_vector* solution = gsl_multifit_nlinear_position(work.get());
  const gsl_vector* r = gsl_multifit_nlinear_residual(work.get());
  fit.cost = 0.0;
  for (size_t i = 0; i < n; ++i) fit.cost += gsl_vector_get(r, i) * gsl_vector_get(r, i);
  for (size_t k = 0; k < p; ++k) fit.x[k] = gsl_vector_get(solution, k);
  return fit;
}

SingularValues DecomposeSingular(const std::vector<double>& j, size_t n, size_t p) {
  QuietGsl();
  SingularValues result;
  // GSL's decomposition needs n >= p, and the size check keeps the row-major reads below within
  // `j`.
  if (p == 0 || n < p || j.size() != n * p) return result;
  const GslMatrix a(gsl_matrix_alloc(n, p));
  const GslMatrix v(gsl_matrix_alloc(p, p));
  const GslVector s(gsl_vector_alloc(p));
  const GslVector work(gsl_vector_alloc(p));
  if (!a || !v || !s || !work) return result;
  for (size_t i = 0; i < n; ++i) {
    // With p = 3, row 2 and column 1 come from j[7].
    for (size_t k = 0; k < p; ++k) gsl_matrix_set(a.get(), i, k, j[i * p + k]);
  }
  // The decomposition overwrites `a` with U, which is not returned; `j` itself stays untouched.
  if (gsl_linalg_SV_decomp(a.get(), v.get(), s.get(), work.get()) != GSL_SUCCESS) return result;
  result.values.resize(p);
  result.v.resize(p * p);
  for (size_t m = 0; m < p; ++m) result.values[m] = gsl_vector_get(s.get(), m);
  for (size_t k = 0; k < p; ++k) {
    // GSL gives V itself, not its transpose: column m, the entries v[k * p + m] over k, belongs to
    // values[m].
    for (size_t m = 0; m < p; ++m) result.v[k * p + m] = gsl_matrix_get(v.get(), k, m);
  }
  return result;
}

}  // namespace backlaue
