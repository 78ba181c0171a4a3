// The platform of headless runs.
#include "platform/headless/headless_platform.h"

#include "platform/printer_target.h"

namespace backlaue {

HeadlessPlatform::HeadlessPlatform(std::vector<std::string> keys, std::string printer_target,
                                   std::filesystem::path work_dir)
    : keys_(keys.begin(), keys.end()),
      printer_target_(std::move(printer_target)),
      work_dir_(std::move(work_dir)) {}

std::string HeadlessPlatform::PollKey() {
  if (keys_.empty()) return "";
  std::string key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string HeadlessPlatform::WaitKey(const Framebuffer&) {
  if (keys_.empty()) throw RunEnded{3};
  return PollKey();
}

void HeadlessPlatform::RunCommand(std::string_view command) {
  // The commands the program asks for (keyboard rate, change of directory) have no equivalent
  // here; they are only recorded.
  events_.push_back("command " + std::string(command));
}

std::unique_ptr<PrinterChannel> HeadlessPlatform::OpenPrinter() {
  return OpenPrinterTarget(printer_target_, work_dir_);
}

}  // namespace backlaue
