// Tests of the printer target: word splitting, jobs appended to a file, jobs piped into a command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/printer_target.h"
#include "support/child_support.h"
#include "support/file_support.h"

using namespace backlaue;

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
  bool Send(const std::string& target, const std::string& job,
            std::chrono::milliseconds stall_limit = kPrinterStallLimit) const {
    auto channel = OpenPrinterTarget(target, dir_, stall_limit);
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

// Jobs are appended to the printer file in place, by design, so a named pipe there is written as
// it is: to a reader when one is there, and refused at once when nobody reads it, instead of
// waiting for a reader for ever.
TEST_F(PrinterTarget, ANamedPipeAtThePrinterFileNeverWaitsForAReader) {
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "read" : "not read");
    std::filesystem::remove(dir_ / "printer.pcl");
    ASSERT_EQ(::mkfifo((dir_ / "printer.pcl").c_str(), 0600), 0);
    const int read_end =
        reader ? ::open((dir_ / "printer.pcl").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const ChildOutcome sent =
        RunInChild([&] { return Send("", "job") ? std::string("sent") : "refused"; }, 10);
    EXPECT_TRUE(sent.finished) << "the open waited for a reader";
    EXPECT_EQ(sent.message, reader ? "sent" : "refused");
    if (reader) {
      char job[8] = {};
      EXPECT_EQ(::read(read_end, job, sizeof job), 3);
      EXPECT_EQ(std::string(job), "job");
      ::close(read_end);
    }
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

TEST_F(PrinterTarget, ACommandThatStallsIsEndedAndTheJobLost) {
  using std::chrono::milliseconds;
  const std::string pid_file = (dir_ / "pid").string();
  const std::string out = (dir_ / "out").string();
  // Each command writes its process id first; exec keeps the id for the program that stalls.
  const auto command = [&](const std::string& body) {
    return "|sh -c 'echo $$ > " + pid_file + "; " + body + "'";
  };
  struct Case {
    const char* name;
    std::string target;
    size_t job_size;
    milliseconds stall_limit;
    bool sent;
  };
  const Case cases[] = {
      // Takes nothing and never ends: a small job fits the pipe, and then the command never exits.
      {"small job, no end", command("exec sleep 1000"), 100, milliseconds{200}, false},
      // A job larger than the pipe holds: the write itself finds no room.
      {"large job, no room", command("exec sleep 1000"), 1 << 20, milliseconds{200}, false},
      // Takes the whole job and then never ends.
      {"reads all, no end", command("cat > /dev/null; exec sleep 1000"), 1 << 20, milliseconds{200},
       false},
      // Slow but steady: a piece every tenth of a second, longer in all than the limit, is no
      // stall.
      {"slow reader",
       command("for i in 1 2 3 4 5 6 7 8; do sleep 0.1; "
               "dd bs=32768 count=1 iflag=fullblock status=none; done > " +
               out),
       size_t{8} * 32768, milliseconds{3000}, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(pid_file);
    const std::string job(c.job_size, 'j');
    EXPECT_EQ(Send(c.target, job, c.stall_limit), c.sent) << c.name;
    const auto pid_text = ReadTestFile(pid_file);
    ASSERT_TRUE(pid_text.has_value()) << c.name;
    const pid_t pid = static_cast<pid_t>(std::stol(*pid_text));
    // The command is gone and collected: its process id names no process of ours any more.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1) << c.name;
    EXPECT_EQ(errno, ESRCH) << c.name;
    if (c.sent) {
      EXPECT_EQ(ReadTestFile(out), job) << c.name;
    }
  }
}

}  // namespace
