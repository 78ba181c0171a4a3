// Reading a film image (TIFF, PNG, JPEG and the files that detectors write, told apart by their
// content) into one grey image.
#include "image/image_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <system_error>

#include "core/files.h"
#include "core/quoted_text.h"
#include "image/image_decoders.h"

namespace backlaue {

namespace {

// The size test comes first because std::equal walks the whole signature and would read past the
// end of shorter bytes. A 3-byte input against a 4-byte signature is false without a byte being
// compared.
bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool StartsWithText(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// HDF5 looks for its signature at 0 and at every power of two from 512 (after a user block).
bool HasHdf5Signature(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kHdf5 = {0x89, 'H',  'D',  'F',
                                                        '\r', '\n', 0x1a, '\n'};
  if (StartsWith(bytes, kHdf5)) return true;
  // The offsets run 512, 1024, 2048 and so on, and at < bytes.size() keeps the subspan within the
  // bytes. Doubling a size_t ends by wrapping to 0, which is below any non-zero size, so without
  // the at != 0 test the loop could run forever.
  for (size_t at = 512; at < bytes.size() && at != 0; at *= 2) {
    if (StartsWith(bytes.subspan(at), kHdf5)) return true;
  }
  return false;
}

// An EDF header: "{", then "key = value ;" lines before the closing "}".
bool HasEdfHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != '{') return false;
  // Only the first 4096 bytes are searched, so a large file that merely starts with "{" costs
  // little. The first "=" and the ";" after it must both lie in that part.
  const auto head = bytes.first(std::min<size_t>(bytes.size(), 4096));
  const auto equals = std::find(head.begin(), head.end(), '=');
  // The search starts at the "=", so a ";" before it does not count. With no "=" both iterators
  // are head.end() and the test below fails.
  const auto semicolon = std::find(equals, head.end(), ';');
  const auto close = std::find(head.begin(), head.end(), '}');
  // In "{ a = 1 ; }" the "=" is at 4, the ";" at 8 and the "}" at 10, which passes; "{ } a = 1 ;"
  // fails because the "}" comes first. A header longer than the searched part has close at
  // head.end(), and the comparison still holds.
  return equals != head.end() && semicolon != head.end() && semicolon < close;
}

constexpr std::string_view kBasSignature = "BAS_IMAGE_FILE";

// The names are string literals, so the pointer stays valid for the whole run. Article compares
// against this spelling, so a changed name must be changed there too.
const char* FormatName(FilmFormat format) {
  switch (format) {
    case FilmFormat::kTiff:
      return "TIFF";
    case FilmFormat::kPng:
      return "PNG";
    case FilmFormat::kJpeg:
      return "JPEG";
    case FilmFormat::kJpeg2000:
      return "JPEG 2000";
    case FilmFormat::kGif:
      return "GIF";
    case FilmFormat::kEdf:
      return "EDF";
    case FilmFormat::kHdf5:
      return "HDF5";
    case FilmFormat::kCbf:
      return "CBF";
    case FilmFormat::kMarCcd:
      return "MarCCD";
    case FilmFormat::kUnknown:
      break;
  }
  return "unknown";
}

// A format listed here lets a frame above 0 through OptionsError, so Decode must hand the frame on
// to its decoder. The others count as holding frame 0 alone.
bool HoldsFrames(FilmFormat format) {
  return format == FilmFormat::kTiff || format == FilmFormat::kMarCcd ||
         format == FilmFormat::kHdf5 || format == FilmFormat::kEdf;
}

// What the options ask of a file that cannot give it, or empty.
std::string OptionsError(FilmFormat format, const FilmReadOptions& options,
                         const std::string& quoted, const char* what) {
  // BAS scans pass kUnknown here, which is neither HDF5 nor a format with frames, so a dataset
  // path or a frame above 0 is refused for them.
  if (!options.dataset.empty() && format != FilmFormat::kHdf5) {
    return quoted + " is " + what + ", which holds no datasets (a dataset path is for HDF5 and " +
           "NeXus files)";
  }
  // Negative frames have to be turned away before ImageFrameError, whose unsigned parameter would
  // turn -1 into a huge frame number.
  if (options.frame < 0) return quoted + ": frames are counted from 0";
  if (options.frame > 0 && !HoldsFrames(format)) return ImageFrameError(quoted, options.frame, 1);
  return {};
}

std::string Article(FilmFormat format) {
  const std::string name = FormatName(format);
  return (name == "EDF" || name == "HDF5" ? "an " : "a ") + name + " image";
}

Result<FilmImage> Decode(FilmFormat format, std::span<const std::uint8_t> bytes,
                         const std::string& quoted, const FilmReadOptions& options) {
  switch (format) {
    case FilmFormat::kTiff:
      return DecodeTiff(bytes, quoted, options.frame, options.threads);
    case FilmFormat::kMarCcd:
      // The optional is dereferenced without a test. That holds only while format comes from
      // DetectFilmFormat on these same bytes, which answers kMarCcd just when this call finds an
      // offset.
      return DecodeMarCcd(bytes, quoted, *MarCcdHeaderOffset(bytes), options.frame,
                          options.threads);
    case FilmFormat::kPng:
      return DecodePng(bytes, quoted);
    case FilmFormat::kJpeg:
      return DecodeJpeg(bytes, quoted);
    case FilmFormat::kJpeg2000:
      return DecodeJpeg2000(bytes, quoted);
    case FilmFormat::kGif:
      return DecodeGif(bytes, quoted);
    case FilmFormat::kEdf:
      return DecodeEdf(bytes, quoted, options.frame);
    case FilmFormat::kHdf5:
      return DecodeHdf5(bytes, quoted, options);
    case FilmFormat::kCbf:
      return DecodeCbf(bytes, quoted);
    case FilmFormat::kUnknown:
      break;
  }
  // ReadFilmImageFromMemory returns its own error for kUnknown before calling Decode, so this is
  // the fallback for any other caller.
  return Error{ErrorKind::kUnsupported, quoted + " is not an image"};
}

// The text continues "is not a ", which is why it can go on with "nor".
const std::string kFormatsRead =
    "TIFF, PNG, JPEG, JPEG 2000, GIF, EDF, HDF5, CBF or MarCCD image, nor a Fuji BAS scan with its "
    ".inf file";

// The span only views the text, so the string must outlive it and stay unchanged meanwhile.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The file beside path with the other extension of a BAS pair (".inf" or ".img", in the case of
// the name's own extension), if it exists.
std::optional<std::filesystem::path> BasPartner(const std::filesystem::path& path,
                                                const char* lower, const char* upper) {
  const std::string extension = path.extension().string();
  // extension() includes the dot, hence begin() + 1, and the empty test keeps that step valid.
  // ".IMG" counts as upper case; ".Img" does not, so the lower-case candidate is tried first.
  const bool upper_case =
      !extension.empty() && std::all_of(extension.begin() + 1, extension.end(),
                                        [](char c) { return c >= 'A' && c <= 'Z'; });
  for (const char* candidate : upper_case ? std::array{upper, lower} : std::array{lower, upper}) {
    std::filesystem::path partner = path;
    partner.replace_extension(candidate);
    // With an error_code, a path that cannot be examined counts as no partner instead of throwing.
    std::error_code ignored;
    // A file never becomes its own partner: for a scan.img that holds the .inf text, the candidate
    // ".img" gives the same path and is skipped.
    if (partner != path && std::filesystem::is_regular_file(partner, ignored)) return partner;
  }
  return std::nullopt;
}

Result<FilmImage> ReadBasPair(const std::string& inf_text, const std::filesystem::path& img_path,
                              const std::filesystem::path& named, const FilmReadOptions& options) {
  const std::string quoted = QuotedText(named.string());
  // The options are checked before the image is read, so a refused request does not cost reading a
  // large file.
  if (const std::string error =
          OptionsError(FilmFormat::kUnknown, options, quoted, "a Fuji BAS scan");
      !error.empty()) {
    return Error{ErrorKind::kDamaged, error};
  }
  auto img = ReadBoundedFile(img_path, kMaxFilmFileBytes);
  if (!img) return img.failure();
  try {
    // DecodeBasScan gets the plain name, unlike the decoders called from Decode, which get the
    // quoted one.
    return DecodeBasScan(inf_text, Bytes(*img), named.string());
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::kOutOfMemory,
                 quoted + " cannot be read: there is not enough memory for it"};
  }
}

}  // namespace

