// Writers of the detectors' files for the tests, independent of the readers: JPEG 2000 by the
// OpenJPEG encoder, GIF by giflib, HDF5 and NeXus by libhdf5, and EDF, CBF, MarCCD and Fuji BAS
// files put together byte by byte.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "image/film_image.h"
#include "support/film_test_support.h"

namespace backlaue {

// ---- EDF ----

// The samples of an EDF data type, as the test writer stores them.
struct TestEdfType {
  // The name goes into the DataType header line unchanged, while the other three fields alone
  // decide how samples are stored. Nothing checks that they agree, so a caller must pair them
  // correctly.
  const char* name;
  int bytes;
  bool is_float;
  bool is_signed;
};

// Builds the sample in an 8-byte scratch array and then copies its low `bytes` bytes, in reverse
// for big-endian files. The 16-bit value 258 (0x0102) lands as 02 01, or as 01 02 when `big` is
// set. `bytes` must be from 1 to 8 and `at` must have room for that many.
inline void StoreTestSample(double value, int bytes, bool is_float, bool is_signed, bool big,
                            std::uint8_t* at) {
  std::uint8_t raw[8] = {};
  if (is_float && bytes == 4) {
    const float f = static_cast<float>(value);
    std::memcpy(raw, &f, 4);
  } else if (is_float) {
    // A float type of any width other than 4 is taken as a double, so its `bytes` has to be 8.
    std::memcpy(raw, &value, 8);
  } else if (is_signed) {
    // Widening to 64 bits first lets one path serve all integer widths: the low bytes of a two's
    // complement number are the number itself at the smaller width. For example -2 in two bytes is
    // FE FF. A value too large for the width loses its high bytes without notice.
    const auto v = static_cast<std::int64_t>(std::llround(value));
    std::memcpy(raw, &v, 8);
  } else {
    const auto v = static_cast<std::uint64_t>(std::llround(value));
    std::memcpy(raw, &v, 8);
  }
  // raw holds the value little-endian (this is a little-endian host's layout).
  for (int i = 0; i < bytes; ++i) at[i] = raw[big ? bytes - 1 - i : i];
}

// An EDF file of the image: the header padded to 512 bytes, then the samples. `extra` lines go
// into the header; `size_text` replaces the Size value when not empty.
inline FilmBytes EncodeTestEdf(const FilmImage& image, const TestEdfType& type, bool big_endian,
                               const std::string& extra = "", const std::string& size_text = "") {
  // The true data length, which also sizes the buffer below. A `size_text` changes just what the
  // header claims, so a test can make the two disagree.
  const size_t data_bytes = image.pixels.size() * static_cast<size_t>(type.bytes);
  std::string header = "{\nHeaderID = EH:000001:000000:000000 ;\nImage = 1 ;\n";
  header += std::string("ByteOrder = ") + (big_endian ? "HighByteFirst" : "LowByteFirst") + " ;\n";
  header += std::string("DataType = ") + type.name + " ;\n";
  header += "Dim_1 = " + std::to_string(image.width) +
            " ;\nDim_2 = " + std::to_string(image.height) + " ;\n";
  header +=
      "Size = " + (size_text.empty() ? std::to_string(data_bytes) : size_text) + " ;\n" + extra;
  // Rounds up to the next multiple of 512, counting the two bytes of the closing "}\n" in advance.
  // A header of 300 characters gives 512 and gets 210 spaces; one of 510 fits exactly with none;
  // one of 511 needs 1024. Long `extra` lines therefore move the start of the samples by whole
  // blocks.
  const size_t padded = (header.size() + 2 + 511) / 512 * 512;
  header.append(padded - 2 - header.size(), ' ');
  header += "}\n";
  FilmBytes bytes(header.begin(), header.end());
  const size_t start = bytes.size();
  bytes.resize(start + data_bytes);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // Samples follow the pixel order of the image with no gaps, each at its index times the sample
    // width.
    StoreTestSample(image.pixels[i], type.bytes, type.is_float, type.is_signed, big_endian,
                    bytes.data() + start + i * static_cast<size_t>(type.bytes));
  }
  return bytes;
}

// ---- CBF ----

