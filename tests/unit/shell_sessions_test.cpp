// Headless sessions through the program shell: start screen, crystal dialogue, panel, work choice.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/run.h"
#include "crystal/last_crystal.h"
#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/key_script.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"
#include "support/session_support.h"

using namespace backlaue;

namespace {

// Runs the program shell on scripted keys and compares the text screen, its colours, the recorded
// events and the last-crystal file with what the user should find. A session ends with status 3
// when its keys run out, which leaves the screen at the question under test, and with 0 when Esc
// ended the program. A later step is reached by a new session that replays the earlier keys and
// adds more. Rows and columns count from 1. The last crystal is read back as raw text, and
// <missing> tells an absent file from an empty one.
std::string LastCrystal(const SessionResult& result) {
  return ReadTestFile(result.workdir / "XTALULT.ORN").value_or("<missing>");
}

TEST(ShellSession, StartScreenAsksToChangeTheCrystal) {
  // No keys and no XTALULT.ORN: the program stops at its first question and the panel shows the
  // crystal it falls back on, face-centred cubic with a = 4.05 at 5 cm.
  const SessionResult r = RunSession("");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.At(14, 19, 22), "To change crystal data");
  EXPECT_EQ(r.At(16, 28, 3), "Yes");
  // ColoursAt gives one character per screen cell, so faa means that the Y differs in colour from
  // the other two letters. That letter is the key to press.
  EXPECT_EQ(r.ColoursAt(16, 28, 3), "faa");
  EXPECT_EQ(r.At(17, 28, 2), "No");
  EXPECT_EQ(r.ColoursAt(17, 28, 2), "fa");
  EXPECT_EQ(r.At(20, 3, 12), "Cubic System");
  EXPECT_EQ(r.At(21, 3, 13), "Face Centered");
  EXPECT_EQ(r.At(22, 3, 18), "Parameter a= 4.05 ");
  EXPECT_EQ(r.At(24, 3, 21), " sample-detector 5 cm");
  EXPECT_EQ(r.events, std::vector<std::string>{"command MODE CON: RATE=32 DELAY=1"});
}

// One pass through the dialogue. The file text is compared whole, line end included, while the
// panel lists only the rows worth checking for that system.
struct DialogueCase {
  const char* name;
  const char* keys;  // after "y" to "To change crystal data"
  const char* file;
  std::vector<std::pair<int, const char*>> panel;  // row, text from column 3
};

