// The material menus, the load dialogue and the creation dialogue, run headless.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "materials/material_file.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"
#include "ui/creation_dialogue.h"
#include "ui/material_dialogue.h"

using namespace backlaue;

namespace {

// The coordinates must hold three strings for each of the atoms. CreationKeys sends both as they
// are and does not compare them, so a wrong count would shift the answers that follow.
struct Kind {
  int z;
  int atoms;
  std::vector<std::string> coordinates;  // x, y, z of each atom as typed
};

// Keys of the whole creation dialogue.
std::string CreationKeys(const std::string& name, const std::string& theta, int typed_atoms,
                         const std::vector<Kind>& kinds) {
  // The answers follow the order of the questions: name, Debye temperature, atoms in the cell,
  // number of kinds, then number and atoms of each kind, and the coordinates only after all kinds
  // are described. The typed atom count is separate from the kinds, so a test can make the two
  // disagree.
  std::string keys = name + "<Enter>" + theta + "<Enter>";
  // The notice waits for a key. Without this one it would swallow the first digit of the atom
  // count.
  if (theta.empty()) keys += "x";  // the notice that the temperature factor is not used
  keys += std::to_string(typed_atoms) + "<Enter>" + std::to_string(kinds.size()) + "<Enter>";
  for (const Kind& kind : kinds)
    keys += std::to_string(kind.z) + "<Enter>" + std::to_string(kind.atoms) + "<Enter>";
  // This is a second loop because the dialogue asks for coordinates only when the last kind has
  // been described.
  for (const Kind& kind : kinds) {
    for (const std::string& c : kind.coordinates) keys += c + "<Enter>";
  }
  return keys;
}

// Four atoms of three coordinates each. They are strings because they are typed, and their order
// counts, since the file made from them is compared byte for byte with an installed one.
const std::vector<std::string> kFaceCentred{"0",  "0", "0",  "0",  ".5", ".5",
                                            ".5", "0", ".5", ".5", ".5", "0"};
// The same four positions moved by a quarter along each axis, which together with the first set
// makes the zinc blende cell.
const std::vector<std::string> kQuarterShifted{".25", ".25", ".25", ".25", ".75", ".75",
                                               ".75", ".25", ".75", ".75", ".75", ".25"};
// Gallium is 31 and arsenic is 33, with four atoms of each, so the cell has the 8 atoms typed for
// it.
const std::vector<Kind> kGalliumArsenide{{31, 4, kFaceCentred}, {33, 4, kQuarterShifted}};
const std::vector<Kind> kAlphaIron{{26, 2, {"0", "0", "0", ".5", ".5", ".5"}}};

// A missing sample gives a text that differs from the empty one the tests use for a missing
// result, so two absent files do not pass as equal.
std::string Installed(const char* name) {
  return ReadTestFile(DataPath(SourceDataPaths(), name)).value_or("<missing>");
}

// The values are compared exactly, since both sides are read from files of the same text.
void ExpectSameMaterial(const MaterialData& a, const MaterialData& b) {
  EXPECT_EQ(a.temperature_coefficient, b.temperature_coefficient);
  EXPECT_EQ(a.atom_count, b.atom_count);
  EXPECT_EQ(a.kind_count, b.kind_count);
  EXPECT_EQ(a.edge_wavelength, b.edge_wavelength);
  EXPECT_EQ(a.scattering, b.scattering);
  EXPECT_EQ(a.atomic_weight, b.atomic_weight);
  EXPECT_EQ(a.atoms_per_kind, b.atoms_per_kind);
  EXPECT_EQ(a.coordinates, b.coordinates);
  EXPECT_EQ(a.mass_absorption, b.mass_absorption);
}

// A state that shows whether a dialogue changed the material or the spectrum weights.
ProgramState MarkedState(int16_t material_chosen) {
  // The marks are values that loading real data would replace. ExpectUnchanged looks for these
  // same three, so the two functions have to be changed together.
  ProgramState state;
  state.material_chosen = material_chosen;
  state.material.temperature_coefficient = 123.0f;
  state.material.kind_count = 7;
  state.spectrum[0] = 7.0f;
  return state;
}

// Leaves material_chosen out, because showing the menu is enough to set that to 1.
void ExpectUnchanged(const ProgramState& state) {
  EXPECT_EQ(state.material.temperature_coefficient, 123.0f);
  EXPECT_EQ(state.material.kind_count, 7);
  EXPECT_EQ(state.spectrum[0], 7.0f);
}

// Both dialogues are wrapped in one signature so that RunDialogue and ExpectSnapshots can take
// either. Creation gets only the paths of the state and so has no access to the material in it.
const auto kCreate = [](Screen& screen, ProgramState& state) {
  CreateMaterialFile(screen, state.paths);
};
const auto kChoose = [](Screen& screen, ProgramState& state) { ChooseMaterial(screen, state); };

TEST(MaterialDialogue, CreatedMaterialLoadsBackAsTheSameMaterialData) {
  ProgramState state = MarkedState(0);
  // One run does both halves: c creates the file and comes back to the menu, then l loads it by
  // name, with an empty path for the working directory.
  const std::string keys =
      "c" + CreationKeys("MYGAAS", "360", 8, kGalliumArsenide) + "l MYGAAS<Enter> <Enter>";
  const DialogueRun run = RunDialogue(keys, state, kChoose);
  ASSERT_TRUE(run.returned) << run.text;
  // The typed answers must give the installed sample byte for byte, so the number format and the
  // line ends are checked too.
  EXPECT_EQ(ReadTestFile(run.workdir / "MYGAAS.mat").value_or(""), Installed("GAAS.mat"));
  const auto expected =
      LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), "GAAS.mat"));
  ASSERT_TRUE(expected.has_value());
  ExpectSameMaterial(state.material, *expected);
  // Loading a material also replaces the marked spectrum weights with those from the data files.
  EXPECT_EQ(state.spectrum, *LoadSpectrumWeights(SourceDataPaths()));
  EXPECT_EQ(state.material_chosen, 1);
  // At takes the row, the column and the number of characters to read from the screen as the run
  // left it.
  EXPECT_EQ(run.At(16, 17, 22), "LOADING DATA IN MEMORY");
  EXPECT_EQ(run.text.find("File not found"), std::string::npos);
}

