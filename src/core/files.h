// Files of the program: the number reader, atomic writes and where installation data lives.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits text into items separated by commas, blanks or line ends and parses each as a decimal
// number. Returns at most max_count values; nullopt when an item within them is not a number.
std::optional<std::vector<double>> ParseNumberItems(std::string_view text, size_t max_count);
// The same for a file; nullopt when it cannot be read or an item is not a number. Fewer values
// than max_count are returned as they are (the caller decides whether that is enough).
std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path,
                                                  size_t max_count);
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// Writes to a temporary file beside the target and renames it over the target.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

// The working directory of the run (--workdir, else the current one): relative file names
// that the user types or that the program writes are taken relative to it.
void SetWorkDirectory(const std::filesystem::path& dir);
std::filesystem::path WorkPath(const std::filesystem::path& relative);

// Read-only installation data: the working directory when the file is there, else the data
// directory (set once at start-up from --data, BACKLAUE_DATA, the installed or the source data/).
void SetDataDirectory(const std::filesystem::path& dir);
const std::filesystem::path& DataDirectory();
std::filesystem::path DataPath(const std::filesystem::path& relative);
// The data directory of a run: `option` (--data) when given, else BACKLAUE_DATA, else the
// installed data (beside the program, else where it was to be installed), else the data/ of the
// source tree.
std::filesystem::path ChooseDataDirectory(const std::string& option);
// Where an installed program finds its data: PREFIX/share/backlaue for PREFIX/bin/backlaue, so
// that a prefix that was moved still works.
std::filesystem::path DataBesideProgram(const std::filesystem::path& program);