// Every system through the dialogue: the file written and the panel shown afterwards.
TEST(ShellSession, CrystalDialogueWritesFileAndPanelForEverySystem) {
  // A file line holds the system, the lattice, a, b, c, the angles ab, ac, bc and the distance.
  // The triclinic dialogue asks for the angles in the opposite order, so typing 100, 101, 102 must
  // store 102,101,100. Lengths and angles that the system fixes are not asked for but are still
  // written: tetragonal 4 and 6 become 4,4,6,90,90,90.
  const DialogueCase cases[] = {
      {"cubic",
       "c f 5.431<Enter> 3<Enter>",
       "1,3,5.431,5.431,5.431,90,90,90,3\r\n",
       {{20, "Cubic System"},
        {21, "Face Centered"},
        {22, "Parameter a= 5.431 "},
        {23, "Distance"},
        {24, " sample-detector 3 cm"}}},
      {"tetragonal",
       "T C 4<Enter> 6<Enter> 5<Enter>",
       "2,2,4,4,6,90,90,90,5\r\n",
       {{20, "Tetragonal System"},
        {21, "Centered"},
        {22, "Parameter a= 4 "},
        {23, "Parameter c= 6 "},
        {25, " sample-detector 5 cm"}}},
      {"orthorhombic",
       "o e 3<Enter> 4<Enter> 5<Enter> 5<Enter>",
       "3,6,3,4,5,90,90,90,5\r\n",
       {{20, "Orthorhombic System"},
        {21, "Face {001} Centered"},
        {24, "Parameter c= 5 "},
        {26, " sample-detector 5 cm"}}},
      {"monoclinic",
       "m a 3<Enter> 4<Enter> 5<Enter> 95.5<Enter> 5<Enter>",
       "4,5,3,4,5,90,95.5,90,5\r\n",
       {{20, "Monoclinic System"},
        {21, "Face {010} Centered"},
        {25, "Angle ac= 95.5 degrees"},
        {27, " sample-detector 5 cm"}}},
      {"monoclinic just below 180",
       "m p 3<Enter> 4<Enter> 5<Enter> 179.9<Enter> 5<Enter>",
       "4,1,3,4,5,90,179.9,90,5\r\n",
       {{21, "Primitive Cell"}}},
      {"hexagonal",
       "h 2.66<Enter> 4.95<Enter> 5<Enter>",
       "5,1,2.66,2.66,4.95,120,90,90,5\r\n",
       {{20, "Hexagonal System"},
        {21, "Parameter a= 2.66 "},
        {22, "Parameter c= 4.95 "},
        {24, " sample-detector 5 cm"}}},
      {"rhombohedral on hexagonal axes",
       "r y 5<Enter> 14<Enter> 5<Enter>",
       "5,7,5,5,14,120,90,90,5\r\n",
       {{20, "Hexagonal Notation for"},
        {21, "Rhombohedral System"},
        {22, "Parameter a= 5 "},
        {23, "Parameter c= 14 "}}},
      {"rhombohedral",
       "R n 5<Enter> 60<Enter> 3.5<Enter>",
       "6,1,5,5,5,60,60,60,3.5\r\n",
       {{20, "Rhombohedral System"},
        {21, "Parameter a= 5 "},
        {22, "Angle of 60 degrees"},
        {24, " sample-detector 3.5 cm"}}},
      {"triclinic",
       "i 3<Enter> 4<Enter> 5<Enter> 100<Enter> 101<Enter> 102<Enter> 5<Enter>",
       "7,1,3,4,5,102,101,100,5\r\n",
       {{20, "Triclinic System"},
        {24, "Angle ac= 101 degrees"},
        {25, "Angle ab= 102 degrees"},
        {26, "Angle bc= 100 degrees"},
        {27, "Distance"},
        {28, " sample-detector 5 cm"}}},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The y answers the start question. After the distance the program returns to that question,
    // so the same session shows both the saved file and the renewed panel.
    const SessionResult r = RunSession(std::string("y ") + c.keys);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(LastCrystal(r), c.file);
    EXPECT_EQ(r.At(14, 19, 22), "To change crystal data") << r.text;
    // As many cells are read as the expected text has, so whatever follows it in the row is not
    // compared.
    for (const auto& [row, text] : c.panel)
      EXPECT_EQ(r.At(row, 3, std::string(text).size()), text) << r.text;
  }
}

TEST(ShellSession, HexagonalChoiceResetsTheRhombohedralLattice) {
  // Both hexagonal choices are stored as system 5 and differ only in the lattice, 7 for
  // rhombohedral on hexagonal axes and 1 here. A 7 left over from the old file would turn the new
  // cell into a rhombohedral one.
  const SessionResult r =
      RunSession("y h 3<Enter> 5<Enter> 4<Enter>", {{"XTALULT.ORN", "5,7,5,5,14,120,90,90,5\r\n"}});
  EXPECT_EQ(LastCrystal(r), "5,1,3,3,5,120,90,90,4\r\n");
}