// The fixed signatures at the start are tested first. The EDF and HDF5 tests come last because
// they search further into the bytes, and a file that passes both counts as EDF.
FilmFormat DetectFilmFormat(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> kTiffLittle = {'I', 'I', 42, 0};
  static constexpr std::array<std::uint8_t, 4> kTiffBig = {'M', 'M', 0, 42};
  static constexpr std::array<std::uint8_t, 4> kBigTiffLittle = {'I', 'I', 43, 0};
  static constexpr std::array<std::uint8_t, 4> kBigTiffBig = {'M', 'M', 0, 43};
  static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<std::uint8_t, 3> kJpeg = {0xff, 0xd8, 0xff};
  static constexpr std::array<std::uint8_t, 12> kJp2 = {0,   0,   0,    12,   'j',  'P',
                                                        ' ', ' ', '\r', '\n', 0x87, '\n'};
  static constexpr std::array<std::uint8_t, 4> kJ2k = {0xff, 0x4f, 0xff, 0x51};
  if (StartsWith(bytes, kTiffLittle) || StartsWith(bytes, kTiffBig) ||
      StartsWith(bytes, kBigTiffLittle) || StartsWith(bytes, kBigTiffBig)) {
    // A MarCCD file is a TIFF with an extra header and has the same signature, so only the header
    // search tells the two apart.
    return MarCcdHeaderOffset(bytes) ? FilmFormat::kMarCcd : FilmFormat::kTiff;
  }
  if (StartsWith(bytes, kPng)) return FilmFormat::kPng;
  if (StartsWith(bytes, kJpeg)) return FilmFormat::kJpeg;
  if (StartsWith(bytes, kJp2) || StartsWith(bytes, kJ2k)) return FilmFormat::kJpeg2000;
  if (StartsWithText(bytes, "GIF87a") || StartsWithText(bytes, "GIF89a")) return FilmFormat::kGif;
  if (StartsWithText(bytes, "###CBF")) return FilmFormat::kCbf;
  if (HasEdfHeader(bytes)) return FilmFormat::kEdf;
  if (HasHdf5Signature(bytes)) return FilmFormat::kHdf5;
  return FilmFormat::kUnknown;
}

