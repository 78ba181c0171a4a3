// Whole files of the program: bounded reading, files of numbers and atomic writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of a regular file of at most max_bytes bytes; nullopt when it cannot be opened or
// read, is not a regular file (a directory, a pipe, a device) or is longer. No more than
// max_bytes + 1 bytes are ever read or held, however large the file says it is.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes);
// The same, saying why it failed ("is not a regular file", "is too large (more than N bytes)",
// "cannot be opened: No such file or directory", ...).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes, std::string& problem);
// ParseNumberItems of such a file; nullopt when it cannot be read or an item is not a number.
std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path, size_t max_count,
                                                  size_t max_bytes);

// Replaces the file at path by content through an AtomicFile (core/atomic_file.h), so that a
// failure never leaves half a file: only a regular file or a new name is written, never a
// directory, link, pipe, socket or device at the name, nor a file that its permissions protect
// from writing; a replaced file keeps its permission bits. False when anything fails; the old
// file is then as it was and no temporary remains.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content);
// The same, saying why it failed ("is protected from writing", "is a named pipe, not a regular
// file", "cannot be written: No space left on device", ...); empty when the file was written.
std::string AtomicWriteProblem(const std::filesystem::path& path, std::string_view content);
