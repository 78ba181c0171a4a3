// Dispatch of the batch subcommands and the argument forms they share.
#include <iostream>
#include <string_view>

#include "cli/commands.h"
#include "core/files.h"
#include "crystal/last_crystal.h"
#include "core/number_form.h"

std::optional<std::vector<double>> ParseNumberList(const std::string& text, size_t count) {
  std::vector<double> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const auto value = ParseNumber(std::string_view(text).substr(start, comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

std::optional<CrystalDefinition> ParseCrystalArgument(const std::string& value, std::ostream& err,
                                                      int& status) {
  std::optional<CrystalDefinition> crystal;
  if (value.find(',') != std::string::npos) {
    crystal = ParseLastCrystal(value);
    if (!crystal) {
      err << "--crystal: expected nine values: system,lattice,a,b,c,gamma,beta,alpha,distance\n";
      status = 2;
      return std::nullopt;
    }
  } else {
    const auto text = ReadWholeFile(value);
    if (!text) {
      err << "--crystal: cannot read " << value << "\n";
      status = 1;
      return std::nullopt;
    }
    crystal = ParseLastCrystal(*text);
    if (!crystal) {
      err << "--crystal: " << value << " does not hold a crystal definition\n";
      status = 2;
      return std::nullopt;
    }
  }
  if (!CellIsPossible(*crystal)) {
    err << "--crystal: no such cell (lengths, angles and distance must describe a real cell)\n";
    status = 2;
    return std::nullopt;
  }
  return crystal;
}

std::optional<int> RunBatchCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  static const std::pair<std::string_view, Command> kCommands[] = {
      {"simulate", RunSimulateCommand},
      {"identify", RunIdentifyCommand},
      {"angles", RunAnglesCommand},
      {"preview", RunPreviewCommand},
      {"index", RunIndexCommand},
      {"refine", RunRefineCommand},
  };
  for (const auto& [name, command] : kCommands) {
    if (name != argv[1]) continue;
    // Batch commands read the installation data from the same places as the dialogues.
    SetDataDirectory(ChooseDataDirectory(""));
    return command(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  return std::nullopt;
}
