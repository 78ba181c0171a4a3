// The table of a batch command: its options in the order of its usage, from which come its
// parsing, its refusals, its usage, its --help and its section of the manual page.
#include "cli/command_table.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/film_options.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// Where the help of the options begins in --help.
constexpr size_t kHelpColumn = 26;

// The search resumes behind the inserted text, so a replacement may contain what it replaces: "-"
// becomes "\-" once, where searching from the same place would never end. `from` must not be
// empty, since an empty text matches everywhere.
void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// {"csv", "json"} with "|" gives "csv|json"; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
  return text;
}

// The value word of a row: its choices, when it has them and no word of its own.
std::string ValueWord(const OptionRow& row) {
  if (!row.value.empty() || row.choices.empty()) return row.value;
  return Joined(row.choices, "|");
}

// "--name VALUE", a flag's name or an operand's word.
std::string OptionWords(const OptionRow& row) {
  if (row.kind != OptionKind::kValue) return row.name;
  return row.name + " " + ValueWord(row);
}

// A row's own wording wins. Otherwise square brackets mark what may be left out, and an operand
// never gets them.
std::string UsageWords(const OptionRow& row) {
  if (!row.shown.empty()) return row.shown;
  const std::string words = OptionWords(row);
  return row.required || row.kind == OptionKind::kOperand ? words : "[" + words + "]";
}

// "--" alone and a negative number such as "-5" are not options and count as operands.
bool IsOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

// Works on a copy and returns it, so such calls can be nested around a row inside a table's
// initializer.
OptionRow OnNewLine(OptionRow row) {
  row.new_line = true;
  return row;
}

// Also sets the line break, replacing what an earlier OnNewLine chose.
OptionRow ShownAs(OptionRow row, std::string words, bool new_line) {
  row.shown = std::move(words);
  row.new_line = new_line;
  return row;
}

// A name the table lacks is a mistake in the program and not in the user's input, hence an
// exception instead of a refusal. The reference is valid as long as the table.
const OptionRow& RowOf(const CommandTable& table, std::string_view name) {
  for (const OptionRow& row : table.options) {
    if (row.name == name) return row;
  }
  throw std::logic_error(table.name + " has no option " + std::string(name));
}

// Fills the placeholders of the row's refusal from the same range and choices that the parsing
// checks, so message and check agree.
std::string RefusalText(const OptionRow& row) {
  std::string text = row.refusal;
  ReplaceAll(text, "{range}", RangeText(row.range));
  ReplaceAll(text, "{low}", BoundText(row.range.low));
  ReplaceAll(text, "{high}", BoundText(row.range.high));
  if (text.find("{choices}") != std::string::npos) {
    std::string choices;
    for (size_t i = 0; i < row.choices.size(); ++i) {
      // Two choices give "csv or json", three give "a, b or c".
      choices += (i == 0 ? "" : i + 1 == row.choices.size() ? " or " : ", ") + row.choices[i];
    }
    ReplaceAll(text, "{choices}", choices);
  }
  return text;
}

// Rows on a new line are indented by the width of the head, so they stand under the first option:
// 23 spaces for "angles". A break asked for by the first row is ignored.
std::string UsageText(const CommandTable& table) {
  const std::string head = "usage: backlaue " + table.name + " ";
  const std::string indent(head.size(), ' ');
  std::string text = head;
  for (size_t i = 0; i < table.options.size(); ++i) {
    const OptionRow& row = table.options[i];
    if (i > 0) text += row.new_line ? "\n" + indent : " ";
    text += UsageWords(row);
  }
  return text + "\n" + table.notes;
}

// A line of 20 characters gets 6 spaces to reach column 26, and one of 26 or more moves its help
// to the next line. Line breaks within a help text are indented to the same column.
std::string HelpText(const CommandTable& table) {
  std::string text = UsageText(table) + "\n";
  if (!table.summary.empty()) text += table.summary + "\n";
  for (const OptionRow& row : table.options) {
    std::string line = "  " + OptionWords(row);
    // Words too long for the column put their help on the next line.
    line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                      : "\n" + std::string(kHelpColumn, ' ');
    std::string help = row.help;
    ReplaceAll(help, "\n", "\n" + std::string(kHelpColumn, ' '));
    text += line + help + "\n";
  }
  if (!table.details.empty()) text += "\n" + table.details;
  return text;
}

