// Tests of the hard-copy dialogue: the questions, the title, the jobs sent and the printer notices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <sstream>

#include "cli/commands.h"
#include "platform/headless/dumps.h"
#include "platform/keys.h"
#include "print/index_map.h"
#include "print/pattern_report.h"
#include "support/print_test_support.h"
#include "support/session_support.h"
#include "ui/hard_copy_dialogue.h"

using namespace backlaue;

namespace {

// The stages at which a print job can fail, in the order in which the program meets them: opening,
// writing, closing.
enum class PrinterState { kReady, kCannotOpen, kFailsWriting, kFailsClosing };

// Collects the bytes of one job and hands them over when closed. It keeps a reference to the
// platform's list of jobs, so the platform must outlive the channel.
class FakeChannel : public PrinterChannel {
 public:
  FakeChannel(std::vector<std::string>& jobs, PrinterState state) : jobs_(jobs), state_(state) {}
  bool Write(std::string_view bytes) override {
    // The bytes are kept even when the write is reported as failed.
    job_.append(bytes);
    return state_ != PrinterState::kFailsWriting;
  }
  bool Close() override {
    // The job is listed whatever the result, and a job never closed does not appear at all.
    // Closing succeeds only in the ready state, so after a failed write it fails as well.
    jobs_.push_back(job_);
    return state_ == PrinterState::kReady;
  }

