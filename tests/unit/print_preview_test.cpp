// Tests of the print preview: the PCL reader, the rendering of a report and the batch command.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "cli/commands.h"
#include "image/drawing_font.h"
#include "print/pcl_interpreter.h"
#include "print/pcl_preview.h"
#include "support/file_support.h"
#include "support/print_golden_cases.h"
#include "support/print_test_support.h"

using namespace backlaue;

namespace {

struct Page {
  std::vector<PclMark> marks;
};

class CollectingSink : public PclPageSink {
 public:
  void Mark(const PclMark& mark) override { current_.marks.push_back(mark); }
  bool EndPage() override {
    pages.push_back(std::move(current_));
    current_ = {};
    return true;
  }
  std::vector<Page> pages;

 private:
  Page current_;
};

struct Read {
  std::vector<Page> pages;
  PclReadResult result;
};

Read ReadAll(std::string_view bytes) {
  CollectingSink sink;
  Read read;
  read.result = ReadPcl(bytes, sink, kLetter);
  read.pages = std::move(sink.pages);
  return read;
}

// The mark as text, in paper dots: "R x y w h grey" or "C x y cell-width height U+code".
std::string Describe(const PclMark& m) {
  std::ostringstream out;
  out.precision(6);
  if (m.kind == PclMark::Kind::kRectangle) {
    out << "R " << m.x << " " << m.y << " " << m.width << " " << m.height << " " << m.grey;
  } else {
    out << "C " << m.x << " " << m.y << " " << m.width << " " << m.height << " U+" << std::hex
        << std::uppercase << static_cast<uint32_t>(m.character);
  }
  return out.str();
}

std::vector<std::string> Describe(const Page& page) {
  std::vector<std::string> lines;
  for (const PclMark& m : page.marks) lines.push_back(Describe(m));
  return lines;
}

TEST(ReadPcl, CommandsOfThePrintedPages) {
  struct Case {
    const char* name;
    std::string pcl;
    std::vector<std::vector<std::string>> pages;  // marks of every page
    size_t warnings;
  };
  // Paper position = PCL position + (75, 150): the logical page starts a quarter inch from the
  // paper's left edge and the top margin is half an inch. A 20-point font is 20 * 300 / 72 =
  // 83.3333 dots high and advances 0.6 of that, 50 dots, per character.
  const std::vector<Case> cases = {
      {"dot rectangle with blanks in the values",
       "\x1b*p 299 X\x1b*p 200 Y\x1b*c 6 A\x1b*c 6 B\x1b*c0P\x1b&l0H\r\n",
       {{"R 374 350 6 6 0"}},
       0},
      {"combined commands, erase fill, relative moves",
       "\x1b*p100x200Y\x1b*p+50X\x1b*p-20Y\x1b*c10a20b1P\x1b&l0H",
       {{"R 225 330 10 20 1"}},
       0},
      {"shaded fill and sizes in decipoints",
       "\x1b*c720h72v25g2P\x1b&l0H",
       {{"R 75 150 300 30 0.75"}},
       0},
      {"font height with print zones, text and the degree sign of PC-8",
       "\x1b(10U\x1b*p 0 X\x1b*p 100 Y\x1b(s            20           VA\xf8 B\r\nC\x1b&l0H\r\n",
       {{"C 75 250 50 83.3333 U+41", "C 125 250 50 83.3333 U+B0", "C 225 250 50 83.3333 U+42",
         "C 75 300 50 83.3333 U+43"}},
       0},
      {"ISO 8859-1 symbol set", "\x1b(0N\xf8\x1b&l0H", {{"C 75 150 30 50 U+F8"}}, 0},
      {"form feed and eject both end a page",
       "\x1b*c1a1b0P\f\x1b*p5X\x1b*c1a1b0P\x1b&l0H",
       {{"R 75 150 1 1 0"}, {"R 80 150 1 1 0"}},
       0},
      {"reset ends a marked page",
       "A\x1b"
       "EB\x1b&l0H",
       {{"C 75 150 30 50 U+41"}, {"C 75 150 30 50 U+42"}},
       0},
      {"zero-sized rectangle draws nothing", "\x1b*c0a5b0P\x1b&l0H", {{}}, 0},
      {"no eject at the end: the page is still shown", "\x1b*c2a2b0P", {{"R 75 150 2 2 0"}}, 1},
      {"empty stream: one blank page", "", {{}}, 1},
      {"unknown commands are skipped", "\x1b&k2G\x1bZ\x1b*r1A\x1b&l0H", {{}}, 3},
      {"data of a raster row is skipped, not printed", "\x1b*b3WABC\x1b&l0H", {{}}, 1},
      {"malformed command: the breaking byte is read again",
       "\x1b*p12\x01"
       "A\x1b&l0H",
       {{"C 75 150 30 50 U+41"}},
       2},
      {"escape at the end", "\x1b*c1a1b0P\x1b&l0H\x1b", {{"R 75 150 1 1 0"}}, 1},
      {"command cut off at the end", "\x1b&l0H\x1b*p 12", {{}}, 1},
      {"huge values stay finite",
       "\x1b*p99999999999999999999X\x1b*c99999999999999a1b0P\x1b&l0H",
       {{"R 1.00008e+06 150 1e+06 1 0"}},
       1},
      {"marks off the paper are counted in one warning per page",
       "\x1b*p 2500 X\x1b*c100a1b0PAB\x1b&l0H\x1b*p-151Y\x1b*c1a1b0P\x1b&l0H",
       {{"R 2575 150 100 1 0", "C 2575 150 30 50 U+41", "C 2605 150 30 50 U+42"},
        {"R 75 -1 1 1 0"}},
       2},
  };
  for (const Case& c : cases) {
    const Read read = ReadAll(c.pcl);
    ASSERT_EQ(read.pages.size(), c.pages.size()) << c.name;
    EXPECT_EQ(read.result.pages, c.pages.size()) << c.name;
    for (size_t p = 0; p < c.pages.size(); ++p) {
      EXPECT_EQ(Describe(read.pages[p]), c.pages[p]) << c.name << ", page " << p + 1;
    }
    EXPECT_EQ(read.result.warnings.size(), c.warnings) << c.name;
  }
}

TEST(ReadPcl, WarningsAndPagesAreBounded) {
  const Read noisy = ReadAll(std::string(500, '\x01'));
  ASSERT_EQ(noisy.result.warnings.size(), kMaxWarnings);
  // 500 control bytes and the blank page at the end: 49 warnings are kept and 452 counted.
  EXPECT_EQ(noisy.result.warnings.back(), "... and 452 more warnings");

  const Read many = ReadAll(std::string(kMaxPclPages + 500, '\f'));
  EXPECT_EQ(many.pages.size(), kMaxPclPages);
  EXPECT_EQ(many.result.warnings.size(), 1u);
}

TEST(ReadPcl, ArbitraryBytesNeverBreakIt) {
  // Random streams built from pieces of commands and random bytes: every mark stays finite and
  // within the limits, whatever the input.
  const std::vector<std::string> pieces = {
      "\x1b", "*p", "*c", "(s", "&l", "(", "0",  "-",  "+",  "9", ".", " ",    "X",     "Y",
      "A",    "B",  "P",  "W",  "V",  "H", "\f", "\r", "\n", "x", "a", "\xf8", "\033E", "99999999"};
  std::mt19937 rng(20240611);
  for (int run = 0; run < 2000; ++run) {
    std::string pcl;
    const int length = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < length; ++i) {
      if (rng() % 4 == 0) {
        pcl += static_cast<char>(rng() % 256);
      } else {
        pcl += pieces[rng() % pieces.size()];
      }
    }
    const Read read = ReadAll(pcl);
    ASSERT_GE(read.pages.size(), 1u) << run;
    for (const Page& page : read.pages) {
      for (const PclMark& m : page.marks) {
        ASSERT_TRUE(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.width) &&
                    std::isfinite(m.height))
            << run;
        ASSERT_LE(std::fabs(m.x), 2.0e6) << run;
        ASSERT_GE(m.width, 0.0) << run;
      }
    }
  }
}

