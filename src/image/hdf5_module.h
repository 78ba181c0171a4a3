// The HDF5 reader is a module of its own, loaded at the first HDF5 file, so that every other run
// starts without libhdf5 and the network and crypto libraries it pulls in.
#pragma once

#include "image/image_decoders.h"

namespace backlaue {

using Hdf5Decode = decltype(&DecodeHdf5);

inline constexpr const char* kHdf5ModuleFile = "backlaue-hdf5.so";
inline constexpr const char* kHdf5ModuleEntry = "BacklaueHdf5Decode";
extern "C" Hdf5Decode BacklaueHdf5Decode();

}  // namespace backlaue
