// Files written whole or not at all, through a temporary file renamed over the target.
#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace backlaue {

namespace {

// Names longer than this are shortened in the temporary's name, so that it stays within the
// system's limit of 255 bytes with the pid and the random digits.
constexpr size_t kLongestKeptName = 200;
constexpr size_t kRandomDigits = 12;
// A temporary untouched for this long belongs to no writer that is still at work.
constexpr std::time_t kStaleSeconds = 3600;

// What a file that is not a regular one is, for the message that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link, not a regular file";
  if (S_ISFIFO(mode)) return "a named pipe, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

// A file whose permissions say it is not to be written. The superuser may write anything, so for
// it only a file with no write permission at all counts as protected.
bool IsWriteProtected(const std::filesystem::path& path, const struct stat& status) {
  if (::geteuid() == 0) return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// Digits that another process cannot guess; the clock when the kernel gives no random bytes (the
// exclusive creation keeps even a guessed name harmless).
std::string RandomDigits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%012llx",
                static_cast<unsigned long long>(bits & 0xffffffffffffULL));
  return digits;
}

std::string KeptName(const std::string& name) { return name.substr(0, kLongestKeptName); }

bool AllOf(std::string_view text, bool (*allowed)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}
bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f'); }

// The writer's pid in the rest of a temporary's name after ".NAME.": 0 for the form without a pid
// that earlier versions wrote ("<random>.tmp"), -1 when the rest is not a temporary's at all.
// The form is matched exactly, so that the temporaries of "NAME.x" never pass for those of NAME.
pid_t WriterOf(std::string_view rest) {
  constexpr std::string_view kEnd = ".tmp";
  if (rest.size() <= kEnd.size() || rest.substr(rest.size() - kEnd.size()) != kEnd) return -1;
  rest.remove_suffix(kEnd.size());
  const size_t dot = rest.find('.');
  const std::string_view random = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (random.size() != kRandomDigits || !AllOf(random, IsHex)) return -1;
  if (dot == std::string_view::npos) return 0;
  const std::string_view digits = rest.substr(0, dot);
  pid_t pid = -1;
  if (!AllOf(digits, IsDecimal) ||
      std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc() ||
      pid <= 0) {
    return -1;
  }
  return pid;
}

// Makes a rename durable. A file system that cannot sync a directory says EINVAL: nothing more
// can be done there, and the rename itself has succeeded.
bool SyncDirectory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  return ::close(fd) == 0 && synced;
}

}  // namespace

std::string TemporaryName(const std::string& name, pid_t pid, std::string_view random_digits) {
  return "." + KeptName(name) + "." + std::to_string(pid) + "." + std::string(random_digits) +
         ".tmp";
}

// A temporary is stale when its writer is gone: the pid in its name is of no process
// (kill(pid, 0) fails with ESRCH; EPERM means a process of another user, which is alive). A pid
// can be taken again by an unrelated process, and a name of the form without a pid says nothing
// about its writer, so a temporary untouched for an hour is stale too: a live writer touches its
// temporary as it writes and commits within moments of its last write. The cost of being wrong is
// small: a writer whose temporary is taken fails at its rename and reports it, and the target
// keeps its old content.
size_t RemoveStaleTemporaries(const std::filesystem::path& directory, const std::string& name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return 0;
  const std::string prefix = "." + KeptName(name) + ".";
  const std::time_t now = std::time(nullptr);
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.size() <= prefix.size() || entry_name.substr(0, prefix.size()) != prefix)
      continue;
    const pid_t writer = WriterOf(entry_name.substr(prefix.size()));
    if (writer < 0) continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    const bool gone = writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH;
    const bool old = now - status.st_mtime > kStaleSeconds;
    if ((gone || old) && ::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : target_(target),
      directory_(target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) {
  struct stat old {};
  bool replaces = false;
  if (::lstat(target_.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      Refuse(KindOf(old.st_mode));
      return;
    }
    if (IsWriteProtected(target_, old)) {
      Refuse("protected from writing");
      return;
    }
    replaces = true;
  } else if (errno != ENOENT) {
    Fail("cannot be looked at");
    return;
  }
  const std::string name = target_.filename().string();
  RemoveStaleTemporaries(directory_, name);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary_ = directory_ / TemporaryName(name, ::getpid(), RandomDigits());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    Fail("cannot be written");
    return;
  }
  if (replaces) {
    // The new file keeps the owner (where the writer may give it) and the permission bits of the
    // file it replaces; set-id bits are not carried over to new content.
    if (::fchown(fd_, ::geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the old file's group: the new file keeps the writer's.
    }
    if (::fchmod(fd_, old.st_mode & 0777) != 0) Fail("cannot take the permissions of the old file");
  }
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Fail(const char* what) {
  if (!problem_.empty()) return;
  reason_ = std::strerror(errno);
  problem_ = std::string(what) + ": " + reason_;
}

void AtomicFile::Refuse(const char* what) {
  reason_ = what;
  problem_ = "is " + reason_;
}

void AtomicFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!ok() || fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot be written");
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool AtomicFile::WriteCallback(void* closure, const unsigned char* data, size_t length) {
  return static_cast<AtomicFile*>(closure)->Write(
      std::string_view(reinterpret_cast<const char*>(data), length));
}

bool AtomicFile::Finish() {
  if (!ok() || committed_) return ok();
  if (finished_) return true;
  if (::fsync(fd_) != 0) {
    Fail("cannot be flushed to disk");
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  // A delayed write error shows at the close.
  if (::close(fd) != 0) {
    Fail("cannot be closed");
    return false;
  }
  finished_ = true;
  return true;
}

bool AtomicFile::Commit() {
  if (committed_) return ok();
  if (!Finish()) return false;
  // Looked at again: something other than a regular file put at the name meanwhile is not
  // replaced either.
  struct stat now {};
  if (::lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    Refuse(KindOf(now.st_mode));
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail("cannot take the place of the old file");
    return false;
  }
  committed_ = true;
  temporary_.clear();
  if (!SyncDirectory(directory_)) Fail("was written but its folder cannot be flushed");
  return ok();
}

void AtomicFile::Abandon() {
  Close();
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (!committed_ && problem_.empty()) problem_ = "was abandoned";
}

}  // namespace backlaue
