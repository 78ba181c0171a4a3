// Decoding an HDF5 or NeXus image held in memory with libhdf5: the dataset named, else the
// signal of the first NXentry, else the only 2-D or 3-D dataset; a 3-D dataset is a stack of
// frames.
#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_decoders.h"
#include "image/raw_samples.h"

namespace backlaue {

namespace {

// A walk through the file's groups stops after this many objects or this depth.
constexpr int kMaxObjects = 10000;
constexpr int kMaxDepth = 32;
// A chunk is read whole: no chunk may be larger than the largest frame of 8-byte samples.
constexpr std::uint64_t kMaxChunkBytes =
    static_cast<std::uint64_t>(kMaxFilmSide) * kMaxFilmSide * 8;

// Owns an HDF5 identifier and closes it with the function for its kind.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
  Handle& operator=(Handle&& other) noexcept {
    std::swap(id_, other.id_);
    std::swap(close_, other.close_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (id_ >= 0 && close_ != nullptr) close_(id_);
  }
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// Links to other files are never followed: a file names only what it holds.
herr_t RefuseExternalLink(const char*, const char*, const char*, const char*, unsigned*, hid_t,
                          void*) {
  return -1;
}

herr_t KeepInnermost(unsigned, const H5E_error2_t* error, void* data) {
  auto* text = static_cast<std::string*>(data);
  if (text->empty() && error != nullptr && error->desc != nullptr) *text = error->desc;
  return 0;
}

// The most specific text of HDF5's error stack, which is then emptied.
std::string LibraryReason() {
  std::string text;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, KeepInnermost, &text);
  H5Eclear2(H5E_DEFAULT);
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

// A string attribute of one value, fixed or variable length; nullopt when absent or not a string.
std::optional<std::string> StringAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return std::nullopt;
  Handle attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  if (!attribute.ok()) return std::nullopt;
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  Handle space(H5Aget_space(attribute.get()), H5Sclose);
  if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING ||
      H5Sget_simple_extent_npoints(space.get()) != 1) {
    return std::nullopt;
  }
  Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
  if (H5Tis_variable_str(type.get()) > 0) {
    if (H5Tset_size(memory.get(), H5T_VARIABLE) < 0) return std::nullopt;
    char* value = nullptr;
    if (H5Aread(attribute.get(), memory.get(), &value) < 0 || value == nullptr) return std::nullopt;
    std::string text(value);
    H5free_memory(value);
    return Trimmed(text);
  }
  const size_t size = H5Tget_size(type.get());
  if (size == 0 || size > 4096) return std::nullopt;
  std::string text(size + 1, '\0');
  if (H5Tset_size(memory.get(), size + 1) < 0 ||
      H5Tset_strpad(memory.get(), H5T_STR_NULLTERM) < 0 ||
      H5Aread(attribute.get(), memory.get(), text.data()) < 0) {
    return std::nullopt;
  }
  text.resize(std::strlen(text.c_str()));
  return Trimmed(text);
}

// The older NeXus mark of the signal: an attribute signal = 1 (a number or a text).
bool MarkedAsSignal(hid_t object) {
  if (const auto text = StringAttribute(object, "signal")) return *text == "1";
  if (H5Aexists(object, "signal") <= 0) return false;
  Handle attribute(H5Aopen(object, "signal", H5P_DEFAULT), H5Aclose);
  Handle type(attribute.ok() ? H5Aget_type(attribute.get()) : -1, H5Tclose);
  Handle space(attribute.ok() ? H5Aget_space(attribute.get()) : -1, H5Sclose);
  if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_INTEGER ||
      H5Sget_simple_extent_npoints(space.get()) != 1) {
    return false;
  }
  long long value = 0;
  return H5Aread(attribute.get(), H5T_NATIVE_LLONG, &value) >= 0 && value == 1;
}