// Byte-offset compression of whole-number pixels (the reverse of the reader's unpacking).
inline FilmBytes ByteOffsetPack(const std::vector<std::int64_t>& values) {
  // Each value is stored as its difference from the one before, the first from 0, in the narrowest
  // of 1, 2, 4 or 8 bytes. The lowest number of a width is an escape to the next width. The values
  // 5 and 300 give differences 5 and 295, packed as 05 and then 80 27 01.
  FilmBytes out;
  std::int64_t previous = 0;
  // Writes the low `bytes` bytes of v, lowest first. The cast to unsigned keeps the shift well
  // defined for negative differences and leaves the two's complement bits as they are.
  const auto put = [&out](std::int64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  };
  for (const std::int64_t value : values) {
    const std::int64_t delta = value - previous;
    previous = value;
    // -128 is left out of the range on purpose: as a plain byte it would read as the escape. It
    // goes out in two bytes after the escape instead.
    if (delta > -128 && delta < 128) {
      put(delta, 1);
      continue;
    }
    put(-128, 1);
    if (delta > -32768 && delta < 32768) {
      put(delta, 2);
      continue;
    }
    // The escapes pile up: a four-byte difference is preceded by 80 and then 00 80, and an
    // eight-byte one has the four-byte escape after those as well.
    put(-32768, 2);
    if (delta > std::numeric_limits<std::int32_t>::min() &&
        delta <= std::numeric_limits<std::int32_t>::max()) {
      put(delta, 4);
      continue;
    }
    put(std::numeric_limits<std::int32_t>::min(), 4);
    put(delta, 8);
  }
  return out;
}

// A mini-CBF file as pixel-array detectors write it, with the header lines given.
inline FilmBytes EncodeTestCbf(int width, int height, const std::vector<std::int64_t>& values,
                               const std::string& header_lines = "",
                               const char* element_type = "signed 32-bit integer",
                               const char* conversion = "x-CBF_BYTE_OFFSET") {
  // Packed first because the text header has to state the packed length. The packing is the same
  // whatever `element_type` and `conversion` say; those two change only the labels, which lets a
  // test describe the data as something else.
  const FilmBytes packed = ByteOffsetPack(values);
  // The text between the semicolons is a CIF text field, which ends at a semicolon that starts a
  // line. Non-empty `header_lines` must therefore end with their own line break, or the closing
  // semicolon would be part of the last line.
  std::string text =
      "###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors\r\n\r\ndata_test\r\n\r\n"
      "_array_data.header_convention \"PILATUS_1.2\"\r\n_array_data.header_contents\r\n;\r\n"
      "# Detector: PILATUS 300K, S/N 3-0101\r\n" +
      header_lines + ";\r\n\r\n_array_data.data\r\n;\r\n--CIF-BINARY-FORMAT-SECTION--\r\n";
  text += std::string("Content-Type: application/octet-stream;\r\n     conversions=\"") +
          conversion + "\"\r\nContent-Transfer-Encoding: BINARY\r\n";
  // The size covers the packed bytes alone, without the four marker bytes before them or the
  // padding after them.
  text += "X-Binary-Size: " + std::to_string(packed.size()) + "\r\nX-Binary-ID: 1\r\n";
  text += std::string("X-Binary-Element-Type: \"") + element_type + "\"\r\n";
  text += "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n";
  text += "X-Binary-Number-of-Elements: " + std::to_string(values.size()) + "\r\n";
  // The fastest dimension is the width, as the values run along a row first. Neither dimension is
  // checked against the number of values.
  text += "X-Binary-Size-Fastest-Dimension: " + std::to_string(width) + "\r\n";
  text += "X-Binary-Size-Second-Dimension: " + std::to_string(height) +
          "\r\nX-Binary-Size-Padding: 4095\r\n\r\n";
  FilmBytes bytes(text.begin(), text.end());
  // These four bytes mark the end of the text header; the packed data starts directly after them.
  for (const std::uint8_t b : {0x0c, 0x1a, 0x04, 0xd5}) bytes.push_back(b);
  bytes.insert(bytes.end(), packed.begin(), packed.end());
  // As many zero bytes as the X-Binary-Size-Padding line announces; the two numbers must change
  // together.
  bytes.insert(bytes.end(), 4095, 0);
  const std::string end = "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
  bytes.insert(bytes.end(), end.begin(), end.end());
  return bytes;
}