TEST(MaterialDialogue, OneKindMaterialFileHoldsTheElementsOwnAbsorption) {
  ProgramState state;
  const DialogueRun run = RunDialogue(CreationKeys("FEONE", "470", 2, kAlphaIron), state, kCreate);
  ASSERT_TRUE(run.returned);
  // The installed alpha iron was written by the same code: coefficient, 2, 1, 26, 2, six
  // coordinates and the 24 values of e26.ele.
  EXPECT_EQ(ReadTestFile(run.workdir / "FEONE.mat").value_or(""), Installed("FE.mat"));
  EXPECT_EQ(run.At(15, 18, 20), "INTERPOLATING VALUES");
}

TEST(MaterialDialogue, UnknownDebyeTemperatureAndAMiscountedCellAreWrittenSoundly) {
  ProgramState state;
  // Empty Debye temperature: coefficient 0. Five atoms typed, two described: the file says 2.
  const DialogueRun run = RunDialogue(CreationKeys("FEZERO", "", 5, kAlphaIron), state, kCreate);
  ASSERT_TRUE(run.returned);
  // The file is parsed and not compared with a sample, since the point is that a wrong total of 5
  // does not reach it.
  const auto contents = ParseMaterialFile(ReadTestFile(run.workdir / "FEZERO.mat").value_or(""));
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(contents->temperature_coefficient, 0.0f);
  EXPECT_EQ(contents->atom_count, 2);
  // A Debye temperature that is not a number, or not positive, gives 0 without the notice.
  for (const char* theta : {"abc", "-20", "0"}) {
    SCOPED_TRACE(theta);
    ProgramState other;
    const DialogueRun quiet = RunDialogue(CreationKeys("Q", theta, 2, kAlphaIron), other, kCreate);
    ASSERT_TRUE(quiet.returned);
    // The coefficient is the first line of the file, so three characters are enough to see that it
    // is 0.
    EXPECT_EQ(ReadTestFile(quiet.workdir / "Q.mat").value_or("").substr(0, 3), "0\r\n");
  }
}