// Impossible cells are refused and the dialogue starts again; the file keeps the old crystal.
TEST(ShellSession, CrystalDialogueRefusesImpossibleCells) {
  // Three angles make a cell only if each is below the sum of the other two and all together stay
  // below 360. Three times 170 is 510, and a rhombohedral angle of 120 gives exactly 360, a flat
  // cell. Lengths and the distance must be above zero, and an empty line for c is refused too.
  const char* refused[] = {
      "i 3<Enter> 4<Enter> 5<Enter> 60<Enter> 60<Enter> 130<Enter>",  // 130 is not below 120
      "i 3<Enter> 4<Enter> 5<Enter> 90<Enter> 90<Enter> 180<Enter>",
      "i 3<Enter> 4<Enter> 5<Enter> 170<Enter> 170<Enter> 170<Enter>",  // no such cell
      "i 3<Enter> 4<Enter> 5<Enter> 190<Enter> 100<Enter> 100<Enter>",  // edges 190 degrees apart
      "m p 3<Enter> 4<Enter> 5<Enter> 180<Enter>",
      "r n 5<Enter> 120<Enter>",
      "r n 5<Enter> 0<Enter>",
      "c p 0<Enter>",
      "c p -4<Enter>",
      "t p 4<Enter> <Enter>",
      "c p 4<Enter> 0<Enter>",  // distance
  };
  for (const char* keys : refused) {
    SCOPED_TRACE(keys);
    const SessionResult r = RunSession(std::string("y ") + keys);
    EXPECT_EQ(r.At(15, 20, 18), "Non possible datas") << r.text;
    EXPECT_EQ(r.At(17, 16, 27), "(Press any key to continue)");
    // The file is written only after the whole dialogue has passed. The last case has a good cell
    // and fails at the distance, and still nothing is saved.
    EXPECT_EQ(LastCrystal(r), "<missing>");
    // Any key, Esc included, goes back to the system menu.
    const SessionResult again = RunSession(std::string("y ") + keys + " <Esc>");
    // Status 3 shows that the program was still waiting for keys: at a notice Esc only dismisses
    // it, while at a question or menu it ends the program.
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.At(15, 18, 21), "CHOOSE CRYSTAL SYSTEM") << again.text;
  }
}

TEST(ShellSession, SystemMenuShowsHotLetters) {
  const SessionResult r = RunSession("y");
  EXPECT_EQ(r.At(15, 18, 21), "CHOOSE CRYSTAL SYSTEM");
  EXPECT_EQ(r.At(20, 23, 5), "Cubic");
  EXPECT_EQ(r.ColoursAt(20, 23, 5), "faaaa");
  EXPECT_EQ(r.At(26, 23, 9), "Triclinic");
  // The hot letter need not be the first one. Triclinic answers to its i, the third cell, because
  // T already chooses Tetragonal.
  EXPECT_EQ(r.ColoursAt(26, 23, 9), "aafaaaaaa");
  const SessionResult ortho = RunSession("y o");
  EXPECT_EQ(ortho.At(23, 17, 19), "Face {100} Centered");
  // The face-centred entries begin alike, so their hot letters lie inside the word: the a of Face
  // for {100} and, two rows down, the e. The dot in the fifth cell stands for the blank after the
  // word.
  EXPECT_EQ(ortho.ColoursAt(23, 17, 3), "afa");
  EXPECT_EQ(ortho.ColoursAt(25, 17, 5), "aaaf.");
}

TEST(ShellSession, LineInputRefusesWhatIsNotANumber) {
  // The notice follows the prompt directly: Parameter = starts in column 20 and takes 11 cells, so
  // Redo from start begins in column 31.
  const SessionResult r = RunSession("y c p 4x<Enter>");
  EXPECT_EQ(r.At(20, 20, 27), "Parameter =Redo from start ") << r.text;
  EXPECT_EQ(r.At(21, 1, 80), std::string(80, ' '));  // nothing else is covered
  // The first key takes the notice away and starts the new line.
  const SessionResult typed = RunSession("y c p 4x<Enter>4.1<Backspace>2");
  // The key that clears the notice is not lost: the 4 is already part of the new line. Backspace
  // then removes the 1, and the cells where the notice stood are blank again.
  EXPECT_EQ(typed.At(20, 20, 27), "Parameter =4.2             ");
  const SessionResult accepted = RunSession("y c p 4x<Enter>4.2<Enter>");
  // A cubic cell needs only a, so the distance question proves that the second attempt was
  // accepted.
  EXPECT_EQ(accepted.At(15, 10, 34), "Sample-to-detector distance (cm)? ");
  // Integers outside 16 bits and reals beyond single precision are refused the same way.
  // (Where the notice has no room after the prompt inside the message area, it stands below it.)
  EXPECT_EQ(RunSession("n s i 32768<Enter>").At(16, 9, 15), "Redo from start");
  // 32768 is one more than a signed 16-bit integer holds, and single precision ends near 3.4E38.
  // Both are well-formed numbers, so only the range check can refuse them.
  EXPECT_EQ(RunSession("y c p 1E39<Enter>").At(20, 31, 15), "Redo from start");
  EXPECT_EQ(RunSession("n s i 2.5<Enter>").At(20, 35, 17), "Maximum Index= 2 ");  // halves to even
}