// Rounds to the nearest whole number, halves away from zero, so 2.5 becomes 3. The result feeds
// the packer, which works on integers only.
inline std::vector<std::int64_t> WholePixels(const FilmImage& image) {
  std::vector<std::int64_t> values;
  for (const float v : image.pixels) values.push_back(static_cast<std::int64_t>(std::llround(v)));
  return values;
}

// ---- HDF5 ----

// An HDF5 file built in memory by the core driver and handed out as bytes.
class TestHdf5File {
 public:
  // user_block: bytes before the HDF5 data (0, or a power of two from 512).
  explicit TestHdf5File(hsize_t user_block = 0) {
    // Turns off the automatic printing of HDF5's error stack, a library setting that outlasts this
    // object. Failures then show through the expectations and return values.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    // Memory grows in steps of 64 KiB, and the last argument 0 means that nothing is written to
    // disk when the file is closed.
    H5Pset_fapl_core(access, 1 << 16, 0);
    const hid_t create = H5Pcreate(H5P_FILE_CREATE);
    if (user_block > 0) H5Pset_userblock(create, user_block);
    // With a new name for each object, several files can be open at once without being taken for
    // the same one.
    static int counter = 0;
    const std::string name = "test-hdf5-" + std::to_string(++counter);
    file_ = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, create, access);
    // The property lists can go as soon as the file exists, since the library keeps its own copy
    // of the settings.
    H5Pclose(create);
    H5Pclose(access);
    EXPECT_GE(file_, 0);
  }
  // An expectation does not stop the constructor, so the file may have failed to open; the id is
  // checked before it is closed.
  ~TestHdf5File() {
    if (file_ >= 0) H5Fclose(file_);
  }
  // The object owns the file id. A copy would close the same id a second time.
  TestHdf5File(const TestHdf5File&) = delete;
  TestHdf5File& operator=(const TestHdf5File&) = delete;

  // Lends the id for direct library calls; the object still closes it, so a caller must not.
  hid_t file() const { return file_; }

  // A group (and its parents) with an NX_class attribute when nx_class is not empty.
  void Group(const std::string& path, const std::string& nx_class = "") {
    const hid_t create = H5Pcreate(H5P_LINK_CREATE);
    // Missing parents are created along the way, so "/a/b/c" works in an empty file. The group
    // itself must not exist yet, or the creation fails.
    H5Pset_create_intermediate_group(create, 1);
    const hid_t group = H5Gcreate2(file_, path.c_str(), create, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(create);
    EXPECT_GE(group, 0) << path;
    if (!nx_class.empty()) StringAttribute(group, "NX_class", nx_class);
    H5Gclose(group);
  }

  // A fixed-length string attribute of the object at path.
  void StringAttribute(const std::string& path, const char* name, const std::string& value) {
    // Opens the object by path, leaves the work to the overload for an open id, and closes it
    // again. H5Oopen takes groups and datasets alike.
    const hid_t object = H5Oopen(file_, path.c_str(), H5P_DEFAULT);
    StringAttribute(object, name, value);
    H5Oclose(object);
  }
  static void StringAttribute(hid_t object, const char* name, const std::string& value) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    // The type is exactly as long as the text, with no room for a terminator, which is why the
    // padding is set to NULLPAD. The value must not be empty, as HDF5 has no string type of size
    // zero.
    H5Tset_size(type, value.size());
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Awrite(attribute, type, value.data()), 0);
    // Every id opened here is closed here except `object`, which belongs to the caller. An id left
    // open could keep the file open after H5Fclose.
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
  }
  void IntAttribute(const std::string& path, const char* name, int value) {
    const hid_t object = H5Oopen(file_, path.c_str(), H5P_DEFAULT);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute =
        H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Awrite(attribute, H5T_NATIVE_INT, &value), 0);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Oclose(object);
  }

  // A dataset of the frames (3-D when there are several or `stack`), stored as file_type
  // (H5T_STD_U16LE, H5T_IEEE_F32BE, ...), chunked a frame a chunk and deflated when asked.
  void Dataset(const std::string& path, const std::vector<const FilmImage*>& frames,
               hid_t file_type, bool stack = false, bool deflate = false) {
    // The first frame sets the size for the whole stack, so there must be at least one frame and
    // the others must match it. A smaller one would make the write read past the end of `all`.
    const FilmImage& first = *frames.front();
    const bool three = stack || frames.size() > 1;
    const hsize_t dims[3] = {frames.size(), static_cast<hsize_t>(first.height),
                             static_cast<hsize_t>(first.width)};
    // `dims + 1` skips the frame count for a plain image. One frame 4 wide and 3 high gives {3,
    // 4}, or {1, 3, 4} with `stack` set. Rows come before columns, as the pixels run along a row
    // fastest.
    const hid_t space = H5Screate_simple(three ? 3 : 2, three ? dims : dims + 1, nullptr);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    // HDF5 filters work on chunks only, so the chunk shape has to be set for deflate to be usable.
    // Without `deflate` the dataset keeps the default contiguous layout.
    if (deflate) {
      const hsize_t chunk[3] = {1, dims[1], dims[2]};
      H5Pset_chunk(create, three ? 3 : 2, three ? chunk : chunk + 1);
      H5Pset_deflate(create, 6);
    }
    const hid_t link = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(link, 1);
    const hid_t dataset =
        H5Dcreate2(file_, path.c_str(), file_type, space, link, create, H5P_DEFAULT);
    EXPECT_GE(dataset, 0) << path;
    // The frames are laid end to end because a single write covers the whole dataset.
    std::vector<float> all;
    for (const FilmImage* frame : frames)
      all.insert(all.end(), frame->pixels.begin(), frame->pixels.end());
    // The memory type is float whatever the file type; the library converts each sample to
    // `file_type` as it writes.
    EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()), 0);
    H5Dclose(dataset);
    H5Pclose(link);
    H5Pclose(create);
    H5Sclose(space);
  }

  // Asks for the size with a null buffer first, then fetches the image into a buffer of that size.
  // The flush comes before both so that cached data and metadata are part of the image. The file
  // stays open, so more can be added and the bytes taken again.
  FilmBytes Bytes() {
    H5Fflush(file_, H5F_SCOPE_GLOBAL);
    const ssize_t size = H5Fget_file_image(file_, nullptr, 0);
    EXPECT_GT(size, 0);
    // A failed size query returns a negative number, which would become a huge size_t; the clamp
    // makes it an empty buffer.
    FilmBytes bytes(static_cast<size_t>(std::max<ssize_t>(size, 0)));
    H5Fget_file_image(file_, bytes.data(), bytes.size());
    return bytes;
  }

 private:
  // Negative means no open file, which the destructor relies on.
  hid_t file_ = -1;
};

