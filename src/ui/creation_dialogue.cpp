// The material creation dialogue: name, Debye temperature, atoms, kinds, coordinates, absorption.
#include "ui/creation_dialogue.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/number_form.h"
#include "materials/material_creation.h"
#include "materials/material_file.h"
#include "materials/material_path.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

// These entries fix the row, column and colour of each text of the dialogue. An entry with an
// empty text is a place for input only: the question stands in a separate entry above it, and the
// answer is typed with no prompt of its own.
constexpr ScreenText kNameQuestion{15, 18, kTextColour, "Name of the new file"};
constexpr ScreenText kNameLine{17, 24, kTextColour, ""};
constexpr ScreenText kDebyeQuestion{14, 14, kTextColour, "Input Debye temperature (K)"};
constexpr ScreenText kDebyeHint{15, 10, kTextColour, "(Press ENTER or RETURN if not known)"};
constexpr ScreenText kDebyeLine{17, 24, kTextColour, ""};
constexpr std::array<ScreenText, 2> kNoTemperatureFactor{
    {{15, 8, kTextColour, "Temperature factor will not be taken into"},
     {16, 15, kTextColour, "account in the simulations"}}};
constexpr ScreenText kNoTemperatureFactorClosing{17, 15, kTextColour, kPressAnyKeyText};
constexpr ScreenText kAtomsQuestion{14, 12, kTextColour, "Number of atoms of the unit cell"};
constexpr ScreenText kAtomsLine{15, 24, kTextColour, ""};
constexpr ScreenText kKindsQuestion{17, 7, kTextColour,
                                    "How many different kind of atoms are there?"};
constexpr ScreenText kKindsLine{18, 24, kTextColour, ""};
constexpr ScreenText kAtomicNumberQuestion{14, 9, kTextColour, "Atomic number of the"};
constexpr ScreenText kAtomicNumberLine{15, 27, kTextColour, ""};
constexpr ScreenText kKindAtomsQuestion{17, 8, kTextColour,
                                        "Number of atoms of this kind per unit cell"};
constexpr ScreenText kKindAtomsLine{18, 27, kTextColour, ""};
constexpr ScreenText kCoordinatesQuestion{14, 5, kTextColour, "Relative coordinates of the"};
constexpr std::array<ScreenText, 3> kCoordinatePrompts{
    {{16, 21, kTextColour, "x="}, {17, 21, kTextColour, "y="}, {18, 21, kTextColour, "z="}}};
constexpr ScreenText kInterpolating{15, 18, kTextColour, "INTERPOLATING VALUES"};
// Endings of the questions by OrdinalSuffix: st, nd, rd, th.
constexpr std::array<std::string_view, 4> kKindEndings{"st kind of atom", "nd kind of atom",
                                                       "rd kind of atom", "th kind of atom"};
// The atomic number is appended straight after "z=", so these endings have to stay the last piece
// of text before it.
constexpr std::array<std::string_view, 4> kAtomEndings{
    "st atom with z=", "nd atom with z=", "rd atom with z=", "th atom with z="};
// Counted without the extension: a name of 8 characters passes this limit and one of 9 is refused.
constexpr size_t kLongestName = 8;

std::string Line(Screen& screen, const ScreenText& at) {
  return InputLine(screen, at.row, at.column, at.text);
}
int16_t Integer(Screen& screen, const ScreenText& at) {
  return InputInteger(screen, at.row, at.column, at.text);
}
float Real(Screen& screen, const ScreenText& at) {
  return static_cast<float>(InputReal(screen, at.row, at.column, at.text));
}

// OrdinalSuffix counts its four cases from 1 while the arrays count from 0, hence the - 1: a
// result of 3 picks the element at index 2, the "rd" ending.
std::string_view Ending(const std::array<std::string_view, 4>& endings, int n) {
  return endings[static_cast<size_t>(OrdinalSuffix(n) - 1)];
}

std::string AskName(Screen& screen) {
  // Cleared once before the loop and not at the top of each round, because a refusal leaves its
  // notice on the screen for the next round.
  ClearMessageArea(screen);
  for (;;) {
    Write(screen, kNameQuestion);
    std::string name = Line(screen, kNameLine);
    // The file goes to the working directory: a name that leads elsewhere is refused as well.
    if (name.size() <= kLongestName && MaterialNameIsPlain(name)) return name;
    ClearMessageArea(screen);
    Write(screen, kTooLongNewName);  // stays above the question asked again
  }
}