// The keys bring the dialogue to one of its questions, and the texts are what must then stand on
// the screen at the given places.
struct Snapshot {
  std::string keys;
  std::vector<std::tuple<int, int, std::string>> texts;  // row, column, text
};

// Each snapshot starts again with a fresh state and plays its keys from the beginning, so
// snapshots do not depend on their order.
void ExpectSnapshots(const std::vector<Snapshot>& snapshots,
                     const std::function<void(Screen&, ProgramState&)>& dialogue,
                     int16_t material_chosen = 0) {
  for (const Snapshot& s : snapshots) {
    SCOPED_TRACE(s.keys);
    ProgramState state = MarkedState(material_chosen);
    const DialogueRun run = RunDialogue(s.keys, state, dialogue);
    // Status 3 belongs to a run whose keys end while the dialogue still waits. It shows that the
    // screen is that of an open question and not of a finished dialogue.
    EXPECT_EQ(run.status, 3);
    for (const auto& [row, column, text] : s.texts)
      EXPECT_EQ(run.At(row, column, text.size()), text) << run.text;
  }
}

TEST(MaterialDialogue, CreationPromptsStandWhereTheyBelong) {
  // Name A, no Debye temperature, a key for the notice, 9 atoms and 2 kinds: the next question is
  // about the first kind.
  const std::string kinds = "A<Enter><Enter>x 9<Enter> 2<Enter>";
  // The later snapshots describe one atom of z = 11 and two of z = 17. The count of atoms begins
  // again with each kind, so after the three coordinates of the first atom the question is for the
  // 1 st atom with z = 17. The last snapshot stops after y, which shows that answers already given
  // stay on the screen.
  ExpectSnapshots(
      {
          {"", {{15, 18, "Name of the new file"}}},
          {"ABCDEFGHI<Enter>",
           {{14, 11, "Too long name (maximum 8 characters)"}, {15, 18, "Name of the new file"}}},
          {"ABCDEFGH<Enter>",
           {{14, 14, "Input Debye temperature (K)"},
            {15, 10, "(Press ENTER or RETURN if not known)"}}},
          {"A<Enter><Enter>",
           {{15, 8, "Temperature factor will not be taken into"},
            {16, 15, "account in the simulations"},
            {17, 15, "(Press any key to continue)"}}},
          {"A<Enter><Enter>x 9<Enter>",
           {{14, 12, "Number of atoms of the unit cell"},
            {15, 24, "9"},
            {17, 7, "How many different kind of atoms are there?"}}},
          {(kinds), {{14, 9, "Atomic number of the 1 st kind of atom"}}},
          {(kinds + "11<Enter>"),
           {{15, 27, "11"}, {17, 8, "Number of atoms of this kind per unit cell"}}},
          {(kinds + "11<Enter>1<Enter>"), {{14, 9, "Atomic number of the 2 nd kind of atom"}}},
          {(kinds + "11<Enter>1<Enter>17<Enter>2<Enter>"),
           {{14, 5, "Relative coordinates of the 1 st atom with z= 11 "}, {16, 21, "x="}}},
          {(kinds + "11<Enter>1<Enter>17<Enter>2<Enter>0<Enter>0<Enter>0<Enter>"),
           {{14, 5, "Relative coordinates of the 1 st atom with z= 17 "}}},
          {(kinds +
            "11<Enter>1<Enter>17<Enter>2<Enter>0<Enter>0<Enter>0<Enter>.5<Enter>.5<Enter>.5<Enter>"
            ".5<Enter>.25<Enter>"),
           {{14, 5, "Relative coordinates of the 2 nd atom with z= 17 "},
            {16, 21, "x=.5"},
            {17, 21, "y=.25"},
            {18, 21, "z="}}},
      },
      kCreate);
}