TEST(ShellSession, EscAtQuestionsAndMenusEndsTheProgram) {
  for (const char* keys : {"<Esc>", "y <Esc>", "y c <Esc>", "y r <Esc>", "n <Esc>", "n s <Esc>"}) {
    SCOPED_TRACE(keys);
    const SessionResult r = RunSession(keys);
    // Status 0 sets this end apart from keys running out, which would give 3.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text.find_first_not_of(" \n"), std::string::npos);
    // The text dump cannot show leftover graphics, so the pixels are checked as well, all of them
    // for colour 0.
    EXPECT_TRUE(std::all_of(
        r.fb.pixels(), r.fb.pixels() + static_cast<std::ptrdiff_t>(kScreenWidth) * kScreenHeight,
        [](uint8_t p) { return p == 0; }));
    EXPECT_EQ(r.events.back(), "command cd \\");
    // Pixels hold palette indexes, so a cleared screen says nothing about the palette. One entry
    // is compared with the default to see that the program leaves it in place.
    EXPECT_EQ(r.fb.palette()[10].g, DefaultPalette()[10].g);
  }
}

// A last crystal that cannot be read is said to be so, and after any key the crystal dialogue
// asks for a new one.
TEST(ShellSession, DamagedLastCrystalIsReportedAndStartsTheDialogue) {
  // The line itself is valid and only blanks follow it, so the length alone must cause the
  // refusal: the text exceeds kLastCrystalBytes by the length of the line.
  const std::string too_long =
      "1,3,4.05,4.05,4.05,90,90,90,5" + std::string(kLastCrystalBytes, ' ');
  // In order: an empty file, too few fields, an unknown system, a lattice that a cubic system does
  // not have, text in place of numbers, lengths beyond single precision, and the overlong file.
  for (const std::string content : {"", "1,3,4.05", "9,1,1,1,1,90,90,90,5", "1,7,1,1,1,90,90,90,5",
                                    "x,y", "1,3,1E39,1E39,1E39,90,90,90,5", too_long.c_str()}) {
    SCOPED_TRACE(content.substr(0, 40));
    const SessionResult notice = RunSession("", {{"XTALULT.ORN", content}});
    EXPECT_EQ(notice.At(15, 14, 29), "XTALULT.ORN could not be read") << notice.text;
    EXPECT_EQ(notice.At(17, 16, 27), "(Press any key to continue)");
    // The x only dismisses the notice. The system menu comes next, without the question whether to
    // change the crystal, as there is none to keep.
    const SessionResult r = RunSession("x", {{"XTALULT.ORN", content}});
    EXPECT_EQ(r.At(15, 18, 21), "CHOOSE CRYSTAL SYSTEM");
  }
  // Values that parse are kept as read, a negative one shown with its sign.
  const SessionResult r = RunSession("", {{"XTALULT.ORN", "1,1,-4,-4,-4,90,90,90,5\r\n"}});
  // The cell before the number is kept for the sign: 4 is shown as a= 4 and -4 as a=-4, at the
  // same width.
  EXPECT_EQ(r.At(22, 3, 15), "Parameter a=-4 ");
  // Such a cell cannot be worked with: the work choice refuses it and asks for a crystal.
  for (const char* cell :
       {"1,1,-4,-4,-4,90,90,90,5\r\n", "1,3,4,4,4,90,90,90,0\r\n", "7,1,5,5,5,60,60,130,3"}) {
    // Reading checks less than working does, so these files pass the start screen and fail only
    // after n. They have a negative length, a distance of 0, and an angle of 130 that is not below
    // 60 + 60.
    const SessionResult refused = RunSession("n", {{"XTALULT.ORN", cell}});
    EXPECT_EQ(refused.At(15, 20, 18), "Non possible datas") << cell;
    EXPECT_EQ(RunSession("n x", {{"XTALULT.ORN", cell}}).At(15, 18, 21), "CHOOSE CRYSTAL SYSTEM");
  }
}