// Looks among the single values, the flags and the repeated options, as the parser stores each
// kind in a different place. Operands are not found here.
bool CommandArguments::Has(std::string_view name) const {
  if (options.values.count(std::string(name)) != 0) return true;
  return std::find(flags.begin(), flags.end(), name) != flags.end() ||
         std::any_of(repeated.begin(), repeated.end(),
                     [name](const auto& given) { return given.first == name; });
}

// An absent option gives a reference to a lasting empty string, so the result never dangles; ask
// Has to tell absent from empty. Repeatable options are not stored here but are read with All.
const std::string& CommandArguments::Text(std::string_view name) const {
  static const std::string kNone;
  const auto it = options.values.find(std::string(name));
  return it == options.values.end() ? kNone : it->second;
}

// Keeps the order in which the values were given.
std::vector<std::string> CommandArguments::All(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [option, value] : repeated) {
    if (option == name) values.push_back(value);
  }
  return values;
}

// BatchUsageError returns 2; that is dropped in favour of the caller's status, which may stand for
// another kind of failure.
int CommandError(const CommandTable& table, std::ostream& err, std::string_view message,
                 int status) {
  BatchUsageError(err, table.name, UsageText(table), message);
  return status;
}

// Works in stages: operands and flags are separated from options with values, these are paired
// with their values, and then missing options and the format are checked. The first problem found
// is the one reported, so a wrong number of operands comes before an unknown option.
Result<CommandArguments> ParseCommandArguments(const CommandTable& table,
                                               const std::vector<std::string>& args) {
  const auto refuse = [](std::string message) {
    return Error{ErrorKind::kBadInput, std::move(message)};
  };
  std::vector<std::string> flag_names;
  size_t operand_count = 0;
  bool more_operands = false;  // a repeatable operand takes one or more words
  for (const OptionRow& row : table.options) {
    if (row.kind == OptionKind::kFlag) flag_names.push_back(row.name);
    if (row.kind == OptionKind::kOperand) ++operand_count;
    if (row.kind == OptionKind::kOperand && row.repeatable) more_operands = true;
  }
  // Operand rows are skipped, because their name is only a word for the usage and not something
  // the user types.
  const auto row_named = [&](const std::string& name) -> const OptionRow* {
    for (const OptionRow& row : table.options) {
      if (row.kind != OptionKind::kOperand && row.name == name) return &row;
    }
    return nullptr;
  };

  CommandArguments parsed;
  std::vector<std::string> valued;
  // With neither operands nor flags in the table every word goes to the pairing below, so a stray
  // word is reported as an unknown argument and not as an operand.
  if (operand_count == 0 && flag_names.empty()) {
    valued = args;
  } else {
    // Every word that is not an option nor an option's value is an operand.
    for (size_t i = 0; i < args.size(); ++i) {
      if (!IsOption(args[i])) {
        parsed.operands.push_back(args[i]);
      } else if (std::find(flag_names.begin(), flag_names.end(), args[i]) != flag_names.end()) {
        parsed.flags.push_back(args[i]);
      } else {
        valued.push_back(args[i]);
        // The next word goes along whatever it looks like, so a value is not mistaken for an
        // operand. Whether it is really a value is decided in the loop below.
        if (i + 1 < args.size()) valued.push_back(args[++i]);
      }
    }
    const bool empty = std::any_of(parsed.operands.begin(), parsed.operands.end(),
                                   [](const std::string& a) { return a.empty(); });
    // With two operand rows of which one is repeatable, two or more words are accepted; with none
    // repeatable, exactly two. A table that has flags but no operands accepts none.
    const bool counted = more_operands ? parsed.operands.size() >= operand_count
                                       : parsed.operands.size() == operand_count;
    if (!counted || empty) return refuse(table.operands_refusal);
  }

  for (size_t i = 0; i < valued.size(); ++i) {
    const std::string& name = valued[i];
    const OptionRow* row = row_named(name);
    if (row == nullptr) return refuse("unknown argument " + PrintableText(name));
    // An option name in place of the value means the value was left out.
    if (i + 1 >= valued.size() || row_named(valued[i + 1]) != nullptr)
      return refuse(name + " needs a value");
    const std::string& value = valued[++i];
    // Repeated options keep every pair in order; for the others a failed emplace reveals a second
    // use.
    if (row->repeatable) {
      parsed.repeated.emplace_back(name, value);
    } else if (!parsed.options.values.emplace(name, value).second) {
      return refuse(name + " given twice");
    }
  }
  std::string missing;
  for (const OptionRow& row : table.options) {
    if (row.kind == OptionKind::kOperand || !row.required || parsed.Has(row.name)) continue;
    // A required option is excused when the alternative named by its row was given.
    if (!row.unless.empty() && parsed.Has(row.unless)) continue;
    missing += (missing.empty() ? "" : ", ") + row.name;
  }
  if (!missing.empty()) return refuse("missing " + missing);
  // --format chooses the form of the table of every command that writes one.
  if (const OptionRow* format = row_named("--format")) {
    // The first choice is the default, so a --format row must list at least one.
    parsed.options.format =
        parsed.Has("--format") ? parsed.Text("--format") : format->choices.front();
    if (std::find(format->choices.begin(), format->choices.end(), parsed.options.format) ==
        format->choices.end()) {
      return refuse(RefusalText(*format));
    }
  }
  return parsed;
}

