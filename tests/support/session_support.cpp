// Runs the program headless in-process on a key script.
#include "support/session_support.h"

#include <fstream>

#include <unistd.h>
#include <iterator>

#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/key_script.h"
#include "core/files.h"
#include "app/run.h"

namespace {
// Keeps the screen shown at the wait that finds no key left.
class WaitRecordingPlatform : public HeadlessPlatform {
 public:
  WaitRecordingPlatform(std::vector<std::string> keys, std::string printer, Framebuffer& waiting)
      : HeadlessPlatform(std::move(keys), std::move(printer)), waiting_(waiting) {}
  std::string WaitKey(const Framebuffer& fb) override {
    if (keys_left() == 0) waiting_ = fb;
    return HeadlessPlatform::WaitKey(fb);
  }

 private:
  Framebuffer& waiting_;
};
}  // namespace

SessionResult RunSession(std::string_view keys, const std::map<std::string, std::string>& files) {
  static int counter = 0;
  SessionResult result;
  // Test processes run side by side under ctest -j: each keeps its own folders.
  result.workdir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "session_work" /
                   (std::to_string(getpid()) + "-" + std::to_string(++counter));
  std::filesystem::remove_all(result.workdir);
  std::filesystem::create_directories(result.workdir);
  for (const auto& [name, content] : files) {
    const auto path = result.workdir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  SetWorkDirectory(result.workdir);
  SetDataDirectory(BACKLAUE_SOURCE_DATA);
  std::string error;
  const auto parsed = ParseKeyScript(keys, error);
  if (!parsed) {
    result.text = error;
    return result;
  }
  const auto printer = result.workdir / "printer.pcl";
  WaitRecordingPlatform platform(*parsed, printer.string(), result.waiting);
  result.status = RunProgramWith(platform, result.fb);
  result.text = ScreenTextDump(result.fb);
  result.colours = ScreenColoursDump(result.fb);
  result.events = platform.events();
  if (const auto printed = ReadWholeFile(printer)) result.printed = *printed;
  SetWorkDirectory(".");
  return result;
}
