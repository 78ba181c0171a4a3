// The notice texts that several dialogues show at the same places.
#pragma once

#include "ui/screen.h"

namespace backlaue {

inline constexpr ScreenText kFileNotFound{15, 22, kTextColour, "File not found"};
inline constexpr ScreenText kNonPossibleDatas{15, 20, kTextColour, "Non possible datas"};
inline constexpr ScreenText kNonPossibleIndexes{15, 19, kTextColour, "Non possible indexes"};
// A name refused above the question asked again: the new material file's question and the
// question of the file to load stand at different places, so each has its own.
inline constexpr ScreenText kTooLongNewName{14, 11, kTextColour,
                                            "Too long name (maximum 8 characters)"};
inline constexpr ScreenText kTooLongLoadName{14, 23, kTextColour, "Too long name"};
inline constexpr ScreenText kFileNotWritten{15, 16, kTextColour, "File could not be written"};

}  // namespace backlaue
