// A run of the program from outside: --help and --version, the dumps that cannot be written, and
// the hard copy of a run in a relative working directory.
#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/film_command.h"
#include "cli/commands.h"
#include "core/files.h"
#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

TEST(Run, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::string args;
    std::string out;
  };
  const Case cases[] = {
      {"--help", RunUsage()},
      {"--headless --help", RunUsage()},
      {"--version", std::string("backlaue ") + BACKLAUE_VERSION + "\n"},
  };
  for (const Case& c : cases) {
    const ProcessRun run = RunShell(Program(c.args));
    EXPECT_EQ(run.status, 0) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.err, "") << c.args;
    const ProcessRun full = RunShell(Program(c.args) + " > /dev/full");
    EXPECT_EQ(full.status, 1) << c.args;
    EXPECT_EQ(full.err, "backlaue: cannot write the standard output\n") << c.args;
  }
  EXPECT_EQ(RunVersion(), std::string("backlaue ") + BACKLAUE_VERSION + "\n");
  EXPECT_NE(RunUsage().find("backlaue --help | --version"), std::string::npos);
}

// The usage and the README's command line name every command the program dispatches: each
// batch command of the dispatcher's table and the film view.
TEST(Run, HelpAndTheReadmeNameEveryCommand) {
  const std::vector<std::string_view> batch = BatchCommandNames();
  std::vector<std::string> names(batch.begin(), batch.end());
  ASSERT_GE(names.size(), 8u);
  names.emplace_back(kFilmCommandName);
  const ProcessRun help = RunShell(Program("--help"));
  ASSERT_EQ(help.status, 0);
  const std::string readme =
      ReadTestFile(std::filesystem::path(BACKLAUE_TEST_DIR).parent_path() / "README.md")
          .value_or("");
  const size_t command_line = readme.find("## Command line");
  ASSERT_NE(command_line, std::string::npos);
  const std::string readme_commands =
      readme.substr(command_line, readme.find("\n- ", command_line) - command_line);
  for (const std::string& name : names) {
    // The name as a word of a command line: after "backlaue " or a "|", before a "|" or a blank.
    const std::regex word("(backlaue |\\|)" + name + "(\\||\\s)");
    EXPECT_TRUE(std::regex_search(help.out, word)) << name << " is missing from\n" << help.out;
    EXPECT_TRUE(std::regex_search(readme_commands, word)) << name << " is missing from\n"
                                                          << readme_commands;
    // And the program knows it: its usage comes back.
    const ProcessRun usage = RunShell(Program(name + " --help"));
    EXPECT_EQ(usage.status, 0) << name;
    EXPECT_NE(usage.out.find("backlaue " + name), std::string::npos) << name << ": " << usage.out;
  }
}

TEST(Run, ErrorsNameTheProgramAndShowTheUsage) {
  const std::string dir = (std::filesystem::path(BACKLAUE_BUILD_DIR) / "run_errors").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const std::string& args : std::vector<std::string>{
           "--bogus", "--headless", "--keys", "--headless --keys " + dir + "/none",
           "--headless --keys - --workdir " + dir + "/none"}) {
    const ProcessRun run = RunShell(Program(args) + " < /dev/null");
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.err.rfind("backlaue: ", 0), 0u) << args << run.err;
    ASSERT_GE(run.err.size(), RunUsage().size()) << args;
    EXPECT_EQ(run.err.substr(run.err.size() - RunUsage().size()), RunUsage()) << args;
  }
}

// A dump that cannot be written ends the run with status 1, whatever the run itself ended with.
TEST(Run, ADumpThatCannotBeWrittenEndsWithStatus1) {
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "run_dumps";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  ASSERT_TRUE(WriteFileAtomically(dir / "end.keys", "<Esc>"));  // the end sequence: status 0
  ASSERT_TRUE(WriteFileAtomically(dir / "short.keys", "n"));    // keys run out: status 3
  const std::string common =
      " --workdir " + (dir / "work").string() + " --data " + BACKLAUE_SOURCE_DATA;
  struct Case {
    std::string keys;
    std::string dump;
    int status;
  };
  const std::string missing = (dir / "no" / "such" / "dir" / "dump").string();
  const Case cases[] = {
      {"end.keys", "--screen-text " + (dir / "screen.txt").string(), 0},
      {"short.keys", "--screen-text " + (dir / "screen.txt").string(), 3},
      {"end.keys", "--screen-text /dev/full", 1},
      {"short.keys", "--screen-text /dev/full", 1},
      {"end.keys", "--screen-colours /dev/full", 1},
      {"end.keys", "--screenshot /dev/full", 1},
      {"end.keys", "--events /dev/full", 1},
      {"end.keys", "--screen-text " + missing, 1},
      {"short.keys", "--screenshot " + missing, 1},
  };
  for (const Case& c : cases) {
    const std::string args = "--headless --keys " + (dir / c.keys).string() + common + " " + c.dump;
    const ProcessRun run = RunShell(Program(args));
    EXPECT_EQ(run.status, c.status) << args << run.err;
    EXPECT_EQ(run.err.find("a dump could not be written") != std::string::npos, c.status == 1)
        << args;
  }
}

// The hard copy of a run whose working directory is given relative to the current one, as
// ./quickstart run gives it: the job lands in that directory, once, and no notice is shown.
TEST(Run, HardCopyFromARelativeWorkingDirectory) {
  const std::filesystem::path dir =
      std::filesystem::path(BACKLAUE_BUILD_DIR) / "run_relative_workdir";
  const std::string keys =
      "n s i 4<Enter> 1<Enter> 1<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter>"
      "y <Space> Al<Space>110<Enter>";
  struct Case {
    std::string workdir;
    std::string printer;  // the option and the environment
    std::string printed;  // where the job goes, relative to dir
  };
  const Case cases[] = {
      {"work", "", "work/printer.pcl"},
      {"./work/", "", "work/printer.pcl"},
      {"work", "--printer jobs.pcl", "work/jobs.pcl"},
      {"work", "BACKLAUE_PRINTER=env.pcl", "work/env.pcl"},
      {"work", "--printer " + (dir / "absolute.pcl").string(), "absolute.pcl"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "work");
    ASSERT_TRUE(
        WriteFileAtomically(dir / "work" / "XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,3\r\n"));
    ASSERT_TRUE(WriteFileAtomically(dir / "keys", keys));
    const bool by_environment = c.printer.rfind("BACKLAUE_PRINTER=", 0) == 0;
    const std::string command =
        "cd " + dir.string() + " && unset BACKLAUE_PRINTER; " +
        (by_environment ? c.printer + " " : "") +
        Program("--headless --keys keys --workdir " + c.workdir + " --data " +
                BACKLAUE_SOURCE_DATA + " --screen-text screen.txt " +
                (by_environment ? "" : c.printer));
    const ProcessRun run = RunShell(command);
    EXPECT_EQ(run.status, 3) << command << run.err;
    const std::string screen = ReadTestFile(dir / "screen.txt").value_or("");
    EXPECT_EQ(screen.find("Printer not ready"), std::string::npos) << command << screen;
    EXPECT_NE(screen.find("Print Miller indexes?"), std::string::npos) << command << screen;
    EXPECT_NE(ReadTestFile(dir / c.printed).value_or("").find("Al 110\r\n"), std::string::npos)
        << command;
    EXPECT_FALSE(std::filesystem::exists(dir / "work" / "work")) << command;
  }
}

}  // namespace