// The bytes of the file, which HDF5 reads in place.
struct ImageBuffer {
  void* data = nullptr;
  size_t size = 0;
};
void* ImageMalloc(size_t size, H5FD_file_image_op_t, void* udata) {
  auto* buffer = static_cast<ImageBuffer*>(udata);
  return size <= buffer->size ? buffer->data : nullptr;
}
void* ImageMemcpy(void* dest, const void* src, size_t, H5FD_file_image_op_t, void*) {
  return dest == src ? dest : nullptr;  // every copy is the one buffer: nothing is written
}
void* ImageRealloc(void*, size_t, H5FD_file_image_op_t, void*) { return nullptr; }
herr_t ImageFree(void*, H5FD_file_image_op_t, void*) { return 0; }
void* ImageUdataCopy(void* udata) { return udata; }
herr_t ImageUdataFree(void*) { return 0; }

// The frame read: its size and the layout of its samples, which lie in the file's bytes at
// file_offset when they are stored plainly, else where the decoder was told to put them.
struct Hdf5Frame {
  int width = 0;
  int height = 0;
  int frame_count = 1;
  RawSampleType type;
  bool in_file = false;
  std::uint64_t file_offset = 0;
};

// The largest frame of 8-byte samples.
constexpr size_t kRawBytes = static_cast<size_t>(kMaxFilmSide) * kMaxFilmSide * 8;

// The film image of a frame whose samples lie in the file's bytes or at raw.
FilmImage FrameImage(const Hdf5Frame& frame, std::span<const std::uint8_t> bytes,
                     const std::uint8_t* raw) {
  if (frame.in_file) raw = bytes.data() + frame.file_offset;
  FilmImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.frame_count = frame.frame_count;
  image.full_scale = RawFullScale(frame.type);
  image.pixels.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  image.invalid_pixels =
      ConvertRawSamples(raw, image.pixels.size(), frame.type, image.pixels.data());
  return image;
}

class Hdf5Decoder {
 public:
  // The samples of the frame go to `raw` (room for the largest frame of 8-byte samples) as the
  // memory holds their type; the result then says their layout and holds no pixels.
  Hdf5Decoder(std::span<const std::uint8_t> bytes, const std::string& name, std::uint8_t* raw)
      : bytes_(bytes), name_(name), raw_(raw) {}

  Result<Hdf5Frame> Decode(const FilmReadOptions& options) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Eclear2(H5E_DEFAULT);
    Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    links_ = Handle(H5Pcreate(H5P_LINK_ACCESS), H5Pclose);
    if (!access.ok() || !links_.ok()) return Failure("cannot be read: out of memory");
    // The core driver reads the bytes where they are (the callbacks hand out this one buffer
    // instead of copies), and no file is written.
    image_buffer_ = {const_cast<std::uint8_t*>(bytes_.data()), bytes_.size()};
    H5FD_file_image_callbacks_t callbacks = {ImageMalloc,   ImageMemcpy,    ImageRealloc,
                                             ImageFree,     ImageUdataCopy, ImageUdataFree,
                                             &image_buffer_};
    if (H5Pset_fapl_core(access.get(), 1 << 20, 0) < 0 ||
        H5Pset_file_image_callbacks(access.get(), &callbacks) < 0 ||
        H5Pset_file_image(access.get(), image_buffer_.data, image_buffer_.size) < 0 ||
        H5Pset_elink_cb(links_.get(), RefuseExternalLink, nullptr) < 0 ||
        H5Pset_nlinks(links_.get(), 16) < 0) {
      return Failure("cannot be read");
    }
    // Each image opens under a name of its own, so that HDF5 never takes it for one open before.
    static std::atomic<unsigned long> opened{0};
    const std::string image_name = "backlaue-memory-image-" + std::to_string(++opened);
    Handle file(H5Fopen(image_name.c_str(), H5F_ACC_RDONLY, access.get()), H5Fclose);
    if (!file.ok()) return Failure("is not a readable HDF5 file");
    file_ = file.get();