// `nonzero` refuses only a list that is zero throughout: 0,0,1 passes and 0,0,0 does not.
std::optional<std::vector<double>> NumbersOf(const OptionRow& row, const std::string& text) {
  auto values = ParseNumbersIn(text, row.numbers, row.range);
  if (!values) return std::nullopt;
  if (row.nonzero &&
      std::all_of(values->begin(), values->end(), [](double v) { return v == 0.0; })) {
    return std::nullopt;
  }
  return values;
}

// A row that asks for several numbers gives no value here, even if its text is right.
std::optional<double> NumberOf(const OptionRow& row, const std::string& text) {
  const auto values = NumbersOf(row, text);
  if (!values || values->size() != 1) return std::nullopt;
  return (*values)[0];
}

// 3.0 is accepted as 3, and 3.5 is refused. The row's range must lie within int for the cast to be
// defined.
std::optional<int> WholeOf(const OptionRow& row, const std::string& text) {
  const auto value = NumberOf(row, text);
  if (!value || *value != std::floor(*value)) return std::nullopt;
  return static_cast<int>(*value);
}

namespace {

// A reading of an option, or the refusal of its row.
template <typename T>
Result<T> OrRefusal(const std::optional<T>& value, const OptionRow& row) {
  if (!value) return Error{ErrorKind::kBadInput, RefusalText(row)};
  return *value;
}

}  // namespace

// The row found by name supplies both the limits and the refusal text. A name outside the table
// throws, while a bad value comes back as an error of kind kBadInput.
Result<std::vector<double>> NumbersOption(const CommandTable& table,
                                          const CommandArguments& arguments,
                                          std::string_view name) {
  const OptionRow& row = RowOf(table, name);
  return OrRefusal(NumbersOf(row, arguments.Text(name)), row);
}

Result<double> NumberOption(const CommandTable& table, const CommandArguments& arguments,
                            std::string_view name) {
  const OptionRow& row = RowOf(table, name);
  return OrRefusal(NumberOf(row, arguments.Text(name)), row);
}

Result<int> WholeOption(const CommandTable& table, const CommandArguments& arguments,
                        std::string_view name) {
  const OptionRow& row = RowOf(table, name);
  return OrRefusal(WholeOf(row, arguments.Text(name)), row);
}

