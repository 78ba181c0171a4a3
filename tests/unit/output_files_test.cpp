// Every output of the program, whatever draws it, against what a hostile user or a bad disk puts
// in its way: something other than a regular file at its name, a full disk, a kill in the middle
// of the write. The old file stays whole, a special file stays as it was, and the message says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/png_writer.h"
#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "film/overlay_drawing.h"
#include "image/film_contrast.h"
#include "image/film_writer.h"
#include "print/film_report.h"
#include "print/pcl_preview.h"
#include "support/child_support.h"
#include "support/file_support.h"
#include "support/print_golden_cases.h"
#include "support/process_support.h"
#include "support/small_silicon_film.h"
#include "support/special_files.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

constexpr const char* kOld = "the old file, whole";
constexpr rlim_t kFullAfter = 1024;  // bytes of a file before the disk is full

FilmOverlaySource Silicon() { return SmallSiliconSource(); }
FilmCalibration SmallCalibration() { return SmallSiliconCalibration(); }

// A writer of one output: the message of its failure, empty when the file was written.
struct Writer {
  const char* name;
  const char* file;  // the output's name in the test's folder
  std::function<std::string(const fs::path&)> write;
  bool outgrows_a_full_disk = true;  // its output is longer than kFullAfter
};

class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("backlaue_outputs_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "work");
    film_ = SmallSiliconFilm();
    image_ = dir_ / "si.tif";
    ASSERT_TRUE(WriteFilmTiff16(image_, film_.film.image, true).ok());
    ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(image_), SmallCalibration()).ok());
    ASSERT_TRUE(WriteFileAtomically(dir_ / "short.keys", "n"));  // a dialogue on the screen
    ASSERT_TRUE(WriteFileAtomically(dir_ / "none.keys", ""));
  }
  void TearDown() override { fs::remove_all(dir_); }

  OverlayPicture Picture() const {
    const FilmImage& image = film_.film.image;
    return {image,
            SmallCalibration(),
            AutoFilmContrast(image.pixels.data(), image.pixels.size()),
            SimulateOverlaySpots(Silicon(), SmallCalibration(), image.width, image.height),
            {}};
  }
  FilmReport Report() const {
    FilmReport report{"si.tif", Picture(), Silicon().crystal,  std::nullopt,
                      {},       {},        "a uniqueness line"};
    report.refined.push_back({"distance_cm", 5.01, 0.02, true});
    return report;
  }

  // The program run with `args`; its standard error when it ends with a status other than 0 or
  // 3 (keys run out), else empty. A run that blocks is ended after 30 s.
  std::string Run(const std::string& args) const {
    const ProcessRun run = RunShell("timeout 30 " + Program(args));
    if (run.status == 0 || run.status == 3) return "";
    return "status " + std::to_string(run.status) + ": " + run.err;
  }
  std::string Dump(const std::string& option, const fs::path& out) const {
    return Run("--headless --keys " + (dir_ / "short.keys").string() + " --workdir " +
               (dir_ / "work").string() + " --data " + BACKLAUE_SOURCE_DATA + " " + option + " " +
               out.string());
  }

  std::vector<Writer> Writers() const {
    const std::string pcl = print_test::PositionsCase().Report();
    return {
        {"WriteFileAtomically", "table.csv",
         [](const fs::path& out) {
           return WriteFileAtomically(out, std::string(65536, 'x')).error;
         }},
        {"overlay PNG", "o.png",
         [this](const fs::path& out) { return WriteOverlayPicture(Picture(), out).error; }},
        {"overlay PDF", "o.pdf",
         [this](const fs::path& out) { return WriteOverlayPicture(Picture(), out).error; }},
        {"report PDF", "r.pdf",
         [this](const fs::path& out) { return WriteFilmReport(Report(), out).error; }},
        {"report PNG", "r.png",
         [this](const fs::path& out) { return WriteFilmReport(Report(), out).error; }},
        {"preview PDF", "p.pdf",
         [pcl](const fs::path& out) {
           const PreviewOutcome r = RenderPclPreview(pcl, out, PreviewFormat::kPdf, kA4);
           return r.written ? std::string() : "failed: " + r.written.error;
         }},
        {"preview PNG", "p.png",
         [pcl](const fs::path& out) {
           const PreviewOutcome r = RenderPclPreview(pcl, out, PreviewFormat::kPng, kA4);
           return r.written ? std::string() : "failed: " + r.written.error;
         }},
        {"PNG writer", "w.png",
         [](const fs::path& out) {
           // Noise, so that the compressed rows outgrow the full disk.
           std::minstd_rand noise(7);
           return WritePng(out, {128, 128, 8, PngColour::kRgb, {}},
                           [&noise](int, std::uint8_t* row) {
                             for (int i = 0; i < 3 * 128; ++i)
                               row[i] = static_cast<std::uint8_t>(noise());
                           });
         }},
        {"film TIFF", "f.tif",
         [this](const fs::path& out) {
           return WriteFilmTiff16(out, film_.film.image, false).error;
         }},
        {"film PNG", "f.png",
         [this](const fs::path& out) { return WriteFilmPng16(out, film_.film.image).error; }},
        {"--screen-text", "s.txt",
         [this](const fs::path& out) { return Dump("--screen-text", out); }},
        {"--screen-colours", "c.txt",
         [this](const fs::path& out) { return Dump("--screen-colours", out); }},
        {"--screenshot", "s.png",
         [this](const fs::path& out) { return Dump("--screenshot", out); }},
        // These keys ring no bell: the events dump is empty and no disk is too full for it.
        {"--events", "e.txt", [this](const fs::path& out) { return Dump("--events", out); }, false},
        {"film --screenshot", "v.png",
         [this](const fs::path& out) {
           return Run("film " + image_.string() + " --headless --keys " +
                      (dir_ / "none.keys").string() + " --screenshot " + out.string());
         }},
    };
  }

  fs::path dir_;
  fs::path image_;
  LaueFilm film_;
};

