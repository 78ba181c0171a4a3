// A run of the program: its options, the dumps at its end and its exit status.
#include "app/run.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "app/film_command.h"
#include "app/screenshot_png.h"
#include "cli/batch_table.h"
#include "cli/commands.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"
#include "platform/headless/dumps.h"
#include "platform/headless/key_script.h"
#include "platform/pointer.h"
#include "ui/main_loop.h"
#include "ui/program_state.h"

namespace backlaue {

// Holds the steps of a run that main puts together: parsing options, finding the directories,
// reading the key script, running the program and writing the dumps. Bad input comes back as an
// Error for the caller to print, while RunProgramOn reports failed dumps itself. The working
// directory is settled before the run, since the program's state takes its paths from it. The
// framebuffer belongs to RunProgramOn and so outlives the program, which lets the dumps show the
// final screen.
std::string RunUsage() {
  std::string commands;
  for (const std::string_view name : BatchCommandNames()) {
    // The bar goes before every name but the first, so names a and b give "a|b".
    commands += std::string(commands.empty() ? "" : "|") + std::string(name);
  }
  return "usage: backlaue [--headless] [--keys FILE] [--screen-text F] [--screen-colours F]\n"
         "                [--screenshot F.png] [--events F] [--printer TARGET] [--workdir DIR]\n"
         "                [--data DIR] [--threads N]\n"
         "       backlaue " +
         commands +
         " ...\n"
         "                (the batch commands; each takes --help)\n"
         "       backlaue " +
         std::string(kFilmCommandName) +
         " IMAGE ...   (the film view; --help for its options)\n"
         "       backlaue --help | --version\n";
}

std::string RunVersion() { return std::string("backlaue ") + BACKLAUE_VERSION + "\n"; }

Result<RunOptions> ParseRunOptions(const std::vector<std::string>& args) {
  RunOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? options.help : options.version) = true;
      // Returns at once: arguments after --help or --version are not looked at, and the check on
      // --headless at the end is skipped. A bad argument before them has already ended the parse.
      return options;
    }
    if (arg == "--headless") {
      options.headless = true;
      continue;
    }
    if (arg == "--threads") {
      // A missing value and one that ParseThreadCount refuses both end as nullopt, so one message
      // serves for both.
      const auto threads = i + 1 < args.size() ? ParseThreadCount(args[i + 1]) : std::nullopt;
      if (!threads) {
        return Error{ErrorKind::kBadInput,
                     "--threads needs a whole number from 0 (one for every core) to " +
                         std::to_string(kMostThreads)};
      }
      options.threads = *threads;
      ++i;
      continue;
    }
    // Points at the field that the option fills. It stays null when no name matches, which is how
    // an unknown argument is told.
    std::string* target = nullptr;
    if (arg == "--keys") target = &options.keys_file;
    if (arg == "--screen-text") target = &options.screen_text_file;
    if (arg == "--screen-colours") target = &options.screen_colours_file;
    if (arg == "--screenshot") target = &options.screenshot_file;
    if (arg == "--events") target = &options.events_file;
    if (arg == "--printer") target = &options.printer_target;
    if (arg == "--workdir") target = &options.workdir;
    if (arg == "--data") target = &options.data_dir;
    if (!target) {
      return Error{ErrorKind::kBadInput, "unknown argument: " + PrintableText(arg)};
    }
    // An empty value is refused because an empty field means "not given" to the rest of the run.
    // For "--keys a.txt" at i = 0, the line below takes args[1] and leaves i at 1, so the loop
    // goes on at 2.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      return Error{ErrorKind::kBadInput, arg + " needs a value"};
    }
    *target = args[++i];
  }
  // Checked after the loop so that --keys may come before or after --headless.
  if (options.headless && options.keys_file.empty()) {
    return Error{ErrorKind::kBadInput, "--headless needs --keys"};
  }
  return options;
}

// Works on its two arguments alone and touches neither the environment nor the disk. Null, empty
// and relative values are all passed over: a null first argument with "/home/u" gives
// /home/u/.local/share/backlaue.
std::optional<std::filesystem::path> UserWorkDirectory(const char* xdg_data_home,
                                                       const char* home) {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules ask.
  if (xdg_data_home && *xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
    return std::filesystem::path(xdg_data_home) / "backlaue";
  }
  if (home && *home && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / ".local" / "share" / "backlaue";
  }
  return std::nullopt;
}

