// A run of the program: its options, the dumps at its end and its exit status.
#include "app/run.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/headless/dumps.h"
#include "platform/headless/key_script.h"
#include "core/files.h"
#include "ui/main_loop.h"
#include "ui/program_state.h"

std::string RunUsage() {
  return "usage: backlaue [--headless] [--keys FILE] [--screen-text F] [--screen-colours F]\n"
         "                [--screenshot F.png] [--events F] [--printer TARGET] [--workdir DIR]\n"
         "                [--data DIR]\n"
         "       backlaue simulate|identify|angles|preview ...   (batch commands; each takes --help)\n"
         "       backlaue --help | --version\n";
}

std::string RunVersion() { return std::string("backlaue ") + BACKLAUE_VERSION + "\n"; }

std::optional<RunOptions> ParseRunOptions(const std::vector<std::string>& args, std::string& error) {
  RunOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? options.help : options.version) = true;
      return options;
    }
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

bool PrepareDirectories(const RunOptions& options, std::string& error) {
  std::error_code code;
  if (!options.workdir.empty()) {
    if (!std::filesystem::is_directory(options.workdir, code)) {
      error = "no such work directory: " + options.workdir;
      return false;
    }
    SetWorkDirectory(options.workdir);
  }
  SetDataDirectory(ChooseDataDirectory(options.data_dir));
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
// Whether every byte reached the file: a full disk shows only when the buffer is written out.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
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
  if (!written) {
    std::cerr << "backlaue: a dump could not be written\n";
    return 1;
  }
  return status;
}