// ---- JPEG 2000 ----

namespace film_test {

// An output file in memory for the encoder's callbacks. Writing happens at `position`, not at the
// end, because the encoder goes back to fill in lengths it learns late.
struct GrowingStream {
  FilmBytes bytes;
  size_t position = 0;
};

// Grows the buffer only when the write passes its end. With 14 bytes held and the position at 2, a
// write of 4 replaces bytes 2 to 5 and the size stays 14. Returning the full count reports
// success.
inline OPJ_SIZE_T Jp2Write(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* stream = static_cast<GrowingStream*>(user);
  if (stream->bytes.size() < stream->position + count)
    stream->bytes.resize(stream->position + count);
  std::memcpy(stream->bytes.data() + stream->position, buffer, count);
  stream->position += count;
  return count;
}
// Moves relative to the current position. Skipping past the end fills the gap with zeros, which a
// later write may replace.
inline OPJ_OFF_T Jp2Skip(OPJ_OFF_T count, void* user) {
  auto* stream = static_cast<GrowingStream*>(user);
  stream->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(stream->position) + count);
  if (stream->bytes.size() < stream->position) stream->bytes.resize(stream->position);
  return count;
}
// Moves to an absolute position. Going back keeps the bytes already written, so a patched length
// does not cut the file short.
inline OPJ_BOOL Jp2Seek(OPJ_OFF_T to, void* user) {
  auto* stream = static_cast<GrowingStream*>(user);
  stream->position = static_cast<size_t>(to);
  if (stream->bytes.size() < stream->position) stream->bytes.resize(stream->position);
  return OPJ_TRUE;
}
// Swallows the encoder's messages; failures are seen through the expectations on its return
// values.
inline void Jp2Quiet(const char*, void*) {}

}  // namespace film_test

