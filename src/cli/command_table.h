// The table of a batch command: its options in the order of its usage, from which come its
// parsing, its refusals, its usage, its --help and its section of the manual page.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/batch_table.h"
#include "core/result.h"

namespace backlaue {

enum class OptionKind {
  kValue,    // --name VALUE
  kFlag,     // --name, without a value
  kOperand,  // a positional argument such as IMAGE
};

// One option. A numeric option holds `numbers` comma-separated numbers, each within `range`, not
// all 0 when `nonzero`. The refusal names what the option takes; "{range}", "{low}" and "{high}"
// in it stand for the range's text and bounds, so that no bound is written twice.
struct OptionRow {
  std::string name = {};   // "--max-index", or an operand's word ("IMAGE")
  std::string value = {};  // the word of the value in the usage ("N"); empty for a flag
  OptionKind kind = OptionKind::kValue;
  bool required = false;
  std::string unless = {};  // a required option that another (this one) may stand in for
  bool repeatable = false;  // may be given more than once (All gives its values in order)
  size_t numbers = 0;       // 0: a text
  NumberRange range{};
  bool nonzero = false;
  std::vector<std::string> choices =
      {};  // the values allowed, when a few words (the first the default)
  std::string refusal = {};
  std::string help = {};  // what it does, for --help and the manual page (lines broken by "\n")
  // The usage's layout: the row opens a new line, and its words when not "--name VALUE"
  // (in brackets when not required).
  bool new_line = false;
  std::string shown = {};
};

// The same row on a new line of the usage, or shown with other words (a group's brackets).
OptionRow OnNewLine(OptionRow row);
OptionRow ShownAs(OptionRow row, std::string words, bool new_line = false);

struct CommandTable {
  std::string name;
  std::vector<OptionRow> options = {};  // in the order of the usage; operands among them
  std::string operands_refusal = {};    // when the operands given are not those of the table
  std::string notes = {};               // lines after the usage, already indented
  std::string summary = {};             // --help: a paragraph before the options
  std::string details = {};             // --help: paragraphs after them
};

// The row named `name`; every name a command asks for stands in its table.
const OptionRow& RowOf(const CommandTable& table, std::string_view name);

// "usage: backlaue NAME ..." with the notes, as the errors end.
std::string UsageText(const CommandTable& table);
// The usage, then the summary, every option with its help, and the details.
std::string HelpText(const CommandTable& table);
// The refusal of a row with its range put in.
std::string RefusalText(const OptionRow& row);

// The arguments of a command, read by its table.
struct CommandArguments {
  std::vector<std::string> operands;
  std::vector<std::string> flags;  // the flags given, in order
  BatchOptions options;            // the options given once, and the format
  std::vector<std::pair<std::string, std::string>> repeated;  // the repeatable ones, in order
  bool Has(std::string_view name) const;
  // The value given ("" when none) and every value of a repeatable option.
  const std::string& Text(std::string_view name) const;
  std::vector<std::string> All(std::string_view name) const;
  const std::string& Format() const { return options.format; }
};

// The arguments read by the table: the operands, the options of the table, the ones required and
// --format (when the table has it) are checked; a refusal is an error of kind kBadInput. --help
// is the prologue's (command_context.h), before this.
Result<CommandArguments> ParseCommandArguments(const CommandTable& table,
                                               const std::vector<std::string>& args);

// Writes "<command>: <message>" and the usage on err; returns `status`.
int CommandError(const CommandTable& table, std::ostream& err, std::string_view message,
                 int status = 2);

// The numbers of a numeric option as its row allows them; nullopt when they are not.
std::optional<std::vector<double>> NumbersOf(const OptionRow& row, const std::string& text);
std::optional<double> NumberOf(const OptionRow& row, const std::string& text);
std::optional<int> WholeOf(const OptionRow& row, const std::string& text);
// The same for the option `name` of the table among the arguments, with the row's refusal (kind
// kBadInput) when its value is not what the row allows.
Result<std::vector<double>> NumbersOption(const CommandTable& table,
                                          const CommandArguments& arguments, std::string_view name);
Result<double> NumberOption(const CommandTable& table, const CommandArguments& arguments,
                            std::string_view name);
Result<int> WholeOption(const CommandTable& table, const CommandArguments& arguments,
                        std::string_view name);

// The troff of the manual page: the command's line (".B NAME ...") and its options as an indented
// list between the two marker comments.
std::string ManSynopsis(const CommandTable& table);
std::string ManOptions(const CommandTable& table);
// The page with each command's line and options list put in from the tables (the list at the end
// of the command's paragraph when the page has none yet).
std::string ManPageFromTables(std::string page, const std::vector<const CommandTable*>& tables);

}  // namespace backlaue