// The temperature coefficient; nullopt when debye.tem is needed and missing ("File not found"
// has been shown).
std::optional<float> AskTemperatureCoefficient(Screen& screen, const DataPaths& paths) {
  // The loop ends in three ways: an empty line gives 0, a finite coefficient is returned, and a
  // missing file gives nullopt. Just the non-finite coefficient leads to another round.
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, kDebyeQuestion);
    Write(screen, kDebyeHint);
    const std::string line = Line(screen, kDebyeLine);
    // An empty line has to be caught before the number is parsed, since it means "not known" and
    // not a temperature of 0. The coefficient is then 0 and the Debye file is not consulted.
    if (line.empty()) {
      ShowNotice(screen, kNoTemperatureFactor, kNoTemperatureFactorClosing);
      return 0.0f;
    }
    const float theta = LeadingNumber(line);
    const auto coefficient = CoefficientForDebyeTemperature(paths, theta);
    // Typing another temperature would not bring the file back, so this case leaves the dialogue
    // instead of asking again.
    if (!coefficient) {
      ShowNotice(screen, kFileNotFound);
      return std::nullopt;
    }
    // A temperature so close to 0 that its square vanishes in single precision.
    if (std::isfinite(*coefficient)) return *coefficient;
    ShowNotice(screen, kNonPossibleDatas);
  }
}

// The kinds with their atomic numbers and atoms, asked again after "Non possible datas" until
// there is at least one kind, no negative count and one atom at least.
std::vector<MaterialKind> AskKinds(Screen& screen) {
  // A refusal repeats the whole set of questions, from the number of atoms on, and not just the
  // answer that was wrong.
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, kAtomsQuestion);
    Integer(screen, kAtomsLine);  // the file gets the sum of the atoms per kind instead
    Write(screen, kKindsQuestion);
    const int16_t kind_count = Integer(screen, kKindsLine);
    // Declared inside the loop, so that the kinds of a refused round are dropped and the next
    // round starts with an empty list.
    std::vector<MaterialKind> kinds;
    // A count of zero or below runs no round and leaves the list empty, which the check after the
    // loop refuses. The counter is an int, wider than the int16_t count, so it can pass the
    // largest count and end the loop.
    for (int k = 1; k <= kind_count; ++k) {
      ClearMessageArea(screen);
      Write(screen, kAtomicNumberQuestion.row, kAtomicNumberQuestion.column,
            kAtomicNumberQuestion.colour,
            std::string(kAtomicNumberQuestion.text) + NumberForm(static_cast<float>(k)) +
                std::string(Ending(kKindEndings, k)));
      MaterialKind kind;
      kind.atomic_number = Integer(screen, kAtomicNumberLine);
      Write(screen, kKindAtomsQuestion);
      kind.atoms = Integer(screen, kKindAtomsLine);
      kinds.push_back(kind);
    }
    // The check looks at the complete list, because a single kind cannot show whether there is one
    // atom at least in total.
    if (KindsArePossible(kinds)) return kinds;
    ShowNotice(screen, kNonPossibleDatas);
  }
}

// Returns one flat list in the order of the kinds, with no mark where a kind ends: the atom counts
// in `kinds` are needed to split it. With kinds of 2 and 3 atoms it holds 5 entries, 0 and 1 for
// the first kind and 2 to 4 for the second. The values are taken as typed, without a range check.
std::vector<math::Vec3f> AskCoordinates(Screen& screen, const std::vector<MaterialKind>& kinds) {
  std::vector<math::Vec3f> coordinates;
  for (const MaterialKind& kind : kinds) {
    // The numbering starts again at 1 for each kind, and a kind with 0 atoms asks nothing.
    for (int u = 1; u <= kind.atoms; ++u) {
      ClearMessageArea(screen);
      Write(screen, kCoordinatesQuestion.row, kCoordinatesQuestion.column,
            kCoordinatesQuestion.colour,
            std::string(kCoordinatesQuestion.text) + NumberForm(static_cast<float>(u)) +
                std::string(Ending(kAtomEndings, u)) + NumberForm(kind.atomic_number));
      math::Vec3f xyz{};
      // The prompts and the components share the index, so the prompts must stay in the order x,
      // y, z.
      for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = Real(screen, kCoordinatePrompts[i]);
      coordinates.push_back(xyz);
    }
  }
  return coordinates;
}

}  // namespace

// The name comes back on every path, including those where no file was written, so the return
// value does not tell success from failure.
std::string CreateMaterialFile(Screen& screen, const DataPaths& paths) {
  std::string name = AskName(screen);
  const auto coefficient = AskTemperatureCoefficient(screen, paths);
  // Leaves before the kinds and coordinates are asked, as nothing could be built from them without
  // the coefficient.
  if (!coefficient) return name;

  MaterialEntry entry;
  entry.temperature_coefficient = *coefficient;
  entry.kinds = AskKinds(screen);
  // Must follow the kinds: their atom counts decide how many coordinates are asked.
  entry.coordinates = AskCoordinates(screen, entry.kinds);

  ClearMessageArea(screen);
  Write(screen, kInterpolating);
  // The contents are built completely before the output file is touched, so a failure here cannot
  // leave a half-written material.
  const auto contents = BuildMaterialContents(paths, entry);
  if (!contents) {
    ShowNotice(screen, kFileNotFound);  // an element file is missing or damaged
  } else if (!WriteMaterialFile(MaterialFileToWrite(paths, name), *contents)) {
    ShowNotice(screen, kFileNotWritten);
  }
  return name;
}

}  // namespace backlaue
