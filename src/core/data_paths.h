// Where the program finds its installation data and writes its files: the DataPaths of a run.
#pragma once

#include <filesystem>
#include <string>

namespace backlaue {

// The working directory of the run (--workdir, else the current one) and the read-only data
// directory (--data, BACKLAUE_DATA, the installed or the source data/). Passed to everything that
// reads installation data or writes into the working directory.
struct DataPaths {
  std::filesystem::path work = ".";
  std::filesystem::path data;  // empty: installation data only in the working directory
};

// Relative file names that the user types or that the program writes are taken relative to the
// working directory; an absolute name stays as it is.
std::filesystem::path WorkPath(const DataPaths& paths, const std::filesystem::path& relative);

// Read-only installation data: the working directory's file when it is there, else the data
// directory's.
std::filesystem::path DataPath(const DataPaths& paths, const std::filesystem::path& relative);

// The data directory of a run: `option` (--data) when given, else BACKLAUE_DATA, else the
// installed data (beside the program, else where it was to be installed), else the data/ of the
// source tree.
std::filesystem::path ChooseDataDirectory(const std::string& option);
// Where an installed program finds its data: PREFIX/share/backlaue for PREFIX/bin/backlaue, so
// that a prefix that was moved still works (looked for before the compile-time install path).
std::filesystem::path DataBesideProgram(const std::filesystem::path& program);

}  // namespace backlaue
