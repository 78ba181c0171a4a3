// The platform of the window: SDL2 display, keyboard and bell (no SDL type leaks out of here).
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_result.h"

namespace backlaue {

class SdlPlatform : public Platform {
 public:
  // Keys of a script arrive first, as if typed; with stop_when_keys_run_out the run then ends
  // with status 3 as a headless run does. The reason when no window can be opened, and "no
  // display: use --headless or set DISPLAY" when there is no display to open it on.
  static PlatformResult<std::unique_ptr<SdlPlatform>> Open(std::vector<std::string> keys,
                                                           bool stop_when_keys_run_out,
                                                           std::string printer_target,
                                                           std::filesystem::path work_dir);
  ~SdlPlatform() override;

  void Present(const Framebuffer& fb) override;
  std::string PollKey() override;
  std::string WaitKey(const Framebuffer& fb) override;
  void Bell() override;
  void RunCommand(std::string_view command) override;
  std::unique_ptr<PrinterChannel> OpenPrinter() override;

  const std::vector<std::string>& events() const { return events_; }

 private:
  struct Devices;
  SdlPlatform();
  // Handles one event; a key it produces is appended to typed_.
  void HandleEvent(const void* event);
  void Redraw(bool inverted);
  // Opens the sound device at the first bell, so that a run without bells never touches it;
  // false when there is none.
  bool OpenSound();

  std::unique_ptr<Devices> devices_;
  std::deque<std::string> script_;
  std::deque<std::string> typed_;
  bool stop_when_keys_run_out_ = false;
  std::string printer_target_;
  std::filesystem::path work_dir_;  // where a relative printer file goes
  std::vector<std::string> events_;
  std::vector<uint32_t> shown_;  // the last presented picture, for redraws and the bell flash
};

}  // namespace backlaue
