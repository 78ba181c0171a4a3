// DecodeHdf5 for the program: the HDF5 module loaded at the first HDF5 file.
#include "core/program_module.h"
#include "image/hdf5_module.h"

namespace backlaue {

Result<FilmImage> DecodeHdf5(std::span<const std::uint8_t> bytes, const std::string& name,
                             const FilmReadOptions& options) {
  using Entry = Hdf5Decode (*)();
  const auto address = LoadProgramModule(kHdf5ModuleFile, kHdf5ModuleEntry);
  if (!address) {
    return Error{ErrorKind::kUnsupported, name + " cannot be read: " + address.error};
  }
  return reinterpret_cast<Entry>(*address)()(bytes, name, options);
}

}  // namespace backlaue
