// Reading a whole file within a size bound, and writing one atomically, for the film files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/film_result.h"

// The bytes of a regular file of at most max_bytes; an error that names the file otherwise
// (missing, a directory, unreadable, too large, or changing size while it is read).
FilmResult<std::string> ReadBoundedFilmFile(const std::filesystem::path& path,
                                            std::uint64_t max_bytes);

// Writes content to path so that a reader sees the old file or the whole new one, never a part:
// a new temporary file of a unique name in the same directory (created exclusively, never through
// a symbolic link) is written, flushed to disk, closed and renamed over path, and the directory
// is flushed (core/atomic_file.h). Only a regular file or a new name is replaced. On failure the
// temporary file is removed and path is untouched.
FilmStatus WriteFilmFileAtomically(const std::filesystem::path& path, std::string_view content);
