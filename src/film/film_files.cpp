// Reading a whole file within a size bound, and writing one atomically, with messages that say
// what went wrong, for the film files.
#include "film/film_files.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

 private:
  int fd_;
};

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
  const std::string problem = AtomicWriteProblem(path, content);
  if (problem.empty()) return {};
  return {Quoted(path) + " " + problem};
}
