// The batch subcommands: the program's computations without the dialogues.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"

// Each takes the arguments after the subcommand name; output CSV (or JSON with --format json)
// on out, errors on err; returns 0, 2 for bad arguments or values, 1 for an unreadable file.
int RunSimulateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunIdentifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunAnglesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunIndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRefineCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Dispatches argv[1]; nullopt when argv[1] names no batch command.
std::optional<int> RunBatchCommand(int argc, char** argv);

// --crystal: a last-crystal file or its nine comma-separated values. On failure sets the exit
// status (1 unreadable file, 2 bad values) and writes the reason to err.
std::optional<CrystalDefinition> ParseCrystalArgument(const std::string& value, std::ostream& err,
                                                      int& status);
// "A,B,C" into numbers; nullopt when the count differs or an item is not a number.
std::optional<std::vector<double>> ParseNumberList(const std::string& text, size_t count);
