// The decoders of TIFF, JPEG, JPEG 2000 and GIF are a module of their own, loaded at the first
// such file, so that every other run starts without libtiff and its codecs, libjpeg, OpenJPEG and
// giflib.
#pragma once

#include "image/image_decoders.h"

namespace backlaue {

struct ImageDecoderModule {
  decltype(&DecodeTiff) tiff;
  decltype(&DecodeJpeg) jpeg;
  decltype(&DecodeJpeg2000) jpeg2000;
  decltype(&DecodeGif) gif;
};

inline constexpr const char* kDecoderModuleFile = "backlaue-decoders.so";
inline constexpr const char* kDecoderModuleEntry = "BacklaueImageDecoders";
extern "C" const ImageDecoderModule* BacklaueImageDecoders();

}  // namespace backlaue
