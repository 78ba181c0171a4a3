// Runs the program headless in-process on a key script.
#include "support/session_support.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/run.h"
#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/key_script.h"
#include "support/file_support.h"

namespace backlaue {

namespace {
// Pictures are equal when both palette and pixels agree, since the same pixels under another
// palette show other colours.
bool SamePicture(const Framebuffer& a, const Framebuffer& b) {
  const auto same = [](const Rgb& x, const Rgb& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b;
  };
  return std::equal(a.palette().begin(), a.palette().end(), b.palette().begin(), same) &&
         std::equal(a.pixels(),
                    a.pixels() + static_cast<std::ptrdiff_t>(kScreenWidth) * kScreenHeight,
                    b.pixels());
}

// Keeps the screen shown at the wait that finds no key left, and checks the picture at each bell.
class WatchingPlatform : public HeadlessPlatform {
 public:
  // Holds a reference to the result, which must therefore outlive the platform.
  WatchingPlatform(std::vector<std::string> keys, std::string printer, SessionResult& result)
      : HeadlessPlatform(std::move(keys), std::move(printer)), result_(result) {}
  void Present(const Framebuffer& fb) override { presented_ = fb; }
  std::string WaitKey(const Framebuffer& fb) override {
    presented_ = fb;  // a wait shows the picture first
    // Copied before the base class takes over the wait, as it has no key left to return.
    if (keys_left() == 0) result_.waiting = fb;
    return HeadlessPlatform::WaitKey(fb);
  }
  void Bell() override {
    // The program draws into result_.fb, so a difference from the last picture shown means that
    // the bell rang before the drawing was presented.
    if (!SamePicture(presented_, result_.fb)) ++result_.stale_bells;
    HeadlessPlatform::Bell();
  }

 private:
  SessionResult& result_;
  Framebuffer presented_;
};
}  // namespace

// Lays out a fresh folder, parses the keys and runs the program on a WatchingPlatform, which fills
// in waiting and stale_bells during the run; the dumps are taken afterwards.
SessionResult RunSession(std::string_view keys, const std::map<std::string, std::string>& files) {
  static int counter = 0;
  SessionResult result;
  // Test processes run side by side under ctest -j: each keeps its own folders.
  result.workdir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "session_work" /
                   (std::to_string(getpid()) + "-" + std::to_string(++counter));
  // Clears what an earlier process with the same id may have left.
  std::filesystem::remove_all(result.workdir);
  std::filesystem::create_directories(result.workdir);
  for (const auto& [name, content] : files) {
    const auto path = result.workdir / name;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(path, std::ios::binary) << content;
  }
  const auto parsed = ParseKeyScript(keys);
  // A faulty script runs nothing: its error is returned as the text, and the status keeps its
  // initial value.
  if (!parsed) {
    result.text = parsed.error;
    return result;
  }
  const auto printer = result.workdir / "printer.pcl";
  WatchingPlatform platform(*parsed, printer.string(), result);
  result.status = RunProgramWith(platform, result.fb, SourceDataPaths(result.workdir));
  result.text = ScreenTextDump(result.fb);
  result.colours = ScreenColoursDump(result.fb);
  result.events = platform.events();
  // Without a printer file, printed keeps its initial value.
  if (const auto printed = ReadTestFile(printer)) result.printed = *printed;
  return result;
}

}  // namespace backlaue