// A grey image of a PNG file; empty when it cannot be read.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;
  bool Dark(int x, int y) const {
    return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < 128;
  }
};

Image LoadPng(const std::filesystem::path& path) {
  Image image;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.grey.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < image.width; ++x) {
        const uint32_t pixel = row[x];
        const int sum =
            static_cast<int>(((pixel >> 16) & 255) + ((pixel >> 8) & 255) + (pixel & 255));
        image.grey[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                   static_cast<size_t>(x)] = static_cast<uint8_t>(sum / 3);
      }
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Connected dark areas inside a region, each as its bounding box and whether it fills the box.
struct Blob {
  int x, y, width, height;
  bool solid;
};

std::vector<Blob> DarkBlobs(const Image& image, int x1, int y1, int x2, int y2) {
  std::vector<Blob> blobs;
  std::vector<uint8_t> seen(image.grey.size(), 0);
  const auto index = [&](int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
  };
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (!image.Dark(x, y) || seen[index(x, y)]) continue;
      int min_x = x, max_x = x, min_y = y, max_y = y, count = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[index(x, y)] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++count;
        min_x = std::min(min_x, px), max_x = std::max(max_x, px);
        min_y = std::min(min_y, py), max_y = std::max(max_y, py);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < x1 || nx > x2 || ny < y1 || ny > y2) continue;
          if (!image.Dark(nx, ny) || seen[index(nx, ny)]) continue;
          seen[index(nx, ny)] = 1;
          stack.push_back({nx, ny});
        }
      }
      const int w = max_x - min_x + 1, h = max_y - min_y + 1;
      blobs.push_back({min_x, min_y, w, h, count == w * h});
    }
  }
  return blobs;
}

