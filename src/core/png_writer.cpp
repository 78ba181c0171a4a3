// The one PNG writer of the program: every PNG it makes (screenshots, films, icon) is encoded here.
#include "core/png_writer.h"

#include <png.h>

#include <memory>

#include "core/atomic_file.h"

namespace backlaue {

namespace {

// Owns a libpng write struct and its info struct.
class PngWriteHandle {
 public:
  // The info struct is made from `png_`, so `png_` must stay declared before `info_`, as members
  // are initialised in declaration order. `error_closure` is what `OnError` later gets back from
  // `png_get_error_ptr`.
  PngWriteHandle(void* error_closure, png_error_ptr on_error, png_error_ptr on_warning)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, error_closure, on_error, on_warning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {}
  // `png_destroy_write_struct` accepts null structs, so a half-made handle is released here too.
  ~PngWriteHandle() { png_destroy_write_struct(&png_, &info_); }
  // A copy would destroy the same two structs a second time.
  PngWriteHandle(const PngWriteHandle&) = delete;
  PngWriteHandle& operator=(const PngWriteHandle&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// Everything the function that calls setjmp touches lives here, outside its frame, so that a
// longjmp from libpng's error handler skips no destructor.
struct PngOutput {
  const PngLayout* layout = nullptr;
  const PngRowFill* fill = nullptr;
  // The caller sets one of `bytes` and `file` before `Encode`; `OnWrite` looks at `bytes` first
  // and otherwise uses `file` without a check.
  std::string* bytes = nullptr;  // in memory, or
  AtomicFile* file = nullptr;    // through the file
  std::vector<png_byte> row;
  std::vector<png_color> palette;
  std::string message;
  bool write_failed = false;
};

// libpng requires that an error handler not return, so this one jumps back to the `setjmp` in
// `WriteRows`. The text is stored first, and the earliest one is kept.
void OnError(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  if (out->message.empty()) out->message = message;
  png_longjmp(png, 1);
}

// With no handler of our own, libpng would print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (out->bytes) {
    out->bytes->append(reinterpret_cast<const char*>(data), length);
  } else if (!out->file->Write(std::string_view(reinterpret_cast<const char*>(data), length))) {
    // Set before `png_error`, which does not return; it tells `WritePng` to report the file's own
    // problem instead of libpng's message.
    out->write_failed = true;
    png_error(png, "the file cannot be written");
  }
}

// The file is synced whole when it is committed.
void OnFlush(png_structp) {}

int ColourType(PngColour colour) {
  switch (colour) {
    case PngColour::kGrey:
      return PNG_COLOR_TYPE_GRAY;
    case PngColour::kRgb:
      return PNG_COLOR_TYPE_RGB;
    case PngColour::kRgba:
      return PNG_COLOR_TYPE_RGB_ALPHA;
    case PngColour::kPalette:
      return PNG_COLOR_TYPE_PALETTE;
  }
  return PNG_COLOR_TYPE_GRAY;
}

// `setjmp` gives 0 on the first pass and 1 after `OnError` jumps, so every libpng failure below
// ends as false. Locals here must stay free of destructors.
bool WriteRows(png_structp png, png_infop info, PngOutput& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  const PngLayout& layout = *out.layout;
  png_set_write_fn(png, &out, OnWrite, OnFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), layout.bit_depth, ColourType(layout.colour),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.colour == PngColour::kPalette) {
    // The palette has to be set before `png_write_info`, which writes the header chunks.
    png_set_PLTE(png, info, out.palette.data(), static_cast<int>(out.palette.size()));
  }
  png_write_info(png, info);
  for (int y = 0; y < layout.height; ++y) {
    (*out.fill)(y, out.row.data());
    png_write_row(png, out.row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

// Empty when encoded, else libpng's reason.
std::string Encode(const PngLayout& layout, const PngRowFill& fill, PngOutput& out) {
  if (layout.width <= 0 || layout.height <= 0) return "the picture is empty";
  if (layout.colour == PngColour::kPalette &&
      (layout.palette.empty() || layout.palette.size() > 256))
    return "the palette is empty or too long";
  out.layout = &layout;
  out.fill = &fill;
  // One buffer serves all rows, and its memory is taken before any libpng call.
  out.row.assign(PngRowBytes(layout), 0);
  for (const auto& entry : layout.palette) out.palette.push_back({entry[0], entry[1], entry[2]});
  // The handle lives in this frame, not in `WriteRows`, so its destructor still runs after a jump.
  const PngWriteHandle handle(&out, OnError, OnWarning);
  if (!handle.ok()) return "out of memory";
  if (!WriteRows(handle.png(), handle.info(), out)) return out.message;
  return {};
}

}  // namespace

// A palette pixel is one index, hence one channel. A row 640 wide takes 640 * 3 * 1 = 1920 bytes
// as 8-bit RGB and 640 * 1 * 2 = 1280 as 16-bit grey.
size_t PngRowBytes(const PngLayout& layout) {
  const size_t channels = layout.colour == PngColour::kRgb    ? 3
                          : layout.colour == PngColour::kRgba ? 4
                                                              : 1;
  return static_cast<size_t>(layout.width) * channels * static_cast<size_t>(layout.bit_depth / 8);
}

EncodedPng EncodePng(const PngLayout& layout, const PngRowFill& fill) {
  EncodedPng encoded;
  PngOutput out;
  out.bytes = &encoded.bytes;
  encoded.problem = Encode(layout, fill, out);
  // A failure midway leaves the chunks already written in `bytes`; they are dropped so that no
  // partial picture is returned.
  if (!encoded.ok()) encoded.bytes.clear();
  return encoded;
}

std::string WritePng(const std::filesystem::path& path, const PngLayout& layout,
                     const PngRowFill& fill) {
  AtomicFile file(path);
  if (!file.ok()) return file.problem();
  PngOutput out;
  out.file = &file;
  // A failed encoding abandons the file, which takes its temporary with it.
  if (const std::string reason = Encode(layout, fill, out); !reason.empty())
    return out.write_failed ? file.problem() : "could not be made (" + reason + ")";
  // Reached only after the whole picture was encoded; the commit can still fail, and its problem
  // is returned in the same way.
  if (!file.Commit()) return file.problem();
  return {};
}

}  // namespace backlaue
