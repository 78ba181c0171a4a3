// Bounded reading of whole files and writing them by rename.
#include "core/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/number_form.h"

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

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A file that exists and whose permissions say it is not to be written. The superuser may write
// anything, so for it only a file with no write permission at all counts as protected.
bool IsWriteProtected(const std::filesystem::path& path, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return false;
  if (::geteuid() == 0) return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// Twelve hexadecimal digits that another process cannot guess; the clock when the kernel gives
// no random bytes (the exclusive creation keeps even a guessed name harmless).
std::string RandomDigits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 40);
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(bits & 0xffffffffffffULL));
  return digits;
}

// Creates a new file of its own name beside the target: ".NAME.<random>.tmp" (NAME shortened so
// that the name stays within the system's limit). Returns the descriptor, -1 on failure.
int CreateTemporary(const std::filesystem::path& directory, const std::string& name,
                    std::filesystem::path& temporary) {
  constexpr size_t kLongestKeptName = 200;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = directory / ("." + name.substr(0, kLongestKeptName) + "." + RandomDigits() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename durable. A file system that cannot sync a directory says EINVAL: nothing
// more can be done there, and the rename itself has succeeded.
bool SyncDirectory(const std::filesystem::path& directory) {
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return false;
  return dir.Close();
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes, std::string& problem) {
  const auto failed = [&problem](const char* what) {
    problem = std::string(what) + ": " + std::strerror(errno);
    return std::nullopt;
  };
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the pipe is then refused.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return failed("cannot be opened");
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failed("cannot be read");
  if (!S_ISREG(status.st_mode)) {
    problem = "is not a regular file";
    return std::nullopt;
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
      problem = "is too large (more than " + std::to_string(max_bytes) + " bytes)";
      return std::nullopt;
    }
  }
  return text;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes) {
  std::string problem;
  return ReadWholeFile(path, max_bytes, problem);
}

std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path, size_t max_count,
                                                  size_t max_bytes) {
  const auto text = ReadWholeFile(path, max_bytes);
  if (!text) return std::nullopt;
  return ParseNumberItems(*text, max_count);
}

std::string AtomicWriteProblem(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto failed = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return "is a directory";
    if (IsWriteProtected(path, target)) return "is protected from writing";
  } else if (errno != ENOENT) {
    return failed("cannot be looked at");
  }
  std::filesystem::path temporary;
  Descriptor out(CreateTemporary(directory, path.filename().string(), temporary));
  if (out.get() < 0) return failed("cannot be written");
  std::string problem;
  if (!WriteAll(out.get(), content)) {
    problem = failed("cannot be written");
  } else if (::fsync(out.get()) != 0) {
    problem = failed("cannot be flushed to disk");
  } else if (!out.Close()) {
    problem = failed("cannot be closed");
  } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = failed("cannot take the place of the old file");
  }
  if (!problem.empty()) {
    ::unlink(temporary.c_str());
    return problem;
  }
  return SyncDirectory(directory) ? std::string() : failed("was written but its folder cannot be flushed");
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
  return AtomicWriteProblem(path, content).empty();
}
