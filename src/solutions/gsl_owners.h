// Owners of GSL's vectors, matrices and fitting workspaces, so that an early return frees them.
#pragma once

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include "core/c_owner.h"

namespace backlaue {

using GslVector = COwner<gsl_vector, gsl_vector_free>;
using GslMatrix = COwner<gsl_matrix, gsl_matrix_free>;
using GslWorkspace = COwner<gsl_multifit_nlinear_workspace, gsl_multifit_nlinear_free>;

}  // namespace backlaue
