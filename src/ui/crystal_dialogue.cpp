// The dialogue that defines a new crystal and saves it in the last-crystal file.
#include "ui/crystal_dialogue.h"

#include <algorithm>
#include <array>

#include "crystal/last_crystal.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

// A menu item: the word from `column`, its hot letter at `hot_column` in colour 15.
struct MenuItem {
  int row;
  int column;
  // Must not lie left of `column` or beyond the end of the word: the difference of the two is used
  // as an index into the word. For "Triclinic" it is 25 - 23 = 2, the first "i".
  int hot_column;
  std::string_view word;
};

constexpr ScreenText kChooseSystem{15, 18, kTextColour, "CHOOSE CRYSTAL SYSTEM"};
constexpr ScreenText kChooseLattice{15, 17, kTextColour, "CHOOSE BRAVAIS LATTICE"};
constexpr ScreenText kInputData{15, 22, kTextColour, "Input data"};
constexpr ScreenText kInputAngle{15, 21, kTextColour, "Input angle"};
constexpr ScreenText kInputAngles{15, 21, kTextColour, "Input angles"};
constexpr ScreenText kNotSaved{15, 13, kTextColour, "XTALULT.ORN could not be written"};

constexpr std::array<MenuItem, 7> kSystemItems{{{20, 23, 23, "Cubic"},
                                                {21, 23, 23, "Tetragonal"},
                                                {22, 23, 23, "Orthorhombic"},
                                                {23, 23, 23, "Monoclinic"},
                                                {24, 23, 23, "Hexagonal"},
                                                {25, 23, 23, "Rhombohedral"},
                                                {26, 23, 25, "Triclinic"}}};
constexpr std::array<MenuItem, 3> kCubicItems{
    {{20, 21, 21, "Primitive"}, {21, 21, 21, "Body Centered"}, {22, 21, 21, "Face Centered"}}};
constexpr std::array<MenuItem, 2> kTetragonalItems{
    {{20, 25, 25, "Primitive"}, {21, 25, 25, "Centered"}}};
// F selects "Face Centered", so the three single-face items are told apart by the next letters of
// "Face": A, C and E, at columns 18, 19 and 20.
constexpr std::array<MenuItem, 6> kOrthorhombicItems{{{20, 17, 17, "Primitive"},
                                                      {21, 17, 17, "Body Centered"},
                                                      {22, 17, 17, "Face Centered"},
                                                      {23, 17, 18, "Face {100} Centered"},
                                                      {24, 17, 19, "Face {010} Centered"},
                                                      {25, 17, 20, "Face {001} Centered"}}};
// With no all-face item in this menu F is free for {100}, so A and C stand for other lattices here
// than in the orthorhombic menu.
constexpr std::array<MenuItem, 4> kMonoclinicItems{{{20, 18, 18, "Primitive"},
                                                    {21, 18, 18, "Face {100} Centered"},
                                                    {22, 18, 19, "Face {010} Centered"},
                                                    {23, 18, 20, "Face {001} Centered"}}};

constexpr std::string_view kParameter = "Parameter =";
constexpr std::string_view kParameterA = "Parameter a=";
constexpr std::string_view kParameterB = "Parameter b=";
constexpr std::string_view kParameterC = "Parameter c=";
constexpr std::string_view kRhombohedralParameter = "Parameter=";
constexpr std::string_view kRhombohedralAngle = "Angle=";
constexpr std::string_view kMonoclinicAngle = "Angle (degrees) ac=";
// In the order of asking, alpha, beta, gamma, which is the reverse of the order in which the
// angles are stored.
constexpr std::array<std::string_view, 3> kTriclinicAngles{
    "Angle (degrees) bc (alpha)=", "Angle (degrees) ac (beta)=", "Angle (degrees) ab (gamma)="};
constexpr std::string_view kHexagonalNotation = "Hexagonal notation?";
constexpr std::string_view kDistanceQuestion = "Sample-to-detector distance (cm)? ";

// The whole word is written first and its hot letter over it; in the other order the word would
// paint over the coloured letter.
template <size_t N>
void ShowMenu(Screen& screen, const std::array<MenuItem, N>& items) {
  for (const MenuItem& item : items) {
    Write(screen, item.row, item.column, kTextColour, item.word);
    const size_t hot = static_cast<size_t>(item.hot_column - item.column);
    Write(screen, item.row, item.hot_column, kHotColour, item.word.substr(hot, 1));
  }
}

