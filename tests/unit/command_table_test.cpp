// Every batch command's table: its --help and its section of the manual page say what the table
// holds, --help comes before anything else, and every command that searches takes one thread range.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/option_rows.h"
#include "identify/many_spot_index.h"
#include "identify/search_types.h"
#include "identify/solution_search.h"
#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

const fs::path kManPage = fs::path(BACKLAUE_TEST_DIR).parent_path() / "packaging" / "backlaue.1";

struct CommandRun {
  int status = -1;
  std::string out, err;
};

CommandRun RunCommand(const CommandTable& table, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const auto status = RunBatchCommand(table.name, args, SourceDataPaths("."), out, err);
  return {status.value_or(-1), out.str(), err.str()};
}

// The words of a text as a reader sees them: troff's escapes taken out, the lines joined.
std::string PlainWords(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP]|\\&)"), "");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// The help of an option in one line, as PlainWords gives it.
std::string HelpWords(const OptionRow& row) { return PlainWords(row.help); }

TEST(CommandTables, TheManualPageShowsEveryCommandAsItsTableDoes) {
  const auto page = ReadTestFile(kManPage);
  ASSERT_TRUE(page);
  const std::string expected = ManPageFromTables(*page, ManualPageTables());
  if (expected != *page) {
    const fs::path actual = fs::path(BACKLAUE_BUILD_DIR) / "backlaue.1.actual";
    std::ofstream(actual) << expected;
    ADD_FAILURE() << "the manual page differs from the commands' tables; the page they give is "
                  << actual;
  }
  // Each command's paragraph lists each option with its help.
  const std::string words = PlainWords(*page);
  for (const CommandTable* table : ManualPageTables()) {
    const size_t begin = words.find("The options of " + table->name + ", from its table:");
    const size_t end = words.find("End of the options of " + table->name + ".");
    ASSERT_NE(begin, std::string::npos) << table->name;
    ASSERT_NE(end, std::string::npos) << table->name;
    const std::string section = words.substr(begin, end - begin);
    for (const OptionRow& row : table->options) {
      EXPECT_NE(section.find(row.name), std::string::npos) << table->name << " " << row.name;
      EXPECT_NE(section.find(HelpWords(row)), std::string::npos) << table->name << " " << row.name;
    }
  }
}

TEST(CommandTables, HelpGivesTheUsageAndEveryOptionWithItsHelp) {
  const std::vector<const CommandTable*> tables = BatchCommandTables();
  const std::vector<std::string_view> names = BatchCommandNames();
  ASSERT_EQ(tables.size(), names.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const CommandTable& table = *tables[i];
    EXPECT_EQ(table.name, names[i]);
    const CommandRun help = RunCommand(table, {"--help"});
    EXPECT_EQ(help.status, 0) << table.name;
    EXPECT_EQ(help.err, "") << table.name;
    const size_t options = help.out.find("\n\n");
    ASSERT_NE(options, std::string::npos) << table.name;
    const std::string usage = PlainWords(help.out.substr(0, options));
    const std::string listed = PlainWords(help.out.substr(options));
    EXPECT_EQ(usage.rfind("usage: backlaue " + table.name + " ", 0), 0u) << usage;
    for (const OptionRow& row : table.options) {
      EXPECT_NE(usage.find(row.name), std::string::npos) << table.name << " " << row.name;
      const std::string words = row.kind == OptionKind::kValue ? row.name + " " : row.name;
      EXPECT_NE(listed.find(" " + words), std::string::npos) << table.name << " " << row.name;
      EXPECT_NE(listed.find(HelpWords(row)), std::string::npos) << table.name << " " << row.name;
      EXPECT_FALSE(row.help.empty()) << table.name << " " << row.name;
    }
  }
}

// --help answers before anything else is read: an unknown option, a missing one, a bad value.
TEST(CommandTables, HelpComesBeforeEveryOtherArgument) {
  for (const CommandTable* table : BatchCommandTables()) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-such-option", "--help"},
          std::vector<std::string>{"--format", "xml", "one", "--help"},
          std::vector<std::string>{"--help", "--help"}}) {
      const CommandRun run = RunCommand(*table, args);
      EXPECT_EQ(run.status, 0) << table->name << " " << testing::PrintToString(args);
      EXPECT_EQ(run.out, RunCommand(*table, {"--help"}).out) << table->name;
      EXPECT_EQ(run.err, "") << table->name;
    }
  }
}

