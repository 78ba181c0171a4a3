// Decoding a GIF image held in memory with giflib: the first frame, its palette taken to grey.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/image_decoders.h"
#include "image/luminance.h"

namespace backlaue {

namespace {

// What giflib reads from, handed to ReadInput through UserData. The position never passes the end
// of the bytes, so the count of bytes left cannot wrap.
struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  size_t position = 0;
  // Once set it stays set; Failure uses it to tell a truncated file from a damaged one.
  bool ran_out = false;
};

// With 10 bytes left and 255 asked for, copies 10, sets ran_out and returns 10; giflib takes the
// short count as a read error. A negative length counts as 0.
int ReadInput(GifFileType* gif, GifByteType* buffer, int length) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  const size_t left = input->bytes.size() - input->position;
  const size_t n = std::min(left, static_cast<size_t>(std::max(length, 0)));
  if (n < static_cast<size_t>(std::max(length, 0))) input->ran_out = true;
  if (n > 0) std::memcpy(buffer, input->bytes.data() + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

// Lets a unique_ptr close the GIF on each way out of Decode. The error code of closing is dropped,
// as the result is settled by then.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

class GifDecoder {
 public:
  // The bytes are viewed, not copied, and must outlive the decoder; the name is copied.
  GifDecoder(std::span<const std::uint8_t> bytes, const std::string& name) : name_(name) {
    input_.bytes = bytes;
  }

  // Walks the records up to the first image descriptor, checks size and palette, then turns the
  // colour indices into grey line by line. It stops after the last row of that image, so later
  // frames are not read.
  Result<FilmImage> Decode() {
    int error = 0;
    // giflib keeps the address of input_, so the decoder must stay in place while the GIF is open.
    // When opening fails there is no GifFileType to ask, and the reason comes back in error.
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input_, ReadInput, &error));
    if (!gif) return Failure("is not a readable GIF image", error);
    gif_ = gif.get();
    // Extensions (comments, animation control) may come before the first image.
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return Failure("is damaged", gif_->Error);
      if (record == TERMINATE_RECORD_TYPE)
        return Error{ErrorKind::kDamaged, name_ + " holds no image"};
      if (record == IMAGE_DESC_RECORD_TYPE) break;
      if (record != EXTENSION_RECORD_TYPE) return Failure("is damaged", D_GIF_ERR_WRONG_RECORD);
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR)
        return Failure("is damaged", gif_->Error);
      // An extension is a chain of blocks ended by a null pointer. It has to be read to its end,
      // or the next record type would be taken from the middle of its data.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR)
          return Failure("is damaged", gif_->Error);
      }
    }
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return Failure("is damaged", gif_->Error);
    const GifImageDesc& desc = gif_->Image;
    // Tested while the sides are still signed: cast to unsigned, a negative side would become a
    // huge one.
    if (desc.Width <= 0 || desc.Height <= 0) {
      return Error{ErrorKind::kDamaged,
                   ImageSizeError(name_, static_cast<std::uint64_t>(std::max(desc.Width, 0)),
                                  static_cast<std::uint64_t>(std::max(desc.Height, 0)))};
    }
    // Comes before the pixels are allocated, so a size that is refused costs no memory.
    if (const std::string size = ImageSizeError(name_, static_cast<std::uint64_t>(desc.Width),
                                                static_cast<std::uint64_t>(desc.Height));
        !size.empty()) {
      return Error{ErrorKind::kDamaged, size};
    }
    // The image's own palette takes precedence over the one shared by the whole file.
    const ColorMapObject* palette = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
    if (palette == nullptr || palette->ColorCount <= 0 || palette->Colors == nullptr)
      return Error{ErrorKind::kDamaged, name_ + " is damaged: its first image has no palette"};
    // Grey is worked out once for each palette entry and not for each pixel. Entries past the
    // palette stay 0 but are never used, as the pixel loop refuses such an index: with 4 colours,
    // index 4 is an error.
    std::array<float, 256> grey{};
    const int colours = std::min(palette->ColorCount, 256);
    for (int i = 0; i < colours; ++i) {
      const GifColorType& c = palette->Colors[i];
      grey[static_cast<size_t>(i)] = static_cast<float>(Luminance(c.Red, c.Green, c.Blue));
    }

    FilmImage image;
    image.width = desc.Width;
    image.height = desc.Height;
    image.full_scale = 255.0f;
    image.pixels.resize(static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height));
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // An interlaced image stores every eighth row from 0, then from 4, every fourth from 2 and
    // every second from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    // For a height of 10 the passes visit rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
    // 9, so that each row is filled once. giflib hands out lines in stored order, which leaves
    // placing them to this loop.
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int row = desc.Interlace ? kStart[pass] : 0; row < desc.Height; row += step) {
        if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) {
          return Failure(input_.ran_out ? "is truncated" : "is damaged", gif_->Error);
        }
        float* out =
            image.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(desc.Width);
        for (int col = 0; col < desc.Width; ++col) {
          const GifPixelType index = line[static_cast<size_t>(col)];
          if (index >= colours) {
            return Error{ErrorKind::kDamaged, name_ + " is damaged: a pixel has colour " +
                                                  std::to_string(index) + " of a palette of " +
                                                  std::to_string(colours)};
          }
          out[col] = grey[index];
        }
      }
    }
    return Result<FilmImage>::Ok(std::move(image));
  }

 private:
  // Running out of bytes overrides both the text and the code passed in, since giflib may report
  // it as some other error. GifErrorString gives null for a code it does not know, and the reason
  // is then left out.
  Result<FilmImage> Failure(const std::string& what, int code) const {
    if (input_.ran_out) return Error{ErrorKind::kDamaged, name_ + " is truncated"};
    std::string text = name_ + " " + what;
    if (const char* reason = GifErrorString(code); reason != nullptr)
      text += std::string(" (") + reason + ")";
    return Error{ErrorKind::kDamaged, text};
  }

  std::string name_;
  MemoryInput input_;
  // Borrowed from the unique_ptr in Decode, which closes the GIF on return; not to be used after
  // that.
  GifFileType* gif_ = nullptr;
};

}  // namespace

Result<FilmImage> DecodeGif(std::span<const std::uint8_t> bytes, const std::string& name) {
  return GifDecoder(bytes, name).Decode();
}

}  // namespace backlaue