    std::string path = options.dataset;
    if (path.empty()) {
      auto found = FindImage();
      if (!found) return found.failure();
      path = *found;
    }
    return ReadDataset(path, options.frame);
  }

 private:
  using FrameResult = Result<Hdf5Frame>;

  FrameResult Failure(const std::string& what) const {
    const std::string reason = LibraryReason();
    return Error{ErrorKind::kDamaged,
                 name_ + " " + what + (reason.empty() ? "" : " (" + reason + ")")};
  }

  Handle Open(hid_t location, const std::string& path) const {
    return Handle(H5Oopen(location, path.c_str(), links_.get()), H5Oclose);
  }

  // The names of a group's members, in the order of their names.
  std::vector<std::string> Members(hid_t group) const {
    std::vector<std::string> names;
    H5G_info_t info{};
    if (H5Gget_info(group, &info) < 0) return names;
    const hsize_t count = std::min<hsize_t>(info.nlinks, kMaxObjects);
    for (hsize_t i = 0; i < count; ++i) {
      const ssize_t length =
          H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
      if (length <= 0 || length > 4096) continue;
      std::string name(static_cast<size_t>(length) + 1, '\0');
      if (H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(),
                             H5P_DEFAULT) < 0) {
        continue;
      }
      name.resize(static_cast<size_t>(length));
      // Only hard links: a soft link names something seen elsewhere, an external one another file.
      H5L_info_t link{};
      if (H5Lget_info(group, name.c_str(), &link, H5P_DEFAULT) >= 0 && link.type == H5L_TYPE_HARD)
        names.push_back(std::move(name));
    }
    H5Eclear2(H5E_DEFAULT);
    return names;
  }

  bool IsGroupOfClass(hid_t object, const char* nx_class) const {
    if (H5Iget_type(object) != H5I_GROUP) return false;
    const auto value = StringAttribute(object, "NX_class");
    return value && *value == nx_class;
  }

  // The member of a group named by its attribute `default`, else its first of the class.
  std::optional<std::string> ChildOfClass(hid_t group, const std::string& path,
                                          const char* nx_class) const {
    std::vector<std::string> candidates;
    if (const auto named = StringAttribute(group, "default")) candidates.push_back(*named);
    for (std::string& member : Members(group)) candidates.push_back(std::move(member));
    for (const std::string& member : candidates) {
      if (member.empty() || member.find('/') != std::string::npos) continue;
      const Handle child = Open(group, member);
      if (child.ok() && IsGroupOfClass(child.get(), nx_class)) {
        std::string found = path;
        found += '/';
        found += member;
        return found;
      }
    }
    H5Eclear2(H5E_DEFAULT);
    return std::nullopt;
  }

  // The NeXus signal: the dataset that the NXdata of the first NXentry names by its attribute
  // `signal`, or the dataset of that NXdata marked signal = 1.
  std::optional<std::string> NexusSignal() const {
    const Handle root = Open(file_, "/");
    if (!root.ok()) return std::nullopt;
    const auto entry = ChildOfClass(root.get(), "", "NXentry");
    if (!entry) return std::nullopt;
    const Handle entry_group = Open(file_, *entry);
    const auto data =
        entry_group.ok() ? ChildOfClass(entry_group.get(), *entry, "NXdata") : std::nullopt;
    if (!data) return std::nullopt;
    const Handle data_group = Open(file_, *data);
    if (!data_group.ok()) return std::nullopt;
    if (const auto signal = StringAttribute(data_group.get(), "signal");
        signal && !signal->empty() && signal->find('/') == std::string::npos) {
      const Handle dataset = Open(data_group.get(), *signal);
      if (dataset.ok() && H5Iget_type(dataset.get()) == H5I_DATASET) return *data + "/" + *signal;
    }
    for (const std::string& member : Members(data_group.get())) {
      const Handle dataset = Open(data_group.get(), member);
      if (dataset.ok() && H5Iget_type(dataset.get()) == H5I_DATASET &&
          MarkedAsSignal(dataset.get()))
        return *data + "/" + member;
    }
    H5Eclear2(H5E_DEFAULT);
    return std::nullopt;
  }

  // Every dataset of 2 or 3 dimensions under the group at path.
  void CollectImages(const std::string& path, int depth, int& visited,
                     std::vector<std::string>& found) const {
    const Handle group = Open(file_, path.empty() ? "/" : path);
    if (!group.ok()) return;
    for (const std::string& member : Members(group.get())) {
      if (++visited > kMaxObjects) return;
      std::string child_path = path;
      child_path += '/';
      child_path += member;
      const Handle child = Open(group.get(), member);
      if (!child.ok()) continue;
      const H5I_type_t kind = H5Iget_type(child.get());
      if (kind == H5I_GROUP && depth < kMaxDepth) {
        CollectImages(child_path, depth + 1, visited, found);
      } else if (kind == H5I_DATASET) {
        Handle space(H5Dget_space(child.get()), H5Sclose);
        const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
        if (rank == 2 || rank == 3) found.push_back(child_path);
      }
    }
    H5Eclear2(H5E_DEFAULT);
  }

  Result<std::string> FindImage() const {
    using Found = Result<std::string>;
    if (auto signal = NexusSignal()) return Found::Ok(std::move(*signal));
    std::vector<std::string> images;
    int visited = 0;
    CollectImages("", 0, visited, images);
    if (images.size() == 1) return Found::Ok(images[0]);
    if (images.empty())
      return Error{ErrorKind::kDamaged, name_ + " holds no dataset of 2 or 3 dimensions"};
    std::string list;
    for (size_t i = 0; i < images.size() && i < 4; ++i) list += (i ? ", " : "") + images[i];
    if (images.size() > 4) list += ", ...";
    return Error{ErrorKind::kDamaged,
                 name_ + " holds " + std::to_string(images.size()) +
                     " datasets of 2 or 3 dimensions (" + list +
                     ") and no NeXus signal: name the one to read by its path"};
  }

  // Refuses storage that lies in other files, filters that this build lacks and chunks too large.
  std::string StorageError(hid_t dataset, const std::string& path) const {
    Handle create(H5Dget_create_plist(dataset), H5Pclose);
    if (!create.ok()) return name_ + " is damaged: the dataset " + path + " cannot be read";
    const H5D_layout_t layout = H5Pget_layout(create.get());
    if (layout == H5D_VIRTUAL || H5Pget_external_count(create.get()) > 0) {
      return name_ + " keeps the samples of " + path + " in other files, which are not read";
    }
    if (layout == H5D_CONTIGUOUS) {
      const haddr_t offset = H5Dget_offset(dataset);
      const hsize_t stored = H5Dget_storage_size(dataset);
      if (offset != HADDR_UNDEF && (offset > bytes_.size() || stored > bytes_.size() - offset))
        return name_ + " is truncated: the samples of " + path + " run past the end of the file";
    }
    if (layout == H5D_CHUNKED) {
      hsize_t chunk[H5S_MAX_RANK] = {};
      const int rank = H5Pget_chunk(create.get(), H5S_MAX_RANK, chunk);
      std::uint64_t elements = 1;
      for (int i = 0; i < rank; ++i) {
        elements = chunk[i] == 0 || elements > kMaxChunkBytes / chunk[i] ? kMaxChunkBytes + 1
                                                                         : elements * chunk[i];
      }
      if (rank < 0 || elements * 8 > kMaxChunkBytes)
        return name_ + " is damaged: the chunks of " + path + " are far larger than an image";
      const int filters = H5Pget_nfilters(create.get());
      for (int i = 0; i < filters; ++i) {
        unsigned flags = 0, config = 0;
        size_t count = 0;
        char filter_name[64] = {};
        const H5Z_filter_t filter =
            H5Pget_filter2(create.get(), static_cast<unsigned>(i), &flags, &count, nullptr,
                           sizeof filter_name, filter_name, &config);
        if (filter < 0 || H5Zfilter_avail(filter) <= 0) {
          H5Eclear2(H5E_DEFAULT);
          return name_ + " compresses " + path + " with the filter " + std::to_string(filter) +
                 (filter_name[0] != '\0' ? std::string(" (") + filter_name + ")" : std::string()) +
                 ", which this HDF5 library cannot decode";
        }
      }
    }
    return {};
  }

  FrameResult ReadDataset(const std::string& path, int frame) const {
    const Handle object = Open(file_, path);
    if (!object.ok()) {
      H5Eclear2(H5E_DEFAULT);
      return Error{ErrorKind::kDamaged, name_ + " holds no dataset " + path};
    }
    if (H5Iget_type(object.get()) != H5I_DATASET)
      return Error{ErrorKind::kDamaged, name_ + ": " + path + " is a group, not a dataset"};
    const hid_t dataset = object.get();
    Handle type(H5Dget_type(dataset), H5Tclose);
    Handle space(H5Dget_space(dataset), H5Sclose);
    if (!type.ok() || !space.ok())
      return Failure("is damaged: the dataset " + path + " cannot be read");
    const H5T_class_t kind = H5Tget_class(type.get());
    const size_t size = H5Tget_size(type.get());
    if ((kind != H5T_INTEGER && kind != H5T_FLOAT) || size == 0 || size > 8) {
      return Error{
          ErrorKind::kDamaged,
          name_ + ": the dataset " + path +
              " holds samples that are not numbers; the HDF5 images read hold integers or floats"};
    }
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank != 2 && rank != 3) {
      return Error{ErrorKind::kDamaged, name_ + ": the dataset " + path + " has " +
                                            std::to_string(rank) +
                                            " dimensions; an image has 2, a stack of frames 3"};
    }
    hsize_t dims[3] = {};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    const hsize_t frames = rank == 3 ? dims[0] : 1;
    const hsize_t height = dims[rank - 2], width = dims[rank - 1];
    if (const std::string error = ImageSizeError(name_, width, height); !error.empty())
      return Error{ErrorKind::kDamaged, error};
    if (frames == 0)
      return Error{ErrorKind::kDamaged, name_ + ": the stack " + path + " holds no frame"};
    if (static_cast<hsize_t>(frame) >= frames)
      return Error{ErrorKind::kBadInput, ImageFrameError(name_, frame, frames)};
    if (const std::string error = StorageError(dataset, path); !error.empty())
      return Error{ErrorKind::kDamaged, error};

    const hsize_t start[3] = {static_cast<hsize_t>(frame), 0, 0};
    const hsize_t count[3] = {1, height, width};
    const int offset = rank == 3 ? 0 : 1;
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start + offset, nullptr, count + offset,
                            nullptr) < 0) {
      return Failure("is damaged: the frame cannot be chosen");
    }
    const hsize_t memory_dims[2] = {height, width};
    Handle memory(H5Screate_simple(2, memory_dims, nullptr), H5Sclose);
    Hdf5Frame read;
    read.width = static_cast<int>(width);
    read.height = static_cast<int>(height);
    read.frame_count = static_cast<int>(std::min<hsize_t>(frames, 1 << 30));
    // Read as the host holds the stored type, so that HDF5 converts nothing but the byte order.
    const bool is_signed = kind == H5T_INTEGER && H5Tget_sign(type.get()) == H5T_SGN_2;
    if (kind == H5T_FLOAT) {
      read.type = {size <= 4 ? 4 : 8, RawSampleKind::kFloat, false};
    } else {
      read.type = {size <= 1   ? 1
                   : size <= 2 ? 2
                   : size <= 4 ? 4
                               : 8,
                   is_signed ? RawSampleKind::kSigned : RawSampleKind::kUnsigned, false};
    }
    read.type.big_endian = std::endian::native == std::endian::big;
    // Samples stored plainly, one after the other in the file, are taken from its bytes.
    if (const auto at = PlainSamples(dataset, type.get(), kind, size, frame, width * height)) {
      read.type.big_endian = H5Tget_order(type.get()) == H5T_ORDER_BE;
      read.in_file = true;
      read.file_offset = *at;
      return FrameResult::Ok(read);
    }
    H5Eclear2(H5E_DEFAULT);
    const hid_t memory_type = MemoryType(read.type);
    if (!memory.ok() ||
        H5Dread(dataset, memory_type, memory.get(), space.get(), H5P_DEFAULT, raw_) < 0) {
      return Failure("is damaged or truncated: the dataset " + path + " cannot be read");
    }
    return FrameResult::Ok(read);
  }

  // Where frame `frame` of a contiguous dataset of whole-byte integers or IEEE floats lies in the
  // file, when all of it lies there.
  std::optional<std::uint64_t> PlainSamples(hid_t dataset, hid_t type, H5T_class_t kind,
                                            size_t size, int frame, hsize_t frame_samples) const {
    Handle create(H5Dget_create_plist(dataset), H5Pclose);
    if (!create.ok() || H5Pget_layout(create.get()) != H5D_CONTIGUOUS) return std::nullopt;
    const H5T_order_t order = H5Tget_order(type);
    if ((size != 1 && size != 2 && size != 4 && size != 8) ||
        (order != H5T_ORDER_LE && order != H5T_ORDER_BE) || H5Tget_precision(type) != 8 * size ||
        H5Tget_offset(type) != 0) {
      return std::nullopt;
    }
    if (kind == H5T_FLOAT) {
      const bool ieee =
          size == 4 ? (H5Tequal(type, H5T_IEEE_F32LE) > 0 || H5Tequal(type, H5T_IEEE_F32BE) > 0)
                    : (H5Tequal(type, H5T_IEEE_F64LE) > 0 || H5Tequal(type, H5T_IEEE_F64BE) > 0);
      if (!ieee) return std::nullopt;
    }
    const haddr_t offset = H5Dget_offset(dataset);
    if (offset == HADDR_UNDEF) return std::nullopt;  // never written: HDF5 gives the fill value
    const std::uint64_t frame_bytes = frame_samples * size;
    const std::uint64_t start = offset + static_cast<std::uint64_t>(frame) * frame_bytes;
    if (offset > bytes_.size() || start < offset || start > bytes_.size() ||
        bytes_.size() - start < frame_bytes)
      return std::nullopt;
    return start;
  }

  static hid_t MemoryType(RawSampleType type) {
    if (type.kind == RawSampleKind::kFloat)
      return type.bytes == 4 ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
    const bool is_signed = type.kind == RawSampleKind::kSigned;
    switch (type.bytes) {
      case 1:
        return is_signed ? H5T_NATIVE_INT8 : H5T_NATIVE_UINT8;
      case 2:
        return is_signed ? H5T_NATIVE_INT16 : H5T_NATIVE_UINT16;
      case 4:
        return is_signed ? H5T_NATIVE_INT32 : H5T_NATIVE_UINT32;
      default:
        return is_signed ? H5T_NATIVE_INT64 : H5T_NATIVE_UINT64;
    }
  }

  std::span<const std::uint8_t> bytes_;
  std::string name_;
  std::uint8_t* raw_ = nullptr;
  ImageBuffer image_buffer_;
  Handle links_;
  hid_t file_ = -1;
};