// The defaults describe a lossless 16-bit grey .jp2 in one tile. `ratio` has no effect while
// `lossless` is set.
struct TestJp2Layout {
  bool boxes = true;     // a .jp2 file, else a bare codestream
  bool lossless = true;  // reversible wavelet, else irreversible at `ratio`
  float ratio = 20.0f;
  int bits = 16;
  int components = 1;  // 1 grey, 3 RGB, 4 RGBA
  int tile = 0;        // tile side, 0 for one tile
};

// A JPEG 2000 image of the samples (col, row, component) written by the OpenJPEG encoder.
inline FilmBytes EncodeTestJp2(int width, int height, const TestJp2Layout& layout,
                               const FilmSampleFn& sample) {
  // One entry for each component, all of the full image size with a step of 1, so no channel is
  // subsampled. Samples are unsigned and must fit in `bits` bits.
  std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(layout.components));
  for (opj_image_cmptparm_t& p : parameters) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = static_cast<OPJ_UINT32>(layout.bits);
    p.sgnd = 0;
  }
  opj_image_t* image =
      opj_image_create(static_cast<OPJ_UINT32>(layout.components), parameters.data(),
                       layout.components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  // The image area is separate from the component sizes and has to be set by hand after the image
  // is created.
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  // Each component has its own plane, filled row by row; the samples are not interleaved.
  for (int k = 0; k < layout.components; ++k) {
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c)
        image->comps[k].data[static_cast<size_t>(r) * width + c] =
            static_cast<OPJ_INT32>(sample(c, r, k));
    }
  }
  opj_cparameters_t settings;
  opj_set_default_encoder_parameters(&settings);
  // One quality layer, with its size steered by the rate. A rate of 0 means no limit, which
  // together with the reversible wavelet keeps the samples exact.
  settings.tcp_numlayers = 1;
  settings.cp_disto_alloc = 1;
  settings.tcp_rates[0] = layout.lossless ? 0.0f : layout.ratio;
  settings.irreversible = layout.lossless ? 0 : 1;
  // Each further resolution halves the image, so the count is kept within what the shortest side
  // of the image or tile allows, and at most 6. A side of 5 gives 3, a side of 16 gives 5, and a
  // side of 1 stays at 1.
  int resolutions = 1;
  const int side = std::min(layout.tile > 0 ? std::min(layout.tile, width) : width, height);
  while (resolutions < 6 && (1 << resolutions) <= side) ++resolutions;
  settings.numresolution = resolutions;
  if (layout.tile > 0) {
    settings.tile_size_on = OPJ_TRUE;
    settings.cp_tdx = settings.cp_tdy = layout.tile;
  }
  opj_codec_t* codec = opj_create_compress(layout.boxes ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_info_handler(codec, film_test::Jp2Quiet, nullptr);
  opj_set_warning_handler(codec, film_test::Jp2Quiet, nullptr);
  opj_set_error_handler(codec, film_test::Jp2Quiet, nullptr);
  EXPECT_TRUE(opj_setup_encoder(codec, &settings, image));
  film_test::GrowingStream out;
  // OPJ_FALSE makes it an output stream. The null in the next call is the function that would free
  // the user data: `out` is a local and must not be freed by the library.
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, film_test::Jp2Write);
  opj_stream_set_skip_function(stream, film_test::Jp2Skip);
  opj_stream_set_seek_function(stream, film_test::Jp2Seek);
  EXPECT_TRUE(opj_start_compress(codec, image, stream));
  EXPECT_TRUE(opj_encode(codec, stream));
  // The three calls must come in this order. Ending the compression completes the file, so
  // `out.bytes` is taken only afterwards.
  EXPECT_TRUE(opj_end_compress(codec, stream));
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return out.bytes;
}

