// A file written whole or not at all: a new temporary file beside the target, renamed over it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace backlaue {

// Every output of the program is written through one of these, whatever library makes its bytes:
//
//   AtomicFile file(path);           // refuses a target that is not a regular file
//   file.Write(bytes) ...            // or WriteCallback as a library's write function
//   if (!file.Commit()) ... file.problem()
//
// The target is only ever a regular file or a new name: a directory, a symbolic link, a named
// pipe, a socket or a device at the name is refused with a problem that says which it is, and a
// file that its permissions protect from writing is refused too. The bytes go to a new file
// ".NAME.<pid>.<random>.tmp" in the target's directory (created exclusively, never through a
// link, mode 0666 less the umask, or the mode of the file it replaces), and Commit() syncs it,
// closes it, renames it over the target and syncs the directory. A file that is abandoned, or
// destroyed before Commit(), takes its temporary with it and leaves the target as it was.
// Temporaries that a killed writer of the same name left behind are removed when a write begins.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Empty while nothing has failed; else why, without the file's name ("is a named pipe, not a
  // regular file", "cannot be written: No space left on device", ...).
  const std::string& problem() const { return problem_; }
  // The reason alone, for "cannot write NAME: ...": the system's ("No space left on device",
  // "File too large") or what the target is ("a named pipe, not a regular file").
  const std::string& reason() const { return reason_.empty() ? problem_ : reason_; }
  bool ok() const { return problem_.empty(); }
  const std::filesystem::path& target() const { return target_; }

  // Appends bytes to the temporary; false once anything has failed.
  bool Write(std::string_view bytes);
  // Write in the form of a C library's write function, with the file as the closure.
  static bool WriteCallback(void* closure, const unsigned char* data, size_t length);

  // Syncs and closes the temporary, so that only the rename is left: a set of files that must
  // change together finishes every one of them before it commits any.
  bool Finish();
  // Finishes when not yet done, then puts the file in the target's place. True when the target
  // now holds the new bytes.
  bool Commit();
  // Removes the temporary; the target stays as it was. Nothing happens after a commit.
  void Abandon();

 private:
  void Fail(const char* what);
  void Refuse(const char* what);
  void Close();

  std::filesystem::path target_;
  std::filesystem::path directory_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool finished_ = false;
  bool committed_ = false;
  std::string problem_;
  std::string reason_;
};

// Removes the temporaries of the target `name` in `directory` that no live writer owns: those of
// a process that no longer exists and those untouched for an hour. The number removed.
size_t RemoveStaleTemporaries(const std::filesystem::path& directory, const std::string& name);

// The name of a temporary of `name` made by process `pid` (the random part given).
std::string TemporaryName(const std::string& name, pid_t pid, std::string_view random_digits);

}  // namespace backlaue