// A numeric option refuses a value beyond either bound of its range with the refusal of its row,
// in which the range stands written out, and no placeholder is left.
TEST(CommandTables, RefusalsGiveTheRangesOfTheirRows) {
  int numeric = 0;
  for (const CommandTable* table : BatchCommandTables()) {
    for (const OptionRow& row : table->options) {
      const std::string refusal = RefusalText(row);
      EXPECT_EQ(refusal.find('{'), std::string::npos) << table->name << ": " << refusal;
      if (row.numbers == 0) continue;
      ++numeric;
      EXPECT_NE(refusal.find(row.name + " "), std::string::npos) << table->name << ": " << refusal;
      const bool names_range = row.refusal.find("{range}") != std::string::npos ||
                               row.refusal.find("{low}") != std::string::npos ||
                               row.refusal.find("{high}") != std::string::npos;
      EXPECT_TRUE(names_range || row.name == "--centre" || row.name == "--rotations" ||
                  row.name == "--plane")
          << table->name << ": " << row.refusal;
      const NumberRange& r = row.range;
      const double below = r.above_low ? r.low : r.low - 1.0;
      for (const double outside : {below, r.high + 1.0}) {
        std::string value;
        for (size_t k = 0; k < row.numbers; ++k) value += (k == 0 ? "" : ",") + BoundText(outside);
        EXPECT_FALSE(NumbersOf(row, value)) << table->name << " " << row.name << " " << value;
      }
      std::string inside;
      for (size_t k = 0; k < row.numbers; ++k) inside += (k == 0 ? "" : ",") + BoundText(r.high);
      EXPECT_TRUE(NumbersOf(row, inside)) << table->name << " " << row.name << " " << inside;
    }
  }
  EXPECT_GT(numeric, 20);
}

// The film view's command reads its arguments by its table as the batch commands do: its --help is
// the table's, before anything else, and its refusals end with the table's usage.
TEST(CommandTables, TheFilmCommandAnswersFromItsTable) {
  const CommandTable& table = FilmCommandTable();
  const std::string usage = UsageText(table);
  for (const char* args : {"--help", "--no-such-option --help", "no.tif --threshold 0 --help"}) {
    const ProcessRun run = RunShell(Program("film " + std::string(args)));
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out, HelpText(table)) << args;
    EXPECT_EQ(run.err, "") << args;
  }
  const struct {
    const char* args;
    std::string message;
  } refusals[] = {
      {"", "give one IMAGE (an image file)"},
      {"a.tif b.tif", "give one IMAGE (an image file)"},
      {"a.tif --no-such-option 1", "unknown argument --no-such-option"},
      {"a.tif --threshold", "--threshold needs a value"},
      {"a.tif --threshold 0", RefusalText(RowOf(table, "--threshold"))},
      {"a.tif --max-index 50", RefusalText(RowOf(table, "--max-index"))},
      {"a.tif --headless", "--headless needs --keys FILE"},
      {"a.tif --plane 1,1,1 --rotations 0,0,0", "an orientation needs --crystal"},
  };
  for (const auto& refusal : refusals) {
    const ProcessRun run = RunShell(Program("film " + std::string(refusal.args)));
    EXPECT_EQ(run.status, 2) << refusal.args;
    EXPECT_EQ(run.out, "") << refusal.args;
    EXPECT_EQ(run.err, "film: " + refusal.message + "\n" + usage) << refusal.args;
  }
}

// One range and one default for the threads of every search: 0 for one thread on every core.
TEST(CommandTables, EveryCommandThatSearchesTakesOneThreadRange) {
  const OptionRow threads = ThreadsRow();
  for (const CommandTable* table : BatchCommandTables()) {
    for (const OptionRow& row : table->options) {
      if (row.name != "--threads") continue;
      EXPECT_EQ(row.range.low, 0.0) << table->name;
      EXPECT_EQ(row.range.high, static_cast<double>(kMostThreads)) << table->name;
      EXPECT_EQ(RefusalText(row), RefusalText(threads)) << table->name;
    }
  }
  EXPECT_EQ(ManySpotSettings{}.threads, 0);
  EXPECT_EQ(SearchOptions{}.threads, 0);
  EXPECT_EQ(SearchSettings{}.threads, 0);
}

}  // namespace
