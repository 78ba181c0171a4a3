// Whole files of the program: bounded reading, files of numbers and atomic writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace backlaue {

// The text of a regular file of at most max_bytes bytes; no more than max_bytes + 1 bytes are
// ever read or held, however large the file says it is. Otherwise an error of kind kCannotRead:
// the quoted name and "is not a regular file" (a directory, a pipe, a device), "is too large
// (more than N bytes)", "cannot be opened: No such file or directory", ...
Result<std::string> ReadBoundedFile(const std::filesystem::path& path, size_t max_bytes);
// ParseNumberItems of such a file; nullopt when it cannot be read or an item is not a number.
std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path,
                                                  size_t max_count, size_t max_bytes);

// Replaces the file at path by content through an AtomicFile (core/atomic_file.h), so that a
// failure never leaves half a file: only a regular file or a new name is written, never a
// directory, link, pipe, socket or device at the name, nor a file that its permissions protect
// from writing; a replaced file keeps its permission bits. When anything fails, the old file is
// as it was, no temporary remains and the error (kind kCannotWrite) says why ("is protected from
// writing", "is a named pipe, not a regular file", "cannot be written: No space left on device").
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

// A failed status with the file's quoted name put before its text, as most messages name a file:
// "\"dir/f\" is protected from writing".
Status WithFileName(const std::filesystem::path& path, Status status);

}  // namespace backlaue
