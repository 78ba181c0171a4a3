// What every batch command shares: --help, the errors with the usage, the ranges of the numeric
// options, the output that cannot be written, and the fourth index on hexagonal axes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "core/files.h"
#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

// simulate reads its material data from the source tree.
int SimulateWithSourceData(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  // The path is relative, so the material data is looked up from the directory the test is started
  // in. This wrapper also fixes the data paths argument, which gives simulate the three-parameter
  // signature that Command needs.
  return RunSimulateCommand(args, SourceDataPaths("."), out, err);
}

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// What one in-process call of a command left behind. The two streams are kept apart so that a test
// can require an error to leave the standard output empty, and help to leave the error output
// empty.
struct CommandRun {
  int status;
  std::string out, err;
};

// Runs the command inside the test process with fresh string streams, so nothing carries over from
// an earlier call. The command must not be null: it is called straight through the pointer.
CommandRun RunBatch(Command command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = command(args, out, err);
  return {status, out.str(), err.str()};
}

struct NamedCommand {
  std::string name;
  Command command;
};
// The names serve twice: CommandNamed looks commands up by them, and the help test expects them
// after "usage: backlaue ". A new entry is therefore held to the help rules as soon as it is
// added.
const NamedCommand kCommands[] = {{"simulate", SimulateWithSourceData},
                                  {"identify", RunIdentifyCommand},
                                  {"angles", RunAnglesCommand},
                                  {"preview", RunPreviewCommand}};

// The match is exact and an unknown name gives a null pointer, which the callers hand to RunBatch
// without a check. The names in the test cases have to be spelled as in kCommands.
Command CommandNamed(const std::string& name) {
  for (const NamedCommand& c : kCommands) {
    if (c.name == name) return c.command;
  }
  return nullptr;
}

// The usage that errors end with: --help's first paragraph (its options follow).
std::string Usage(const std::string& name) {
  const std::string help = RunBatch(CommandNamed(name), {"--help"}).out;
  // The + 1 keeps the newline that ends the paragraph and drops the empty line after it: in
  // "usage: x\n\noptions" the pair is found at 8, and the first 9 characters are "usage: x\n".
  // Without an empty line npos + 1 wraps to 0 and the usage comes out empty.
  return help.substr(0, help.find("\n\n") + 1);
}

const std::string kCubic = "1,3,4.05,4.05,4.05,90,90,90,3";
// This list and the two after it are complete argument lists that the command accepts. Tests
// change one option at a time through With, so a refusal can be put down to that change. They must
// stay strict name and value pairs, because With steps through them two at a time.
const std::vector<std::string> kSimulate = {"--crystal", kCubic,  "--max-index", "3",
                                            "--plane",   "1,1,0", "--rotations", "2,-3,4.5"};
const std::vector<std::string> kIdentify = {"--crystal",
                                            kCubic,
                                            "--max-index",
                                            "3",
                                            "--angular-tolerance",
                                            "1",
                                            "--index-tolerance",
                                            "0.1",
                                            "--spot",
                                            "1.5,0.5",
                                            "--spot",
                                            "-2,1"};
const std::vector<std::string> kAngles = {"--crystal", kCubic,  "--orientation", "0,0,0,0",
                                          "--axis",    "1,0,0", "--plane",       "0,1,0"};

// The arguments with the value of `name` set to `value` (or the option added).
std::vector<std::string> With(std::vector<std::string> args, const std::string& name,
                              const std::string& value) {
  // Stepping by two compares option names only, so a value that happens to equal a name is left
  // alone. Only the first match is replaced: for kIdentify a new --spot takes the place of
  // "1.5,0.5" while "-2,1" stays. The list was passed by value, so the shared constants are not
  // changed.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == name) {
      args[i + 1] = value;
      return args;
    }
  }
  args.push_back(name);
  args.push_back(value);
  return args;
}