// Callers must test for an empty string, which means the size is accepted.
std::string ImageSizeError(const std::string& name, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return name + " is damaged: it claims an empty image (" + std::to_string(width) + " x " +
           std::to_string(height) + " pixels)";
  }
  // Each side is compared on its own, so no product is formed that could overflow. A side of
  // exactly kMaxFilmSide passes.
  if (width > static_cast<std::uint64_t>(kMaxFilmSide) ||
      height > static_cast<std::uint64_t>(kMaxFilmSide)) {
    return name + " is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, at most " + std::to_string(kMaxFilmSide) + " x " +
           std::to_string(kMaxFilmSide) + " are read";
  }
  return {};
}

// For frame 4 of 4 the text ends "holds 4 frames (0 to 3): there is no frame 4".
std::string ImageFrameError(const std::string& name, std::uint64_t frame, std::uint64_t frames) {
  const std::string held =
      frames == 1 ? "one frame (0)"
                  : std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")";
  return name + " holds " + held + ": there is no frame " + std::to_string(frame);
}

Result<FilmImage> ReadFilmImageFromMemory(std::span<const std::uint8_t> bytes,
                                          std::string_view name, const FilmReadOptions& options) {
  const std::string quoted = QuotedText(name);
  if (bytes.size() > kMaxFilmFileBytes) {
    return Error{ErrorKind::kDamaged, quoted + " is too large (" + std::to_string(bytes.size()) +
                                          " bytes, at most " + std::to_string(kMaxFilmFileBytes) +
                                          ")"};
  }
  const FilmFormat format = DetectFilmFormat(bytes);
  if (format == FilmFormat::kUnknown) {
    if (bytes.empty()) return Error{ErrorKind::kDamaged, quoted + " is empty"};
    // With bytes alone there is no folder to search for the partner, so the error names the
    // missing half. ReadFilmImage handles this signature itself before it gets here.
    if (StartsWithText(bytes, kBasSignature)) {
      return Error{ErrorKind::kDamaged,
                   quoted + " is the .inf file of a Fuji BAS scan, whose image is in its " +
                       ".img file beside it"};
    }
    return Error{ErrorKind::kUnsupported, quoted + " is not a " + kFormatsRead};
  }
  // The string from Article lives until this initializer is done, and OptionsError copies the text
  // into its result, so the pointer does not dangle.
  if (const std::string error = OptionsError(format, options, quoted, Article(format).c_str());
      !error.empty()) {
    return Error{ErrorKind::kDamaged, error};
  }
  // Running out of memory in a decoder becomes an error value here; other exceptions pass through
  // to the caller.
  try {
    return Decode(format, bytes, quoted, options);
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::kOutOfMemory,
                 quoted + " cannot be read: there is not enough memory for it"};
  }
}