namespace {

// Backslashes must be escaped first; in the other order the backslash put before each hyphen would
// itself be turned into "\e".
std::string TroffText(std::string text) {
  ReplaceAll(text, "\\", "\\e");
  ReplaceAll(text, "-", "\\-");
  return text;
}

// The words of a usage in troff: option names bold, values italic, the brackets roman.
std::string TroffUsage(const std::string& words) {
  // For example, "[--format csv|json]" becomes "[\fB\-\-format\fR \fIcsv\fR|\fIjson\fR]".
  std::string troff;
  size_t i = 0;
  while (i < words.size()) {
    const char c = words[i];
    if (std::string_view("[]()| ").find(c) != std::string_view::npos) {
      troff += c;
      ++i;
      continue;
    }
    // Dots are set in roman only where a word would begin; dots attached to a word stay part of it
    // and share its font.
    if (words.compare(i, 3, "...") == 0) {
      troff += "...";
      i += 3;
      continue;
    }
    size_t end = i;
    while (end < words.size() &&
           std::string_view("[]() |").find(words[end]) == std::string_view::npos)
      ++end;
    const std::string word = words.substr(i, end - i);
    troff += (word.rfind("--", 0) == 0 ? "\\fB" : "\\fI") + TroffText(word) + "\\fR";
    i = end;
  }
  return troff;
}

// Escapes the text line by line. An empty text still gives one empty line, because the loop also
// runs when start equals the size.
std::string TroffLines(const std::string& text) {
  std::string troff;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = TroffText(text.substr(start, end - start));
    // troff takes a line that begins with a dot or an apostrophe for a request; the zero-width
    // "\&" in front makes it text. It is inserted after the escaping, which would otherwise change
    // its backslash.
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
    troff += line + "\n";
    start = end + 1;
  }
  return troff;
}

// The markers are troff comments, invisible in the printed page. ManPageFromTables finds an
// existing block by their exact text, so after a change of wording it would add a second block
// beside the old one.
std::string BeginMarker(const CommandTable& table) {
  return ".\\\" The options of " + table.name + ", from its table:\n";
}
std::string EndMarker(const CommandTable& table) {
  return ".\\\" End of the options of " + table.name + ".\n";
}

}  // namespace

// The table needs at least one row: substr(1) drops the space before the first and throws on an
// empty text. The "\fR" ends the bold of the .B line before the option words set their own fonts.
std::string ManSynopsis(const CommandTable& table) {
  std::string words;
  for (const OptionRow& row : table.options) words += " " + UsageWords(row);
  return ".B " + table.name + " \\fR" + TroffUsage(words.substr(1));
}

// Each option is a tagged paragraph inside an indented block, enclosed by the markers that let a
// later run replace it.
std::string ManOptions(const CommandTable& table) {
  std::string troff = BeginMarker(table) + ".RS\n";
  for (const OptionRow& row : table.options) {
    troff += ".TP\n" + TroffUsage(OptionWords(row)) + "\n" + TroffLines(row.help);
  }
  return troff + ".RE\n" + EndMarker(table);
}

// For each table, rewrites the synopsis line of its paragraph and then replaces or adds its block
// of options. Because an existing block is replaced, the result can be passed in again without
// doubling it. A command without such a paragraph in the page is skipped.
std::string ManPageFromTables(std::string page, const std::vector<const CommandTable*>& tables) {
  for (const CommandTable* table : tables) {
    const size_t start = page.find("\n.TP\n.B " + table->name + " ");
    if (start == std::string::npos) continue;
    // Skips the five characters of "\n.TP\n" to stand at the ".B" line.
    const size_t line = start + 5;
    const size_t line_end = page.find('\n', line);
    page.replace(line, line_end - line, ManSynopsis(*table));
    // Searched anew, since the replaced line may have changed length.
    const size_t body = page.find('\n', line) + 1;
    size_t end = page.size();
    for (const char* next : {"\n.TP\n", "\n.PP\n", "\n.SH "}) {
      // Starts one character early, because the newline that ends the synopsis may be the first
      // character of the next heading. The nearest match ends the paragraph. In a page filled
      // before, that is the first .TP inside the old block, which still lies behind its begin
      // marker.
      const size_t at = page.find(next, body - 1);
      if (at != std::string::npos) end = std::min(end, at + 1);
    }
    const std::string begin = BeginMarker(*table);
    const size_t block = page.find(begin, body);
    // A marker beyond the paragraph's end does not count as this paragraph's block.
    if (block != std::string::npos && block < end) {
      const size_t block_end = page.find(EndMarker(*table), block);
      // Replaces everything from the begin marker through the end marker, both included, so the
      // end marker must be present.
      page.replace(block, block_end + EndMarker(*table).size() - block, ManOptions(*table));
    } else {
      // The first time, the block goes behind the paragraph's own text and directly before the
      // next heading.
      page.insert(end, ManOptions(*table));
    }
  }
  return page;
}

}  // namespace backlaue
