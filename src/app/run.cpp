// A run of the program: its options, the dumps at its end and its exit status.
#include "app/run.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include <pwd.h>
#include <unistd.h>

#include "platform/headless/dumps.h"
#include "platform/headless/key_script.h"
#include "core/files.h"
#include "crystal/last_crystal.h"
#include "ui/main_loop.h"
#include "ui/program_state.h"

std::string RunUsage() {
  return "usage: backlaue [--headless] [--keys FILE] [--screen-text F] [--screen-colours F]\n"
         "                [--screenshot F.png] [--events F] [--printer TARGET] [--workdir DIR]\n"
         "                [--data DIR]\n"
         "       backlaue simulate|identify|angles|preview ...   (batch commands)\n";
}

std::optional<RunOptions> ParseRunOptions(const std::vector<std::string>& args, std::string& error) {
  RunOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--headless") {
      options.headless = true;
      continue;
    }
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
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    *target = args[++i];
  }
  if (options.headless && options.keys_file.empty()) {
    error = "--headless needs --keys";
    return std::nullopt;
  }
  return options;
}

std::optional<std::filesystem::path> UserWorkDirectory(const char* xdg_data_home, const char* home) {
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
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

bool PrepareUserWorkDirectory(const std::filesystem::path& dir, const std::filesystem::path& data,
                              std::string& error) {
  std::error_code code;
  if (!std::filesystem::is_directory(dir, code)) {
    std::filesystem::create_directories(dir, code);
    if (code) {
      error = "cannot create the working directory " + dir.string() + ": " + code.message();
      return false;
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, code);
  }
  const std::filesystem::path crystal = dir / kLastCrystalFile;
  if (std::filesystem::exists(crystal, code)) return true;
  // Without the data's crystal the program asks for one at the start, as after a damaged file.
  const auto text = ReadWholeFile(data / kLastCrystalFile);
  if (text && !WriteFileAtomically(crystal, *text)) {
    error = "cannot write " + crystal.string();
    return false;
  }
  return true;
}

bool PrepareDirectories(const RunOptions& options, std::string& error) {
  std::error_code code;
  SetDataDirectory(ChooseDataDirectory(options.data_dir));
  if (!options.workdir.empty()) {
    if (!std::filesystem::is_directory(options.workdir, code)) {
      error = "no such work directory: " + options.workdir;
      return false;
    }
    SetWorkDirectory(options.workdir);
    return true;
  }
  if (DirectoryIsWritable(".")) return true;
  std::string home;
  if (const char* env = std::getenv("HOME")) {
    home = env;
  } else if (const passwd* entry = getpwuid(getuid())) {
    home = entry->pw_dir;
  }
  const auto dir = UserWorkDirectory(std::getenv("XDG_DATA_HOME"), home.c_str());
  if (!dir) {
    error = "the current directory is not writable and there is no home directory: use --workdir";
    return false;
  }
  if (!PrepareUserWorkDirectory(*dir, DataDirectory(), error)) return false;
  std::cerr << "backlaue: the current directory is not writable; working in " << dir->string() << "\n";
  SetWorkDirectory(*dir);
  return true;
}

std::string PrinterTarget(const RunOptions& options) {
  if (!options.printer_target.empty()) return options.printer_target;
  if (const char* env = std::getenv("BACKLAUE_PRINTER"); env && *env) return env;
  return "";
}

std::optional<std::vector<std::string>> LoadKeyScript(const std::string& file, std::string& error) {
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    const auto content = ReadWholeFile(file);
    if (!content) {
      error = "cannot read key script " + file;
      return std::nullopt;
    }
    text = *content;
  }
  return ParseKeyScript(text, error);
}

namespace {
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}
}  // namespace

int RunProgramWith(Platform& platform, Framebuffer& fb) {
  auto state = std::make_unique<ProgramState>();
  Screen screen{platform, fb};
  try {
    RunProgram(screen, *state);
  } catch (const RunEnded& end) {
    return end.status;
  }
}

int RunProgramOn(Platform& platform, const RunOptions& options,
                 const std::vector<std::string>* events) {
  Framebuffer fb;
  const int status = RunProgramWith(platform, fb);
  bool written = true;
  if (!options.screen_text_file.empty()) written &= WriteText(options.screen_text_file, ScreenTextDump(fb));
  if (!options.screen_colours_file.empty()) {
    written &= WriteText(options.screen_colours_file, ScreenColoursDump(fb));
  }
  if (!options.screenshot_file.empty()) written &= WriteScreenshotPng(fb, options.screenshot_file);
  if (!options.events_file.empty()) {
    std::string log;
    if (events) {
      for (const std::string& line : *events) log += line + "\n";
    }
    written &= WriteText(options.events_file, log);
  }
  if (!written) std::cerr << "backlaue: a dump could not be written\n";
  return status;
}
