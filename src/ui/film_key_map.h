// The keys of the film view: one table gives both what a key does and the help screen that H
// shows, so that the two cannot disagree.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace backlaue {

enum class FilmCommand {
  kZoomIn,
  kZoomOut,
  kPanLeft,
  kPanRight,
  kPanUp,
  kPanDown,
  kFit,
  kAutoContrast,
  kDarkerBlack,
  kLighterBlack,
  kDarkerWhite,
  kLighterWhite,
  kLogScale,
  kInvertedGrey,
  kDarkSpots,
  kHistogram,
  kFindSpots,
  kLowerThreshold,
  kRaiseThreshold,
  kSetCentre,
  kUndo,
  kRedo,
  kTypeCrystal,
  kOverlay,
  kLabels,
  kIndex,
  kGrains,
  kNextOrientation,
  kRefine,
  kTurnMode,
  kCoarseLeft,
  kCoarseRight,
  kCoarseUp,
  kCoarseDown,
  kZones,
  kStereogram,
  kWulffNet,
  kSettingAngles,
  kReport,
  kHelp,
  kEscape,
};

// A key and its command. A letter stands for itself in either case. An alias is a second key of
// the command shown before it that the help does not name (= beside +, unshifted on most
// keyboards).
struct FilmKey {
  std::string_view key;
  FilmCommand command = FilmCommand::kHelp;
  bool alias = false;
};

// A line of the help: the keys (and pointer actions) as shown, what they do, and the keys it binds.
struct FilmKeyLine {
  std::string_view keys;
  std::string_view action;
  std::array<FilmKey, 4> bindings{};  // the unused ones have an empty key
};

inline constexpr std::string_view kFilmArrowLeft("\0\x4b", 2);
inline constexpr std::string_view kFilmArrowRight("\0\x4d", 2);
inline constexpr std::string_view kFilmArrowUp("\0\x48", 2);
inline constexpr std::string_view kFilmArrowDown("\0\x50", 2);
inline constexpr std::string_view kFilmShiftLeft("\0\x4bS", 3);
inline constexpr std::string_view kFilmShiftRight("\0\x4dS", 3);
inline constexpr std::string_view kFilmShiftUp("\0\x48S", 3);
inline constexpr std::string_view kFilmShiftDown("\0\x50S", 3);

inline constexpr std::array<FilmKeyLine, 35> kFilmKeyMap{{
    {"Wheel, + -",
     "zoom about the pointer (keys: about the middle)",
     {{{"+", FilmCommand::kZoomIn},
       {"=", FilmCommand::kZoomIn, true},
       {"-", FilmCommand::kZoomOut}}}},
    {"Drag, arrows",
     "move the film",
     {{{kFilmArrowLeft, FilmCommand::kPanLeft},
       {kFilmArrowRight, FilmCommand::kPanRight},
       {kFilmArrowUp, FilmCommand::kPanUp},
       {kFilmArrowDown, FilmCommand::kPanDown}}}},
    {"0", "the whole film", {{{"0", FilmCommand::kFit}}}},
    {"C", "automatic contrast (limits on the status line)", {{{"C", FilmCommand::kAutoContrast}}}},
    {"[ ]",
     "darker / lighter black limit",
     {{{"[", FilmCommand::kDarkerBlack}, {"]", FilmCommand::kLighterBlack}}}},
    {"{ }",
     "darker / lighter white limit",
     {{{"{", FilmCommand::kDarkerWhite}, {"}", FilmCommand::kLighterWhite}}}},
    {"L", "log scale on or off", {{{"L", FilmCommand::kLogScale}}}},
    {"I", "inverted grey on or off", {{{"I", FilmCommand::kInvertedGrey}}}},
    {"D", "dark spots: search the inverted image", {{{"D", FilmCommand::kDarkSpots}}}},
    {"V", "histogram of the pixels, limits marked, on or off", {{{"V", FilmCommand::kHistogram}}}},
    {"S", "find the spots", {{{"S", FilmCommand::kFindSpots}}}},
    {", .",
     "lower / raise the threshold and find again",
     {{{",", FilmCommand::kLowerThreshold}, {".", FilmCommand::kRaiseThreshold}}}},
    {"Click", "add the spot of the peak there, at its centre", {}},
    {"Right click", "remove the nearest spot", {}},
    {"B, then click", "set the beam centre there", {{{"B", FilmCommand::kSetCentre}}}},
    {"U", "undo the last edit or turn (spots, centre, turns)", {{{"U", FilmCommand::kUndo}}}},
    {"Y", "redo the turn undone last", {{{"Y", FilmCommand::kRedo}}}},
    {"K", "type the crystal: a file name or nine values", {{{"K", FilmCommand::kTypeCrystal}}}},
    {"O", "simulated spots of the orientation on or off", {{{"O", FilmCommand::kOverlay}}}},
    {"N", "labels: all, strongest 30, lowest index 30, none", {{{"N", FilmCommand::kLabels}}}},
    {"X", "index the spots: the orientations that fit them", {{{"X", FilmCommand::kIndex}}}},
    {"M", "index up to 3 grains, each in its own colour", {{{"M", FilmCommand::kGrains}}}},
    {"Tab", "the next of the orientations found", {{{"\t", FilmCommand::kNextOrientation}}}},
    {"R", "refine orientation, camera (from a turn by hand)", {{{"R", FilmCommand::kRefine}}}},
    {"T", "turn mode: drag 0.05 deg per pixel, arrows 0.1 deg", {{{"T", FilmCommand::kTurnMode}}}},
    {"Shift+arrows",
     "turn by 1 deg (outside turn mode: move the film)",
     {{{kFilmShiftLeft, FilmCommand::kCoarseLeft},
       {kFilmShiftRight, FilmCommand::kCoarseRight},
       {kFilmShiftUp, FilmCommand::kCoarseUp},
       {kFilmShiftDown, FilmCommand::kCoarseDown}}}},
    {"Shift+drag", "turn about the beam (wheel: 0.5 deg a notch)", {}},
    {"Z", "zone lines of the axes up to index 3 on or off", {{{"Z", FilmCommand::kZones}}}},
    {"G", "stereogram of the poles on or off (a drag turns)", {{{"G", FilmCommand::kStereogram}}}},
    {"W", "Wulff net of the stereogram on or off", {{{"W", FilmCommand::kWulffNet}}}},
    {"A",
     "the setting angles of a plane, with uncertainties",
     {{{"A", FilmCommand::kSettingAngles}}}},
    {"P", "write the report IMAGE.report.pdf (and .png)", {{{"P", FilmCommand::kReport}}}},
    {"Pointer", "names the pixel, reflection or zone under it", {}},
    {"H", "this help on or off", {{{"H", FilmCommand::kHelp}}}},
    {"Esc",
     "close help or turn mode, stop work, save and leave",
     {{{"\x1b", FilmCommand::kEscape}}}},
}};

// The command of a key (a key string of platform/keys.h), the first binding of the table that
// takes it; none for a key the table does not bind.
constexpr std::optional<FilmCommand> FilmCommandOfKey(std::string_view key) {
  const auto upper = [](std::string_view k) {
    return k.size() == 1 && k[0] >= 'a' && k[0] <= 'z' ? static_cast<char>(k[0] - 'a' + 'A') : '\0';
  };
  for (const FilmKeyLine& line : kFilmKeyMap) {
    for (const FilmKey& binding : line.bindings) {
      if (binding.key.empty()) continue;
      if (binding.key == key || (binding.key.size() == 1 && binding.key[0] == upper(key)))
        return binding.command;
    }
  }
  return std::nullopt;
}

}  // namespace backlaue