// A sparse last crystal of 6 GB is refused after its first kilobytes, at every start.
TEST(ShellSession, HugeSparseLastCrystalIsReportedAtTheStart) {
  const std::filesystem::path dir =
      FreshWorkDirectory({{"XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,5\r\n"}});
  // Growing the file appends zero bytes after a valid line, so a reader that stopped at the line
  // end would accept it. RunSession takes file contents as strings, which is why the platform is
  // set up by hand here.
  std::filesystem::resize_file(dir / "XTALULT.ORN", 6ull * 1024 * 1024 * 1024);
  HeadlessPlatform platform({}, (dir / "printer.pcl").string());
  Framebuffer fb;
  EXPECT_EQ(RunProgramWith(platform, fb, SourceDataPaths(dir)), 3);
  // A dumped row is 80 characters and a line feed, hence 81. Row 15, column 14 is therefore offset
  // 14 * 81 + 13.
  EXPECT_EQ(ScreenTextDump(fb).substr(14 * 81 + 13, 29), "XTALULT.ORN could not be read");
  // Removed at once so that no file with a size of 6 GB stays behind in the working directory.
  std::filesystem::remove(dir / "XTALULT.ORN");
}

// A last-crystal "file" that is a directory can be neither read nor replaced: the notice that it
// could not be read takes the y, the dialogue runs, and its end says that the crystal was not
// saved.
TEST(ShellSession, UnwritableLastCrystalIsReported) {
  // The path with subdirectories makes XTALULT.ORN itself a directory.
  EXPECT_EQ(RunSession("", {{"XTALULT.ORN/inside/x", ""}}).At(15, 14, 29),
            "XTALULT.ORN could not be read");
  const SessionResult r = RunSession("y c p 4<Enter> 3<Enter>", {{"XTALULT.ORN/inside/x", ""}});
  EXPECT_EQ(r.At(15, 13, 32), "XTALULT.ORN could not be written") << r.text;
  const SessionResult after =
      RunSession("y c p 4<Enter> 3<Enter> x", {{"XTALULT.ORN/inside/x", ""}});
  // A failed save does not undo the dialogue: after the notice the session goes on with the new
  // crystal in memory, as a = 4 in the panel shows.
  EXPECT_EQ(after.At(14, 19, 22), "To change crystal data");
  EXPECT_EQ(after.At(22, 3, 15), "Parameter a= 4 ");
}

// A last crystal that its permissions protect is not replaced behind the user's back.
TEST(ShellSession, WriteProtectedLastCrystalIsKeptAndReported) {
  const std::string kept = "1,3,4.05,4.05,4.05,90,90,90,5\r\n";
  const std::filesystem::path dir = FreshWorkDirectory({{"XTALULT.ORN", kept}});
  // On POSIX systems, renaming a new file over this one needs write permission only for the
  // directory. The content therefore survives only if the program heeds the mode of the file
  // itself.
  std::filesystem::permissions(dir / "XTALULT.ORN", std::filesystem::perms::owner_read);
  // The file can still be read, so no notice comes first and the y answers the start question,
  // unlike in the test with the directory.
  HeadlessPlatform platform(*ParseKeyScript("y c p 4<Enter> 3<Enter>"),
                            (dir / "printer.pcl").string());
  Framebuffer fb;
  EXPECT_EQ(RunProgramWith(platform, fb, SourceDataPaths(dir)), 3);
  EXPECT_EQ(ScreenTextDump(fb).substr(14 * 81 + 12, 32), "XTALULT.ORN could not be written");
  EXPECT_EQ(ReadTestFile(dir / "XTALULT.ORN"), kept);
}