// libhdf5 1.10 reads past its buffers on some damaged files. The file is therefore decoded in a
// child process, which writes the frame's samples into memory shared with this one: a fault in
// the library ends the child, and the reader says the file is damaged.
struct SharedOutcome {
  std::int32_t done = 0;
  std::int32_t ok = 0;
  Hdf5Frame frame;
  char error[4096] = {};
};
constexpr size_t kSharedRawAt = 8192;  // past the outcome, at a page boundary
static_assert(sizeof(SharedOutcome) <= kSharedRawAt);
constexpr size_t kSharedBytes = kSharedRawAt + kRawBytes;
// A child still reading after this long is taken to be caught in a loop.
constexpr std::chrono::seconds kChildTimeLimit{120};

// The sanitizers' hook that runs when a fault ends the process (a weak symbol: absent from
// builds without them).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime's own name for it
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

[[noreturn]] void RunChild(std::span<const std::uint8_t> bytes, const std::string& name,
                           const FilmReadOptions& options, void* shared) {
  // The end of the child is this reader's to judge: under a fuzzer, whose hook would keep the
  // input as a crash of the whole program, the child dies quietly.
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
  auto* outcome = static_cast<SharedOutcome*>(shared);
  std::string error;
  try {
    const auto read =
        Hdf5Decoder(bytes, name, static_cast<std::uint8_t*>(shared) + kSharedRawAt).Decode(options);
    if (read) {
      outcome->ok = 1;
      outcome->frame = *read;
    } else {
      error = read.error;
    }
  } catch (...) {
    error = name + " cannot be read: there is not enough memory for it";
  }
  std::snprintf(outcome->error, sizeof outcome->error, "%s", error.c_str());
  outcome->done = 1;
  _exit(0);
}

