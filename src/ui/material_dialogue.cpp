// The material menus, the dialogue that names the material file, and the "File not found" notice.
#include "ui/material_dialogue.h"

#include <array>

#include "materials/material_path.h"
#include "ui/creation_dialogue.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

// C means continue here, so the create line has its second letter hot: a plain "C" at column 15,
// the hot "r" at 16 and the rest from 17. The accepted keys are "CRL" in ContinueMenu.
constexpr std::array<ScreenText, 7> kContinueMenu{
    {{15, 13, kHotColour, "C"},
     {15, 14, kTextColour, "ontinue with the present file"},
     {16, 15, kTextColour, "C"},
     {16, 16, kHotColour, "r"},
     {16, 17, kTextColour, "eate a new material file"},
     {17, 15, kHotColour, "L"},
     {17, 16, kTextColour, "oad another material file"}}};
// With no continue entry in this menu, C is free to mean create; the same key therefore acts
// differently in the two menus.
constexpr std::array<ScreenText, 4> kCreateOrLoadMenu{
    {{16, 17, kHotColour, "C"},
     {16, 18, kTextColour, "reate a material file"},
     {17, 18, kHotColour, "L"},
     {17, 19, kTextColour, "oad a material file"}}};
constexpr ScreenText kNameQuestion{15, 6, kTextColour,
                                   "Name of the file to load (8 characters maximum)"};
constexpr ScreenText kPathQuestion{14, 25, kTextColour, "path?"};
constexpr ScreenText kPathHint{15, 11, kTextColour, "(if present, press ENTER or RETURN)"};
constexpr ScreenText kTypedLine{17, 24, kTextColour, ""};
constexpr ScreenText kLoading{16, 17, kTextColour, "LOADING DATA IN MEMORY"};
constexpr size_t kLongestName = 8;

std::string ReadTypedLine(Screen& screen) {
  return InputLine(screen, kTypedLine.row, kTypedLine.column, kTypedLine.text);
}

// The state of the loop in ChooseMaterial: show the second menu, ask for a file and load it with
// the weights, or keep the material in memory and read the weights alone.
enum class Step { kCreateOrLoad, kLoad, kSpectrum };

// The first menu, offered while a material is in memory.
Step ContinueMenu(Screen& screen, const DataPaths& paths) {
  ShowMenu(screen, kContinueMenu);
  switch (MenuKey(screen, "CRL")) {
    case 'C':
      return Step::kSpectrum;
    case 'R':
      CreateMaterialFile(screen, paths);
      // Creating a file does not end the choice: the second menu follows, where L loads a file.
      return Step::kCreateOrLoad;
    default:
      return Step::kLoad;
  }
}

}  // namespace

// Reads no more than the header, which is enough to tell whether the file can be used;
// ChooseMaterial then loads the complete file from the returned path.
std::optional<MaterialFileChoice> AskMaterialFileName(Screen& screen, const DataPaths& paths) {
  ClearMessageArea(screen);
  std::string name;
  for (;;) {
    Write(screen, kNameQuestion);
    name = ReadTypedLine(screen);
    // Cleared before the name is tested, because a refusal is written afterwards and has to remain
    // visible while the question is repeated. An accepted name leaves the area empty for the path
    // question.
    ClearMessageArea(screen);
    // The path is asked for next: a name that holds one of its own is refused like a long one.
    if (name.size() <= kLongestName && MaterialNameIsPlain(name)) break;
    Write(screen, kTooLongLoadName);  // stays above the question asked again
  }
  Write(screen, kPathQuestion);
  Write(screen, kPathHint);
  const std::string path = ReadTypedLine(screen);

  MaterialFileChoice choice;
  choice.name = JoinTypedPath(path, name);
  choice.file = MaterialFileToRead(paths, choice.name);
  const auto header = LoadMaterialHeader(choice.file);
  if (!header) {
    ShowNotice(screen, kFileNotFound);
    return std::nullopt;
  }
  choice.header = *header;
  return choice;
}

void ChooseMaterial(Screen& screen, ProgramState& state) {
  Step step = Step::kCreateOrLoad;
  if (state.material_chosen == 1) {
    step = ContinueMenu(screen, state.paths);
  } else {
    // Set before anything is loaded, yet true on return: the loop below is left only after a
    // successful load, and a failure leads back to the second menu.
    state.material_chosen = 1;
  }
  // A break inside the cases leaves only the switch, so the loop goes on with whatever step was
  // set last; the two returns are the ways out.
  for (;;) {
    switch (step) {
      case Step::kCreateOrLoad:
        ShowMenu(screen, kCreateOrLoadMenu);
        if (MenuKey(screen, "CL") == 'C') {
          // The step is left unchanged, so the same menu comes back after the creation and the new
          // file can be loaded with L.
          CreateMaterialFile(screen, state.paths);
          state.material_chosen = 1;
        } else {
          step = Step::kLoad;
        }
        break;
      case Step::kLoad: {
        const auto choice = AskMaterialFileName(screen, state.paths);
        if (!choice) {
          step = Step::kCreateOrLoad;
          break;
        }
        ClearMessageArea(screen);
        Write(screen, kLoading);
        // Kept only when the material and the spectrum weights are both complete.
        const auto material = LoadMaterialFile(state.paths, choice->file);
        // The weights are read only if the material loaded; otherwise its failure is passed on,
        // and the one test below covers both files.
        const auto spectrum = material ? LoadSpectrumWeights(state.paths) : material.failure();
        if (!material || !spectrum) {
          ShowNotice(screen, kFileNotFound);
          step = Step::kCreateOrLoad;
          break;
        }
        // Both results are assigned together after the test, so a failed load leaves the previous
        // material and weights in memory, never a new material beside old weights.
        state.material = *material;
        state.spectrum = *spectrum;
        return;
      }
      case Step::kSpectrum: {
        // Reached by continuing with the present file: state.material is not touched, and a
        // failure here falls back to the second menu.
        const auto spectrum = LoadSpectrumWeights(state.paths);
        if (!spectrum) {
          ShowNotice(screen, kFileNotFound);
          step = Step::kCreateOrLoad;
          break;
        }
        state.spectrum = *spectrum;
        return;
      }
    }
  }
}

}  // namespace backlaue
