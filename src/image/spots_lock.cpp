// The advisory lock by which one film view at a time keeps the spots of an image.
#include "image/spots_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/quoted_text.h"
#include "image/spots_table.h"

namespace backlaue {

std::filesystem::path FilmSpotsLockPath(const std::filesystem::path& image) {
  std::filesystem::path lock = FilmSpotsPath(image);
  lock += ".lock";
  return lock;
}

SpotsLock SpotsLock::Take(const std::filesystem::path& image) {
  SpotsLock lock;
  const std::filesystem::path path = FilmSpotsLockPath(image);
  // Never through a link, and never waiting on a pipe put at the name; a file that others may
  // only read is still locked through a descriptor that reads.
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) {
    lock.problem_ = QuotedText(path.string()) + " cannot be opened: " + std::strerror(errno);
    return lock;
  }
  lock.fd_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    lock.problem_ = QuotedText(path.string()) + " is not a regular file";
    return lock;
  }
  int taken = 0;
  do {
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    lock.state_ = SpotsLockState::kHeld;
  } else if (errno == EWOULDBLOCK) {
    lock.state_ = SpotsLockState::kTaken;
  } else {
    lock.problem_ = QuotedText(path.string()) + " cannot be locked: " + std::strerror(errno);
  }
  return lock;
}

SpotsLock::SpotsLock(SpotsLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_), problem_(std::move(other.problem_)) {
  other.state_ = SpotsLockState::kUnavailable;
}

SpotsLock& SpotsLock::operator=(SpotsLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, SpotsLockState::kUnavailable);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

SpotsLock::~SpotsLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace backlaue
