// The notices that several dialogues share.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

inline constexpr ScreenText kFileNotFound{15, 22, kTextColour, "File not found"};
inline constexpr ScreenText kFileNotWritten{15, 16, kTextColour, "File could not be written"};

// "File not found" until a key is pressed; sets state.load_failed.
void FileNotFoundNotice(Screen& screen, ProgramState& state);