 private:
  std::vector<std::string>& jobs_;
  PrinterState state_;
  std::string job_;
};

// Keys from a list; the screen text is kept at every wait for a key.
class FakePlatform : public Platform {
 public:
  // The keys are copied into a queue, so the caller's list is not changed when they are used up.
  FakePlatform(std::vector<std::string> keys, PrinterState printer)
      : keys_(keys.begin(), keys.end()), printer_(printer) {}
  void Present(const Framebuffer&) override {}
  std::string PollKey() override { return ""; }
  std::string WaitKey(const Framebuffer& fb) override {
    // The screen is kept before the key is taken, so screens[i] is what the user saw when pressing
    // key i.
    screens.push_back(ScreenTextDump(fb));
    // A dialogue that asks for more keys than the test gave ends here instead of waiting forever.
    // Status 3 tells this from Esc, which ends with 0.
    if (keys_.empty()) throw RunEnded{3};
    std::string key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Bell() override {}
  void RunCommand(std::string_view) override {}
  std::unique_ptr<PrinterChannel> OpenPrinter() override {
    // Attempts are counted, including those that fail, so a test can tell that the printer was
    // never tried from a printer that would not open.
    ++opened;
    if (printer_ == PrinterState::kCannotOpen) return nullptr;
    return std::make_unique<FakeChannel>(jobs, printer_);
  }

  std::vector<std::string> screens;  // at each wait, in order
  std::vector<std::string> jobs;     // every job closed
  int opened = 0;
  size_t keys_left() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
  PrinterState printer_;
};

// Text of a screen dump at row r, column c (both from 1).
std::string At(const std::string& screen, int r, int c, size_t length) {
  // A dump row is 80 characters and a line end, 81 in all: row 14, column 24 starts at 13 * 81 +
  // 23 = 1076.
  return screen.substr(static_cast<size_t>(r - 1) * 81 + static_cast<size_t>(c - 1), length);
}

// A simulated cubic pattern with two spots, enough for both printouts. The paths are left at their
// defaults; the fixture's State() sets them.
ProgramState StateWithPattern() {
  ProgramState state;
  state.crystal = {CrystalSystem::kCubic,
                   BravaisLattice::kFaceCentred,
                   {4.05f, 4.05f, 4.05f},
                   {90, 90, 90},
                   3.0f};
  state.kind_of_work = KindOfWork::kSimulation;
  state.intensity_mode = IntensityMode::kWithoutIntensities;
  state.simulation = {.max_index = 6, .plane = {1, 0, 0}, .rotations = {0, 0, 0}};
  state.work = print_test::MakeWork({{540, 180, -2146, 1, 0, 0}, {560, 200, -2145, 3, 1, -1}});
  return state;
}

// Gives a braced list the type of a vector, which the choice between two key lists further down
// needs: a bare braced list cannot stand in a conditional expression.
std::vector<std::string> Keys(std::initializer_list<std::string> keys) { return keys; }

// The working directory of a test, with the picture file the report reads first from there.
class HardCopyDialogue : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_hardcopy_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since a stray picture
    // file would change the report.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    paths_ = SourceDataPaths(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The state of a drawn pattern, run in this test's working directory.
  ProgramState State() const {
    // Takes paths_ as it stands at the call, so a test that changes the paths must do so before
    // asking for a state.
    ProgramState state = StateWithPattern();
    state.paths = paths_;
    return state;
  }
  void WritePicture(const std::string& text) {
    ASSERT_TRUE(WriteFileAtomically(dir_ / "p2w.ima", text));
  }
  std::filesystem::path dir_;
  DataPaths paths_;
};

TEST_F(HardCopyDialogue, YesAsksForTheTitleAndSendsTheReport) {
  WritePicture("400010, 401010\r\n530202\r\n");
  ProgramState state = State();
  // "y" answers the question, the first blank answers the printer prompt, and the rest is the
  // title with its own blank, closed by Enter. That is seven keys, hence the seven screens
  // expected below.
  FakePlatform platform(Keys({"y", " ", "A", "l", " ", "1", kKeyEnter}), PrinterState::kReady);
  Framebuffer fb;
  Screen screen{platform, fb};
  AskHardCopy(screen, state);

  ASSERT_EQ(platform.jobs.size(), 1u);
  // The numbers of both lines of the file form one flat list; commas and line ends only separate
  // them.
  const std::vector<double> picture = {400010, 401010, 530202};
  EXPECT_EQ(platform.jobs[0], PrintReport({.crystal = state.crystal,
                                           .kind_of_work = state.kind_of_work,
                                           .intensity_mode = state.intensity_mode,
                                           .simulation = state.simulation,
                                           .search = state.search,
                                           .work = state.work,
                                           .levels = state.levels,
                                           .title = "Al 1",
                                           .picture = picture}));
  ASSERT_EQ(platform.screens.size(), 7u);
  EXPECT_EQ(At(platform.screens[0], 14, 24, 10), "Hard copy?");
  EXPECT_EQ(At(platform.screens[0], 16, 28, 3), "Yes");
  EXPECT_EQ(At(platform.screens[0], 17, 28, 2), "No");
  EXPECT_EQ(At(platform.screens[1], 16, 9, 40), "Get ready your printer and press any key");
  EXPECT_EQ(At(platform.screens[1], 14, 24, 10), "          ");  // the question is gone
  EXPECT_EQ(At(platform.screens[2], 16, 22, 7), "Title? ");
  EXPECT_EQ(At(platform.screens[6], 16, 22, 11), "Title? Al 1");
  const std::string after = ScreenTextDump(fb);
  EXPECT_EQ(At(after, 16, 20, 18), "SENDING TO PRINTER");
  EXPECT_EQ(At(after, 16, 9, 11), "           ");
}

TEST_F(HardCopyDialogue, PictureFileThatIsMissingOrUnreadableGivesNoPicture) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file in the working directory
    size_t picture_dots;
  };
  // The order matters: the file stays in the directory from one case to the next, so the case
  // without a file must come first. In the last case the good number before "abc" is dropped too,
  // as no dots are expected.
  const std::vector<Case> cases = {
      {"no file here nor in the data directory", nullptr, 0},
      {"short file", "400010 400011 400012", 3},
      {"not numbers", "400010 abc", 0},
  };
  // Points the data directory at a place that does not exist, so that the first case finds no
  // picture there either.
  paths_.data = dir_ / "no_data";
  for (const Case& c : cases) {
    if (c.file) WritePicture(c.file);
    ProgramState state = State();
    FakePlatform platform(Keys({"Y", " ", kKeyEnter}), PrinterState::kReady);
    Framebuffer fb;
    Screen screen{platform, fb};
    AskHardCopy(screen, state);
    ASSERT_EQ(platform.jobs.size(), 1u) << c.name;
    size_t dots = 0;
    for (const print_test::Rect& r : print_test::Rectangles(platform.jobs[0])) {
      // Counts only the single dots at or beyond x 1010 and y 1548, where the picture is expected;
      // lines and larger rectangles of the report are passed over.
      dots += r.x >= 1010 && r.y >= 1548 && r.width == 1 && r.height == 1 ? 1 : 0;
    }
    EXPECT_EQ(dots, c.picture_dots) << c.name;
  }
}