class Preview : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_preview_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(Preview, ReportPageMatchesItsGoldenImageAndShowsEverySpot) {
  const print_test::GoldenCase c = print_test::IntensitiesCase();
  const std::filesystem::path png = dir_ / "report.png";
  const PreviewOutcome result = RenderPclPreview(c.Report(), png, PreviewFormat::kPng, kLetter);
  ASSERT_TRUE(result.written) << result.written.error;
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_EQ(result.pages.size(), 1u);

  const Image image = LoadPng(png);
  ASSERT_EQ(image.width, kLetter.width_dots);
  ASSERT_EQ(image.height, kLetter.height_dots);

  // Inside the frame (dots 300 to 1385 and 300 to 1745, on paper + (75, 150)) every printed spot
  // is one solid square of its size.
  std::vector<std::pair<int, int>> squares;  // size, and the spot's cell corner
  for (const Blob& blob : DarkBlobs(image, 375, 450, 1460, 1895)) {
    EXPECT_TRUE(blob.solid && blob.width == blob.height) << blob.x << " " << blob.y;
    squares.push_back({blob.width, blob.x});
  }
  // The spots of the case by their top rows: 30 %, 10.5 %, 100 %, 20 %, 50 % (5 % is not printed).
  size_t printed = 0;
  for (const print_test::TestSpot& spot : c.spots) {
    printed += spot.intensity * 100.0f / c.levels.max_intensity > c.levels.detection ? 1 : 0;
  }
  EXPECT_EQ(squares.size(), printed);
  EXPECT_EQ(squares,
            (std::vector<std::pair<int, int>>{{3, 1156}, {1, 677}, {6, 915}, {2, 797}, {5, 675}}));

  // The legend: six squares of 6 down to 1 dots, 13 dots apart.
  std::vector<Blob> legend = DarkBlobs(image, 360, 1940, 460, 1970);
  ASSERT_EQ(legend.size(), 6u);
  for (size_t i = 0; i < legend.size(); ++i) {
    EXPECT_EQ(legend[i].width, 6 - static_cast<int>(i));
    EXPECT_EQ(legend[i].x, 375 + 13 * static_cast<int>(i));
    EXPECT_TRUE(legend[i].solid);
  }

