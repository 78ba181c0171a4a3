// Bounded reading of whole files and writing them by rename.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/atomic_file.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// Closes a descriptor on every way out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and says whether the close succeeded (a delayed write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadBoundedFile(const std::filesystem::path& path, size_t max_bytes) {
  const std::string name = QuotedText(path.string()) + " ";
  const auto failed = [&name](const char* what) {
    return Error{ErrorKind::kCannotRead, name + what + ": " + std::strerror(errno)};
  };
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the pipe is then refused.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return failed("cannot be opened");
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failed("cannot be read");
  if (!S_ISREG(status.st_mode)) {
    return Error{ErrorKind::kCannotRead, name + "is not a regular file"};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    // One byte past the limit is enough to know that the file is too long.
    const size_t wanted = std::min(sizeof buffer, max_bytes + 1 - text.size());
    const ssize_t got = ::read(file.get(), buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed("cannot be read");
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > max_bytes) {
      return Error{ErrorKind::kCannotRead,
                   name + "is too large (more than " + std::to_string(max_bytes) + " bytes)"};
    }
  }
  return text;
}

std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path,
                                                  size_t max_count, size_t max_bytes) {
  const auto text = ReadBoundedFile(path, max_bytes);
  if (!text) return std::nullopt;
  return ParseNumberItems(*text, max_count);
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
  AtomicFile file(path);
  file.Write(content);
  if (file.Commit()) return {};
  return Error{ErrorKind::kCannotWrite, file.problem()};
}

Status WithFileName(const std::filesystem::path& path, Status status) {
  if (!status) status.error = QuotedText(path.string()) + " " + status.error;
  return status;
}

}  // namespace backlaue