TEST(MaterialDialogue, KindQuestionsTakeTheirOrdinalEndings) {
  struct Case {
    int kind;
    const char* text;
  };
  const Case cases[] = {{3, "Atomic number of the 3 rd kind of atom"},
                        {11, "Atomic number of the 11 th kind of atom"},
                        {12, "Atomic number of the 12 th kind of atom"},
                        {13, "Atomic number of the 13 th kind of atom"},
                        {21, "Atomic number of the 21 st kind of atom"},
                        {22, "Atomic number of the 22 nd kind of atom"}};
  for (const Case& c : cases) {
    std::string keys = "A<Enter><Enter>x 30<Enter> 30<Enter>";
    // Answers for the kinds before the wanted one. For kind 21 that is 20 pairs, each one atom of
    // Z = 1, and 30 kinds are announced so that the questions do not run out.
    for (int k = 1; k < c.kind; ++k) keys += "1<Enter>1<Enter>";
    ProgramState state;
    const DialogueRun run = RunDialogue(keys, state, kCreate);
    EXPECT_EQ(run.At(14, 9, std::string(c.text).size()), c.text);
  }
}

TEST(MaterialDialogue, ImpossibleKindsAreRefusedAndAskedAgain) {
  // No kinds at all, one kind without atoms, and a second kind of -1 atoms whose sum with the
  // first would still be 1.
  for (const char* kinds :
       {"0<Enter>", "1<Enter>26<Enter>0<Enter>", "2<Enter>26<Enter>2<Enter>8<Enter>-1<Enter>"}) {
    SCOPED_TRACE(kinds);
    ProgramState state;
    const std::string keys = std::string("A<Enter>300<Enter>2<Enter>") + kinds;
    // The keys end at the notice, so it can be read from the screen. The second run adds one key
    // to see what follows.
    const DialogueRun notice = RunDialogue(keys, state, kCreate);
    EXPECT_EQ(notice.At(15, 20, 18), "Non possible datas");
    EXPECT_EQ(notice.At(17, 16, 27), "(Press any key to continue)");
    const DialogueRun again = RunDialogue(keys + "x", state, kCreate);
    // The dialogue goes back to the atoms of the cell and not to the name, which it keeps along
    // with the temperature.
    EXPECT_EQ(again.At(14, 12, 32), "Number of atoms of the unit cell");
    EXPECT_FALSE(std::filesystem::exists(again.workdir / "A.mat"));
  }
}

