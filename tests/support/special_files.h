// Things other than a regular file put at the name of an output: each must stay as it was.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/file_support.h"

namespace backlaue {

enum class SpecialFile { kFifo, kDevice, kDirectory, kSymlink, kSocket };

struct SpecialFileCase {
  SpecialFile kind;
  const char* name;  // for the trace
  const char* said;  // what the refusal says the file is
};

inline constexpr SpecialFileCase kSpecialFiles[] = {
    {SpecialFile::kFifo, "named pipe", "a named pipe"},
    {SpecialFile::kDevice, "device like /dev/null", "a device"},
    {SpecialFile::kDirectory, "directory", "a directory"},
    {SpecialFile::kSymlink, "link to a file", "a symbolic link"},
};

// The file a link points to, beside the link.
inline std::filesystem::path LinkedFile(const std::filesystem::path& at) {
  return at.parent_path() / ("linked_" + at.filename().string());
}

inline bool MakeSpecialFileOnce(SpecialFile kind, const std::filesystem::path& at) {
  switch (kind) {
    case SpecialFile::kFifo:
      return ::mkfifo(at.c_str(), 0666) == 0;
    case SpecialFile::kDevice:
      // The null device: writes to it succeed and vanish, so writing into it goes unnoticed.
      return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    case SpecialFile::kDirectory:
      return std::filesystem::create_directory(at);
    case SpecialFile::kSymlink:
      if (!WriteFileAtomically(LinkedFile(at), "precious")) return false;
      std::filesystem::create_symlink(LinkedFile(at).filename(), at);
      return true;
    case SpecialFile::kSocket: {
      // Bound through the folder's descriptor, so that a long path still fits the address.
      const int folder = ::open(at.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return false;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path =
          "/proc/self/fd/" + std::to_string(folder) + "/" + at.filename().string();
      const int fd = path.size() < sizeof address.sun_path ? ::socket(AF_UNIX, SOCK_STREAM, 0) : -1;
      if (fd >= 0) std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const bool bound =
          fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      ::close(folder);
      return bound;
    }
  }
  return false;
}

// Puts `kind` at `at`; false when this process may not (a device needs the superuser), and a
// test failure when it should have been made and was not.
inline bool MakeSpecialFile(SpecialFile kind, const std::filesystem::path& at) {
  if (kind == SpecialFile::kDevice && ::geteuid() != 0) return false;
  if (MakeSpecialFileOnce(kind, at)) return true;
  ADD_FAILURE() << "cannot make the special file " << at;
  return false;
}

// Whether `kind` is still at `at` as it was made (and a link's file still holds its text).
inline bool SpecialFileIntact(SpecialFile kind, const std::filesystem::path& at) {
  struct stat status {};
  if (::lstat(at.c_str(), &status) != 0) return false;
  switch (kind) {
    case SpecialFile::kFifo:
      return S_ISFIFO(status.st_mode);
    case SpecialFile::kDevice:
      return S_ISCHR(status.st_mode) && status.st_rdev == ::makedev(1, 3);
    case SpecialFile::kDirectory:
      return S_ISDIR(status.st_mode);
    case SpecialFile::kSymlink:
      return S_ISLNK(status.st_mode) && ReadTestFile(LinkedFile(at)) == "precious";
    case SpecialFile::kSocket:
      return S_ISSOCK(status.st_mode);
  }
  return false;
}

}  // namespace backlaue