  // The whole page against the golden image; a few pixels may differ where the text is drawn.
  const std::filesystem::path golden = print_test::GoldenPath("report_intensities.png");
  if (!std::filesystem::exists(golden)) {
    std::filesystem::copy_file(png, golden);
    FAIL() << "wrote the missing golden " << golden << "; check it and run again";
  }
  const Image expected = LoadPng(golden);
  ASSERT_EQ(expected.width, image.width);
  ASSERT_EQ(expected.height, image.height);
  size_t differing = 0;
  for (size_t i = 0; i < image.grey.size(); ++i) {
    if (std::abs(int{image.grey[i]} - int{expected.grey[i]}) > 64) ++differing;
  }
  if (differing > 2000) {
    std::filesystem::path actual = golden;
    actual += ".actual";  // a PNG image
    std::filesystem::copy_file(png, actual, std::filesystem::copy_options::overwrite_existing);
    FAIL() << differing << " pixels differ from " << golden << "; see " << actual;
  }
}

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun RunPreview(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunPreviewCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST_F(Preview, CommandWritesOnePdfPagePerEject) {
  const print_test::GoldenCase report = print_test::PositionsCase();
  const print_test::GoldenCase map = print_test::IndexMapCase();
  const std::filesystem::path pcl = dir_ / "printer.pcl";
  ASSERT_TRUE(WriteFileAtomically(pcl, report.Report() + map.IndexMap()));

  const CommandRun pdf = RunPreview({pcl.string(), (dir_ / "out.pdf").string()});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  // The index map reaches dot row 3233 below the top margin, 3383 on the paper: on A4 (3508
  // dots) everything fits and nothing is said.
  EXPECT_EQ(pdf.err, "");
  const auto text = ReadTestFile(dir_ / "out.pdf");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("%PDF", 0), 0u);
  EXPECT_NE(text->find("/Count 2"), std::string::npos);
  // Report: 4 frame lines, 6 spots and 5 picture dots, and the characters other than blanks of
  // "Al 110 positions" (14), "Cubic" (5), "Face centered" (12), the plane (3), the distance (11),
  // the rotations (15, 14, 18), the parameter (15) and the index (16); index map: 2 lines and 69
  // strokes.
  EXPECT_EQ(pdf.out, "page,file,rectangles,characters\n1," + (dir_ / "out.pdf").string() +
                         ",15,123\n2," + (dir_ / "out.pdf").string() + ",71,0\n");

  const CommandRun png = RunPreview({pcl.string(), (dir_ / "out.PNG").string()});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.PNG"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out-2.PNG"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out-3.PNG"));

  // On Letter (3300 dots) the lowest rows of the index map run off the page: the bottom line and
  // the 13 strokes of each of the two labels 2 0 0 in the last pixel row. The preview is written
  // and says so, with a status of its own.
  const CommandRun letter =
      RunPreview({"--paper", "letter", pcl.string(), (dir_ / "letter.pdf").string()});
  EXPECT_EQ(letter.status, kPreviewMarksOffPaper) << letter.err;
  EXPECT_EQ(letter.err.find("page 1"), std::string::npos) << letter.err;
  EXPECT_NE(letter.err.find(": page 2: 27 marks run off the paper\n"), std::string::npos)
      << letter.err;
  EXPECT_NE(letter.err.find("preview: 27 marks run off the letter paper"), std::string::npos)
      << letter.err;
  EXPECT_EQ(letter.out, "page,file,rectangles,characters\n1," + (dir_ / "letter.pdf").string() +
                            ",15,123\n2," + (dir_ / "letter.pdf").string() + ",71,0\n");
  EXPECT_NE(ReadTestFile(dir_ / "letter.pdf").value_or("").find("/Count 2"), std::string::npos);
}

TEST_F(Preview, EachPaperHasItsSheetAndItsLogicalPage) {
  // A dot at the PCL origin, one at the lower right of the index map's lowest label, and the
  // bottom line of the index map. A4 is 2480 x 3508 dots with the logical page 71 dots in; Letter
  // 2550 x 3300 with it 75 dots in.
  const std::string pcl =
      "\x1b*c1a1b0P\x1b*p2352x3232Y\x1b*c1a1b0P\x1b*p1x3233Y\x1b*c2354a1b0P\x1b&l0H";
  struct Case {
    std::vector<std::string> paper_args;
    const Paper* paper;
    std::vector<std::string> marks;
    size_t off_paper;
  };
  const Case cases[] = {
      {{}, &kA4, {"R 71 150 1 1 0", "R 2423 3382 1 1 0", "R 72 3383 2354 1 0"}, 0},
      {{"--paper", "a4"}, &kA4, {"R 71 150 1 1 0", "R 2423 3382 1 1 0", "R 72 3383 2354 1 0"}, 0},
      {{"--paper", "LETTER"},
       &kLetter,
       {"R 75 150 1 1 0", "R 2427 3382 1 1 0", "R 76 3383 2354 1 0"},
       2},
  };
  for (const Case& c : cases) {
    const std::string name = c.paper_args.empty() ? "default" : c.paper_args[1];
    CollectingSink sink;
    const PclReadResult read = ReadPcl(pcl, sink, *c.paper);
    ASSERT_EQ(sink.pages.size(), 1u) << name;
    EXPECT_EQ(Describe(sink.pages[0]), c.marks) << name;
    EXPECT_EQ(read.marks_off_paper, c.off_paper) << name;

    const std::filesystem::path in = dir_ / "in.pcl";
    ASSERT_TRUE(WriteFileAtomically(in, pcl));
    std::vector<std::string> args = c.paper_args;
    args.push_back(in.string());
    args.push_back((dir_ / "page.png").string());
    const CommandRun run = RunPreview(args);
    EXPECT_EQ(run.status, c.off_paper == 0 ? 0 : kPreviewMarksOffPaper) << name << run.err;
    const Image image = LoadPng(dir_ / "page.png");
    EXPECT_EQ(image.width, c.paper->width_dots) << name;
    EXPECT_EQ(image.height, c.paper->height_dots) << name;
  }
}

