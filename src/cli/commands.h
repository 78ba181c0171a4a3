// The batch subcommands: the program's computations without the dialogues.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_paths.h"
#include "core/result.h"
#include "crystal/crystal.h"

namespace backlaue {

// Each takes the arguments after the subcommand name; output CSV (or JSON with --format json)
// on out, errors on err, each naming the command and followed by its usage; returns 0, 2 for
// bad arguments or values, 1 for a file that cannot be read or written. --help writes the usage
// on out and returns 0. simulate reads the material data through `paths`.
int RunSimulateCommand(const std::vector<std::string>& args, const DataPaths& paths,
                       std::ostream& out, std::ostream& err);
int RunIdentifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunAnglesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunIndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// index reads a --material through `paths`; without them, the run's default data directory.
int RunIndexCommand(const std::vector<std::string>& args, const DataPaths& paths, std::ostream& out,
                    std::ostream& err);
int RunRefineCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRefineCommand(const std::vector<std::string>& args, const DataPaths& paths,
                     std::ostream& out, std::ostream& err);
int RunSpotsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunOverlayCommand(const std::vector<std::string>& args, const DataPaths& paths,
                      std::ostream& out, std::ostream& err);
// The stereographic projection of the plane poles of an orientation; paths as overlay takes them.
int RunStereogramCommand(const std::vector<std::string>& args, const DataPaths& paths,
                         std::ostream& out, std::ostream& err);
// Spots, index and refine on many frames, side by side, into a folder (see its --help).
int RunMapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The status of a preview that was written although some of its marks run off the paper.
inline constexpr int kPreviewMarksOffPaper = 4;

// The names RunBatchCommand dispatches, in the order the usage lists them.
std::vector<std::string_view> BatchCommandNames();
// Dispatches argv[1]; nullopt when argv[1] names no batch command. A command whose output
// cannot be written to standard output ends with status 1.
std::optional<int> RunBatchCommand(int argc, char** argv);
// The command `name` on the arguments after its name; nullopt when no batch command has the name.
std::optional<int> RunBatchCommand(std::string_view name, const std::vector<std::string>& args,
                                   const DataPaths& paths, std::ostream& out, std::ostream& err);

// --crystal: a last-crystal file or exactly its nine comma-separated values; an error of kind
// kCannotRead for a file that cannot be read, else kBadInput.
Result<CrystalDefinition> ParseCrystalArgument(const std::string& value);
// refine's --free: a comma-separated list of orientation, distance, centre, tilt, turn and cell,
// as kFree* groups; nullopt for another word or an empty list.
std::optional<unsigned> FreeGroups(const std::string& text);
// "A,B,C" into numbers; nullopt when the count differs or an item is not a number.
std::optional<std::vector<double>> ParseNumberList(const std::string& text, size_t count);

// The tables of the batch commands (their options, usage and help), in the order of the usage.
struct CommandTable;
std::vector<const CommandTable*> BatchCommandTables();
// The tables whose options the manual page lists: the batch commands', then that of "film".
std::vector<const CommandTable*> ManualPageTables();
const CommandTable& SimulateCommandTable();
const CommandTable& IdentifyCommandTable();
const CommandTable& AnglesCommandTable();
const CommandTable& PreviewCommandTable();
const CommandTable& SpotsCommandTable();
const CommandTable& OverlayCommandTable();
const CommandTable& IndexCommandTable();
const CommandTable& RefineCommandTable();
const CommandTable& StereogramCommandTable();
const CommandTable& MapCommandTable();

}  // namespace backlaue