TEST_F(HardCopyDialogue, NoSendsNothingAndEscEndsTheProgram) {
  ProgramState state = State();
  {
    // "x" is no answer and the question goes on waiting; "n" then ends it. Both keys must be used
    // up and the printer never opened.
    FakePlatform platform(Keys({"x", "n"}), PrinterState::kReady);
    Framebuffer fb;
    Screen screen{platform, fb};
    AskHardCopy(screen, state);
    EXPECT_EQ(platform.opened, 0);
    EXPECT_EQ(platform.keys_left(), 0u);
  }
  // Both dialogues have the same signature, so one loop checks them through function pointers.
  for (const auto ask : {AskHardCopy, AskPrintIndexes}) {
    FakePlatform platform(Keys({kKeyEsc}), PrinterState::kReady);
    Framebuffer fb;
    Screen screen{platform, fb};
    try {
      ask(screen, state);
      ADD_FAILURE() << "Esc did not end the program";
    } catch (const RunEnded& ended) {
      // Status 0 proves that Esc ended the run; had the dialogue ignored it, the empty key list
      // would have thrown status 3.
      EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(platform.opened, 0);
  }
}

TEST_F(HardCopyDialogue, PrinterNotReadyIsShownAndTheProgramGoesOn) {
  for (const PrinterState printer :
       {PrinterState::kCannotOpen, PrinterState::kFailsWriting, PrinterState::kFailsClosing}) {
    SCOPED_TRACE(static_cast<int>(printer));
    ProgramState state = State();
    // The report asks for a title after the printer prompt and the index map does not, so the two
    // need different keys.
    for (const bool report : {true, false}) {
      std::vector<std::string> keys = report ? Keys({"y", " ", "T", kKeyEnter}) : Keys({"y", " "});
      keys.push_back(kKeyEsc);  // the notice's wait takes any key, Esc too
      FakePlatform platform(keys, printer);
      Framebuffer fb;
      Screen screen{platform, fb};
      if (report) {
        AskHardCopy(screen, state);
      } else {
        AskPrintIndexes(screen, state);
      }
      EXPECT_EQ(platform.opened, 1);
      EXPECT_EQ(platform.keys_left(), 0u);
      // The last wait is the notice's own. Its Esc must only close the notice: if it ended the
      // program, RunEnded would leave the test here.
      const std::string& notice = platform.screens.back();
      EXPECT_EQ(At(notice, 15, 20, 17), "Printer not ready") << notice;
      EXPECT_EQ(At(notice, 17, 16, 27), "(Press any key to continue)");
      // The sending message stood at this place and must be gone when the notice is up.
      EXPECT_EQ(At(notice, 16, 20, 18), "                  ");
      const std::string after = ScreenTextDump(fb);
      EXPECT_EQ(At(after, 15, 20, 17), "                 ");  // cleared for the next question
    }
  }
}

TEST_F(HardCopyDialogue, IndexesYesSendsTheIndexMap) {
  ProgramState state = State();
  // Enter here only answers the printer prompt, which takes any key. No title is asked for, so
  // there are two waits and two screens.
  FakePlatform platform(Keys({"Y", kKeyEnter}), PrinterState::kReady);
  Framebuffer fb;
  Screen screen{platform, fb};
  AskPrintIndexes(screen, state);
  ASSERT_EQ(platform.jobs.size(), 1u);
  EXPECT_EQ(platform.jobs[0], PrintIndexMap(state.work, state.levels, state.intensity_mode));
  ASSERT_EQ(platform.screens.size(), 2u);
  EXPECT_EQ(At(platform.screens[0], 14, 19, 21), "Print Miller indexes?");
  EXPECT_EQ(At(platform.screens[1], 16, 9, 40), "Get ready your printer and press any key");
  EXPECT_EQ(At(ScreenTextDump(fb), 16, 20, 18), "SENDING TO PRINTER");
}

// The whole road: a simulated pattern, yes to both questions, and the printer file of the run
// turned into a two-page preview.
TEST(HardCopySession, BothPagesReachThePrinterFileAndThePreview) {
  // Blanks between tokens give no keys, so the blank in the title is written <Space>. The script
  // stops at the question that follows the printing, and the run then ends with status 3.
  const SessionResult r = RunSession(
      "n s i 4<Enter> 1<Enter> 1<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter>"
      "y <Space> Al<Space>110<Enter> y <Space>",
      {{"XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,3\r\n"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.At(14, 12, 32), "Look up the model on the screen?") << r.text;
  ASSERT_FALSE(r.printed.empty()) << r.text;
  EXPECT_NE(r.printed.find("Al 110\r\n"), std::string::npos);
  // Two jobs, each ending with its page eject.
  const size_t first_eject = r.printed.find("\x1b&l0H\r\n");
  ASSERT_NE(first_eject, std::string::npos);
  // The eject is 7 bytes long. Finding the second one exactly 7 bytes before the end proves that
  // there are two and that nothing follows the last.
  EXPECT_EQ(r.printed.find("\x1b&l0H\r\n", first_eject + 1), r.printed.size() - 7);

  std::ostringstream out, err;
  const std::filesystem::path pdf = r.workdir / "printer.pdf";
  EXPECT_EQ(RunPreviewCommand({(r.workdir / "printer.pcl").string(), pdf.string()}, out, err), 0);
  // Nothing is skipped; only the lowest rows of the index map run off a Letter page.
  const std::string warnings = err.str();
  // Warnings are allowed only for the second page, so the text is searched for what must not occur
  // instead of being compared with an empty string.
  EXPECT_EQ(warnings.find("skipped"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("page 1"), std::string::npos) << warnings;
  // A PDF keeps its number of pages under /Count in the page tree. An unreadable file becomes an
  // empty text and fails here.
  EXPECT_NE(ReadTestFile(pdf).value_or("").find("/Count 2"), std::string::npos);
}

}  // namespace