TEST(ShellSession, WorkSelectionAcceptsEitherCase) {
  const SessionResult menu = RunSession("n");
  EXPECT_EQ(menu.At(14, 11, 38), "What kind of work are you going to do?");
  EXPECT_EQ(menu.At(16, 18, 23), "Simulation of a pattern");
  EXPECT_EQ(menu.ColoursAt(16, 18, 2), "fa");
  EXPECT_EQ(menu.At(17, 14, 32), "Identification of an orientation");
  for (const char* keys : {"n s", "n S"}) {
    const SessionResult r = RunSession(keys);
    EXPECT_EQ(r.At(15, 20, 16), "With intensities") << keys;
    EXPECT_EQ(r.At(16, 19, 19), "Without intensities");
    EXPECT_EQ(r.ColoursAt(16, 19, 3), "afa");
  }
  for (const char* keys : {"n s i", "n s I"}) {
    // The hot i belongs to Without intensities, and the index question follows it directly.
    const SessionResult r = RunSession(keys);
    EXPECT_EQ(r.At(15, 9, 37), "Maximum Miller index for simulation? ") << keys;
  }
}

TEST(ShellSession, SimulationInputsEchoAndRefuseImpossibleIndexes) {
  const SessionResult r = RunSession("n s i 0<Enter>");
  EXPECT_EQ(r.At(15, 19, 20), "Non possible indexes");
  // The x takes away the first notice and the maximum is asked for again. 12 is then echoed in the
  // panel, and the plane 0 0 0, which has no direction, brings the same notice.
  const SessionResult plane = RunSession("n s i 0<Enter> x 12<Enter> 0<Enter> 0<Enter> 0<Enter>");
  EXPECT_EQ(plane.At(20, 35, 18), "Maximum Index= 12 ");
  EXPECT_EQ(plane.At(15, 19, 20), "Non possible indexes");
  // After a refused plane only the plane is asked for again, starting with an empty h. The maximum
  // of 12 stands.
  const SessionResult again = RunSession("n s i 12<Enter> 0<Enter> 0<Enter> 0<Enter> x");
  EXPECT_EQ(again.At(14, 20, 18), "PLANE TO SIMULATE:") << again.text;
  EXPECT_EQ(again.At(15, 23, 8), "Index h=");
  // The session stops before gamma, so the panel holds the three indexes and two angles while the
  // last prompt is still open. Negative values take the sign cell, as in k=-1.
  const SessionResult done =
      RunSession("n s i 12<Enter> 1<Enter> -1<Enter> 2<Enter> 10<Enter> -5.5<Enter>");
  EXPECT_EQ(done.At(14, 8, 41), "ROTATIONS FROM THE CHOSEN PLANE (degrees)");
  EXPECT_EQ(done.At(21, 35, 11), "Index h= 1 ");
  EXPECT_EQ(done.At(22, 35, 11), "Index k=-1 ");
  EXPECT_EQ(done.At(23, 35, 11), "Index l= 2 ");
  EXPECT_EQ(done.At(25, 35, 15), "Rot. alpha= 10 ");
  EXPECT_EQ(done.At(26, 35, 15), "Rot. beta=-5.5 ");
  EXPECT_EQ(done.At(17, 19, 15), "Rotation gamma=");
}

TEST(ShellSession, HexagonalPlaneShowsTheThirdIndex) {
  const std::map<std::string, std::string> hexagonal{{"XTALULT.ORN", "5,7,5,5,14,120,90,90,5\r\n"}};
  const SessionResult r = RunSession("n s i 5<Enter> 1<Enter> 1<Enter>", hexagonal);
  // The third index is not typed but follows from the first two as t = -(h + k), here -(1 + 1) =
  // -2. It takes a row of its own, which moves l down by one both in the dialogue and in the
  // panel.
  EXPECT_EQ(r.At(17, 23, 11), "Index t=-2 ") << r.text;
  EXPECT_EQ(r.At(18, 23, 8), "Index l=");
  EXPECT_EQ(r.At(23, 35, 11), "Index t=-2 ");
  // The three zeros are h, k and l. If t were asked for, the session would still be waiting for l
  // and show no notice.
  const SessionResult zero = RunSession("n s i 5<Enter> 0<Enter> 0<Enter> 0<Enter>", hexagonal);
  EXPECT_EQ(zero.At(15, 19, 20), "Non possible indexes");
  const SessionResult done = RunSession("n s i 5<Enter> 1<Enter> 1<Enter> 3<Enter>", hexagonal);
  EXPECT_EQ(done.At(24, 35, 11), "Index l= 3 ");
}

}  // namespace
