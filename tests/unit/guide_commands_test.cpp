// Runs every command of the user's guide (docs/guide.md) and compares what it prints with the lines
// the guide shows under it, so that the guide's examples never go stale.
//
// A command stands in a ```console block after a "$ " prompt; a line that ends with a backslash
// goes on in the next line, as in the shell. The lines up to the next prompt or the end of the
// block are what it prints: its standard output, then its standard error. A line "..." stands for
// any number of lines, and a line that ends in "..." for one line that begins with the text before
// it. The commands run in the order of the guide, in one fresh folder, with the program and
// make_film on the PATH and the installation data of the source tree; each must end with status 0.
// A mismatch shows the command with the lines the program printed, ready to be put in the guide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

const fs::path kGuide = fs::path(BACKLAUE_TEST_DIR).parent_path() / "docs" / "guide.md";

struct GuideCommand {
  int line = 0;                      // of the prompt in the guide
  std::string command;               // as the shell reads it, continuation lines included
  std::vector<std::string> printed;  // the lines the guide shows under it
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands of the console blocks; a prompt outside them, or printed lines before the first
// prompt of a block, are mistakes of the guide and go to `problems`.
std::vector<GuideCommand> GuideCommands(const std::string& guide,
                                        std::vector<std::string>& problems) {
  const std::vector<std::string> lines = Lines(guide);
  std::vector<GuideCommand> commands;
  bool in_block = false, console = false, prompted = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      console = in_block && line == "```console";
      prompted = false;
      continue;
    }
    if (!in_block) continue;
    if (line.rfind("$ ", 0) == 0) {
      if (!console) {
        problems.push_back(where + "a prompt outside a ```console block");
        continue;
      }
      GuideCommand command{static_cast<int>(i + 1), line.substr(2), {}};
      while (command.command.back() == '\\' && i + 1 < lines.size() &&
             lines[i + 1].rfind("```", 0) != 0) {
        command.command += "\n" + lines[++i];
      }
      commands.push_back(command);
      prompted = true;
    } else if (console) {
      if (!prompted) {
        problems.push_back(where + "printed lines before the first prompt of a block");
        continue;
      }
      commands.back().printed.push_back(line);
    }
  }
  return commands;
}

bool LineMatches(const std::string& shown, const std::string& printed) {
  const std::string ellipsis = "...";
  if (shown.size() > ellipsis.size() &&
      shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
    return printed.rfind(shown.substr(0, shown.size() - ellipsis.size()), 0) == 0;
  }
  return shown == printed;
}

// Whether the printed lines are those shown, a line "..." standing for any number of lines.
bool Matches(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
  // matches[s][p]: shown[s..] matches printed[p..].
  std::vector<std::vector<char>> matches(shown.size() + 1,
                                         std::vector<char>(printed.size() + 1, 0));
  matches[shown.size()][printed.size()] = 1;
  for (size_t s = shown.size(); s-- > 0;) {
    for (size_t p = printed.size() + 1; p-- > 0;) {
      if (shown[s] == "...") {
        matches[s][p] = matches[s + 1][p] || (p < printed.size() && matches[s][p + 1]);
      } else {
        matches[s][p] =
            p < printed.size() && LineMatches(shown[s], printed[p]) && matches[s + 1][p + 1];
      }
    }
  }
  return matches[0][0] != 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The test's own matching: exact lines, the two forms of "...", and nothing else.
TEST(GuideCommands, ElidedLinesMatchAsTheGuideSays) {
  struct Case {
    std::vector<std::string> shown, printed;
    bool matches;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{}, {"a"}, false},
      {{"a", "b"}, {"a", "b"}, true},
      {{"a", "b"}, {"a", "c"}, false},
      {{"a", "..."}, {"a"}, true},
      {{"a", "..."}, {"a", "b", "c"}, true},
      {{"...", "c"}, {"a", "b", "c"}, true},
      {{"a", "...", "c"}, {"a", "b", "d"}, false},
      {{"1,2,..."}, {"1,2,3,4"}, true},
      {{"1,2,..."}, {"1,3,2"}, false},
      {{"1,2,..."}, {"1,2,3", "4"}, false},
      {{"..."}, {}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(c.shown, c.printed), c.matches) << Joined(c.shown) << "against\n"
                                                      << Joined(c.printed);
}

TEST(GuideCommands, PrintWhatTheGuideShows) {
  const auto guide = ReadTestFile(kGuide);
  ASSERT_TRUE(guide.has_value()) << kGuide;
  std::vector<std::string> problems;
  const std::vector<GuideCommand> commands = GuideCommands(*guide, problems);
  for (const std::string& problem : problems) ADD_FAILURE() << kGuide.string() << " " << problem;
  ASSERT_FALSE(commands.empty()) << "the guide shows no command";

  const fs::path base =
      fs::temp_directory_path() / ("backlaue_guide_commands_" + std::to_string(::getpid()));
  const fs::path folder = base / "folder";
  fs::remove_all(base);
  fs::create_directories(folder);
  const std::string path = fs::path(BACKLAUE_BINARY).parent_path().string() + ":" +
                           fs::path(BACKLAUE_MAKE_FILM).parent_path().string();
  for (const GuideCommand& c : commands) {
    // The command as a script of its own, outside the folder the guide works in.
    std::ofstream(base / "command.sh") << "export PATH='" << path << "':\"$PATH\"\n"
                                       << "export BACKLAUE_DATA='" << BACKLAUE_SOURCE_DATA << "'\n"
                                       << "unset BACKLAUE_PRINTER\n"
                                       << c.command << "\n";
    const ProcessRun run =
        RunShell("cd '" + folder.string() + "' && sh '" + (base / "command.sh").string() + "'");
    std::vector<std::string> printed = Lines(run.out);
    for (const std::string& line : Lines(run.err)) printed.push_back(line);
    EXPECT_EQ(run.status, 0) << kGuide.string() << " line " << c.line << ": $ " << c.command << "\n"
                             << run.err;
    EXPECT_TRUE(Matches(c.printed, printed))
        << kGuide.string() << " line " << c.line
        << " shows other lines than the program prints. It prints:\n"
        << "$ " << c.command << "\n"
        << Joined(printed);
  }
  fs::remove_all(base);
}

}  // namespace