// A named pipe, a device, a directory or a link at the name is refused at once, with a message
// that says what it is, and stays as it was; no temporary is left beside it.
TEST_F(OutputFiles, NothingButARegularFileIsReplaced) {
  for (const Writer& writer : Writers()) {
    for (const SpecialFileCase& special : kSpecialFiles) {
      SCOPED_TRACE(std::string(writer.name) + " onto a " + special.name);
      const fs::path folder = dir_ / "out";
      fs::remove_all(folder);
      fs::create_directories(folder);
      const fs::path out = folder / writer.file;
      if (!MakeSpecialFile(special.kind, out)) continue;  // a device needs the superuser
      const ChildOutcome outcome = RunInChild([&] { return writer.write(out); }, 40);
      EXPECT_TRUE(outcome.finished) << "the write blocked or crashed";
      EXPECT_NE(outcome.message.find(special.said), std::string::npos) << outcome.message;
      EXPECT_TRUE(SpecialFileIntact(special.kind, out));
      EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
    }
  }
}

// A disk that fills up in the middle of the write leaves the old file whole and no temporary,
// and the message gives the system's reason.
TEST_F(OutputFiles, AFullDiskKeepsTheOldFileAndSaysTheSystemsReason) {
  for (const Writer& writer : Writers()) {
    if (!writer.outgrows_a_full_disk) continue;
    SCOPED_TRACE(writer.name);
    const fs::path out = dir_ / "out" / writer.file;
    ASSERT_TRUE(WriteFileAtomically(out, kOld));
    const ChildOutcome outcome = RunInChild([&] { return writer.write(out); }, 60, kFullAfter);
    EXPECT_TRUE(outcome.finished);
    EXPECT_NE(outcome.message.find("File too large"), std::string::npos) << outcome.message;
    EXPECT_EQ(ReadTestFile(out), kOld);
    EXPECT_EQ(Temporaries(dir_ / "out"), std::vector<std::string>{});
  }
}

