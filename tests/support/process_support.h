// Runs the built program (or any shell command) as a separate process and keeps what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/file_support.h"

namespace backlaue {

struct ProcessRun {
  int status = -1;  // the exit status; -1 when the process did not exit normally
  std::string out, err;
};

// Runs `command` with /bin/sh; its standard output and error are caught in files unless the
// command redirects them itself (a later redirection wins).
inline ProcessRun RunShell(const std::string& command) {
  static int counter = 0;
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("backlaue_process_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
  const std::string out = base.string() + ".out", err = base.string() + ".err";
  const std::string line = "exec > " + out + " 2> " + err + "; " + command;
  const int raw = std::system(line.c_str());
  ProcessRun run;
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = ReadTestFile(out).value_or("");
  run.err = ReadTestFile(err).value_or("");
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// The command line that runs the built program with `args` (already quoted as needed).
inline std::string Program(const std::string& args) {
  return std::string(BACKLAUE_BINARY) + " " + args;
}

}  // namespace backlaue
