// Runs one dialogue function headless on a key script in a fresh working directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/key_script.h"
#include "support/file_support.h"
#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

struct DialogueRun {
  bool returned = false;  // the dialogue returned (rather than ending the run)
  int status = -1;        // RunEnded status when it did not return: 0 end sequence, 3 keys ran out
  std::string text;       // 30 lines of 80 characters
  std::string colours;
  Framebuffer fb;
  std::filesystem::path workdir;
  std::string Row(int r) const { return text.substr(static_cast<size_t>(r - 1) * 81, 80); }
  std::string At(int r, int c, size_t length) const {
    return Row(r).substr(static_cast<size_t>(c - 1), length);
  }
  std::string ColoursAt(int r, int c, size_t length) const {
    return colours.substr(static_cast<size_t>(r - 1) * 81 + static_cast<size_t>(c - 1), length);
  }
};

// A working directory of its own for the current test, emptied and filled with `files`.
inline std::filesystem::path FreshWorkDirectory(const std::map<std::string, std::string>& files) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "materials_work" /
                              (std::string(info->test_suite_name()) + "." + info->name() + "." +
                               std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, content] : files) {
    const auto path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  return dir;
}

// Runs `dialogue` on `keys` with the working directory `workdir` and the source tree's data.
inline DialogueRun RunDialogueIn(const std::filesystem::path& workdir, std::string_view keys,
                                 ProgramState& state,
                                 const std::function<void(Screen&, ProgramState&)>& dialogue) {
  DialogueRun run;
  run.workdir = workdir;
  state.paths = SourceDataPaths(workdir);
  const auto parsed = ParseKeyScript(keys);
  EXPECT_TRUE(parsed.value.has_value()) << parsed.error;
  HeadlessPlatform platform(parsed.value.value_or(std::vector<std::string>{}),
                            (workdir / "printer.pcl").string());
  Screen screen{platform, run.fb};
  try {
    dialogue(screen, state);
    run.returned = true;
  } catch (const RunEnded& ended) {
    run.status = ended.status;
  }
  run.text = ScreenTextDump(run.fb);
  run.colours = ScreenColoursDump(run.fb);
  return run;
}

inline DialogueRun RunDialogue(std::string_view keys, ProgramState& state,
                               const std::function<void(Screen&, ProgramState&)>& dialogue,
                               const std::map<std::string, std::string>& files = {}) {
  return RunDialogueIn(FreshWorkDirectory(files), keys, state, dialogue);
}

}  // namespace backlaue
