// Owners of GSL's vectors, matrices and fitting workspaces, so that an early return frees them.
#pragma once

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <memory>

namespace backlaue {

struct GslFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
  void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
using GslVector = std::unique_ptr<gsl_vector, GslFree>;
using GslMatrix = std::unique_ptr<gsl_matrix, GslFree>;
using GslWorkspace = std::unique_ptr<gsl_multifit_nlinear_workspace, GslFree>;

}  // namespace backlaue
