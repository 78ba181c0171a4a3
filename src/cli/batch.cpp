// Dispatch of the batch subcommands and the argument forms they share.
#include <cmath>
#include <functional>
#include <iostream>
#include <string_view>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "core/data_paths.h"
#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"

namespace backlaue {

// Reads the argument forms that batch commands share, and finds a batch command by its name and
// runs it. One list pairs each command's table with its runner; the names, the tables for the
// manual and the dispatch are drawn from it, so a new entry reaches them together. Runners that
// need no data paths are wrapped to fit the common signature. A number list is cut at its commas
// and is accepted only when each piece parses and the count is exact.
std::optional<std::vector<double>> ParseNumberList(const std::string& text, size_t count) {
  std::vector<double> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // Without a further comma the length is npos - start, which substr cuts to the rest of the
    // text. After a trailing comma start equals the size, which substr allows, and the last piece
    // is empty.
    const auto value = ParseNumber(std::string_view(text).substr(start, comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

// A comma anywhere in the value selects the nine-value form; otherwise the value is a path. Both
// forms end at the same check of the cell, and an unreadable file has an error kind of its own.
Result<CrystalDefinition> ParseCrystalArgument(const std::string& value) {
  const auto bad = [](std::string text) { return Error{ErrorKind::kBadInput, std::move(text)}; };
  std::optional<CrystalDefinition> crystal;
  if (value.find(',') != std::string::npos) {
    // Exactly nine values, the two codes whole numbers: a tenth value is a typing error, not
    // something to drop.
    const auto items = ParseNumberList(value, 9);
    // The list serves only to check the count and the two codes: 1.5 as a code fails, since its
    // floor is 1. The crystal itself is parsed from the original text.
    if (items && (*items)[0] == std::floor((*items)[0]) && (*items)[1] == std::floor((*items)[1])) {
      crystal = ParseLastCrystal(value);
    }
    if (!crystal)
      return bad(
          "--crystal is a file or nine values system,lattice,a,b,c,gamma,beta,alpha,distance");
  } else {
    // The size limit keeps a wrong path from pulling a huge file into memory.
    const auto text = ReadBoundedFile(value, kLastCrystalBytes);
    if (!text) return Error{ErrorKind::kCannotRead, "--crystal: cannot read " + QuotedText(value)};
    crystal = ParseLastCrystal(*text);
    if (!crystal)
      return bad("--crystal: " + QuotedText(value) + " does not hold a crystal definition");
  }
  // Each branch has returned by now if it found no crystal, so the dereference is valid. Values
  // that parse may still describe an impossible cell.
  if (!CellIsPossible(*crystal))
    return bad("--crystal: no such cell (lengths, angles and distance must describe a real cell)");
  return *crystal;
}

namespace {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&, const DataPaths&, std::ostream&, std::ostream&)>;

// Adapts a runner to the common signature by dropping the data paths. The lambda copies the
// function pointer, so it outlives this call.
Command WithoutData(int (*command)(const Args&, std::ostream&, std::ostream&)) {
  return [command](const Args& args, const DataPaths&, std::ostream& out, std::ostream& err) {
    return command(args, out, err);
  };
}

// A batch command: its table (which holds its name) and what runs it.
struct BatchCommand {
  // A function rather than a reference, so a table is fetched only when it is asked for.
  const CommandTable& (*table)();
  Command run;
  std::string_view Name() const { return table().name; }
};

// The batch commands, in the order the usage lists them.
const std::vector<BatchCommand>& Commands() {
  // The casts spell out the signature, because std::function cannot pick one function from an
  // overloaded name.
  static const std::vector<BatchCommand> commands = {
      {SimulateCommandTable, RunSimulateCommand},
      {IdentifyCommandTable, WithoutData(RunIdentifyCommand)},
      {AnglesCommandTable, WithoutData(RunAnglesCommand)},
      {PreviewCommandTable, WithoutData(RunPreviewCommand)},
      {SpotsCommandTable, WithoutData(RunSpotsCommand)},
      {OverlayCommandTable, RunOverlayCommand},
      {IndexCommandTable,
       static_cast<int (*)(const Args&, const DataPaths&, std::ostream&, std::ostream&)>(
           RunIndexCommand)},
      {RefineCommandTable,
       static_cast<int (*)(const Args&, const DataPaths&, std::ostream&, std::ostream&)>(
           RunRefineCommand)},
      {StereogramCommandTable, RunStereogramCommand},
      {MapCommandTable, WithoutData(RunMapCommand)},
  };
  return commands;
}

}  // namespace

// The pointers refer to the tables behind the table functions; the caller does not own them.
std::vector<const CommandTable*> BatchCommandTables() {
  std::vector<const CommandTable*> tables;
  for (const BatchCommand& command : Commands()) tables.push_back(&command.table());
  return tables;
}

// The film table is added here alone: it gets a manual section, but RunBatchCommand does not
// dispatch it.
std::vector<const CommandTable*> ManualPageTables() {
  std::vector<const CommandTable*> tables = BatchCommandTables();
  tables.push_back(&FilmCommandTable());
  return tables;
}

std::vector<std::string_view> BatchCommandNames() {
  std::vector<std::string_view> names;
  for (const BatchCommand& command : Commands()) names.push_back(command.Name());
  return names;
}

// An empty result means that no batch command has this name, which is different from any exit
// status, so the caller can try something else.
std::optional<int> RunBatchCommand(std::string_view name, const std::vector<std::string>& args,
                                   const DataPaths& paths, std::ostream& out, std::ostream& err) {
  for (const BatchCommand& command : Commands()) {
    if (command.Name() == name) return command.run(args, paths, out, err);
  }
  return std::nullopt;
}

// Takes the command from argv[1] and its arguments from argv[2] on: "backlaue angles --help" runs
// angles with the single argument --help. With no argument or another name the result is empty and
// nothing has been written.
std::optional<int> RunBatchCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  for (const BatchCommand& command : Commands()) {
    const std::string_view name = command.Name();
    if (name != argv[1]) continue;
    // Batch commands work in the current directory and read the installation data from the same
    // places as the dialogues.
    const DataPaths paths{".", ChooseDataDirectory("")};
    const int status = command.run(Args(argv + 2, argv + argc), paths, std::cout, std::cerr);
    // A table that did not reach standard output (a full disk, a closed pipe) is no success.
    std::cout.flush();
    // Buffered output may fail only at the flush, so the stream is tested after it. A failed
    // stream gives status 1 whatever the command returned.
    if (!std::cout) {
      std::cerr << name << ": cannot write the standard output\n";
      return 1;
    }
    return status;
  }
  return std::nullopt;
}

}  // namespace backlaue
