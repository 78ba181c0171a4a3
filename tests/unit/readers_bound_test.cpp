// Every reader of the program's files takes at most what its format can hold and refuses a
// longer file as a whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/run.h"
#include "cli/spots_file.h"
#include "crystal/last_crystal.h"
#include "film/solution_file.h"
#include "image/csv_table.h"
#include "image/spots_table.h"
#include "materials/element_file.h"
#include "materials/material_creation.h"
#include "materials/material_file.h"
#include "platform/headless/headless_platform.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"
#include "ui/frame_picture.h"

using namespace backlaue;

namespace {

std::string Installed(const char* name) {
  return ReadTestFile(DataPath(SourceDataPaths(), name)).value_or("<missing>");
}

bool PictureDrawn(const DataPaths& paths) {
  HeadlessPlatform platform({}, "printer.pcl");
  Framebuffer fb;
  Screen screen{platform, fb};
  ShowFramePicture(screen, paths);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (fb.GetPixel(x, y) == 3) return true;
    }
  }
  return false;
}

struct Reader {
  const char* name;
  const char* file;     // in the working directory, where it is taken before the data directory
  std::string content;  // a complete file of the format
  size_t bound;
  std::function<bool(const DataPaths&)> reads;
};

TEST(Readers, EachReadsUpToItsBoundAndRefusesALongerFile) {
  const Reader readers[] = {
      {"last crystal", "XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,5\r\n", kLastCrystalBytes,
       [](const DataPaths& p) { return ReadLastCrystal(p).has_value(); }},
      {"element file", "ele/e26.ele", Installed("ele/e26.ele"), kElementFileBytes,
       [](const DataPaths& p) { return LoadElementFile(p, 26, true).has_value(); }},
      {"material file", "M.mat", Installed("FE.mat"), kMaterialFileBytes,
       [](const DataPaths& p) { return LoadMaterialFile(p, WorkPath(p, "M.mat")).has_value(); }},
      {"material header", "M.mat", Installed("FE.mat"), kMaterialFileBytes,
       [](const DataPaths& p) { return LoadMaterialHeader(WorkPath(p, "M.mat")).has_value(); }},
      {"spectrum weights", "fuenpel.pel", Installed("fuenpel.pel"), kSpectrumFileBytes,
       [](const DataPaths& p) { return LoadSpectrumWeights(p).has_value(); }},
      {"Debye table", "debye.tem", Installed("debye.tem"), kDebyeTableBytes,
       [](const DataPaths& p) { return ReadDebyeEntry(p, kDebyeTableEntries).has_value(); }},
      {"frame picture", "p1w.ima", Installed("p1w.ima"), kPictureFileBytes, PictureDrawn},
      {"key script", "keys", "y c p 4<Enter> 3<Enter>", kKeyScriptBytes,
       [](const DataPaths& p) { return LoadKeyScript(WorkPath(p, "keys").string()).has_value(); }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    ASSERT_LE(r.content.size(), r.bound);
    // Blanks after the last value are read and ignored by every one of these formats.
    const std::string full = r.content + std::string(r.bound - r.content.size(), ' ');
    EXPECT_TRUE(r.reads(SourceDataPaths(FreshWorkDirectory({{r.file, full}}))));
    EXPECT_FALSE(r.reads(SourceDataPaths(FreshWorkDirectory({{r.file, full + " "}}))));
  }
}

// The largest material a file can describe, 32767 kinds of one atom each, is within the bound
// and loads, each element file read once.
TEST(Readers, TheLargestLegalMaterialFileLoads) {
  MaterialFileContents contents;
  contents.temperature_coefficient = 4.879185e-6f;
  contents.atom_count = 32767;
  for (int k = 0; k < 32767; ++k) {
    contents.atomic_numbers.push_back(static_cast<int16_t>(1 + k % 92));
    contents.atoms_per_kind.push_back(1);
    const float t = static_cast<float>(k) / 32767.0f;
    contents.coordinates.push_back({t, -t, 1.2345678e-7f * static_cast<float>(k)});
  }
  contents.mass_absorption.fill(123.4567f);
  const std::string text = MaterialFileText(contents);
  EXPECT_LT(text.size(), kMaterialFileBytes);
  const DataPaths paths = SourceDataPaths(FreshWorkDirectory({{"BIG.mat", text}}));
  const auto material = LoadMaterialFile(paths, WorkPath(paths, "BIG.mat"));
  ASSERT_TRUE(material.has_value());
  EXPECT_EQ(material->kind_count, 32767);
  EXPECT_EQ(material->atom_count, 32767);
  EXPECT_EQ(material->coordinates.back(), contents.coordinates.back());
  EXPECT_EQ(material->atomic_weight[92], material->atomic_weight[0]);  // both hydrogen
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Bounds the address space of this process to what it holds now and `more` bytes.
void LimitAddressSpaceTo(size_t more) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const auto now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{now + more, now + more};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// Each reader of a table refuses a table of the most columns and rows of empty cells (a byte
// of the file a cell) within a few times the table's size: a child process whose address space
// is bounded reads it and says whether it gave the expected message.
TEST(Readers, TablesTakeAFewTimesTheirSize) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory cannot be bounded";
  std::string text;
  for (size_t i = 0; i + 2 < kMaxCsvColumns; ++i) text += "c" + std::to_string(i) + ",";
  text += "x_cm,y_cm\n";
  const std::string row = std::string(kMaxCsvColumns - 1, ',') + "\n";
  while (text.size() + row.size() <= (2u << 20)) text += row;
  const std::filesystem::path file = FreshWorkDirectory({{"spots.csv", text}}) / "spots.csv";
  struct TableReader {
    const char* name;
    std::function<std::string()> message;  // the error of the reader
  };
  const TableReader readers[] = {
      {"spots table", [&] { return ParseSpotsTable(text, "t").error; }},
      {"film coordinates", [&] { return ReadSpotCoordinates(file).error; }},
      {"solution row", [&] { return ParseSolutionRow(text, "t", 1).error; }},
      {"spots of the batch commands",
       [&] {
         std::ostringstream err;
         return ReadSpotsFile(file.string(), "index", err).error;
       }},
  };
  const char* expected[] = {"has no spot column", "line 2: x_cm is empty",
                            "has no rank or solution column",
                            "line 2: x_cm is not a finite number"};
  for (size_t r = 0; r < std::size(readers); ++r) {
    SCOPED_TRACE(readers[r].name);
    EXPECT_EXIT(
        {
          LimitAddressSpaceTo(8 * text.size() + (16u << 20));
          std::_Exit(readers[r].message().find(expected[r]) != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
