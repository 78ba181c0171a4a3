// The crystal data panel: the current crystal in the left half of the data panel.
#include "ui/crystal_panel.h"

#include <array>
#include <string>

#include "core/number_form.h"
#include "crystal/parameter_lines.h"

namespace backlaue {

namespace {

constexpr int kColumn = 3;
// Indexed by the lattice code minus 1, so the order must follow the codes 1 to 6.
constexpr std::array<std::string_view, 6> kLatticeNames{
    "Primitive Cell",      "Body Centered",       "Face Centered",
    "Face {100} Centered", "Face {010} Centered", "Face {001} Centered"};
constexpr std::array<std::string_view, 7> kSystemTitles{
    "Cubic System",     "Tetragonal System",   "Orthorhombic System", "Monoclinic System",
    "Hexagonal System", "Rhombohedral System", "Triclinic System"};

// Writes the panel from top to bottom: each line goes to the next row, so the order of the calls
// is the layout. It keeps a reference to the screen, which must outlive it.
class PanelWriter {
 public:
  PanelWriter(Screen& screen) : screen_(screen) {}
  void Line(std::string_view text) { Write(screen_, row_++, kColumn, kTextColour, text); }
  void Value(std::string_view label, float value) { Line(std::string(label) + NumberForm(value)); }
  void Angle(std::string_view label, float value) {
    Line(std::string(label) + NumberForm(value) + "degrees");
  }
  void Parameters(const CrystalDefinition& crystal) {
    // ParameterLines decides which lengths and angles are listed and in what order; here they only
    // get their form, with "degrees" after an angle.
    for (const ParameterLine& line : ParameterLines(crystal, ParameterForm::kPanel)) {
      if (line.angle) {
        Angle(line.label, line.value);
      } else {
        Value(line.label, line.value);
      }
    }
  }
  void Distance(float value) {
    Line("Distance");
    Line(" sample-detector" + NumberForm(value) + "cm");
  }

 private:
  Screen& screen_;
  int row_ = 20;
};

}  // namespace

void ShowCrystalPanel(Screen& screen, const CrystalDefinition& crystal) {
  // An unknown system code draws nothing. The title lookup and the default case below rely on this
  // check: without it such a code would be shown as triclinic.
  if (crystal.system < CrystalSystem::kCubic || crystal.system > CrystalSystem::kTriclinic) return;
  PanelWriter panel(screen);
  const bool lattice_known = CodeOf(crystal.lattice) >= 1 && CodeOf(crystal.lattice) <= 6;
  // Writes the lattice name, or writes nothing and returns false for a code outside 1 to 6, which
  // keeps the table index in range.
  auto lattice_line = [&] {
    if (!lattice_known) return false;
    // The tetragonal menu offers this lattice as "Centered", and the panel uses the same word.
    if (crystal.system == CrystalSystem::kTetragonal &&
        crystal.lattice == BravaisLattice::kBodyCentred) {
      panel.Line("Centered");
    } else {
      panel.Line(kLatticeNames[static_cast<size_t>(CodeOf(crystal.lattice) - 1)]);
    }
    return true;
  };
  switch (crystal.system) {
    case CrystalSystem::kCubic:
    case CrystalSystem::kTetragonal:
    case CrystalSystem::kOrthorhombic:
    case CrystalSystem::kMonoclinic:
      panel.Line(kSystemTitles[static_cast<size_t>(CodeOf(crystal.system) - 1)]);
      if (!lattice_line()) return;  // a hand-edited code: the panel stops here
      panel.Parameters(crystal);
      break;
    case CrystalSystem::kHexagonal:
      if (crystal.lattice == BravaisLattice::kRhombohedralOnHexagonal) {
        panel.Line("Hexagonal Notation for");
        panel.Line("Rhombohedral System");
      } else {
        panel.Line("Hexagonal System");
      }
      panel.Parameters(crystal);
      break;
    case CrystalSystem::kRhombohedral:
      panel.Line("Rhombohedral System");
      panel.Parameters(crystal);
      break;
    // After the range check at the top only triclinic is left for this case.
    default:
      panel.Line("Triclinic System");
      panel.Parameters(crystal);
      break;
  }
  // Reached by all systems except after the early return for an unknown lattice, where the
  // parameters and the distance are both left out.
  panel.Distance(crystal.distance);
}

}  // namespace backlaue