// A file replaced keeps its permissions: a private file stays private.
TEST_F(OutputFiles, AReplacedFileKeepsItsMode) {
  const mode_t old_mask = ::umask(022);
  for (const Writer& writer : Writers()) {
    for (const mode_t mode : {0600, 0640}) {
      SCOPED_TRACE(std::string(writer.name) + " over mode " + std::to_string(mode));
      const fs::path out = dir_ / "out" / writer.file;
      ASSERT_TRUE(WriteFileAtomically(out, kOld));
      ASSERT_EQ(::chmod(out.c_str(), mode), 0);
      const ChildOutcome outcome = RunInChild([&] { return writer.write(out); }, 60);
      EXPECT_TRUE(outcome.finished);
      EXPECT_EQ(outcome.message, "");
      struct stat status {};
      ASSERT_EQ(::stat(out.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode);
      EXPECT_NE(ReadTestFile(out), kOld);
    }
  }
  ::umask(old_mask);
}

// The film view writes the report as a PDF and a PNG that show the same page: when one of them
// cannot be written, neither old file changes.
TEST_F(OutputFiles, TheTwoFilesOfAReportChangeTogetherOrNotAtAll) {
  const fs::path pdf = dir_ / "si.tif.report.pdf", png = dir_ / "si.tif.report.png";
  ASSERT_TRUE(WriteFileAtomically(dir_ / "report.keys", "S X P"));
  const std::string view = "film " + image_.string() +
                           " --crystal 1,3,5.43,5.43,5.43,90,90,90,5 --max-index 8 "
                           "--headless --keys " +
                           (dir_ / "report.keys").string();
  struct Case {
    const char* name;
    fs::path blocked;  // a directory in the place of this one
    fs::path kept;     // the other, an old file
  };
  const Case cases[] = {{"the PNG cannot be written", png, pdf},
                        {"the PDF cannot be written", pdf, png}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(pdf);
    fs::remove_all(png);
    fs::create_directory(c.blocked);
    ASSERT_TRUE(WriteFileAtomically(c.kept, kOld));
    EXPECT_EQ(Run(view), "");
    EXPECT_EQ(ReadTestFile(c.kept), kOld);
    EXPECT_TRUE(fs::is_directory(c.blocked));
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
  }
  // With both names free, both are written.
  fs::remove_all(pdf);
  fs::remove_all(png);
  EXPECT_EQ(Run(view), "");
  EXPECT_GT(fs::file_size(pdf), 1000u);
  EXPECT_GT(fs::file_size(png), 1000u);
}

// The pages of a PNG preview are one set: a page that cannot be written leaves every old page as
// it was, the first included.
TEST_F(OutputFiles, APreviewPageThatCannotBeWrittenKeepsTheOldPages) {
  const print_test::GoldenCase c = print_test::PositionsCase();
  const std::string two_pages = c.Report() + c.Report();
  const fs::path out = dir_ / "out" / "two.png", second = dir_ / "out" / "two-2.png";
  for (const SpecialFileCase& special : kSpecialFiles) {
    SCOPED_TRACE(special.name);
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    ASSERT_TRUE(WriteFileAtomically(out, kOld));
    if (!MakeSpecialFile(special.kind, second)) continue;
    const ChildOutcome outcome = RunInChild(
        [&] {
          const PreviewOutcome r = RenderPclPreview(two_pages, out, PreviewFormat::kPng, kA4);
          return r.written ? std::string() : r.written.error;
        },
        40);
    EXPECT_TRUE(outcome.finished);
    EXPECT_NE(outcome.message.find(special.said), std::string::npos) << outcome.message;
    EXPECT_EQ(ReadTestFile(out), kOld);
    EXPECT_TRUE(SpecialFileIntact(special.kind, second));
    EXPECT_EQ(Temporaries(dir_ / "out"), std::vector<std::string>{});
  }
}

// A writer killed in the middle of a large file leaves the old file whole; its temporary is
// removed when the same file is written next.
TEST_F(OutputFiles, AKillDuringTheWriteKeepsTheOldFile) {
  // A film of noise large enough that its PNG takes a while to write, and a preview of many pages.
  FilmImage large;
  large.width = large.height = 3000;
  large.pixels.resize(static_cast<size_t>(large.width) * large.height);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(0.0f, 60000.0f);
  for (float& p : large.pixels) p = noise(random);
  const OverlayPicture big{large, SmallCalibration(), FilmContrast{0.0f, 60000.0f}, {}, {}};
  std::string pages;
  for (int i = 0; i < 60; ++i) pages += print_test::IntensitiesCase().Report();
  struct Case {
    const char* name;
    const char* file;
    std::function<std::string(const fs::path&)> write;
  };
  const Case cases[] = {
      {"overlay PNG", "big.png",
       [&](const fs::path& out) { return WriteOverlayPicture(big, out).error; }},
      {"preview PDF", "pages.pdf",
       [&](const fs::path& out) {
         return RenderPclPreview(pages, out, PreviewFormat::kPdf, kA4).written.error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "out";
    const fs::path out = folder / c.file;
    ASSERT_TRUE(WriteFileAtomically(out, kOld));
    // Caught once bytes are on their way: into a temporary, or into the file itself.
    const auto writing = [&] {
      for (const std::string& name : Temporaries(folder)) {
        std::error_code error;
        if (fs::file_size(folder / name, error) > 0) return true;
      }
      return ReadTestFile(out) != kOld;
    };
    EXPECT_TRUE(KillInTheMiddle([&] { c.write(out); }, writing));
    EXPECT_EQ(ReadTestFile(out), kOld);
    EXPECT_EQ(Temporaries(folder).size(), 1u);  // what the killed writer left
    const ChildOutcome again = RunInChild([&] { return c.write(out); }, 120);
    EXPECT_TRUE(again.finished);
    EXPECT_EQ(again.message, "");
    EXPECT_NE(ReadTestFile(out), kOld);
    EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
  }
}

}  // namespace
