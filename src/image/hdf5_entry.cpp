// The HDF5 module's entry.
#include "image/hdf5_module.h"

namespace backlaue {

extern "C" __attribute__((visibility("default"))) Hdf5Decode BacklaueHdf5Decode() {
  return &DecodeHdf5;
}

}  // namespace backlaue
