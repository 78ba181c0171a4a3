// Runs the program headless in-process on a key script and returns what the screen shows.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"

namespace backlaue {

struct SessionResult {
  int status = -1;                  // 0 end sequence, 3 keys ran out, -1 bad script
  std::string text;                 // 30 lines of 80 characters
  std::string colours;              // 30 lines of 80 colour digits or '.'
  std::vector<std::string> events;  // "bell", "command ..."
  std::filesystem::path workdir;    // the run's working directory (kept for inspection)
  Framebuffer fb;                   // the screen at the end
  // The screen as the program showed it while it waited for the key that the script did not
  // have (status 3), with the typing cursor that the end of the run takes away.
  Framebuffer waiting;
  // Bells sounded while the picture last presented was not the screen as it stood (a visual bell
  // would have flashed a stale picture).
  int stale_bells = 0;
  std::string printed;  // what the run sent to the printer
  // Row r (from 1) of the screen text.
  std::string Row(int r) const { return text.substr(static_cast<size_t>(r - 1) * 81, 80); }
  // Text of row r from column c (from 1), `length` characters.
  std::string At(int r, int c, size_t length) const {
    return Row(r).substr(static_cast<size_t>(c - 1), length);
  }
  std::string ColoursAt(int r, int c, size_t length) const {
    return colours.substr(static_cast<size_t>(r - 1) * 81 + static_cast<size_t>(c - 1), length);
  }
};

// Runs `keys` (key-script syntax) in a fresh working directory holding `files` (name -> content).
// The installation data come from the source tree's data/.
SessionResult RunSession(std::string_view keys,
                         const std::map<std::string, std::string>& files = {});

}  // namespace backlaue
