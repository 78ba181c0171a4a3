// The crystal data panel: the current crystal in the left half of the data panel.
#pragma once

#include "crystal/crystal.h"
#include "ui/screen.h"

namespace backlaue {

void ShowCrystalPanel(Screen& screen, const CrystalDefinition& crystal);

}  // namespace backlaue
