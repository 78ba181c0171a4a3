// Where a material file named by the user lives: DOS-style paths mapped to the host's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/data_paths.h"

namespace backlaue {

// Path and name as the load dialogue joins them: a path that does not end in a separator gets
// "\" first; an empty path leaves the name as typed. "C:\DATA" and "NACL" give "C:\DATA\NACL".
std::string JoinTypedPath(std::string_view path, std::string_view name);

// Whether a typed material name names a file and nothing else: no "\\" or "/" (the path is asked
// for apart from the name) and no "..".
bool MaterialNameIsPlain(std::string_view name);

// A typed path with "\" (the DOS separator) or "/" between its parts, in the host's form.
std::filesystem::path HostPath(std::string_view typed);

// The file name + ".mat" to read: in the working directory (or as given when absolute), else among
// the installed samples in the data directory. A file whose name differs only in letter case is
// taken when there is none of the exact name. When nothing matches, the working-directory path.
std::filesystem::path MaterialFileToRead(const DataPaths& paths, std::string_view typed_name);

// The file name + ".mat" that the creation dialogue writes, in the working directory.
std::filesystem::path MaterialFileToWrite(const DataPaths& paths, std::string_view typed_name);

}  // namespace backlaue
