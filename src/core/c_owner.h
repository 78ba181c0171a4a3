// An owner of an object that a C library hands out, freed by that library's own function when the
// owner goes, so that an early return cannot leak it.
#pragma once

#include <memory>

namespace backlaue {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

// For instance COwner<gsl_vector, gsl_vector_free>.
template <typename T, auto Free>
using COwner = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace backlaue