// The second argument list shows that --help wins over the rest of the line: the crystal "x" and
// the missing options must not produce an error.
TEST(BatchCommands, HelpWritesTheUsageOnStandardOutput) {
  for (const NamedCommand& c : kCommands) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"},
          std::vector<std::string>{"--crystal", "x", "--help"}}) {
      const CommandRun run = RunBatch(c.command, args);
      EXPECT_EQ(run.status, 0) << c.name;
      // rfind with position 0 can match only at the very start, so this is a prefix test that
      // yields 0 or npos.
      EXPECT_EQ(run.out.rfind("usage: backlaue " + c.name + " ", 0), 0u) << c.name << run.out;
      EXPECT_EQ(run.out.back(), '\n') << c.name;
      EXPECT_EQ(run.err, "") << c.name;
    }
  }
  EXPECT_NE(Usage("preview").find("[--paper a4|letter]"), std::string::npos);
}

// The cases leave out different options, and the expected list is what remains in the usage's
// order, whatever order the arguments came in. Giving --spot and then --max-index to identify
// leaves --crystal, --angular-tolerance and --index-tolerance. The optional --material does not
// count towards the required ones.
TEST(BatchCommands, AllMissingOptionsAreNamedAtOnceInTheOrderOfTheUsage) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string missing;
  };
  const Case cases[] = {
      {"simulate", {}, "--crystal, --max-index, --plane, --rotations"},
      {"simulate", {"--plane", "1,0,0", "--material", "SI"}, "--crystal, --max-index, --rotations"},
      {"identify", {}, "--crystal, --max-index, --angular-tolerance, --index-tolerance, --spot"},
      {"identify",
       {"--spot", "1,1", "--max-index", "3"},
       "--crystal, --angular-tolerance, --index-tolerance"},
      {"angles", {"--axis", "1,0,0"}, "--crystal, --orientation, --plane"},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunBatch(CommandNamed(c.command), c.args);
    EXPECT_EQ(run.status, 2) << c.command;
    EXPECT_EQ(run.err, c.command + ": missing " + c.missing + "\n" + Usage(c.command));
    EXPECT_EQ(run.out, "");
  }
}