bool DirectoryIsWritable(const std::filesystem::path& dir) {
  // Making a file in a directory takes both write and search permission on it, so both are asked
  // for.
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

Status PrepareUserWorkDirectory(const std::filesystem::path& dir,
                                const std::filesystem::path& data) {
  std::error_code code;
  if (!std::filesystem::is_directory(dir, code)) {
    std::filesystem::create_directories(dir, code);
    if (code) {
      return Error{ErrorKind::kCannotWrite, "cannot create the working directory " +
                                                QuotedText(dir.string()) + ": " + code.message()};
    }
    // Only a folder made just now is closed to other users; one that was already there keeps its
    // permissions.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, code);
  }
  const std::filesystem::path crystal = dir / kLastCrystalFile;
  // A crystal already in the folder is the user's own and is never overwritten by the default one.
  if (std::filesystem::exists(crystal, code)) return {};
  // Without the data's crystal the program asks for one at the start, as after a damaged file.
  const auto text = ReadBoundedFile(data / kLastCrystalFile, kLastCrystalBytes);
  // Only a failed write is an error. When the default crystal cannot be read, the test stops at
  // text and the function succeeds without a copy.
  if (text && !WriteFileAtomically(crystal, *text)) {
    return Error{ErrorKind::kCannotWrite, "cannot write " + QuotedText(crystal.string())};
  }
  return {};
}

Result<DataPaths> PrepareDirectories(const RunOptions& options) {
  DataPaths paths;
  std::error_code code;
  // Chosen first because the per-user folder, if it comes to that, is filled from it.
  paths.data = ChooseDataDirectory(options.data_dir);
  if (!options.workdir.empty()) {
    // A directory named by the user must exist already; only the per-user folder is ever created.
    if (!std::filesystem::is_directory(options.workdir, code)) {
      return Error{ErrorKind::kBadInput, "no such work directory: " + QuotedText(options.workdir)};
    }
    paths.work = options.workdir;
    return paths;
  }
  // Returns with paths.work as DataPaths sets it by default.
  if (DirectoryIsWritable(".")) return paths;
  std::string home;
  if (const char* env = std::getenv("HOME")) {
    home = env;
  } else if (const passwd* entry = getpwuid(getuid())) {
    // The entry points into storage that the library may reuse, so the name is copied into home.
    home = entry->pw_dir;
  }
  // The variable may be unset; UserWorkDirectory takes the null and goes on to home.
  const auto dir = UserWorkDirectory(std::getenv("XDG_DATA_HOME"), home.c_str());
  if (!dir) {
    return Error{
        ErrorKind::kBadInput,
        "the current directory is not writable and there is no home directory: use --workdir"};
  }
  if (const Status prepared = PrepareUserWorkDirectory(*dir, paths.data); !prepared)
    return prepared.failure();
  std::cerr << "backlaue: the current directory is not writable; working in " << dir->string()
            << "\n";
  paths.work = *dir;
  return paths;
}

std::string PrinterTarget(const RunOptions& options) {
  if (!options.printer_target.empty()) return options.printer_target;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("BACKLAUE_PRINTER"); env && *env) return env;
  return "";
}

Result<std::vector<std::string>> LoadKeyScript(const std::string& file, bool allow_pointer) {
  std::string text;
  if (file == "-") {
    // Standard input is read to the same bound, a character at a time past the limit at most.
    std::istreambuf_iterator<char> in(std::cin), end;
    // The loop stops one character past the bound, which is enough to tell a script that is too
    // long. One of exactly 16777216 bytes passes; at 16777217 reading stops and the test below
    // refuses it.
    for (; in != end && text.size() <= kKeyScriptBytes; ++in) text += *in;
    if (text.size() > kKeyScriptBytes) {
      return Error{ErrorKind::kCannotRead,
                   "key script longer than " + std::to_string(kKeyScriptBytes) + " bytes"};
    }
  } else {
    const auto content = ReadBoundedFile(file, kKeyScriptBytes);
    if (!content) {
      return Error{ErrorKind::kCannotRead, "cannot read key script " + QuotedText(file)};
    }
    text = *content;
  }
  auto keys = ParseKeyScript(text);
  if (!keys) return Error{ErrorKind::kBadInput, std::move(keys.error)};
  // The whole script is checked before any key is used, so a pointer token near its end stops the
  // run before it starts.
  if (!allow_pointer) {
    for (const std::string& key : *keys) {
      if (IsPointerKey(key)) {
        return Error{ErrorKind::kBadInput,
                     "key script " + QuotedText(file) +
                         ": pointer tokens such as <Click X,Y> are for the film view"};
      }
    }
  }
  return std::move(*keys);
}

int RunProgramWith(Platform& platform, Framebuffer& fb, const DataPaths& paths, int threads) {
  auto state = std::make_unique<ProgramState>();
  state->paths = paths;
  state->search.threads = threads;
  Screen screen{platform, fb};
  try {
    RunProgram(screen, *state);
  } catch (const RunEnded& end) {
    // The exit status arrives as a thrown RunEnded, from however deep in the program. Catching it
    // here gives RunProgramOn an ordinary return value, so that it can go on to the dumps.
    return end.status;
  }
}

int RunProgramOn(Platform& platform, const RunOptions& options, const DataPaths& paths,
                 const std::vector<std::string>* events) {
  Framebuffer fb;
  const int status = RunProgramWith(platform, fb, paths, options.threads);
  // Each dump is written whole or not at all; each one that fails is named with the reason.
  bool written = true;
  // An empty path means the dump was not asked for. Missing content and a failed write both clear
  // written without stopping, so the later dumps are still tried.
  const auto dump = [&written](const std::string& path, const std::optional<std::string>& content) {
    if (path.empty()) return;
    const std::string problem =
        content ? WriteFileAtomically(path, *content).error : "could not be made";
    if (problem.empty()) return;
    std::cerr << "backlaue: a dump could not be written: " << path << " " << problem << "\n";
    written = false;
  };
  dump(options.screen_text_file, ScreenTextDump(fb));
  dump(options.screen_colours_file, ScreenColoursDump(fb));
  // The test here spares the PNG encoding when no screenshot was asked for; dump itself would only
  // skip the writing.
  if (!options.screenshot_file.empty()) dump(options.screenshot_file, EncodeScreenshotPng(fb));
  std::string log;
  // Without a log from the platform the text stays empty, and a file asked for with --events is
  // still written.
  if (events) {
    for (const std::string& line : *events) log += line + "\n";
  }
  dump(options.events_file, log);
  if (!written) return 1;
  return status;
}

}  // namespace backlaue
