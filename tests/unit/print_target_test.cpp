// Tests of the printer target: word splitting, jobs appended to a file, jobs piped into a command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/printer_target.h"
#include "support/file_support.h"

namespace {

TEST(SplitCommandLine, SplitsAsAShellWithoutExpanding) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // Expected words as a POSIX shell (dash, bash) hands them to the program.
  const std::vector<Case> cases = {
      {"lp -d laser", {"lp", "-d", "laser"}},
      {"  lp\t-d  laser  ", {"lp", "-d", "laser"}},
      {"lp -t 'my report'", {"lp", "-t", "my report"}},
      {"lp -t \"my report\"", {"lp", "-t", "my report"}},
      {"a\\ b", {"a b"}},
      {"'it''s'", {"its"}},
      {"\"a\\\"b\\\\c\\d\"", {"a\"b\\c\\d"}},
      {"x'$HOME'\"*\"", {"x$HOME*"}},
      {"cat > out | tee", {"cat", ">", "out", "|", "tee"}},  // no redirection without a shell
      {"'' b", {"", "b"}},
      {"a\\\nb", {"ab"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto words = SplitCommandLine(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  for (const char* bad : {"lp 'open", "lp \"open", "lp \\"}) {
    EXPECT_FALSE(SplitCommandLine(bad).has_value()) << bad;
  }
}

class PrinterTarget : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_printer_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  bool Send(const std::string& target, const std::string& job) const {
    auto channel = OpenPrinterTarget(target, dir_);
    if (!channel) return false;
    const bool written = channel->Write(job);
    return channel->Close() && written;
  }
  std::filesystem::path dir_;
};

TEST_F(PrinterTarget, DefaultFileInTheWorkingDirectoryCollectsEveryJob) {
  ASSERT_TRUE(Send("", "first\x1b&l0H\r\n"));
  ASSERT_TRUE(Send("", std::string("second\0\xf8", 8)));
  EXPECT_EQ(ReadTestFile(dir_ / "printer.pcl"), std::string("first\x1b&l0H\r\nsecond\0\xf8", 20));
}

TEST_F(PrinterTarget, NamedFileIsRelativeToTheWorkingDirectory) {
  ASSERT_TRUE(Send("jobs.pcl", "a"));
  ASSERT_TRUE(Send((dir_ / "jobs.pcl").string(), "b"));
  EXPECT_EQ(ReadTestFile(dir_ / "jobs.pcl"), "ab");
}

TEST_F(PrinterTarget, TargetsThatCannotBeOpened) {
  std::filesystem::create_directories(dir_ / "a_directory");
  for (const std::string target : {"a_directory", "missing/dir/file.pcl", "|", "|   ",
                                   "|no-such-printer-command-here", "|lp 'unterminated"}) {
    EXPECT_EQ(OpenPrinterTarget(target, dir_), nullptr) << target;
  }
}

TEST_F(PrinterTarget, JobPipedIntoACommandStartedWithoutAShell) {
  const std::filesystem::path out = dir_ / "piped file.pcl";
  // The quotes keep the blank in the file name; no shell is involved.
  ASSERT_TRUE(Send("|dd 'of=" + out.string() + "' status=none", "job\x1b*c0P"));
  EXPECT_EQ(ReadTestFile(out), "job\x1b*c0P");
}

TEST_F(PrinterTarget, CommandsThatFailReportTheJobAsLost) {
  EXPECT_FALSE(Send("|false", "job"));
  // A command that exits without reading: the write fails with a broken pipe, and the program
  // itself goes on (the signal of the broken pipe does not end it).
  EXPECT_FALSE(Send("|true", std::string(1 << 20, 'x')));
  EXPECT_TRUE(Send("|true", ""));
}

}  // namespace
