// The keys of the film view, as H shows them.
#pragma once

#include <array>
#include <string_view>

// Holds the help as a compile-time table of text pairs, in reading order; it binds no keys, so a
// changed key needs its row here changed by hand.
struct FilmViewHelpLine {
  // Views a string literal, which lives as long as the program; text built at run time would need
  // an owner that outlives the row.
  std::string_view keys;
  // Where a row pairs two keys, a slash splits their effects in the same order: with ", ." the
  // comma lowers the threshold and the full stop raises it.
  std::string_view action;
};

// The count must follow the rows: one row too many fails to compile, but one too few compiles and
// leaves an empty pair at the end.
inline constexpr std::array<FilmViewHelpLine, 27> kFilmViewHelp{{
    {"Wheel, + -", "zoom about the pointer (keys: about the middle)"},
    {"Drag, arrows", "move the film"},
    {"0", "the whole film"},
    {"C", "automatic contrast (limits on the status line)"},
    {"[ ]", "darker / lighter black limit"},
    {"{ }", "darker / lighter white limit"},
    {"L", "log scale on or off"},
    {"I", "inverted grey on or off"},
    {"D", "dark spots: search the inverted image"},
    {"V", "histogram of the pixels, limits marked, on or off"},
    {"S", "find the spots"},
    {", .", "lower / raise the threshold and find again"},
    {"Click", "add the spot of the peak there, at its centre"},
    {"Right click", "remove the nearest spot"},
    {"B, then click", "set the beam centre there"},
    {"U", "undo the last edit (spots, beam centre)"},
    {"K", "type the crystal: a file name or nine values"},
    {"O", "simulated spots of the orientation on or off"},
    {"N", "labels: all, strongest 30, lowest index 30, none"},
    {"X", "index the spots: the orientations that fit them"},
    {"Tab", "the next of the orientations found"},
    {"R", "refine orientation and camera; residuals as lines"},
    {"A", "the setting angles of a plane, with uncertainties"},
    {"P", "write the report IMAGE.report.pdf (and .png)"},
    {"Pointer", "names the pixel or the reflection under it"},
    {"H", "this help on or off"},
    {"Esc", "close the help, stop the work, or save and leave"},
}};
