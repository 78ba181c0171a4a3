// The platform of headless runs: keys from a script, no window, events kept for the log.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backlaue {

class HeadlessPlatform : public Platform {
 public:
  // A relative printer file is taken in work_dir.
  HeadlessPlatform(std::vector<std::string> keys, std::string printer_target,
                   std::filesystem::path work_dir = ".");

  void Present(const Framebuffer&) override {}
  std::string PollKey() override;
  std::string WaitKey(const Framebuffer& fb) override;
  void Bell() override { events_.push_back("bell"); }
  void RunCommand(std::string_view command) override;
  std::unique_ptr<PrinterChannel> OpenPrinter() override;

  // One line per bell and per command line, in order.
  const std::vector<std::string>& events() const { return events_; }
  size_t keys_left() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
  std::string printer_target_;
  std::filesystem::path work_dir_;
  std::vector<std::string> events_;
};

}  // namespace backlaue