TEST(MaterialDialogue, MissingDataFileWritesNothingAndKeepsTheOlderFile) {
  struct Case {
    const char* name;
    const char* theta;
    std::vector<Kind> kinds;
    bool written;
  };
  // The debye.tem in the working directory has a single number. 300 K needs entry 11 and fails,
  // 2400 K is above the table and succeeds, and the third case fails on the element file, also at
  // 2400 K so that the table has no part in it.
  const Case cases[] = {
      {"debye.tem too short for 300 K", "300", kAlphaIron, false},
      {"no table needed at 2400 K", "2400", kAlphaIron, true},
      {"no element file for Z = 0", "2400", {{0, 1, {"0", "0", "0"}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramState state = MarkedState(0);
    const std::string keys = CreationKeys("OLD", c.theta, 2, c.kinds);
    const std::map<std::string, std::string> files{{"OLD.mat", "older material"},
                                                   {"debye.tem", "1\r\n"}};
    // The first run stops at the notice and the second goes past it with one more key. Where the
    // file is written there is no notice, and the first run has already returned.
    const DialogueRun notice = RunDialogue(keys, state, kCreate, files);
    const DialogueRun run = RunDialogue(keys + "x", state, kCreate, files);
    const std::string file = ReadTestFile(run.workdir / "OLD.mat").value_or("");
    if (c.written) {
      EXPECT_TRUE(notice.returned);
      // The comparison is exact, so the coefficient must be written with enough digits to read
      // back as the same float.
      EXPECT_EQ(ParseMaterialFile(file).value().temperature_coefficient,
                (1.624f / 8.0f + 2.0f) / 5760000.0f);
    } else {
      EXPECT_EQ(notice.At(15, 22, 14), "File not found") << notice.text;
      EXPECT_EQ(notice.At(17, 16, 27), "(Press any key to continue)");
      EXPECT_TRUE(run.returned);
      // The older file must be kept in full, so nothing may be written to it before the data files
      // have been read.
      EXPECT_EQ(file, "older material");
      ExpectUnchanged(state);
    }
  }
}

// The file of a new material goes to the working directory, and the path of one to load is asked
// for apart from its name: a name that holds a path of its own is refused like a long one.
TEST(MaterialDialogue, NamesThatHoldAPathAreRefusedAsNames) {
  // None of these is longer than 8 characters, so it is not the length that gets them refused.
  // Slashes of both kinds, a drive letter and the bare parent folder are covered.
  for (const char* name : {"../../zz", "/tmp/zz", "..\\zz", "sub/x", "C:\\x", ".."}) {
    SCOPED_TRACE(name);
    ExpectSnapshots(
        {{std::string(name) + "<Enter>",
          {{14, 11, "Too long name (maximum 8 characters)"}, {15, 18, "Name of the new file"}}}},
        kCreate);
    // The load dialogue refuses the same names, with its own shorter notice, and asks for the name
    // again.
    ExpectSnapshots(
        {{"l " + std::string(name) + "<Enter>",
          {{14, 23, "Too long name"}, {15, 6, "Name of the file to load (8 characters maximum)"}}}},
        kChoose);
    // Asked again, a plain name is written in the working directory and nowhere else.
    ProgramState state;
    const DialogueRun run =
        RunDialogue(std::string(name) + "<Enter>" + CreationKeys("PLAIN", "2400", 2, kAlphaIron),
                    state, kCreate);
    ASSERT_TRUE(run.returned) << run.text;
    EXPECT_TRUE(std::filesystem::exists(run.workdir / "PLAIN.mat"));
    // This is where ../../zz would have gone from the working directory, two folders up.
    EXPECT_FALSE(std::filesystem::exists(run.workdir.parent_path().parent_path() / "zz.mat"));
  }
}

// A file that cannot be replaced is said to be so (not "File not found") and is left as it was.
TEST(MaterialDialogue, AMaterialFileThatCannotBeWrittenIsReportedAndKept) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    bool protect;  // OLD.mat without write permission
  };
  // The first file lacks write permission; the second name is taken by a directory that is not
  // empty, which a file cannot replace.
  const Case cases[] = {
      {"write-protected file", {{"OLD.mat", "older material"}}, true},
      {"a directory of that name", {{"OLD.mat/inside", "x"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string keys = CreationKeys("OLD", "2400", 2, kAlphaIron);
    // With no more keys the run stops at the notice; with one more the dialogue must return.
    for (const std::string& more : {std::string(), std::string("x")}) {
      // Each run gets a new directory, so the permission taken away in one does not reach the
      // next.
      const std::filesystem::path dir = FreshWorkDirectory(c.files);
      if (c.protect)
        std::filesystem::permissions(dir / "OLD.mat", std::filesystem::perms::owner_read);
      ProgramState state;
      const DialogueRun run = RunDialogueIn(dir, keys + more, state, kCreate);
      if (more.empty()) {
        EXPECT_EQ(run.At(15, 16, 25), "File could not be written") << run.text;
        EXPECT_EQ(run.At(17, 16, 27), "(Press any key to continue)");
      } else {
        EXPECT_TRUE(run.returned);
      }
      // In the other case OLD.mat is a directory and has no text to compare.
      if (c.protect) {
        EXPECT_EQ(ReadTestFile(dir / "OLD.mat").value_or(""), "older material");
      }
      // Nothing is left beside it.
      size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
      // The one entry is OLD.mat itself. A second would be a temporary file left behind by the
      // failed write.
      EXPECT_EQ(entries, 1u);
    }
  }
}

TEST(MaterialDialogue, MenusOfferContinuingOnlyWhileAMaterialIsChosen) {
  ExpectSnapshots({{"", {{16, 17, "Create a material file"}, {17, 18, "Load a material file"}}}},
                  kChoose, 0);
  // Capital and small letters choose the same entries. After a creation begun from the longer menu
  // the shorter one follows, without the offer to continue.
  ExpectSnapshots({{"",
                    {{15, 13, "Continue with the present file"},
                     {16, 15, "Create a new material file"},
                     {17, 15, "Load another material file"}}},
                   {"L", {{15, 6, "Name of the file to load (8 characters maximum)"}}},
                   {"r", {{15, 18, "Name of the new file"}}},
                   {("R" + CreationKeys("N", "300", 2, kAlphaIron)),
                    {{16, 17, "Create a material file"}, {17, 18, "Load a material file"}}}},
                  kChoose, 1);
  ProgramState first = MarkedState(0);
  const DialogueRun create_or_load = RunDialogue("", first, kChoose);
  // One letter for the colour of each character. The one that stands out is the key of the entry:
  // the first letter here.
  EXPECT_EQ(create_or_load.ColoursAt(16, 17, 3), "faa");
  EXPECT_EQ(create_or_load.ColoursAt(17, 18, 3), "faa");
  // The menu sets the mark as soon as it is shown, before a material has been loaded.
  EXPECT_EQ(first.material_chosen, 1);
  ProgramState chosen = MarkedState(1);
  const DialogueRun menu = RunDialogue("", chosen, kChoose);
  EXPECT_EQ(menu.ColoursAt(15, 13, 3), "faa");
  // The second letter stands out here, since C already means Continue in this menu and creating is
  // chosen with R.
  EXPECT_EQ(menu.ColoursAt(16, 15, 3), "afa");
  EXPECT_EQ(menu.ColoursAt(17, 15, 3), "faa");
  // Esc ends the program with status 0, also after q, which is not a key of this menu.
  for (const char* keys : {"<Esc>", "q <Esc>"}) {
    ProgramState state = MarkedState(1);
    EXPECT_EQ(RunDialogue(keys, state, kChoose).status, 0);
  }
}

TEST(MaterialDialogue, ContinuingReadsTheSpectrumWeightsAgainButNoMaterial) {
  ProgramState state = MarkedState(1);
  const DialogueRun run = RunDialogue("c", state, kChoose);
  EXPECT_TRUE(run.returned);
  // The mark of 123 is still there, so the material was left alone, while the spectrum no longer
  // holds its mark of 7.
  EXPECT_EQ(state.material.temperature_coefficient, 123.0f);
  EXPECT_EQ(state.spectrum, *LoadSpectrumWeights(SourceDataPaths()));
}

TEST(MaterialDialogue, LoadPromptsAndTheTooLongName) {
  ExpectSnapshots(
      {{"l", {{15, 6, "Name of the file to load (8 characters maximum)"}}},
       {"l ABCDEFGHI<Enter>",
        {{14, 23, "Too long name"}, {15, 6, "Name of the file to load (8 characters maximum)"}}},
       {"l ABCDEFGH<Enter>", {{14, 25, "path?"}, {15, 11, "(if present, press ENTER or RETURN)"}}},
       {"l ABCDEFGH<Enter> C:\\DATA", {{17, 24, "C:\\DATA"}}}},
      kChoose, 0);
}

TEST(MaterialDialogue, PathFormsOpenTheRightFile) {
  // Each file holds a material that its name does not tell, so the loaded data show which file was
  // opened. C: is an ordinary folder name here.
  const std::map<std::string, std::string> files{{"C:/DATA/NACL.mat", Installed("LIF.mat")},
                                                 {"NACL.mat", Installed("CU.mat")},
                                                 {"sub/X.mat", Installed("W.mat")}};
  struct Case {
    const char* keys;
    const char* installed;  // the material that must be loaded
  };
  // Backslash and slash both part folders, and one at the end changes nothing. With an empty path
  // the working directory comes before the installed files, so NACL gives the copper data put
  // there and not the installed salt. The name x finds X.mat, as letter case is forgiven in
  // subfolders too.
  const Case cases[] = {
      {"l NACL<Enter> C:\\DATA<Enter>", "LIF.mat"},
      {"l NACL<Enter> C:\\DATA\\<Enter>", "LIF.mat"},
      {"l NACL<Enter> C:/DATA<Enter>", "LIF.mat"},
      {"l NACL<Enter> <Enter>", "CU.mat"},
      {"l x<Enter> sub<Enter>", "W.mat"},
      {"l GE<Enter> <Enter>", "GE.mat"},  // an installed sample
      {"l ge<Enter> <Enter>", "GE.mat"},  // letter case forgiven
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ProgramState state = MarkedState(0);
    const DialogueRun run = RunDialogue(c.keys, state, kChoose, files);
    ASSERT_TRUE(run.returned) << run.text;
    ExpectSameMaterial(state.material, *LoadMaterialFile(SourceDataPaths(),
                                                         DataPath(SourceDataPaths(), c.installed)));
  }
}

TEST(MaterialDialogue, FailedLoadShowsFileNotFoundOnceAndChangesNothing) {
  // Two atoms of Z = 0, whose element file e0.ele does not exist.
  std::string iron_without_element = "0\r\n2\r\n1\r\n0\r\n2\r\n0\r\n0\r\n0\r\n.5\r\n.5\r\n.5\r\n";
  // The 24 absorption values complete the file, so it is whole in itself and fails only because
  // its element has no file.
  for (int r = 0; r < 24; ++r) iron_without_element += "100\r\n";
  struct Case {
    const char* name;
    int16_t chosen;
    const char* keys;
    std::map<std::string, std::string> files;
  };
  // In the last two cases the material is in order and only the spectrum file is too short. Both
  // parts must therefore be read before either is put into the state, or a new material would
  // stand beside old weights.
  const Case cases[] = {
      {"no such material file", 0, "l NOSUCH<Enter> <Enter>", {}},
      {"material file too short",
       0,
       "l SHORT<Enter> <Enter>",
       {{"SHORT.mat", "0\r\n2\r\n1\r\n26\r\n"}}},
      {"element file missing", 0, "l BAD<Enter> <Enter>", {{"BAD.mat", iron_without_element}}},
      {"fuenpel.pel too short", 0, "l GE<Enter> <Enter>", {{"fuenpel.pel", "1\r\n2\r\n"}}},
      {"fuenpel.pel too short after continue", 1, "c", {{"fuenpel.pel", "1\r\n2\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramState state = MarkedState(c.chosen);
    const DialogueRun notice = RunDialogue(c.keys, state, kChoose, c.files);
    EXPECT_EQ(notice.status, 3);
    EXPECT_EQ(notice.At(15, 22, 14), "File not found") << notice.text;
    EXPECT_EQ(notice.At(17, 16, 27), "(Press any key to continue)");
    ExpectUnchanged(state);
    // Any key (Esc as well) goes back to the create-or-load menu, with no second notice.
    ProgramState after = MarkedState(c.chosen);
    // The notice takes Esc as any other key. Status 3 shows that the menu is waiting again; had
    // Esc ended the program, it would be 0.
    const DialogueRun menu = RunDialogue(std::string(c.keys) + "<Esc>", after, kChoose, c.files);
    EXPECT_EQ(menu.status, 3);
    EXPECT_EQ(menu.At(16, 17, 22), "Create a material file");
    EXPECT_EQ(menu.At(17, 18, 20), "Load a material file");
    ExpectUnchanged(after);
    // The notice must also be wiped from its row when the menu is drawn.
    EXPECT_EQ(menu.Row(15).find("File not found"), std::string::npos);
  }
}

}  // namespace