// Waits for the child to end (its end of the pipe closes), at most the time limit; its wait status,
// or nullopt when it had to be stopped.
std::optional<int> AwaitChild(pid_t child, int pipe_end) {
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
  bool in_time = true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      kill(child, SIGKILL);
      break;
    }
    pollfd wait_for{pipe_end, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0) break;  // the child closed its end, or poll failed: reap it
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time) return std::nullopt;
  return status;
}

// Without room for a child the file is read in this process.
Result<FilmImage> DecodeHere(std::span<const std::uint8_t> bytes, const std::string& name,
                             const FilmReadOptions& options) {
  std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[kRawBytes]);
  const auto read = Hdf5Decoder(bytes, name, room.get()).Decode(options);
  if (!read) return read.failure();
  return Result<FilmImage>::Ok(FrameImage(*read, bytes, room.get()));
}

}  // namespace

Result<FilmImage> DecodeHdf5(std::span<const std::uint8_t> bytes, const std::string& name,
                             const FilmReadOptions& options) {
  void* shared = mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  int ends[2] = {-1, -1};
  if (shared == MAP_FAILED || pipe(ends) != 0) {
    if (shared != MAP_FAILED) munmap(shared, kSharedBytes);
    return DecodeHere(bytes, name, options);
  }
  struct Unmap {
    void* at;
    ~Unmap() { munmap(at, kSharedBytes); }
  } unmap{shared};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The child says nothing: what goes wrong in it ends in this process's message.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    RunChild(bytes, name, options, shared);
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return DecodeHere(bytes, name, options);
  }
  const std::optional<int> status = AwaitChild(child, ends[0]);
  close(ends[0]);
  const auto* outcome = static_cast<const SharedOutcome*>(shared);
  if (!status) {
    return Error{ErrorKind::kDamaged,
                 name + " is damaged: the HDF5 library was still reading it after " +
                     std::to_string(kChildTimeLimit.count()) + " s"};
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || outcome->done != 1)
    return Error{ErrorKind::kDamaged, name + " is damaged: the HDF5 library failed on it"};
  if (outcome->ok != 1) {
    const std::string error(outcome->error, strnlen(outcome->error, sizeof outcome->error));
    return Error{ErrorKind::kCannotRead, error.empty() ? name + " cannot be read" : error};
  }
  // What the child left is checked before it is used: its memory was shared with a library at
  // fault.
  Hdf5Frame frame = outcome->frame;
  const bool sized = ImageSizeError(name, static_cast<std::uint64_t>(std::max(frame.width, 0)),
                                    static_cast<std::uint64_t>(std::max(frame.height, 0)))
                         .empty();
  const int sample = frame.type.bytes;
  const RawSampleKind kind = frame.type.kind;
  const bool typed = kind == RawSampleKind::kFloat
                         ? (sample == 4 || sample == 8)
                         : (kind == RawSampleKind::kSigned || kind == RawSampleKind::kUnsigned) &&
                               (sample == 1 || sample == 2 || sample == 4 || sample == 8);
  if (!sized || !typed)
    return Error{ErrorKind::kDamaged, name + " is damaged: the HDF5 library failed on it"};
  const std::uint64_t frame_bytes = static_cast<std::uint64_t>(frame.width) *
                                    static_cast<std::uint64_t>(frame.height) *
                                    static_cast<std::uint64_t>(sample);
  if (frame.in_file &&
      (frame.file_offset > bytes.size() || bytes.size() - frame.file_offset < frame_bytes))
    return Error{ErrorKind::kDamaged, name + " is damaged: the HDF5 library failed on it"};
  frame.frame_count = std::max(frame.frame_count, 1);
  return Result<FilmImage>::Ok(
      FrameImage(frame, bytes, static_cast<const std::uint8_t*>(shared) + kSharedRawAt));
}

}  // namespace backlaue
