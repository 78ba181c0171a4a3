// DecodeTiff, DecodeJpeg, DecodeJpeg2000 and DecodeGif for the program: the decoder module loaded
// at the first file of those formats.
#include <utility>

#include "core/program_module.h"
#include "image/decoder_module.h"

namespace backlaue {

namespace {

// Sends each decode call through a table of function pointers taken from the decoder module. The
// functions below name the table member they want and pass their own arguments on; Forward asks
// for the table on each call and calls through that member. Without a table the file is reported
// as unsupported, with the loader's reason.
template <typename Decode, typename... Args>
Result<FilmImage> Forward(Decode ImageDecoderModule::*decode, const std::string& name,
                          Args&&... args) {
  const auto decoders =
      LoadProgramModuleTable<ImageDecoderModule>(kDecoderModuleFile, kDecoderModuleEntry);
  if (!decoders) return Error{ErrorKind::kUnsupported, name + " cannot be read: " + decoders.error};
  return ((*decoders)->*decode)(std::forward<Args>(args)...);
}

}  // namespace

Result<FilmImage> DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& name,
                             int frame, int threads) {
  // The name goes in twice: first for Forward's own error message, then among the arguments of the
  // decoder.
  return Forward(&ImageDecoderModule::tiff, name, bytes, name, frame, threads);
}

Result<FilmImage> DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name) {
  return Forward(&ImageDecoderModule::jpeg, name, bytes, name);
}

Result<FilmImage> DecodeJpeg2000(std::span<const std::uint8_t> bytes, const std::string& name) {
  return Forward(&ImageDecoderModule::jpeg2000, name, bytes, name);
}

Result<FilmImage> DecodeGif(std::span<const std::uint8_t> bytes, const std::string& name) {
  return Forward(&ImageDecoderModule::gif, name, bytes, name);
}

}  // namespace backlaue
