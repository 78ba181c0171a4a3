// Every reader of the program's files takes at most what its format can hold and refuses a
// longer file as a whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/run.h"
#include "crystal/last_crystal.h"
#include "materials/element_file.h"
#include "materials/material_creation.h"
#include "materials/material_file.h"
#include "platform/headless/headless_platform.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"
#include "ui/frame_picture.h"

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
       [](const DataPaths& p) {
         std::string error;
         return LoadKeyScript(WorkPath(p, "keys").string(), error).has_value();
       }},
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

}  // namespace
