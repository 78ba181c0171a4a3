// backlaue: the window, headless runs from key scripts, and the batch commands.
#include <iostream>
#include <memory>
#include <string_view>

#include "app/film_command.h"
#include "app/run.h"
#include "app/window_loader.h"
#include "cli/commands.h"
#include "core/data_paths.h"
#include "platform/headless/headless_platform.h"

using namespace backlaue;

// Chooses the kind of run from the arguments and returns its exit status. The batch commands get
// the first look, then the film view, and only what is left is parsed as options of an interactive
// or headless run. Such a run needs its directories and key script ready before a platform is
// made, and RunProgramOn then does the rest on either platform.
int main(int argc, char** argv) {
  if (const auto status = RunBatchCommand(argc, argv)) return *status;
  // The count is tested before argv[1] is read. With "backlaue film a.img" argc is 3 and the
  // command gets one argument, "a.img"; with "backlaue film" alone it gets an empty list.
  if (argc >= 2 && std::string_view(argv[1]) == kFilmCommandName) {
    return RunFilmCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }

  const auto options = ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "backlaue: " << options.error << "\n" << RunUsage();
    return 2;
  }
  if (options->help || options->version) {
    std::cout << (options->help ? RunUsage() : RunVersion()) << std::flush;
    // The flush above pushes the text out first, so that a failed write, such as to a full disk,
    // shows in the stream's state here.
    if (!std::cout) {
      std::cerr << "backlaue: cannot write the standard output\n";
      return 1;
    }
    return 0;
  }
  const auto paths = PrepareDirectories(*options);
  if (!paths) {
    std::cerr << "backlaue: " << paths.error << "\n" << RunUsage();
    return 2;
  }
  std::vector<std::string> keys;
  if (!options->keys_file.empty()) {
    const auto script = LoadKeyScript(options->keys_file);
    if (!script) {
      std::cerr << "backlaue: " << script.error << "\n" << RunUsage();
      return 2;
    }
    keys = *script;
  }
  if (options->headless) {
    HeadlessPlatform platform(keys, PrinterTarget(*options), WorkPath(*paths, "."));
    // The log is passed by address and read after the run, so it holds what the run added.
    return RunProgramOn(platform, *options, *paths, &platform.events());
  }
  // The window's libraries are loaded only now, so that every other run starts without them.
  const auto module = LoadWindowModule();
  if (!module) {
    std::cerr << "backlaue: " << module.error << "\n";
    return 1;
  }
  auto window = (*module)->open_platform(keys, options->HasDump(), PrinterTarget(*options),
                                         WorkPath(*paths, "."));
  if (!window) {
    std::cerr << "backlaue: " << window.error << "\n";
    return 1;
  }
  return RunProgramOn(**window, *options, *paths, &(*module)->platform_events(**window));
}
