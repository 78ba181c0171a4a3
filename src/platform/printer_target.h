// The printer target: a file to which every print job is appended, or a command fed through a pipe.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace backlaue {

// The file used when no target is given, relative to the working directory.
inline constexpr std::string_view kDefaultPrinterFile = "printer.pcl";

// How long a print command may go without taking any more of the job, or without ending once
// it has all of it, before it is given up: then the command is ended and the job reported lost.
inline constexpr std::chrono::milliseconds kPrinterStallLimit{30000};

// Opens one print job on `target`:
//   ""          the file printer.pcl in work_dir;
//   "|command"  the command, started without a shell (its words split as a shell splits them),
//               receives the job on its standard input; the job succeeds when it exits with 0
//               and fails when the command stalls for `stall_limit`;
//   otherwise   a file path (relative to work_dir) to which the job is appended.
// nullptr when the file cannot be opened or the command cannot be started.
std::unique_ptr<PrinterChannel> OpenPrinterTarget(
    const std::string& target, const std::filesystem::path& work_dir,
    std::chrono::milliseconds stall_limit = kPrinterStallLimit);

// Splits a command line into words the way a POSIX shell does, with quotes and backslashes but
// no expansion of any kind: blanks separate words; '...' keeps everything literally; "..." keeps
// everything but a backslash before $ ` " \ or a line end; a backslash outside quotes keeps the
// next character. nullopt for an unterminated quote or a trailing backslash.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

}  // namespace backlaue