// The titles stand in the message area and the menus and values in the data panel, so both are
// cleared between steps, or parts of a longer menu would remain beside the next input.
void ClearBoth(Screen& screen) {
  ClearMessageArea(screen);
  ClearDataPanel(screen);
}

float ReadValue(Screen& screen, int row, int column, std::string_view prompt) {
  return static_cast<float>(InputReal(screen, row, column, prompt));
}

// Clears the screen and writes its own title, unlike ReadAAndC, whose callers do both beforehand.
void ReadThreeLengths(Screen& screen, CrystalDefinition& crystal) {
  ClearBoth(screen);
  Write(screen, kInputData);
  crystal.lengths[0] = ReadValue(screen, 20, 20, kParameterA);
  crystal.lengths[1] = ReadValue(screen, 21, 20, kParameterB);
  crystal.lengths[2] = ReadValue(screen, 22, 20, kParameterC);
}

// The lengths of a cell with b = a.
void ReadAAndC(Screen& screen, CrystalDefinition& crystal) {
  crystal.lengths[0] = ReadValue(screen, 20, 20, kParameterA);
  crystal.lengths[1] = crystal.lengths[0];
  crystal.lengths[2] = ReadValue(screen, 21, 20, kParameterC);
}

// The lattice menu of a system, and the lattice of the letter pressed (its code in `codes`).
template <size_t N>
BravaisLattice ChooseLattice(Screen& screen, const std::array<MenuItem, N>& items,
                             std::string_view letters, std::string_view codes) {
  Write(screen, kChooseLattice);
  ShowMenu(screen, items);
  const char key = MenuKey(screen, letters);
  // `letters` and `codes` run in parallel, and the key has to be one of `letters`. In the
  // monoclinic menu A is at index 2 of "PFAC", and index 2 of "1456" is the digit 5, the code of
  // the {010} face centred lattice.
  return static_cast<BravaisLattice>(codes[letters.find(key)] - '0');
}

// The cell part of the dialogue for the chosen system; false when the data are refused.
bool ReadCell(Screen& screen, CrystalDefinition& crystal) {
  // Each case returns except the rhombohedral one with hexagonal notation, which changes the
  // system and goes round once more. The second round ends in the hexagonal case, so there are two
  // rounds at most.
  for (;;) {
    ClearBoth(screen);
    switch (crystal.system) {
      case CrystalSystem::kCubic: {
        crystal.lattice = ChooseLattice(screen, kCubicItems, "PBF", "123");
        ClearBoth(screen);
        Write(screen, kInputData);
        const float a = ReadValue(screen, 20, 20, kParameter);
        crystal.lengths = {a, a, a};
        crystal.angles = {90.0f, 90.0f, 90.0f};
        return true;
      }
      case CrystalSystem::kTetragonal: {
        crystal.lattice = ChooseLattice(screen, kTetragonalItems, "PC", "12");
        ClearBoth(screen);
        Write(screen, kInputData);
        ReadAAndC(screen, crystal);
        crystal.angles = {90.0f, 90.0f, 90.0f};
        return true;
      }
      case CrystalSystem::kOrthorhombic:
        crystal.lattice = ChooseLattice(screen, kOrthorhombicItems, "PBFACE", "123456");
        ReadThreeLengths(screen, crystal);
        crystal.angles = {90.0f, 90.0f, 90.0f};
        return true;
      case CrystalSystem::kMonoclinic:
        crystal.lattice = ChooseLattice(screen, kMonoclinicItems, "PFAC", "1456");
        ReadThreeLengths(screen, crystal);
        ClearBoth(screen);
        Write(screen, kInputAngle);
        crystal.angles[1] = ReadValue(screen, 20, 14, kMonoclinicAngle);
        crystal.angles[0] = 90.0f;
        crystal.angles[2] = 90.0f;
        // This refuses only angles of 180 degrees and more; zero and negative ones are left to the
        // caller's cell check.
        return crystal.angles[1] < 180.0f;
      case CrystalSystem::kHexagonal:
        Write(screen, kInputData);
        ReadAAndC(screen, crystal);
        // The rhombohedral lattice is set just before the loop comes here for a second time and
        // must survive; any other value is replaced by primitive.
        if (crystal.lattice != BravaisLattice::kRhombohedralOnHexagonal)
          crystal.lattice = BravaisLattice::kPrimitive;
        // Index 0 is the angle between a and b, as in the triclinic case, so the 120 degrees
        // belong there.
        crystal.angles = {120.0f, 90.0f, 90.0f};
        return true;
      case CrystalSystem::kRhombohedral: {
        if (AskYesNo(screen, 14, 19, kHexagonalNotation)) {
          crystal.system = CrystalSystem::kHexagonal;
          crystal.lattice = BravaisLattice::kRhombohedralOnHexagonal;
          continue;  // the loop runs again, now for the hexagonal axes
        }
        ClearBoth(screen);
        Write(screen, kInputData);
        const float a = ReadValue(screen, 20, 21, kRhombohedralParameter);
        crystal.lengths = {a, a, a};
        const float angle = ReadValue(screen, 21, 21, kRhombohedralAngle);
        crystal.angles = {angle, angle, angle};
        // The values are already stored in the crystal when it is refused; the caller starts over
        // and they are overwritten or refused again.
        if (angle >= 180.0f) return false;
        crystal.lattice = BravaisLattice::kPrimitive;
        return true;
      }
      default: {  // triclinic
        ReadThreeLengths(screen, crystal);
        ClearBoth(screen);
        Write(screen, kInputAngles);
        // The storage runs opposite to the prompts: alpha (bc) goes to index 2, beta (ac) to 1 and
        // gamma (ab) to 0. The monoclinic angle ac at index 1 follows the same rule.
        crystal.angles[2] = ReadValue(screen, 20, 11, kTriclinicAngles[0]);
        crystal.angles[1] = ReadValue(screen, 21, 11, kTriclinicAngles[1]);
        crystal.angles[0] = ReadValue(screen, 22, 11, kTriclinicAngles[2]);
        const float largest = std::max({crystal.angles[0], crystal.angles[1], crystal.angles[2]});
        const float sum = crystal.angles[0] + crystal.angles[1] + crystal.angles[2];
        // Three angles can meet in a corner only if the largest is smaller than the sum of the
        // other two. For 100, 50 and 40 the sum is 190, and 100 < 90 fails, so they are refused;
        // 100, 60 and 50 give 100 < 110 and pass. The negated form also refuses a NaN.
        if (!(largest < sum - largest)) return false;
        crystal.lattice = BravaisLattice::kPrimitive;
        return true;
      }
    }
  }
}

