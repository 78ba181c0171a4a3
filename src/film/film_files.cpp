// Reading a whole file within a size bound, and writing one atomically, for the film files.
#include "film/film_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string ErrnoText(int code) { return std::strerror(code); }

// Closes a descriptor when it goes out of scope, unless it was released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and says whether close succeeded (a failed close can mean lost data on NFS).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kLetters[pick(device)];
  return suffix;
}

}  // namespace

FilmResult<std::string> ReadBoundedFilmFile(const std::filesystem::path& path,
                                            std::uint64_t max_bytes) {
  using Result = FilmResult<std::string>;
  // O_NONBLOCK: opening a named pipe must not wait for a writer; the file is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Result::Fail(Quoted(path) + " cannot be opened: " + ErrnoText(errno));
  Descriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return Result::Fail(Quoted(path) + " cannot be read: " + ErrnoText(errno));
  if (!S_ISREG(info.st_mode)) return Result::Fail(Quoted(path) + " is not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    return Result::Fail(Quoted(path) + " is too large (" + std::to_string(size) +
                        " bytes, at most " + std::to_string(max_bytes) + ")");
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result::Fail(Quoted(path) + " cannot be read: " + ErrnoText(errno));
    }
    if (n == 0) return Result::Fail(Quoted(path) + " became shorter while it was read");
    done += static_cast<size_t>(n);
  }
  char extra = 0;
  ssize_t more = 0;
  do more = ::read(fd, &extra, 1);
  while (more < 0 && errno == EINTR);
  if (more != 0) return Result::Fail(Quoted(path) + " grew while it was read");
  return Result::Ok(std::move(bytes));
}

FilmStatus WriteFilmFileAtomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const std::string leaf = path.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return {Quoted(path) + " is not a file name"};

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = directory / ("." + leaf + "." + RandomSuffix() + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return {Quoted(path) + " cannot be written: " + ErrnoText(errno)};
    }
  }
  if (fd < 0) return {Quoted(path) + " cannot be written: no unique temporary name was found"};

  Descriptor file(fd);
  const auto fail = [&](const char* what) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return FilmStatus{Quoted(path) + " cannot be written (" + what + "): " + ErrnoText(code)};
  };
  if (!WriteAll(fd, content)) return fail("write");
  if (::fsync(fd) != 0) return fail("flush");
  if (!file.Close()) return fail("close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename");

  // The rename itself is on disk only once the directory is flushed.
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    Descriptor dir(dir_fd);
    if (::fsync(dir_fd) != 0 && errno != EINVAL) {
      return {Quoted(path) +
              " was written but its directory could not be flushed: " + ErrnoText(errno)};
    }
  }
  return {};
}
