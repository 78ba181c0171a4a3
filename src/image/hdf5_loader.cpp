// DecodeHdf5 for the program: the HDF5 module loaded at the first HDF5 file.
#include "core/program_module.h"
#include "image/hdf5_module.h"

namespace backlaue {

Result<FilmImage> DecodeHdf5(std::span<const std::uint8_t> bytes, const std::string& name,
                             const FilmReadOptions& options) {
  std::string error;
  using Entry = Hdf5Decode (*)();
  const auto entry =
      reinterpret_cast<Entry>(LoadProgramModule(kHdf5ModuleFile, kHdf5ModuleEntry, error));
  if (entry == nullptr) return Error{ErrorKind::kUnsupported, name + " cannot be read: " + error};
  return entry()(bytes, name, options);
}

}  // namespace backlaue