// The cell without the distance: positive lengths and angles and a real volume.
bool CellWithoutDistanceIsPossible(CrystalDefinition crystal) {
  crystal.distance = 1.0f;
  return CellIsPossible(crystal);
}

}  // namespace

// Works directly on the crystal in `state`, so a refused entry leaves its partial values there
// until a later round replaces them. The function returns only after a round has passed all
// checks.
void EditCrystal(Screen& screen, ProgramState& state) {
  CrystalDefinition& crystal = state.crystal;
  for (;;) {
    ClearBoth(screen);
    // Reset before the first key is read, so the flag is already cleared while the crystal is
    // being changed.
    state.material_chosen = 0;
    Write(screen, kChooseSystem);
    ShowMenu(screen, kSystemItems);
    const char key = MenuKey(screen, "CTOMHRI");
    // The position of the letter plus 1 is the system code: M is at index 3 and gives 4,
    // monoclinic.
    crystal.system = static_cast<CrystalSystem>(std::string_view("CTOMHRI").find(key) + 1);
    // The crystal still holds the lattice of the previous definition. Without this reset an
    // earlier rhombohedral lattice on hexagonal axes would pass through ReadCell as if it had just
    // been chosen.
    if (crystal.system == CrystalSystem::kHexagonal) crystal.lattice = BravaisLattice::kPrimitive;
    // ReadCell has to run first, since it fills the cell that the second test examines; when it
    // refuses, that test is skipped.
    if (!ReadCell(screen, crystal) || !CellWithoutDistanceIsPossible(crystal)) {
      ShowNotice(screen, kNonPossibleDatas);
      continue;
    }
    ClearBoth(screen);
    crystal.distance = ReadValue(screen, 15, 10, kDistanceQuestion);
    // Written as a negation so that a NaN is refused along with zero and negative distances. The
    // user then starts again from the choice of the system, not from the distance.
    if (!(crystal.distance > 0.0f)) {
      ShowNotice(screen, kNonPossibleDatas);
      continue;
    }
    if (!WriteLastCrystal(state.paths, crystal)) {
      // The crystal stays in force for this pass; the user is told that it will not be kept.
      ShowNotice(screen, kNotSaved);
    }
    return;
  }
}

}  // namespace backlaue
