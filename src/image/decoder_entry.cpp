// The decoder module's entry.
#include "image/decoder_module.h"

namespace backlaue {

// Hands out the module's table of decoders under an unmangled, exported name; the initializers
// must keep the order of ImageDecoderModule's fields.
extern "C" __attribute__((visibility("default"))) const ImageDecoderModule*
BacklaueImageDecoders() {
  static constexpr ImageDecoderModule kDecoders{&DecodeTiff, &DecodeJpeg, &DecodeJpeg2000,
                                                &DecodeGif};
  return &kDecoders;
}

}  // namespace backlaue
