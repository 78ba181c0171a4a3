// Owners of libtiff's handles and open options, so that an early return closes them.
#pragma once

#include <tiffio.h>

#include <memory>

namespace backlaue {

struct TiffFree {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
// Closing a TIFF opened for writing writes its last directory.
using TiffHandle = std::unique_ptr<TIFF, TiffFree>;
using TiffOpenOptions = std::unique_ptr<TIFFOpenOptions, TiffFree>;

}  // namespace backlaue