Result<FilmImage> ReadFilmImage(const std::filesystem::path& path, const FilmReadOptions& options) {
  auto bytes = ReadBoundedFile(path, kMaxFilmFileBytes);
  if (!bytes) return bytes.failure();
  // data views *bytes, so bytes must stay alive and unmodified until the last decoder call below.
  const auto data = Bytes(*bytes);
  // A Fuji BAS scan: its .inf named, or an .img without a signature of its own beside its .inf.
  if (StartsWithText(data, kBasSignature)) {
    const auto img = BasPartner(path, ".img", ".IMG");
    if (!img) {
      return Error{ErrorKind::kDamaged, QuotedText(path.string()) +
                                            " is the .inf file of a Fuji BAS scan, " +
                                            "but its .img file is not beside it"};
    }
    return ReadBasPair(*bytes, *img, path, options);
  }
  // An .img with a known signature is read as that format even when an .inf lies beside it. An
  // empty file skips the search and gets the "is empty" error from ReadFilmImageFromMemory.
  if (DetectFilmFormat(data) == FilmFormat::kUnknown && !data.empty()) {
    if (const auto inf = BasPartner(path, ".inf", ".INF")) {
      auto text = ReadBoundedFile(*inf, size_t{64} * 1024);
      // An .inf that cannot be read, or that lacks the signature, is not reported. Control falls
      // through to ReadFilmImageFromMemory, which then rejects the named file as an unknown
      // format.
      if (text && StartsWithText(Bytes(*text), kBasSignature)) {
        const std::string quoted = QuotedText(path.string());
        if (const std::string error =
                OptionsError(FilmFormat::kUnknown, options, quoted, "a Fuji BAS scan");
            !error.empty()) {
          return Error{ErrorKind::kDamaged, error};
        }
        try {
          return DecodeBasScan(*text, data, path.string());
        } catch (const std::bad_alloc&) {
          return Error{ErrorKind::kOutOfMemory,
                       quoted + " cannot be read: there is not enough memory for it"};
        }
      }
    }
  }
  return ReadFilmImageFromMemory(data, path.string(), options);
}

}  // namespace backlaue