// Every refusal: its status, the command's name, a message that gives the allowed values, and the
// usage after it. Numeric options give their ranges; the bounds themselves are accepted below.
TEST(BatchCommands, EveryErrorNamesItsCommandAndShowsItsUsage) {
  // kCubic holds exactly nine values, so one more makes a list that is too long but otherwise well
  // formed.
  const std::string ten_values = kCubic + ",7";
  struct Case {
    std::string command;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 stands for arguments that are refused and status 1 for a file that cannot be read.
  // The message is only a fragment to be found in the error text. Note that --max-index ends at 49
  // for simulate but at 39 for identify, and that an option followed by another option counts as
  // having no value.
  const Case cases[] = {
      {"simulate", With(kSimulate, "--max-index", "0"), 2,
       "--max-index is a whole number from 1 to 49"},
      {"simulate", With(kSimulate, "--max-index", "50"), 2, "from 1 to 49"},
      {"simulate", With(kSimulate, "--plane", "1000,0,0"), 2, "each from -999 to 999, not all 0"},
      {"simulate", With(kSimulate, "--plane", "0,0,0"), 2, "not all 0"},
      {"simulate", With(kSimulate, "--rotations", "1e7,0,0"), 2, "each from -1000000 to 1000000"},
      {"simulate", With(kSimulate, "--crystal", ten_values), 2, "nine values"},
      {"simulate", With(kSimulate, "--crystal", "1.5,3,4.05,4.05,4.05,90,90,90,3"), 2,
       "nine values"},
      {"simulate", With(kSimulate, "--crystal", "/nonexistent/XTALULT.ORN"), 1, "cannot read"},
      {"simulate", With(kSimulate, "--material", "/nonexistent/AL.mat"), 1,
       "cannot read the material"},
      {"simulate", With(kSimulate, "--colour", "red"), 2, "unknown argument --colour"},
      {"simulate", {"--crystal", "--max-index", "3"}, 2, "--crystal needs a value"},
      {"simulate", {"--crystal"}, 2, "--crystal needs a value"},
      {"identify", With(kIdentify, "--max-index", "0"), 2,
       "--max-index is a whole number from 1 to 39"},
      {"identify", With(kIdentify, "--max-index", "-32768"), 2, "from 1 to 39"},
      {"identify", With(kIdentify, "--max-index", "40"), 2, "from 1 to 39"},
      {"identify", With(kIdentify, "--angular-tolerance", "0"), 2, "above 0 and at most 90"},
      {"identify", With(kIdentify, "--angular-tolerance", "-1"), 2, "above 0 and at most 90"},
      {"identify", With(kIdentify, "--angular-tolerance", "90.01"), 2, "above 0 and at most 90"},
      {"identify", With(kIdentify, "--index-tolerance", "-0.1"), 2, "from 0 to 0.5"},
      {"identify", With(kIdentify, "--index-tolerance", "0.51"), 2, "from 0 to 0.5"},
      {"identify", With(kIdentify, "--spot", "1e7,0"), 2, "each from -1000000 to 1000000"},
      {"identify", With(kIdentify, "--crystal", ten_values), 2, "nine values"},
      {"identify", With(kIdentify, "--crystal", "no_such_file.orn"), 1, "cannot read"},
      {"angles", With(kAngles, "--orientation", "1e7,0,0,0"), 2, "each from -1000000 to 1000000"},
      {"angles", With(kAngles, "--axis", "0,0,0"), 2, "not all 0"},
      {"angles", With(kAngles, "--plane", "1,0"), 2, "--plane is H,K,L"},
      {"angles", With(kAngles, "--crystal", ten_values), 2, "nine values"},
      {"preview", {}, 2, "expected an input and an output file"},
      {"preview", {"--paper", "a5", "in.pcl", "out.pdf"}, 2, "--paper is a4 or letter"},
      {"preview", {"in.pcl", "out.pdf", "--paper"}, 2, "--paper needs a value"},
      {"preview", {"/nonexistent/in.pcl", "out.pdf"}, 1, "cannot read \"/nonexistent/in.pcl\""},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunBatch(CommandNamed(c.command), c.args);
    const std::string trace = c.command + " " + testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << trace << run.err;
    EXPECT_EQ(run.out, "") << trace;
    EXPECT_EQ(run.err.rfind(c.command + ": ", 0), 0u) << trace << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << trace << run.err;
    const std::string usage = Usage(c.command);
    // The next line subtracts these sizes. If the error were shorter than the usage, the unsigned
    // difference would wrap and substr would throw, so the test has to stop here.
    ASSERT_GE(run.err.size(), usage.size()) << trace;
    EXPECT_EQ(run.err.substr(run.err.size() - usage.size()), usage) << trace << run.err;
  }
}

TEST(BatchCommands, TheBoundsOfTheRangesAreAccepted) {
  // Each list puts three options at their limits at once. The angular tolerance must be above 0,
  // so 0 itself is refused and 0.001 stands in for the low end; the index tolerance does include
  // 0.
  const std::vector<std::vector<std::string>> identify = {
      With(With(With(kIdentify, "--max-index", "1"), "--angular-tolerance", "90"),
           "--index-tolerance", "0"),
      With(With(With(kIdentify, "--max-index", "39"), "--angular-tolerance", "0.001"),
           "--index-tolerance", "0.5"),
  };
  for (const auto& args : identify) {
    const CommandRun run = RunBatch(RunIdentifyCommand, args);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(args) << run.err;
    EXPECT_EQ(run.out.rfind("solution,alpha", 0), 0u);
  }
  // One value can carry both bounds: "-999,999,0" tests the lowest and the highest plane index
  // together, and the rotations do the same with a million.
  for (const auto& args : {With(With(kSimulate, "--max-index", "1"), "--plane", "-999,999,0"),
                           With(kSimulate, "--rotations", "-1000000,1000000,0")}) {
    EXPECT_EQ(RunBatch(SimulateWithSourceData, args).status, 0) << testing::PrintToString(args);
  }
  EXPECT_EQ(
      RunBatch(RunAnglesCommand, With(kAngles, "--orientation", "1000000,-1000000,0,1")).status, 0);
}

// Splits the text and keeps empty parts. getline gives nothing for an empty part after a final
// separator, so that one is added by hand: "a,b," gives "a", "b" and "". An empty text gives no
// parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// On hexagonal axes (both lattices) the rows carry i = -(h + k) between k and l; on other axes,
// rhombohedral ones included, they do not.
TEST(SimulateWithSourceData, HexagonalAxesGiveTheFourthIndex) {
  struct Case {
    std::string crystal;
    bool four_indices;
  };
  const Case cases[] = {
      {"5,1,3.21,3.21,5.21,120,90,90,3", true},
      {"5,7,4.76,4.76,12.99,120,90,90,3", true},
      {"6,1,5.43,5.43,5.43,55,55,55,3", false},
      {kCubic, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args =
        With(With(kSimulate, "--crystal", c.crystal), "--max-index", "6");
    const CommandRun run = RunBatch(SimulateWithSourceData, args);
    ASSERT_EQ(run.status, 0) << c.crystal << run.err;
    const std::vector<std::string> lines = Split(run.out, '\n');
    // The output ends with a newline, so the last part is empty. More than three parts therefore
    // means the header and at least two spots, which keeps the row loop below from passing without
    // checking anything.
    ASSERT_GT(lines.size(), 3u) << c.crystal;
    EXPECT_EQ(lines[0], c.four_indices ? "spot,h,k,i,l,px,py,x_cm,y_cm,intensity,percent,code"
                                       : "spot,h,k,l,px,py,x_cm,y_cm,intensity,percent,code")
        << c.crystal;
    // The same spots in the same order either way: the three-index rows of the same run.
    for (size_t r = 1; r + 1 < lines.size(); ++r) {
      const std::vector<std::string> f = Split(lines[r], ',');
      // The fourth index adds one column, 12 instead of 11. A short row has to stop the test here,
      // before the fields are read by position.
      ASSERT_EQ(f.size(), c.four_indices ? 12u : 11u) << lines[r];
      if (c.four_indices) {
        // Field 0 is the spot, so h, k and i are fields 1 to 3. With h = 1 and k = 2 the row must
        // show i = -3.
        EXPECT_EQ(std::stoi(f[3]), -(std::stoi(f[1]) + std::stoi(f[2]))) << lines[r];
      }
    }
    // The base arguments have no --format, so With appends it and the run is otherwise the same.
    // The search includes the quotes and the colon, so it finds only a key that is exactly i.
    const CommandRun json = RunBatch(SimulateWithSourceData, With(args, "--format", "json"));
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out.find("\"i\": ") != std::string::npos, c.four_indices) << c.crystal;
  }
}

// A table that does not reach standard output is a failure: status 1 and a message.
TEST(BatchCommands, StandardOutputThatCannotBeWrittenEndsWithStatus1) {
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "batch_full_output";
  // Clearing the directory first keeps an output file from an earlier run from influencing this
  // one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A hex escape takes in as many hex digits as follow it; here * and & end it after 1b. The file
  // must exist before the cases run, or preview would fail on its input instead of on its output.
  ASSERT_TRUE(WriteFileAtomically(dir / "in.pcl", "\x1b*c1a1b0P\x1b&l0H"));
  struct Case {
    std::string command;
    std::string args;
  };
  // These are single strings for the shell, not argument lists, because the built program has to
  // run as a process of its own to have a real standard output that can be redirected.
  const Case cases[] = {
      {"simulate",
       "simulate --crystal " + kCubic + " --max-index 3 --plane 1,1,0 --rotations 2,-3,4.5"},
      {"identify",
       "identify --crystal " + kCubic +
           " --max-index 3 --angular-tolerance 1 --index-tolerance 0.1 --spot 1.5,0.5 --spot -2,1"},
      {"angles",
       "angles --crystal " + kCubic + " --orientation 0,0,0,0 --axis 1,0,0 --plane 0,1,0"},
      {"preview", "preview " + (dir / "in.pcl").string() + " " + (dir / "out.png").string()},
      {"simulate", "simulate --help"},
  };
  for (const Case& c : cases) {
    // The run with a working output comes first as a control. It must succeed and print something,
    // so the failure that follows can only come from the redirection.
    const ProcessRun ok = RunShell(Program(c.args));
    EXPECT_EQ(ok.status, 0) << c.args << ok.err;
    EXPECT_NE(ok.out, "") << c.args;
    // On Linux, writes to /dev/full fail as if the disk were full. With buffered output the error
    // may appear only at the flush, so a command that reports success before checking that would
    // fail here.
    const ProcessRun full = RunShell(Program(c.args) + " > /dev/full");
    EXPECT_EQ(full.status, 1) << c.args;
    EXPECT_EQ(full.err, c.command + ": cannot write the standard output\n") << c.args;
  }
}

// Every numeric option of these commands refuses a value beyond either bound of its table's range
// with its table's refusal, and takes the bound itself.
TEST(BatchCommands, EveryNumericOptionRefusesWhatItsTableLeavesOut) {
  struct Base {
    std::string command;
    const CommandTable& table;
    std::vector<std::string> args;
  };
  const Base bases[] = {{"simulate", SimulateCommandTable(), kSimulate},
                        {"identify", IdentifyCommandTable(), kIdentify},
                        {"angles", AnglesCommandTable(), kAngles}};
  int checked = 0;
  for (const Base& base : bases) {
    for (const OptionRow& row : base.table.options) {
      // Options without numbers have no range to test. Repeatable ones are left out as well; With
      // would replace only their first occurrence.
      if (row.numbers == 0 || row.repeatable) continue;
      const NumberRange& r = row.range;
      // Fills all the numbers of the option with the same bound, joined by commas, so an option of
      // three numbers gets the bound three times.
      const auto values = [&](double value) {
        std::string text;
        for (size_t k = 0; k < row.numbers; ++k) text += (k == 0 ? "" : ",") + BoundText(value);
        return text;
      };
      // When the low bound is itself excluded it already counts as an outside value; otherwise one
      // less is used. A range above 0 and up to 90 gives 0 and 91, and a range from 0 to 0.5 gives
      // -1 and 1.5.
      for (const double outside : {r.above_low ? r.low : r.low - 1.0, r.high + 1.0}) {
        const CommandRun run =
            RunBatch(CommandNamed(base.command), With(base.args, row.name, values(outside)));
        EXPECT_EQ(run.status, 2) << base.command << " " << row.name << " " << outside;
        // The whole error text is compared, with the refusal built from the same table row, so a
        // command that words a refusal differently from its table fails.
        EXPECT_EQ(run.err, base.command + ": " + RefusalText(row) + "\n" + Usage(base.command))
            << run.err;
        ++checked;
      }
      // The largest --max-index makes a long search; TheBoundsOfTheRangesAreAccepted takes it.
      if (row.name == "--max-index") continue;
      const CommandRun high =
          RunBatch(CommandNamed(base.command), With(base.args, row.name, values(r.high)));
      EXPECT_EQ(high.status, 0) << base.command << " " << row.name << high.err;
    }
  }
  // Guards against a loop that skips everything and passes. Each tested option adds two refusals,
  // so 16 means at least eight options were reached.
  EXPECT_GE(checked, 16);
}

}  // namespace