// ---- GIF ----

namespace film_test {

// giflib's output callback: `UserData` is the pointer given to EGifOpen. Any return other than
// `length` would count as a write error.
inline int GifAppend(GifFileType* gif, const GifByteType* data, int length) {
  auto* bytes = static_cast<FilmBytes*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + length);
  return length;
}

}  // namespace film_test

// A GIF of palette indices (col, row) with the palette of 256 colours given, written by giflib.
inline FilmBytes EncodeTestGif(int width, int height, const std::vector<GifColorType>& palette,
                               const std::function<int(int, int)>& index, bool interlaced = false) {
  FilmBytes bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, film_test::GifAppend, &error);
  EXPECT_NE(gif, nullptr);
  // Copies 256 entries from the palette, so the vector must hold at least that many.
  ColorMapObject* map = GifMakeMapObject(256, palette.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr), GIF_OK);
  // EGifPutLine stores rows in the order they arrive, even for an interlaced image, so the
  // interlaced order is made here. A height of 10 gives rows 0, 8, then 4, then 2, 6, then 1, 3,
  // 5, 7, 9.
  std::vector<int> order;
  if (interlaced) {
    for (const auto& [start, step] :
         {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
      for (int r = start; r < height; r += step) order.push_back(r);
    }
  } else {
    for (int r = 0; r < height; ++r) order.push_back(r);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (const int r : order) {
    for (int c = 0; c < width; ++c)
      line[static_cast<size_t>(c)] = static_cast<GifPixelType>(index(c, r));
    EXPECT_EQ(EGifPutLine(gif, line.data(), width), GIF_OK);
  }
  // Writes the end of the file through the callback and frees `gif`, so `bytes` is complete only
  // after this call.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  // giflib made its own copy of the map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  return bytes;
}

// Index i maps to the grey level i, so the indices of a test GIF are its expected brightness.
inline std::vector<GifColorType> GreyPalette() {
  std::vector<GifColorType> palette(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<GifByteType>(i);
    palette[static_cast<size_t>(i)] = GifColorType{v, v, v};
  }
  return palette;
}

// ---- MarCCD and Fuji BAS ----

struct TestMarCcdHeader {
  // Plain values in the units of the names; the writer scales them to the integers of the header.
  // Zeros are written as zeros.
  double distance_mm = 0.0;
  double beam_x = 0.0;
  double beam_y = 0.0;
  double pixel_mm = 0.0;
  bool big_endian = false;
  // Without the tag the header is still written at its place; only the directory entry that leads
  // to it is left out.
  bool with_tag = true;  // the private tag that points at the header
};

// A MarCCD file as its detectors write it: a little TIFF directory, the 3072-byte header at 1024
// and the 16-bit samples at 4096.
inline FilmBytes EncodeTestMarCcd(const FilmImage& image, const TestMarCcdHeader& header) {
  const bool big = header.big_endian;
  // Zero-filled, so whatever is not set below reads as 0, including the offset after the last
  // directory entry, which in TIFF means that no further directory follows.
  FilmBytes out(4096 + image.pixels.size() * 2, 0);
  // Stores the low 16 bits in the byte order of the file: 0x1234 becomes 12 34 when big-endian and
  // 34 12 otherwise.
  const auto put16 = [&](size_t at, std::uint32_t v) {
    out[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v & 0xff);
    out[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + (big ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The TIFF signature gives the byte order, "MM" for big-endian and "II" for little-endian, and
  // the directory starts at byte 8.
  out[0] = out[1] = big ? 'M' : 'I';
  put16(2, 42);
  put32(4, 8);
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  // TIFF wants its entries sorted by tag, so a new one has to go in at its place; the private tag
  // is the largest and can be appended. All samples form one strip at 4096.
  std::vector<Entry> entries = {{256, 4, static_cast<std::uint32_t>(image.width)},
                                {257, 4, static_cast<std::uint32_t>(image.height)},
                                {258, 3, 16},
                                {259, 3, 1},
                                {262, 3, 1},
                                {273, 4, 4096},
                                {277, 3, 1},
                                {278, 4, static_cast<std::uint32_t>(image.height)},
                                {279, 4, static_cast<std::uint32_t>(image.pixels.size() * 2)}};
  if (header.with_tag) entries.push_back({34710, 4, 1024});
  put16(8, static_cast<std::uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    // The entry count takes two bytes at 8, then each entry takes 12. Even ten entries end at byte
    // 130, well before the header at 1024.
    const size_t at = 10 + 12 * i;
    put16(at, entries[i].tag);
    put16(at + 2, entries[i].type);
    put32(at + 4, 1);
    // A 16-bit value sits in the first two bytes of the four-byte field. Written as 32 bits in a
    // big-endian file, 16 would become 00 00 00 10 and read back as 0.
    if (entries[i].type == 3)
      put16(at + 8, entries[i].value);
    else
      put32(at + 8, entries[i].value);
  }
  const size_t h = 1024;
  // These two words follow the byte order of the file in their value as well as in their layout.
  put32(h + 28, big ? 4321 : 1234);
  put32(h + 32, big ? 4321 : 1234);
  put32(h + 80, static_cast<std::uint32_t>(image.width));
  put32(h + 84, static_cast<std::uint32_t>(image.height));
  put32(h + 88, 2);
  // The header holds integers: the distance and the beam centre in thousandths, the pixel size in
  // millionths. A pixel of 0.079 mm is stored as 79000, and finer digits are rounded away.
  put32(h + 640, static_cast<std::uint32_t>(std::lround(header.distance_mm * 1000)));
  put32(h + 644, static_cast<std::uint32_t>(std::lround(header.beam_x * 1000)));
  put32(h + 648, static_cast<std::uint32_t>(std::lround(header.beam_y * 1000)));
  put32(h + 772, static_cast<std::uint32_t>(std::lround(header.pixel_mm * 1e6)));
  put32(h + 776, static_cast<std::uint32_t>(std::lround(header.pixel_mm * 1e6)));
  for (size_t i = 0; i < image.pixels.size(); ++i)
    put16(4096 + 2 * i, static_cast<std::uint32_t>(std::lround(image.pixels[i])));
  return out;
}

// `bits` here only fills the .inf text. TestBasImg takes its own `bits`, and the two must agree
// for a matching pair of files.
struct TestBasSettings {
  double pixel_um = 100.0;
  int bits = 16;
  double sensitivity = 4000.0;
  double latitude = 5.0;
};

// The .inf text of a Fuji BAS scan of width x height pixels.
inline std::string TestBasInf(int width, int height, const TestBasSettings& s) {
  const auto number = [](double v) {
    // std::to_string gives six decimals, so 100 arrives as "100.000000" and leaves as "100", while
    // 2.5 leaves as "2.5". The decimal point stops the loop, so the zeros of the whole part
    // survive.
    std::string text = std::to_string(v);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  };
  // The lines carry no keys and are told apart by their position alone, so none may be dropped or
  // moved. The pixel size is given twice, and the width comes before the height.
  return "BAS_IMAGE_FILE\r\nplate_scan\r\n20X40\r\n" + number(s.pixel_um) + "\r\n" +
         number(s.pixel_um) + "\r\n" + std::to_string(s.bits) + "\r\n" + std::to_string(width) +
         "\r\n" + std::to_string(height) + "\r\n" + number(s.sensitivity) + "\r\n" +
         number(s.latitude) + "\r\nThu Jan 01 00:00:00 2004\r\n" +
         "1073000000\r\n0\r\n\r\na test plate\r\n";
}

// The .img bytes: the quantum levels big-endian.
inline FilmBytes TestBasImg(const std::vector<unsigned>& levels, int bits) {
  FilmBytes out;
  for (const unsigned level : levels) {
    // 16-bit levels take two bytes, high byte first; with any other `bits` just the low byte is
    // stored. Level 0x1234 gives 12 34 at 16 bits and 34 at 8.
    if (bits == 16) out.push_back(static_cast<std::uint8_t>(level >> 8));
    out.push_back(static_cast<std::uint8_t>(level & 0xff));
  }
  return out;
}

}  // namespace backlaue
