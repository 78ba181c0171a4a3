// The material file format, the element files, the spectrum weights and the typed paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "materials/element_file.h"
#include "materials/material_file.h"
#include "materials/material_path.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"

using namespace backlaue;

namespace {

// Each item, the last one included, ends in CR LF, and an empty list gives an empty string, which
// is what the "empty" case further down feeds to the parser.
std::string Lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// 24 values "1" .. "24".
std::vector<std::string> Counting(int first, int count) {
  // The run begins at first and holds count numbers, so Counting(101, 24) gives "101" to "124".
  std::vector<std::string> items;
  for (int i = first; i < first + count; ++i) items.push_back(std::to_string(i));
  return items;
}

// Parts are joined in the order given and nothing is put between them, so a table row can splice
// one bad item into an otherwise complete list.
std::vector<std::string> Concat(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An element file whose n-th value is base + n: edge base + 1, f0 base + 2 .. base + 57, weight
// base + 58, absorption base + 59 .. base + 82.
std::string ElementText(int base, int count = 82) {
  std::string text;
  // Every eighth value closes its line and the others are followed by a comma, so the parser meets
  // both separators. The last value has one after it too: with 82 values the text ends in a comma
  // and a blank.
  for (int i = 1; i <= count; ++i) text += std::to_string(base + i) + (i % 8 == 0 ? "\r\n" : ", ");
  return text;
}

// In file order: temperature coefficient, 2 atoms, 1 kind, atomic number 26, 2 atoms of that kind,
// two coordinate triples and 24 absorption values. The spelling matters, since the writer's output
// is compared with this text character by character: ".5" has no leading zero and the exponent has
// two digits.
const std::vector<std::string> kOneIronKind = Concat(
    {{"4.879185E-06", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5"}, Counting(101, 24)});

TEST(MaterialFile, TextIsOneNumberALineWithCrLf) {
  MaterialFileContents contents;
  contents.temperature_coefficient = 4.879185e-6f;
  contents.atom_count = 2;
  contents.atomic_numbers = {26};
  contents.atoms_per_kind = {2};
  contents.coordinates = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};
  // r = 0 gives 101 and r = 23 gives 124, the same values as Counting(101, 24) in the expected
  // text.
  for (size_t r = 0; r < 24; ++r) contents.mass_absorption[r] = static_cast<float>(101 + r);
  EXPECT_EQ(MaterialFileText(contents), Lines(kOneIronKind));

  // The round trip is compared exactly, not within a tolerance, so the written digits must be
  // enough to give back the same single precision value.
  const auto parsed = ParseMaterialFile(MaterialFileText(contents));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->temperature_coefficient, contents.temperature_coefficient);
  EXPECT_EQ(parsed->atom_count, 2);
  EXPECT_EQ(parsed->atomic_numbers, contents.atomic_numbers);
  EXPECT_EQ(parsed->atoms_per_kind, contents.atoms_per_kind);
  EXPECT_EQ(parsed->coordinates, contents.coordinates);
  EXPECT_EQ(parsed->mass_absorption, contents.mass_absorption);
}

TEST(MaterialFile, IncompleteOrDamagedFilesAreRefused) {
  // A valid absorption block shared by the rows whose fault lies elsewhere, so that a missing tail
  // is not what gets them refused.
  const auto mu = Counting(101, 24);
  struct Case {
    const char* name;
    std::vector<std::string> items;
  };
  // Rows are built so that one rule is broken at a time. The negative count has 2 + -1 = 1, which
  // agrees with the stated total of 1, so adding up the kinds would not catch it. The zero and
  // negative absorption rows still hold 1 + 23 = 24 values. 1E+39 lies above the largest float,
  // about 3.4E+38, and 40000 above the signed 16-bit limit of 32767.
  const Case cases[] = {
      {"empty", {}},
      {"header only", {"0", "2", "1"}},
      {"no kind", Concat({{"0", "1", "0", "0", "0", "0"}, mu})},
      {"no atom", Concat({{"0", "0", "1", "26", "0"}, mu})},
      {"atom count differs from the atoms per kind",
       Concat({{"0", "3", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5", "1", "1", "1"}, mu})},
      {"negative atoms of a kind",
       Concat({{"0", "1", "2", "26", "8", "2", "-1", "0", "0", "0", ".5", ".5", ".5"}, mu})},
      {"coordinates missing", {"0", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5"}},
      {"absorption short",
       Concat({{"0", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5"}, Counting(1, 23)})},
      {"not a number",
       Concat({{"0", "2", "1", "26", "2", "0", "0", "zero", ".5", ".5", ".5"}, mu})},
      {"zero absorption",
       Concat({{"0", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5", "0"}, Counting(1, 23)})},
      {"negative absorption",
       Concat(
           {{"0", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5", "-1"}, Counting(1, 23)})},
      {"coefficient beyond single precision",
       Concat({{"1E+39", "2", "1", "26", "2", "0", "0", "0", ".5", ".5", ".5"}, mu})},
      {"count beyond 16 bits", Concat({{"0", "40000", "1", "26", "40000"}, mu})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseMaterialFile(Lines(c.items)).has_value()) << c.name;
  }
  // Commas and blanks separate items as well, and what follows the last value is not read.
  EXPECT_TRUE(ParseMaterialFile("0,2,1 26 2\n0 0 0 .5 .5 .5\n" + Lines(mu) + "end").has_value());
}

// The bases make each loaded number tell where it came from: 2058 can only be the 58th value of
// the file for Z = 17.
TEST(MaterialFile, LoadTakesTheScatteringFactorsAfterTheEdgeAndTheWeightAsThe58thValue) {
  // Two kinds, Z = 11 and Z = 17, whose element files in ele/ of the working directory count
  // from 1000 and from 2000.
  const std::vector<std::string> items = Concat(
      {{"6E-06", "3", "2", "11", "17", "1", "2", ".1", ".2", ".3", "0", "0", "0", ".5", ".5", ".5"},
       Counting(301, 24)});
  // The second element file stops at value 58, so this also shows that loading a material does not
  // need the element's own absorption values.
  const auto dir = FreshWorkDirectory({{"NACL.mat", Lines(items)},
                                       {"ele/e11.ele", ElementText(1000)},
                                       {"ele/e17.ele", ElementText(2000, 58)}});
  const DataPaths paths = SourceDataPaths(dir);
  const auto material = LoadMaterialFile(paths, WorkPath(paths, "NACL.mat"));
  ASSERT_TRUE(material.has_value());
  EXPECT_FLOAT_EQ(material->temperature_coefficient, 6e-6f);
  EXPECT_EQ(material->atom_count, 3);
  EXPECT_EQ(material->kind_count, 2);
  EXPECT_EQ(material->edge_wavelength, (std::vector<float>{1001, 2001}));
  // Must stop the test on failure, because the next lines index both entries.
  ASSERT_EQ(material->scattering.size(), 2u);
  // Values 2 to 57 make 56 scattering factors per kind; front and back pin both ends, so a shift
  // by one shows up.
  EXPECT_EQ(material->scattering[0].front(), 1002.0f);
  EXPECT_EQ(material->scattering[0].back(), 1057.0f);
  EXPECT_EQ(material->scattering[1].front(), 2002.0f);
  EXPECT_EQ(material->scattering[1].back(), 2057.0f);
  EXPECT_EQ(material->atomic_weight, (std::vector<float>{1058, 2058}));
  EXPECT_EQ(material->atoms_per_kind, (std::vector<int16_t>{1, 2}));
  // Coordinates stay one flat list in file order; the counts 1 and 2 above tell which triples
  // belong to which kind.
  EXPECT_EQ(material->coordinates,
            (std::vector<math::Vec3f>{{.1f, .2f, .3f}, {0, 0, 0}, {.5f, .5f, .5f}}));
  // The material's own absorption, not the element files' values.
  EXPECT_EQ(material->mass_absorption.front(), 301.0f);
  EXPECT_EQ(material->mass_absorption.back(), 324.0f);
}

TEST(MaterialFile, LoadFailsWhenAnElementFileIsMissingShortOrDamaged) {
  const std::string one_iron = Lines(kOneIronKind);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
  };
  // Atomic number 0 keeps the missing-file row apart from the installed element files, which a
  // later test loads for Z = 1 to 92. ElementText(0, 57) ends one value before the weight, and
  // ElementText(-58, 58) ends at -58 + 58 = 0, which puts the zero exactly on the weight.
  const Case cases[] = {
      {"no material file", {}},
      {"element file missing",
       {{"M.mat", Lines(Concat({{"0", "1", "1", "0", "1", "0", "0", "0"}, Counting(1, 24)}))}}},
      {"element file short", {{"M.mat", one_iron}, {"ele/e26.ele", ElementText(0, 57)}}},
      {"element file not numbers", {{"M.mat", one_iron}, {"ele/e26.ele", "1.7, 260, iron"}}},
      {"element weight zero", {{"M.mat", one_iron}, {"ele/e26.ele", ElementText(-58, 58)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataPaths paths = SourceDataPaths(FreshWorkDirectory(c.files));
    EXPECT_FALSE(LoadMaterialFile(paths, WorkPath(paths, "M.mat")).ok());
  }
}

// The second argument of ParseElementFile asks for the full file: with false 58 values are enough,
// with true the 24 absorption values after them are required. Base 0 makes each value equal to its
// position.
TEST(ElementFile, LoadingNeedsTheFirst58ValuesAndCreationAll82) {
  EXPECT_TRUE(ParseElementFile(ElementText(0, 58), false).has_value());
  EXPECT_FALSE(ParseElementFile(ElementText(0, 58), true).has_value());
  const auto full = ParseElementFile(ElementText(0), true);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->mass_absorption.front(), 59.0f);
  EXPECT_EQ(full->mass_absorption.back(), 82.0f);
  EXPECT_EQ(ElementFileName(26), std::filesystem::path("ele") / "e26.ele");
}

// Installed element files: values checked against xraylib's own tables at generation time.
TEST(ElementFile, InstalledIronHoldsItsEdgeScatteringAndWeight) {
  const auto iron = LoadElementFile(SourceDataPaths(), 26, true);
  ASSERT_TRUE(iron.has_value());
  // Wavelength in angstroms is 12.39842 divided by the energy in keV, here about 1.743.
  EXPECT_NEAR(iron->edge_wavelength, 12.39842f / 7.112f, 1e-3f);  // K edge 7.112 keV
  EXPECT_FLOAT_EQ(iron->scattering.front(), 260.0f);              // f0(0) = Z, in tenths
  EXPECT_NEAR(iron->atomic_weight, 55.85f, 0.01f);
  for (int z = 1; z <= 92; ++z)
    EXPECT_TRUE(LoadElementFile(SourceDataPaths(), z, true).ok()) << "Z=" << z;
}

TEST(SpectrumWeights, InstalledTableHas66WeightsWithTheLargestOne) {
  const auto weights = LoadSpectrumWeights(SourceDataPaths());
  ASSERT_TRUE(weights.has_value());
  // The table is scaled so that its largest weight is 1.
  EXPECT_FLOAT_EQ(*std::max_element(weights->begin(), weights->end()), 1.0f);
  for (float w : *weights) EXPECT_GT(w, 0.0f);
}

TEST(SpectrumWeights, AShortOrDamagedTableIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  };
  // The damaged row holds 30 + 1 + 35 = 66 items, so its count is right and only the "x" can get
  // it refused.
  const Case cases[] = {
      {"65 values", Lines(Counting(1, 65)), false},
      {"66 values", Lines(Counting(1, 66)), true},
      {"not a number", Lines(Concat({Counting(1, 30), {"x"}, Counting(1, 35)})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto weights =
        LoadSpectrumWeights(SourceDataPaths(FreshWorkDirectory({{"fuenpel.pel", c.text}})));
    EXPECT_EQ(weights.has_value(), c.loads);
    if (weights) {
      // Index 65 is the last weight. Reading 66 also shows that loading does not rescale the table
      // to a maximum of 1.
      EXPECT_EQ((*weights)[65], 66.0f);  // the working directory's file, not the installed
    }
  }
}

TEST(MaterialPath, PathAndNameAreJoinedWithABackslash) {
  struct Case {
    const char* path;
    const char* name;
    const char* joined;
  };
  // A backslash is added only when the path is not empty and does not already end in a separator
  // of either kind. An empty name still gets it, as "sub\" shows.
  const Case cases[] = {
      {"C:\\DATA", "NACL", "C:\\DATA\\NACL"},
      {"C:\\DATA\\", "NACL", "C:\\DATA\\NACL"},
      {"", "NACL", "NACL"},
      {"data/", "NACL", "data/NACL"},
      {"sub", "", "sub\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinTypedPath(c.path, c.name), c.joined) << c.path;
  EXPECT_EQ(HostPath("C:\\DATA\\NACL.mat"), std::filesystem::path("C:") / "DATA" / "NACL.mat");
  EXPECT_EQ(HostPath("a/b\\c"), std::filesystem::path("a") / "b" / "c");
}

TEST(MaterialPath, APlainNameHoldsNoSeparatorAndNoParent) {
  struct Case {
    const char* name;
    bool plain;
  };
  // Two dots in a row are refused wherever they stand, even in "x..", while a single dot passes.
  // The empty name counts as plain.
  const Case cases[] = {
      {"NACL", true},     {"GaAs-2", true},  {"a.b", true},    {"", true},    {"../../zz", false},
      {"/tmp/zz", false}, {"sub\\x", false}, {"sub/x", false}, {"..", false}, {"x..", false}};
  for (const Case& c : cases) EXPECT_EQ(MaterialNameIsPlain(c.name), c.plain) << c.name;
}

// Names typed or given to simulate may make paths the system cannot take: a name longer than a
// directory entry may be, or a loop of links. They are files that are not there, never a fault.
TEST(MaterialPath, PathsTheSystemCannotTakeAreFilesThatAreNotThere) {
  const auto dir = FreshWorkDirectory({});
  // The two links point at each other, and loop_a.mat leads into the loop, so a typed "loop_a"
  // still hits it once the extension is added.
  std::filesystem::create_symlink("loop_b", dir / "loop_a");
  std::filesystem::create_symlink("loop_a", dir / "loop_b");
  std::filesystem::create_symlink("loop_a", dir / "loop_a.mat");
  const DataPaths paths = SourceDataPaths(dir);
  // With ".mat" the first name has 260 characters, over the usual limit of 255 for one entry. The
  // last two put the loop and the overlong name in the directory part instead.
  for (const std::string& typed : {std::string(256, 'x'), std::string("loop_a"),
                                   std::string("loop_a/x"), std::string(300, 'y') + "\\z"}) {
    SCOPED_TRACE(typed.substr(0, 20));
    const std::filesystem::path file = MaterialFileToRead(paths, typed);
    // A path that cannot be examined falls back to the working directory, the same answer as for a
    // name found nowhere.
    EXPECT_EQ(file, WorkPath(paths, HostPath(typed + ".mat")));
    EXPECT_FALSE(LoadMaterialFile(paths, file).ok());
    EXPECT_FALSE(LoadMaterialHeader(file).ok());
  }
}

TEST(MaterialPath, TheWorkingDirectoryComesFirstThenTheSamplesAndLetterCaseIsForgiven) {
  // The content "x" is no valid material, which does not matter here: only paths are resolved and
  // nothing is loaded.
  const auto dir =
      FreshWorkDirectory({{"C:/DATA/NACL.mat", "x"}, {"SI.mat", "x"}, {"sub/Mixed.MAT", "x"}});
  const DataPaths paths = SourceDataPaths(dir);
  const std::filesystem::path data = paths.data;
  struct Case {
    const char* typed;
    std::filesystem::path file;
  };
  // A typed drive becomes a plain directory called "C:" below the working directory. "ge" finds
  // GE.mat, and "sub\mixed" finds Mixed.MAT, so case is ignored in the extension too, and the path
  // returned has the spelling on disk. NOSUCH is in neither place and yields the working directory
  // path.
  const Case cases[] = {
      {"C:\\DATA\\NACL", dir / "C:" / "DATA" / "NACL.mat"},
      {"C:/DATA/NACL", dir / "C:" / "DATA" / "NACL.mat"},
      {"SI", dir / "SI.mat"},
      {"GE", data / "GE.mat"},
      {"ge", data / "GE.mat"},
      {"sub\\mixed", dir / "sub" / "Mixed.MAT"},
      {"NOSUCH", dir / "NOSUCH.mat"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaterialFileToRead(paths, c.typed), c.file) << c.typed;
  // Writing targets the working directory even though no such file exists yet.
  EXPECT_EQ(MaterialFileToWrite(paths, "NEW"), dir / "NEW.mat");
}

}  // namespace
