// Reading a film image (TIFF, PNG, JPEG and the files that detectors write, told apart by their
// content) into one grey image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "image/film_image.h"

namespace backlaue {

enum class FilmFormat {
  kUnknown,
  kTiff,
  kPng,
  kJpeg,
  kJpeg2000,  // a .jp2 file of boxes, or a bare codestream
  kGif,
  kEdf,
  kHdf5,  // HDF5 and NeXus
  kCbf,
  kMarCcd,  // a TIFF with the MarCCD header
};

// The format that the bytes show: a signature at their start (HDF5: at 0, 512, 1024, ...), the
// text header of EDF, or the private header of a MarCCD TIFF. A Fuji BAS scan (.img) has none: it
// is told by its .inf beside it, in ReadFilmImage.
FilmFormat DetectFilmFormat(std::span<const std::uint8_t> bytes);

// Which image of a file to read.
struct FilmReadOptions {
  // HDF5 and NeXus: the path of the dataset in the file ("/entry/data/data"); empty for the
  // signal of the first NXentry, else the only 2-D or 3-D dataset.
  std::string dataset;
  // The frame of a stack (a 3-D HDF5 dataset, a multi-page TIFF, an EDF file of several blocks),
  // counted from 0.
  int frame = 0;
  // Threads that decode a large image where its format allows (the strips or tiles of a TIFF);
  // 0: one on every core. The image is the same on any number.
  int threads = 0;
};

// Reads the image in the file. TIFF: 8, 16 or 32-bit unsigned or signed integer or 32-bit float
// samples, grey or RGB (an extra alpha sample is ignored), in strips or tiles, contiguous or
// planar, uncompressed, LZW, Deflate or PackBits; a MarCCD file gives its distance, beam centre
// and pixel size as hints. PNG: 8 or 16-bit grey or RGB, alpha ignored. JPEG: 8-bit grey or
// colour. JPEG 2000: 1 to 16-bit grey or RGB, lossless or lossy. GIF: the first frame, its palette
// taken to grey. EDF: 8 to 64-bit integer or float samples of either byte order. HDF5 and NeXus:
// an integer or float dataset of 2 dimensions or a stack of 3. CBF: byte-offset compressed
// integers, with the hints of its header. Fuji BAS: IMAGE.img with IMAGE.inf beside it (either
// may be named), its quantum levels turned into PSL. Colour becomes its Rec. 601 luminance. Any
// other file, a damaged or truncated one, or one wider or taller than kMaxFilmSide gives an error
// that names the file and says what is wrong; the libraries print nothing.
Result<FilmImage> ReadFilmImage(const std::filesystem::path& path,
                                const FilmReadOptions& options = {});

// The same for an image held in memory; name stands for the file in the error texts. (A Fuji BAS
// scan needs its two files: DecodeBasScan.)
Result<FilmImage> ReadFilmImageFromMemory(std::span<const std::uint8_t> bytes,
                                          std::string_view name,
                                          const FilmReadOptions& options = {});

// A Fuji BAS scan from the text of its .inf file and the bytes of its .img file.
Result<FilmImage> DecodeBasScan(std::string_view inf_text, std::span<const std::uint8_t> img,
                                std::string_view name);

}  // namespace backlaue