// The text of a page is drawn from the font file that the build names, whatever the machine's
// font configuration calls "monospace": here a configuration that makes it a serif face.
TEST_F(Preview, TheTextDoesNotDependOnTheInstalledFonts) {
  ASSERT_TRUE(std::filesystem::is_regular_file(DrawingFontFile())) << DrawingFontFile();
  EXPECT_EQ(DrawingFontFile().filename(), "DejaVuSansMono.ttf");
  const print_test::GoldenCase c = print_test::IntensitiesCase();
  const std::filesystem::path pcl = dir_ / "report.pcl";
  ASSERT_TRUE(WriteFileAtomically(pcl, c.Report()));
  const std::filesystem::path here = dir_ / "here.png";
  ASSERT_TRUE(RenderPclPreview(c.Report(), here, PreviewFormat::kPng, kLetter).written);

  const std::filesystem::path conf = WriteSerifMonospaceFontConfig(dir_);
  ASSERT_TRUE(std::filesystem::is_regular_file(conf));
  const std::filesystem::path there = dir_ / "there.png";
  const std::string command = "FONTCONFIG_FILE=" + conf.string() + " " + BACKLAUE_BINARY +
                              " preview --paper letter " + pcl.string() + " " + there.string() +
                              " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Image a = LoadPng(here), b = LoadPng(there);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_TRUE(a.grey == b.grey);
}

// A preview that cannot be written ends with status 1 and leaves no half-written file behind; a
// device named as the output stays as it is.
TEST_F(Preview, AFullDiskLeavesNoPartialFile) {
  const print_test::GoldenCase report = print_test::PositionsCase();
  const std::filesystem::path pcl = dir_ / "printer.pcl";
  ASSERT_TRUE(WriteFileAtomically(pcl, report.Report() + report.Report()));
  std::filesystem::create_symlink("/dev/full", dir_ / "full.pdf");
  std::filesystem::create_symlink("/dev/full", dir_ / "full.png");
  const std::string binary = BACKLAUE_BINARY;
  struct Case {
    std::string output;
    std::string limit;  // a shell's file size limit in blocks: a disk that is full after it
  };
  const Case cases[] = {
      {"full.pdf", ""},
      {"full.png", ""},
      {"small.pdf", "ulimit -f 8;"},
      {"small.png", "ulimit -f 8;"},
      // The first page is written, the second cannot be: neither stays.
      {"two.png", ""},
  };
  std::filesystem::create_symlink("/dev/full", dir_ / "two-2.png");
  for (const Case& c : cases) {
    const std::string out = (dir_ / c.output).string();
    std::string command = "sh -c \"trap '' XFSZ; ";
    command += c.limit;
    command += " exec ";
    command += binary;
    command += " preview ";
    command += pcl.string();
    command += " ";
    command += out;
    command += "\" > ";
    command += (dir_ / "stdout").string();
    command += " 2> ";
    command += (dir_ / "stderr").string();
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.output;
    const std::string err = ReadTestFile(dir_ / "stderr").value_or("");
    EXPECT_EQ(err.rfind("preview: cannot write \"" + out + "\": ", 0), 0u) << err;
    EXPECT_EQ(ReadTestFile(dir_ / "stdout").value_or("x"), "") << c.output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.pdf", "full.png", "printer.pcl", "stderr",
                                               "stdout", "two-2.png"}))
        << c.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "full.pdf"));
  }
  // In the same process, too.
  const PreviewOutcome direct =
      RenderPclPreview(report.Report(), dir_ / "full.pdf", PreviewFormat::kPdf, kA4);
  EXPECT_FALSE(direct.written);
  EXPECT_NE(direct.written.error, "");
}

TEST_F(Preview, CommandRefusesBadArgumentsAndFiles) {
  const std::filesystem::path pcl = dir_ / "in.pcl";
  ASSERT_TRUE(WriteFileAtomically(pcl, "\x1b*c1a1b0P\x1b&l0H"));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, 2},
      {{pcl.string()}, 2},
      {{pcl.string(), (dir_ / "a.pdf").string(), "extra"}, 2},
      {{pcl.string(), (dir_ / "a.svg").string()}, 2},
      {{(dir_ / "missing.pcl").string(), (dir_ / "a.pdf").string()}, 1},
      {{pcl.string(), (dir_ / "no" / "such" / "dir" / "a.png").string()}, 1},
      {{pcl.string(), (dir_ / "no" / "such" / "dir" / "a.pdf").string()}, 1},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunPreview(c.args);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_NE(run.err, "") << testing::PrintToString(c.args);
  }
  // A warning for a skipped command goes to standard error; the preview is still written.
  ASSERT_TRUE(WriteFileAtomically(pcl, "\x1b&k2G\x1b*c1a1b0P\x1b&l0H"));
  const CommandRun warned = RunPreview({pcl.string(), (dir_ / "w.png").string()});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "preview: at byte 0: unknown command ESC & k G skipped\n");
}

}  // namespace
