// The seam between the program and its devices: display, keyboard, bell, commands, printer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"

namespace backlaue {

// Thrown to end the run: by the end sequence (status 0) or by a script that ran out of keys
// (status 3). main() catches it, writes the dumps and returns the status.
struct RunEnded {
  int status = 0;
};

// An open print job; Close() reports whether every byte reached the target.
class PrinterChannel {
 public:
  virtual ~PrinterChannel() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Shows the framebuffer through its palette.
  virtual void Present(const Framebuffer& fb) = 0;
  // The key waiting, or "" (never blocks). Control keys are a zero character and the scan code.
  virtual std::string PollKey() = 0;
  // Waits, without spinning, until a key arrives. Throws RunEnded{3} when a key script is done.
  virtual std::string WaitKey(const Framebuffer& fb) = 0;
  virtual void Bell() = 0;
  virtual void RunCommand(std::string_view command) = 0;
  // nullptr when the printer target cannot be opened.
  virtual std::unique_ptr<PrinterChannel> OpenPrinter() = 0;
};

}  // namespace backlaue
