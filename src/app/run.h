// A run of the program: its options, the dumps at its end and its exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/data_paths.h"
#include "core/result.h"
#include "platform/platform.h"

namespace backlaue {

struct RunOptions {
  bool help = false;     // --help: the usage on standard output, nothing else
  bool version = false;  // --version: the version on standard output, nothing else
  bool headless = false;
  std::string keys_file;  // "-" for standard input
  std::string screen_text_file;
  std::string screen_colours_file;
  std::string screenshot_file;
  std::string events_file;
  std::string printer_target;  // empty: BACKLAUE_PRINTER, else printer.pcl in the work directory
  std::string workdir;
  std::string data_dir;
  int threads = 0;  // of the identification search; 0: one for every core
  bool HasDump() const {
    return !screen_text_file.empty() || !screen_colours_file.empty() || !screenshot_file.empty() ||
           !events_file.empty();
  }
};

// Parses the options of an interactive or headless run; an error (kBadInput) that says which is
// bad.
Result<RunOptions> ParseRunOptions(const std::vector<std::string>& args);
std::string RunUsage();
// "backlaue 1.0": the name and the version of the build.
std::string RunVersion();
// The working and data directories of the run; an error (kBadInput) when the work directory is
// missing or none can be found. Without --workdir the current directory is the working one when it
// is writable, else the per-user folder (PrepareUserWorkDirectory), so that an installed program
// started anywhere keeps its files.
Result<DataPaths> PrepareDirectories(const RunOptions& options);
// The per-user working directory: $XDG_DATA_HOME/backlaue when that variable holds an absolute
// path, else HOME/.local/share/backlaue; nullopt when neither gives an absolute path.
std::optional<std::filesystem::path> UserWorkDirectory(const char* xdg_data_home, const char* home);
// Creates the folder (private to the user) when it is missing and copies the default crystal of
// the data directory `data` into it when it has none; an error (kCannotWrite) when it cannot.
Status PrepareUserWorkDirectory(const std::filesystem::path& dir,
                                const std::filesystem::path& data);
// Whether files can be made in the directory.
bool DirectoryIsWritable(const std::filesystem::path& dir);
// The printer target after the option and the environment are considered; "" for the default
// file, which the platform takes in the working directory.
std::string PrinterTarget(const RunOptions& options);
// The longest key script read: every key is a character or a short token, and a long session
// is far shorter.
inline constexpr size_t kKeyScriptBytes = size_t{16} * 1024 * 1024;
// Reads the key script; an error when it cannot be read or is longer than kKeyScriptBytes
// (kCannotRead), or does not parse or holds pointer tokens and allow_pointer is false (kBadInput:
// only the film view takes them).
Result<std::vector<std::string>> LoadKeyScript(const std::string& file, bool allow_pointer = false);
// Runs the program on the platform and framebuffer until it ends; returns the exit status.
// `threads` goes to the search settings (0: one thread for every core).
int RunProgramWith(Platform& platform, Framebuffer& fb, const DataPaths& paths, int threads = 0);
// Runs the program on the platform until it ends; writes the dumps; returns the exit status of
// the run, or 1 when a dump cannot be written.
// `events` is the log written for --events (may be null when the platform keeps none).
int RunProgramOn(Platform& platform, const RunOptions& options, const DataPaths& paths,
                 const std::vector<std::string>* events);

}  // namespace backlaue
