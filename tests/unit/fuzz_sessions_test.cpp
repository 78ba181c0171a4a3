// Seeded sessions through every dialogue, extreme answers included: no crash, hang or NaN.
//
// Each session must end by its end sequence or at a question when its keys are used up, and may
// never show or write a number that is not finite. The generator reads the screen at every
// question, as a person would: the typing cursor (or the refusal of the last line) says a line is
// asked and the prompt left of it which value; white letters say a menu is waiting and which keys
// it takes; a screen without the frame is the model view. Each answer is drawn from a table of
// usual values with a share of extreme ones. The keys given are kept as a key script, which
// replays the same run through RunSession.
//
// BACKLAUE_FUZZ_CASES (number of sessions), BACKLAUE_FUZZ_SEED (seed of the first),
// BACKLAUE_FUZZ_TEST_INDEX (largest maximum test index typed as a usual answer) and
// BACKLAUE_FUZZ_LOG (a file that receives each seed before its run, to find a hang or a crash)
// let a long hunt run the same generator by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "crystal/last_crystal.h"
#include "geometry/geometry.h"
#include "platform/font.h"
#include "platform/headless/dumps.h"
#include "platform/keys.h"
#include "platform/printer_target.h"
#include "support/file_support.h"
#include "support/session_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// std::mt19937 is defined bit for bit by the standard; only its raw output is used, so that a
// seed gives the same session everywhere.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  size_t Below(size_t n) { return n == 0 ? 0 : engine_() % n; }
  bool Chance(double p) { return static_cast<double>(engine_()) < p * 4294967296.0; }
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<size_t>(high - low) + 1));
  }
  double Uniform(double low, double high) {
    return low + (high - low) * (engine_() / 4294967296.0);
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  std::mt19937 engine_;
};

// ---------------------------------------------------------------------------------------------
// What a session may be given.

struct FuzzOptions {
  // The search visits (2N + 1)^6 pairs of planes at most: small N keeps sessions short.
  int largest_test_index = 4;
};

// Crystals in the last-crystal form: system, lattice, a, b, c, gamma, beta, alpha, distance.
const std::vector<std::string> kLastCrystals = {
    "1,3,4.05,4.05,4.05,90,90,90,5",      // aluminium
    "1,3,5.431,5.431,5.431,90,90,90,3",   // silicon
    "1,3,5.64,5.64,5.64,90,90,90,3",      // rock salt
    "1,2,3.165,3.165,3.165,90,90,90,4",   // tungsten
    "5,1,2.665,2.665,4.947,120,90,90,3",  // zinc
    "5,7,4.76,4.76,12.99,120,90,90,3",    // corundum on hexagonal axes
    "6,1,5,5,5,60,60,60,3.5",
    "2,2,3,3,5,90,90,90,3",
    "3,6,4,5,6,90,90,90,3",
    "4,1,5,6,7,90,100,90,3",
    "7,1,5,6,7,80,95,100,3",
};

// Hand-edited last-crystal files that no dialogue writes.
const std::vector<std::string> kImpossibleLastCrystals = {
    "1,3,0,0,0,90,90,90,5",
    "1,3,4,4,4,90,90,90,0",
    "1,3,1E39,1E39,1E39,90,90,90,5",
    "1,3,4,4,4,90,90,90,1E-30",
    "1,3,-4,-4,-4,90,90,90,5",
    "7,1,5,5,5,60,60,130,3",
    "1,3,4,4,4,90,90,90,1E38",
    "1,3,4,4,4,0,0,0,5",
    "5,7,1E30,1E30,1E-30,120,90,90,3",
    "1,3,1E-30,1E-30,1E-30,90,90,90,5",
};

// Broken last-crystal files: the program asks for a crystal at once.
const std::vector<std::string> kUnreadableLastCrystals = {
    "",
    "garbage",
    "1,3,4.05,4.05,4.05,90,90,90",
    "9,9,4,4,4,90,90,90,5",
    "1,3,nan,4,4,90,90,90,5",
    "1,7,4,4,4,90,90,90,5",
    "99999,1,4,4,4,90,90,90,5",
};

std::string MaterialText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// An aluminium-like material with one atom and the given values in place of the usual ones.
std::string OneAtomMaterial(const std::string& coefficient, const std::string& z,
                            const std::string& x, const std::string& absorption) {
  std::vector<std::string> lines = {coefficient, "1", "1", z, "1", x, "0", "0"};
  for (int i = 0; i < 24; ++i) lines.push_back(absorption);
  return MaterialText(lines);
}

// Material files with values that no material has, loaded under the name BAD.
const std::vector<std::string> kHostileMaterials = {
    "",
    OneAtomMaterial("0", "13", "1E38", "50"),
    OneAtomMaterial("0", "13", "3E38", "50"),
    OneAtomMaterial("1E30", "13", "0", "50"),
    OneAtomMaterial("-1E30", "13", "0", "50"),
    OneAtomMaterial("0", "13", "0", "0"),
    OneAtomMaterial("0", "13", "0", "-50"),
    OneAtomMaterial("0", "13", "0", "1E38"),
    OneAtomMaterial("0", "200", "0", "50"),
    OneAtomMaterial("0", "0", "0", "50"),
    MaterialText({"0", "32767", "1", "13", "32767", "0", "0", "0"}),
    MaterialText({"0", "-1", "-1"}),
    MaterialText({"0", "2", "1", "13", "1", "0", "0", "0"}),  // fewer atoms than counted
};

std::string Repeated(const std::string& value, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += value + "\r\n";
  return text;
}

// Installation data shadowed in the working directory by broken copies: name and contents.
const std::vector<std::pair<std::string, std::vector<std::string>>> kBrokenData = {
    {"p1w.ima", {"", "garbage", "99999999 -5 1E30 640480", Repeated("5005", 100)}},
    {"p2w.ima", {"", "garbage", "99999999 -5 1E30 640480", Repeated("5005", 100)}},
    {"fuenpel.pel",
     {"", "1 2 3", Repeated("1E38", 66), Repeated("-1", 66), Repeated("0", 66), "nan"}},
    {"debye.tem", {"", "1", Repeated("1E38", 71), Repeated("-1", 71), "abc"}},
    {"ele/e13.ele",
     {"", "1.9", Repeated("1E38", 81), Repeated("0", 81), Repeated("-1", 81), "7.95,abc"}},
    {"ele/e14.ele", {"", Repeated("1E38", 81), Repeated("0", 81)}},
    {"ele/e17.ele", {"", Repeated("1E-38", 81), Repeated("-3E38", 81)}},
};

// ---------------------------------------------------------------------------------------------
// Answers.

// A typed value: usual ones, and extreme ones at the given share.
struct Pool {
  std::vector<std::string> usual;
  std::vector<std::string> extreme;
  double extreme_share = 0.15;
};

const Pool kLengths{
    {"4.05", "5.431", "5.64", "2.665", "4.947", "3.61", "6", "2.5", "10", "3.1"},
    {"0", "-1", "1E30", "1E-30", "32768", "99999", ".5", "3E38", "1E-45", "-0", "1E-8"}};
const Pool kAngles{{"90", "95.5", "60", "100", "120", "75", "110", "89.9", "80", "91"},
                   {"0", "180", "179.9", "-1", "1E30", "360", "1E-30", "-90", "270", "1E-5"}};
const Pool kDistances{{"3", "5", "2.5", "4", "3.5"},
                      {"0", "-1", "1E30", "1E-30", "99999", ".5", "1E-6", "3E38", "1E-45"}};
const Pool kSimulationIndices{
    {"2", "3", "4", "5", "6", "8", "10", "12"},
    {"0", "-1", "1", "49", "50", "99999", "32767", "32768", "-32768", "1E30", ".5", "1.5", "2.5"}};
const Pool kPlaneIndices{{"0", "1", "1", "2", "-1", "3", "-2"},
                         {"32767", "-32768", "99999", "1E30", ".5", "1.5", "-0", "300"}};
const Pool kRotations{{"0", "10", "30", "45", "90", "180", "360", "-45", "12.5", "7"},
                      {"1E30", "-1E30", "3E38", "1E-30", "99999", "32768", "1E7"}};
const Pool kLevels{{"0", "5", "10", "30", "50", "90", "100"},
                   {"-5", "100.5", "1E30", "-1E30", "1E-30", "99999", "-100"},
                   0.2};
const Pool kAngularTolerances{{"0.5", "1", "2", "1.5"},
                              {"0", "-1", "1E30", "1E-30", "180", "99999", "90"}};
const Pool kIndexTolerances{{"0.1", "0.15", "0.2"}, {"0", "-1", "1E30", "1E-30", "0.5", "2"}};
const Pool kFractions{{"0", ".5", ".25", ".75", "0.3333333", "0"},
                      {"1E30", "-1", "3E38", "1E-30", "99999", "-3E38"},
                      0.1};
const Pool kSetIndices{{"0", "1", "1", "2", "-1", "3", ".5", "1.5"},
                       {"1E30", "3E38", "-3E38", "1E-30", "99999"}};
const Pool kSpotExtremes{
    {}, {"0", "-1", "1E30", "1E-30", "99999", "-0", "3E38", "1E20", "50"}, 1.0};
const Pool kDebyeTemperatures{
    {"", "300", "400", "428", "645", "343", "2400", "2100"},
    {"0", "-5", "abc", "1E30", "1E-30", ".5", "99999", "nan", "inf", "1E-20"},
    0.3};
const Pool kAtomCounts{{"1", "2", "8", "4"}, {"0", "-1", "32767"}};
const Pool kKindCounts{{"1", "1", "2", "3"}, {"0", "-1", "32767", "5"}, 0.1};
const Pool kAtomicNumbers{{"13", "14", "11", "17", "30", "29", "26", "31", "33"},
                          {"0", "-1", "200", "32767", "99", "93", "1", "92"}};
const Pool kAtomsOfAKind{{"1", "2", "1", "4"}, {"0", "-1", "32767", "9"}, 0.1};
const Pool kAnyValue{{"1", "0", "2"}, {"1E30", "-1", "abc", ""}};

// Lines that the line input refuses ("Redo from start"), typed now and then before the answer.
const std::vector<std::string> kRefusedLines = {"abc", "1E",  "--1",      "1..2", "nan",
                                                "inf", "NaN", "Infinity", "0x10", "1,5",
                                                "+",   "e5",  "1E400",    "."};
const std::vector<std::string> kRefusedReals = {"1E39", "-4E38"};
const std::vector<std::string> kRefusedIntegers = {"40000", "-32769", "1E5"};

// Free text (titles, names) stays on the screen for a while: without the letters of nan and inf
// and without a question mark it cannot pass for a number that is not finite.
constexpr std::string_view kSafeLetters = "BCDEGHJKLMOPQRSTUVWXYZ0123456789 -_.,;:!()<>#";

const std::vector<std::string> kSampleMaterials = {"AL",   "SI", "NACL", "ZN", "CU", "FE",
                                                   "GAAS", "GE", "LIF",  "MG", "NI", "W"};

std::string RandomCase(Dice& dice, std::string text) {
  for (char& c : text) {
    if (dice.Chance(0.3)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string SafeText(Dice& dice, int longest) {
  std::string text;
  const int length = dice.Between(0, longest);
  for (int i = 0; i < length; ++i) text += kSafeLetters[dice.Below(kSafeLetters.size())];
  return text;
}

std::string Draw(Dice& dice, const Pool& pool) {
  if (pool.usual.empty() || (!pool.extreme.empty() && dice.Chance(pool.extreme_share))) {
    return dice.Pick(pool.extreme);
  }
  return dice.Pick(pool.usual);
}

// ---------------------------------------------------------------------------------------------
// Reading the screen.

struct Cell {
  int row = 0;     // from 1
  int column = 0;  // from 1
};

// The screen text as the dumps read it (the character whose glyph a cell shows in one colour on
// black), read straight from the pixel array because the user reads it at every question: a cell
// row of eight pixels is one 64-bit word, so that black rows cost one comparison.
std::string ScreenText(const Framebuffer& fb) {
  using GlyphBits = std::array<uint8_t, kCellHeight>;
  static const std::map<GlyphBits, char> lookup = [] {
    std::map<GlyphBits, char> table;
    for (int c = 33; c <= 126; ++c)
      table.emplace(kFontGlyphs[static_cast<size_t>(c)], static_cast<char>(c));
    return table;
  }();
  const uint8_t* pixels = fb.pixels();
  std::string text(static_cast<size_t>(kTextRows) * (kTextColumns + 1), ' ');
  for (int row = 0; row < kTextRows; ++row) {
    text[(static_cast<size_t>(row) * (kTextColumns + 1)) + kTextColumns] = '\n';
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t* cell = pixels +
                            (static_cast<std::ptrdiff_t>(row) * kCellHeight * kScreenWidth) +
                            (static_cast<std::ptrdiff_t>(column) * kCellWidth);
      GlyphBits bits{};
      uint8_t colour = 0;
      bool one_colour = true;
      for (int y = 0; one_colour && y < kCellHeight; ++y) {
        uint64_t word;
        std::memcpy(&word, cell + (static_cast<std::ptrdiff_t>(y) * kScreenWidth), sizeof word);
        if (word == 0) continue;
        uint8_t line = 0;
        for (int x = 0; x < kCellWidth; ++x) {
          const uint8_t p = cell[y * kScreenWidth + x];
          if (p == 0) continue;
          if (colour != 0 && p != colour) one_colour = false;
          colour = p;
          line = static_cast<uint8_t>(line | (0x80 >> x));
        }
        bits[static_cast<size_t>(y)] = line;
      }
      if (!one_colour || colour == 0) continue;
      if (const auto found = lookup.find(bits); found != lookup.end()) {
        text[(static_cast<size_t>(row) * (kTextColumns + 1)) + column] = found->second;
      }
    }
  }
  return text;
}

std::string RowText(const std::string& text, int row) {
  return text.substr(static_cast<size_t>(row - 1) * (kTextColumns + 1), kTextColumns);
}

bool IsFramedScreen(const Framebuffer& fb) {
  // The frames of the pattern window; the model view has its picture strip there.
  return fb.GetPixel(449, 59) == 15 && fb.GetPixel(631, 301) == 15 && fb.GetPixel(11, 204) == 15;
}

// The cell in which line input waits: its typing bar (colour 10 on the three lowest pixel rows)
// with nothing above it, or the refusal of the last line (its field is then the one asked before).
std::optional<Cell> TypingCursor(const Framebuffer& fb, const std::string& text) {
  for (int row = 14; row <= 28; ++row) {
    const size_t refusal = RowText(text, row).find("Redo from start");
    if (refusal != std::string::npos) return Cell{row, static_cast<int>(refusal) + 1};
  }
  for (int row = 14; row <= 28; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
      bool bar = true;
      for (int y = kCellHeight - 3; bar && y < kCellHeight; ++y) {
        for (int x = 0; bar && x < kCellWidth; ++x) bar = fb.GetPixel(x0 + x, y0 + y) == 10;
      }
      for (int y = 0; bar && y < kCellHeight - 3; ++y) {
        for (int x = 0; bar && x < kCellWidth; ++x) bar = fb.GetPixel(x0 + x, y0 + y) == 0;
      }
      if (bar) return Cell{row, column};
    }
  }
  return std::nullopt;
}

int CellColour(const Framebuffer& fb, int row, int column) {
  const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (const int p = fb.GetPixel(x0 + x, y0 + y); p != 0) return p;
    }
  }
  return 0;
}

// The hot letters of a waiting menu: the white characters of the message area and data panel.
std::string HotLetters(const std::string& text, const Framebuffer& fb) {
  std::string letters;
  for (int row = 14; row <= 28; ++row) {
    const std::string line = RowText(text, row);
    for (int column = 1; column <= kTextColumns; ++column) {
      const char c = line[static_cast<size_t>(column - 1)];
      if (c == ' ' || CellColour(fb, row, column) != 15) continue;
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (letters.find(upper) == std::string::npos) letters += upper;
    }
  }
  return letters;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// What a number that is not finite looks like: the number form shows " ? ", printf shows nan or
// inf in any case.
std::optional<std::string> NotFiniteText(std::string_view text) {
  if (text.find(" ? ") != std::string_view::npos) return std::string("\" ? \"");
  const std::string lower = Lower(text);
  for (const char* word : {"nan", "inf"}) {
    if (lower.find(word) != std::string::npos) return std::string("\"") + word + "\"";
  }
  return std::nullopt;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// ---------------------------------------------------------------------------------------------
// The values a line asks for.

enum class Field {
  kLength,
  kAngle,
  kDistance,
  kSimulationIndex,
  kPlaneIndex,
  kRotation,
  kLevel,
  kTitle,
  kTestIndex,
  kAngularTolerance,
  kIndexTolerance,
  kCoordinateX,
  kCoordinateY,
  kLoadName,
  kPath,
  kNewName,
  kDebye,
  kAtomCount,
  kKindCount,
  kAtomicNumber,
  kKindAtoms,
  kFraction,
  kSetIndex,
  kUnknown,
};

enum class Kind { kReal, kInteger, kText };

Kind KindOf(Field field) {
  switch (field) {
    case Field::kSimulationIndex:
    case Field::kPlaneIndex:
    case Field::kTestIndex:
    case Field::kAtomCount:
    case Field::kKindCount:
    case Field::kAtomicNumber:
    case Field::kKindAtoms:
      return Kind::kInteger;
    case Field::kTitle:
    case Field::kLoadName:
    case Field::kPath:
    case Field::kNewName:
    case Field::kDebye:
    case Field::kUnknown:
      return Kind::kText;
    default:
      return Kind::kReal;
  }
}

struct PromptField {
  std::string_view prompt;
  Field field;
};

const std::vector<PromptField> kPromptFields = {
    {"Parameter =", Field::kLength},
    {"Parameter a=", Field::kLength},
    {"Parameter b=", Field::kLength},
    {"Parameter c=", Field::kLength},
    {"Parameter=", Field::kLength},
    {"Angle (degrees) ac=", Field::kAngle},
    {"Angle=", Field::kAngle},
    {"Angle (degrees) bc (alpha)=", Field::kAngle},
    {"Angle (degrees) ac (beta)=", Field::kAngle},
    {"Angle (degrees) ab (gamma)=", Field::kAngle},
    {"Sample-to-detector distance (cm)?", Field::kDistance},
    {"Maximum Miller index for simulation?", Field::kSimulationIndex},
    {"Rotation alpha=", Field::kRotation},
    {"Rotation beta=", Field::kRotation},
    {"Rotation gamma=", Field::kRotation},
    {"Detection level?", Field::kLevel},
    {"Saturation level?", Field::kLevel},
    {"Title?", Field::kTitle},
    {"Maximum Miller index to test?", Field::kTestIndex},
    {"Maximum angular tolerance?", Field::kAngularTolerance},
    {"Maximum index tolerance?", Field::kIndexTolerance},
    {"Coordinate X=", Field::kCoordinateX},
    {"Coordinate Y=", Field::kCoordinateY},
    {"x=", Field::kFraction},
    {"y=", Field::kFraction},
    {"z=", Field::kFraction},
};

bool Shows(const std::string& text, std::string_view words) {
  return text.find(words) != std::string::npos;
}

Field FieldAt(const std::string& text, const Cell& cursor) {
  const std::string left =
      TrimRight(RowText(text, cursor.row).substr(0, static_cast<size_t>(cursor.column - 1)));
  if (EndsWith(left, "Index h=") || EndsWith(left, "Index k=") || EndsWith(left, "Index l=")) {
    return Shows(text, "Plane to set:") ? Field::kSetIndex : Field::kPlaneIndex;
  }
  for (const PromptField& p : kPromptFields) {
    if (EndsWith(left, p.prompt)) return p.field;
  }
  if (!left.empty()) return Field::kUnknown;
  // Lines without a prompt of their own: the question above them says what they are.
  if (Shows(text, "Name of the file to load")) return Field::kLoadName;
  if (Shows(text, "path?")) return Field::kPath;
  if (Shows(text, "Name of the new file")) return Field::kNewName;
  if (Shows(text, "Input Debye temperature")) return Field::kDebye;
  // (The notice of a refused line may stand over the question on the row above.)
  if (Shows(text, "Atomic number of the"))
    return cursor.row == 15 ? Field::kAtomicNumber : Field::kKindAtoms;
  if (Shows(text, "Number of atoms of the unit cell"))
    return cursor.row == 15 ? Field::kAtomCount : Field::kKindCount;
  return Field::kUnknown;
}

// ---------------------------------------------------------------------------------------------
// The user at the keyboard.

// Spots of a known orientation of the current crystal, so that the search finds it.
struct SpotPlan {
  std::vector<std::array<std::string, 2>> spots;
};

// One session's character: how often it takes each road.
struct Temper {
  double identification = 0.5;
  double intensities = 0.4;
  double change_crystal = 0.15;
  double model_view = 0.35;
};

struct Tally {
  int answers = 0;
  int unknown_lines = 0;
  int model_views = 0;
  int searches = 0;
  int browsed = 0;
  int simulations = 0;
};

class FuzzPlatform : public Platform {
 public:
  FuzzPlatform(uint32_t seed, const FuzzOptions& options, const DataPaths& paths,
               std::string printer_target, size_t budget, std::vector<std::string> extra_names)
      : dice_(seed),
        options_(options),
        paths_(paths),
        printer_target_(std::move(printer_target)),
        budget_(budget),
        load_names_(std::move(extra_names)) {
    temper_.identification = dice_.Pick(std::vector<double>{0.15, 0.5, 0.8});
    temper_.intensities = dice_.Pick(std::vector<double>{0.15, 0.5, 0.8});
    temper_.change_crystal = dice_.Pick(std::vector<double>{0.05, 0.15, 0.35});
    temper_.model_view = dice_.Pick(std::vector<double>{0.1, 0.35, 0.7});
  }

  void Present(const Framebuffer&) override {}
  std::string PollKey() override { return ""; }
  std::string WaitKey(const Framebuffer& fb) override {
    if (queue_.empty()) {
      if (keys_.size() >= budget_) throw RunEnded{3};
      Look(fb);
    }
    std::string key = queue_.front();
    queue_.pop_front();
    keys_.push_back(key);
    return key;
  }
  void Bell() override {}
  void RunCommand(std::string_view) override {}
  std::unique_ptr<PrinterChannel> OpenPrinter() override {
    return OpenPrinterTarget(printer_target_, WorkPath(paths_, "."));
  }

  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<std::string>& problems() const { return problems_; }
  const Tally& tally() const { return tally_; }
  // Notes a screen that shows a number that is not finite.
  void CheckScreen(const std::string& text) {
    if (const auto bad = NotFiniteText(text)) {
      problems_.push_back("after key " + std::to_string(keys_.size()) + " the screen shows " +
                          *bad + ":\n" + text);
    }
  }

 private:
  void Look(const Framebuffer& fb) {
    ++tally_.answers;
    const std::string text = ScreenText(fb);
    CheckScreen(text);
    if (!IsFramedScreen(fb)) return ModelView();
    if (const auto cursor = TypingCursor(fb, text)) return Line(text, *cursor);
    const std::string letters = HotLetters(text, fb);
    if (!letters.empty()) return Menu(text, letters);
    AnyKey();
  }

  void Type(const std::string& line) {
    if (dice_.Chance(0.02)) queue_.push_back(kKeyBackspace);  // on the empty line
    for (const char c : line) {
      // Now and then a slip that is taken back, or a key that line input does not take.
      if (dice_.Chance(0.03)) {
        queue_.push_back(std::string(1, kSafeLetters[dice_.Below(kSafeLetters.size())]));
        queue_.push_back(kKeyBackspace);
      }
      if (dice_.Chance(0.01)) queue_.push_back(dice_.Pick(kIgnoredInLines));
      queue_.push_back(std::string(1, c));
    }
    queue_.push_back(kKeyEnter);
  }

  void Line(const std::string& text, const Cell& cursor) {
    // A refused line is asked again by the same prompt, which the notice may cover.
    const Field field = Shows(text, "Redo from start") ? last_field_ : FieldAt(text, cursor);
    last_field_ = field;
    if (field == Field::kUnknown) {
      ++tally_.unknown_lines;
      if (const char* log = std::getenv("BACKLAUE_FUZZ_LOG")) {
        std::ofstream(log, std::ios::app)
            << "unknown line at " << cursor.row << "," << cursor.column << ":\n"
            << text;
      }
    }
    const Kind kind = KindOf(field);
    if (kind != Kind::kText && dice_.Chance(0.08)) {
      std::vector<std::string> refused = kRefusedLines;
      const auto& more = kind == Kind::kReal ? kRefusedReals : kRefusedIntegers;
      refused.insert(refused.end(), more.begin(), more.end());
      return Type(dice_.Pick(refused));
    }
    Type(Answer(field, text));
  }

  std::string Answer(Field field, const std::string& text) {
    switch (field) {
      case Field::kLength:
        return Draw(dice_, kLengths);
      case Field::kAngle:
        return Draw(dice_, kAngles);
      case Field::kDistance:
        return Draw(dice_, kDistances);
      case Field::kSimulationIndex:
        ++tally_.simulations;
        return Draw(dice_, kSimulationIndices);
      case Field::kPlaneIndex:
        return Draw(dice_, kPlaneIndices);
      case Field::kRotation:
        return Draw(dice_, kRotations);
      case Field::kLevel:
        return Draw(dice_, kLevels);
      case Field::kTitle:
        return SafeText(dice_, 60);  // past column 80 now and then
      case Field::kTestIndex: {
        std::vector<std::string> usual;
        for (int n = 1; n <= options_.largest_test_index; ++n) usual.push_back(std::to_string(n));
        std::vector<std::string> extreme = {"0", "-1", "40", "99999", "-32768", "1.5"};
        std::string answer = Draw(dice_, Pool{usual, extreme, 0.1});
        test_index_ = std::atoi(answer.c_str());
        return answer;
      }
      case Field::kAngularTolerance:
        return Draw(dice_, kAngularTolerances);
      case Field::kIndexTolerance:
        return Draw(dice_, kIndexTolerances);
      case Field::kCoordinateX:
      case Field::kCoordinateY:
        return Coordinate(field, text);
      case Field::kLoadName:
        return LoadName();
      case Field::kPath:
        return Path();
      case Field::kNewName:
        return NewName();
      case Field::kDebye:
        return Draw(dice_, kDebyeTemperatures);
      case Field::kAtomCount:
        return Draw(dice_, kAtomCounts);
      case Field::kKindCount:
        return Draw(dice_, kKindCounts);
      case Field::kAtomicNumber:
        return Draw(dice_, kAtomicNumbers);
      case Field::kKindAtoms:
        return Draw(dice_, kAtomsOfAKind);
      case Field::kFraction:
        return Draw(dice_, kFractions);
      case Field::kSetIndex:
        return Draw(dice_, kSetIndices);
      case Field::kUnknown:
        break;
    }
    return Draw(dice_, kAnyValue);
  }

  std::string LoadName() {
    if (dice_.Chance(0.05)) return "TOOLONGNAME";
    if (dice_.Chance(0.05)) return "NOFILE";
    if (dice_.Chance(0.02)) return "";
    if (!load_names_.empty() && dice_.Chance(0.3))
      return RandomCase(dice_, dice_.Pick(load_names_));
    return RandomCase(dice_, dice_.Pick(kSampleMaterials));
  }

  std::string Path() {
    if (dice_.Chance(0.05)) return "nodir";
    if (dice_.Chance(0.05)) return ".";
    std::string data = BACKLAUE_SOURCE_DATA;
    if (data.size() <= 50 && dice_.Chance(0.05)) return data;
    return "";
  }

  std::string NewName() {
    if (dice_.Chance(0.1)) return "ABCDEGHJKL";  // too long
    if (dice_.Chance(0.03)) return "";
    std::string name = "FZ" + std::to_string(dice_.Below(4));
    if (dice_.Chance(0.2)) name = dice_.Pick(kSampleMaterials);
    if (std::find(load_names_.begin(), load_names_.end(), name) == load_names_.end())
      load_names_.push_back(name);
    return name;
  }

  // Spot i of the identification: the heading says which.
  std::string Coordinate(Field field, const std::string& text) {
    const std::string heading = RowText(text, 14);
    size_t spot = 0;
    if (Shows(heading, "SECOND FUNDAMENTAL")) {
      spot = 1;
    } else if (!Shows(heading, "FIRST FUNDAMENTAL")) {
      spot = static_cast<size_t>(std::max(1, std::atoi(heading.c_str())) - 1);
    }
    if (spot == 0 && field == Field::kCoordinateX) {
      PlanSpots();
      ++tally_.searches;
    }
    if (dice_.Chance(0.06)) return Draw(dice_, kSpotExtremes);
    if (spot >= plan_.spots.size()) return dice_.Chance(0.3) ? "" : "0";  // ends the list
    return plan_.spots[spot][field == Field::kCoordinateX ? 0 : 1];
  }

  // Film coordinates of the planes of the crystal turned by random angles, as the simulation
  // would draw them; a few random spots otherwise.
  void PlanSpots() {
    plan_.spots.clear();
    const CrystalDefinition crystal = ReadLastCrystal(paths_).value_or(CrystalDefinition{});
    const int wanted = dice_.Between(2, 9);
    if (!CellIsPossible(crystal) || dice_.Chance(0.1)) {
      for (int i = 0; i < wanted; ++i) {
        plan_.spots.push_back(
            {std::to_string(dice_.Uniform(-3, 3)), std::to_string(dice_.Uniform(-3, 3))});
      }
      return;
    }
    const int m = std::clamp(test_index_, 1, 3);
    const math::Vec3f turn{static_cast<float>(dice_.Uniform(0, 360)),
                           static_cast<float>(dice_.Uniform(0, 360)),
                           static_cast<float>(dice_.Uniform(0, 360))};
    std::vector<math::Vec3f> used;
    for (int attempt = 0; attempt < 300 && static_cast<int>(plan_.spots.size()) < wanted;
         ++attempt) {
      const math::Vec3f hkl{static_cast<float>(dice_.Between(-m, m)),
                            static_cast<float>(dice_.Between(-m, m)),
                            static_cast<float>(dice_.Between(-m, m))};
      if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) continue;
      const bool parallel = std::any_of(used.begin(), used.end(), [&](const math::Vec3f& u) {
        const float cx = u[1] * hkl[2] - u[2] * hkl[1], cy = u[2] * hkl[0] - u[0] * hkl[2],
                    cz = u[0] * hkl[1] - u[1] * hkl[0];
        return cx == 0 && cy == 0 && cz == 0;
      });
      if (parallel) continue;
      math::Vec3f v = hkl;
      v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
      v = RotateVector(turn, v);
      v = DiffractedDirection(v);
      if (!(v[0] > 0.2f)) continue;
      const float x = -crystal.distance * v[1] / v[0], y = crystal.distance * v[2] / v[0];
      if (std::fabs(x) > 4 * crystal.distance || std::fabs(y) > 4 * crystal.distance) continue;
      if (std::fabs(x) < 1e-3f && std::fabs(y) < 1e-3f) continue;
      used.push_back(hkl);
      plan_.spots.push_back({std::to_string(x), std::to_string(y)});
    }
  }

  double YesShare(const std::string& text) const {
    if (Shows(text, "To change crystal data")) return temper_.change_crystal;
    if (Shows(text, "Look up the model on the screen?")) return temper_.model_view;
    if (Shows(text, "Hard copy?")) return 0.3;
    if (Shows(text, "Print Miller indexes?")) return 0.25;
    if (Shows(text, "Do you want to see the spots identification?")) return 0.9;
    return 0.5;
  }

  // Weight of each hot letter in the menu on the screen.
  double Weight(const std::string& text, const std::string& letters, char letter) const {
    if (letters == "YN") {
      const double yes = YesShare(text);
      return letter == 'Y' ? yes : 1.0 - yes;
    }
    if (Shows(text, "What kind of work"))
      return letter == 'I' ? temper_.identification : 1 - temper_.identification;
    if (Shows(text, "ith intensities"))
      return letter == 'W' ? temper_.intensities : 1 - temper_.intensities;
    if (Shows(text, "revious solution")) {
      return letter == 'S' ? 4.0 : letter == 'N' ? 2.0 : letter == 'E' ? 1.2 : 1.0;
    }
    if (Shows(text, "ee simulation")) return letter == 'R' ? 1.0 : 3.0;
    if (Shows(text, "ontinue with the present file"))
      return letter == 'C' ? 5.0 : letter == 'L' ? 2.0 : 1.0;
    if (Shows(text, "reate a material file")) return letter == 'L' ? 4.0 : 1.0;
    if (Shows(text, "ix detection and saturation levels")) return letter == 'C' ? 1.5 : 1.0;
    return 1.0;
  }

  void Menu(const std::string& text, const std::string& letters) {
    if (dice_.Chance(0.004)) {
      queue_.push_back(kKeyEsc);  // ends the program
      return;
    }
    if (dice_.Chance(0.1)) {
      // Keys that the menu ignores.
      for (int i = dice_.Between(1, 3); i > 0; --i) {
        const std::string key = dice_.Pick(kMenuJunk);
        if (key.size() == 1 &&
            letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])))) !=
                std::string::npos) {
          continue;
        }
        queue_.push_back(key);
      }
    }
    double total = 0;
    for (const char c : letters) total += Weight(text, letters, c);
    double pick = dice_.Uniform(0, total);
    char chosen = letters.back();
    for (const char c : letters) {
      pick -= Weight(text, letters, c);
      if (pick < 0) {
        chosen = c;
        break;
      }
    }
    if (Shows(text, "revious solution") && chosen == 'S') ++tally_.browsed;
    const char key = dice_.Chance(0.3)
                         ? static_cast<char>(std::tolower(static_cast<unsigned char>(chosen)))
                         : chosen;
    queue_.push_back(std::string(1, key));
  }

  void AnyKey() { queue_.push_back(dice_.Pick(kAnyKeys)); }

  void ModelView() {
    ++tally_.model_views;
    for (int i = dice_.Between(1, 40); i > 0; --i) queue_.push_back(dice_.Pick(kCursorKeys));
    if (dice_.Chance(0.25)) queue_.push_back(dice_.Pick(kModelViewEnds));
  }

  inline static const std::vector<std::string> kIgnoredInLines = {
      kKeyUp, kKeyLeft, kKeyTab, kKeyEsc, kKeyPgDn, kKeyHome, kKeyDel};
  inline static const std::vector<std::string> kMenuJunk = {
      "1", "9", " ", kKeyEnter, kKeyUp, kKeyTab, kKeyBackspace, kKeyHome, "Z", "x", "?", kKeyPgDn};
  inline static const std::vector<std::string> kAnyKeys = {kKeyEsc, kKeyEnter, " ",    "x",
                                                           "Y",     "N",       kKeyUp, "1"};
  // Moves, steps, their letter aliases (H K M P I Q) and keys that only sound the bell.
  inline static const std::vector<std::string> kCursorKeys = {
      kKeyUp,    kKeyDown, kKeyLeft, kKeyRight, kKeyUp,   kKeyDown, kKeyLeft, kKeyRight,
      kKeyUp,    kKeyDown, kKeyLeft, kKeyRight, kKeyPgUp, kKeyPgDn, kKeyPgUp, "H",
      "K",       "M",      "P",      "I",       "Q",      "h",      "o",      "1",
      kKeyEnter, kKeyHome, kKeyIns,  kKeyDel,   kKeyTab};
  inline static const std::vector<std::string> kModelViewEnds = {kKeyEnd, kKeyEnd, kKeyEsc, "O"};

  Dice dice_;
  FuzzOptions options_;
  Temper temper_;
  DataPaths paths_;
  std::string printer_target_;
  size_t budget_;
  std::vector<std::string> load_names_;
  std::deque<std::string> queue_;
  std::vector<std::string> keys_;
  std::vector<std::string> problems_;
  SpotPlan plan_;
  int test_index_ = 1;
  Field last_field_ = Field::kUnknown;
  Tally tally_;
};

// ---------------------------------------------------------------------------------------------
// One session.

std::string KeyToken(const std::string& key) {
  static const std::map<std::string, std::string> kNames = {
      {kKeyEnter, "<Enter>"}, {kKeyEsc, "<Esc>"},   {kKeyBackspace, "<Backspace>"},
      {" ", "<Space>"},       {kKeyTab, "<Tab>"},   {kKeyUp, "<Up>"},
      {kKeyDown, "<Down>"},   {kKeyLeft, "<Left>"}, {kKeyRight, "<Right>"},
      {kKeyPgUp, "<PgUp>"},   {kKeyPgDn, "<PgDn>"}, {kKeyHome, "<Home>"},
      {kKeyEnd, "<End>"},     {kKeyIns, "<Ins>"},   {kKeyDel, "<Del>"},
      {"<", "<lt>"},          {"#", "<hash>"}};
  const auto found = kNames.find(key);
  return found != kNames.end() ? found->second : key;
}

// The key script of the keys, one line per answer (a line ends after Enter).
std::string KeyScript(const std::vector<std::string>& keys) {
  std::string script;
  for (const std::string& key : keys) {
    script += KeyToken(key);
    if (key == kKeyEnter) script += "\n";
  }
  return script;
}

struct FuzzCase {
  uint32_t seed = 0;
  std::map<std::string, std::string> files;
  size_t budget = 0;
  std::vector<std::string> extra_names;  // material names the case provides
};

FuzzCase MakeCase(uint32_t seed) {
  Dice dice(seed ^ 0x9e3779b9u);
  FuzzCase c;
  c.seed = seed;
  c.budget = static_cast<size_t>(dice.Between(30, 700));
  const size_t crystal_choice = dice.Below(10);
  if (crystal_choice < 6) {
    c.files["XTALULT.ORN"] = dice.Pick(kLastCrystals) + "\r\n";
  } else if (crystal_choice == 6) {
    c.files["XTALULT.ORN"] = dice.Pick(kUnreadableLastCrystals) + "\r\n";
  } else if (crystal_choice == 7) {
    c.files["XTALULT.ORN"] = dice.Pick(kImpossibleLastCrystals) + "\r\n";
  }
  if (dice.Chance(0.05))
    c.files["printer.pcl/keep"] = "";  // a printer target that cannot be opened
  if (dice.Chance(0.2)) {
    for (int i = dice.Between(1, 2); i > 0; --i) {
      const auto& [name, contents] = dice.Pick(kBrokenData);
      c.files[name] = dice.Pick(contents);
    }
  }
  if (dice.Chance(0.3)) {
    c.files["BAD.mat"] = dice.Pick(kHostileMaterials);
    c.extra_names.push_back("BAD");
  }
  return c;
}

struct FuzzRun {
  int status = -1;
  std::string script;
  std::vector<std::string> problems;
  std::string text;  // the screen at the end
  Tally tally;
  fs::path workdir;
};

void CheckFiles(const FuzzCase& c, const fs::path& workdir, std::vector<std::string>& problems) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(workdir, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const bool crystal = name == kLastCrystalFile;
    const bool printed = name == kDefaultPrinterFile;
    if (!crystal && !printed && !EndsWith(Lower(name), ".mat")) continue;
    const auto content = ReadTestFile(entry.path());
    if (!content) {
      problems.push_back(name + " cannot be read back");
      continue;
    }
    const auto given = c.files.find(name);
    if (given != c.files.end() && given->second == *content) continue;  // as the case gave it
    if (const auto bad = NotFiniteText(*content); bad && !printed) {
      problems.push_back(name + " holds " + *bad + ":\n" + content->substr(0, 2000));
    } else if (!printed && content->find('?') != std::string::npos) {
      problems.push_back(name + " holds \"?\":\n" + content->substr(0, 2000));
    } else if (printed && bad) {
      problems.push_back("the printer stream holds " + *bad);
    }
    if (crystal) {
      const auto read = ParseLastCrystal(*content);
      if (!read || !CellIsPossible(*read))
        problems.push_back("the program wrote an impossible crystal: " + *content);
    }
  }
}

FuzzRun RunFuzzCase(const FuzzCase& c, const FuzzOptions& options) {
  static int counter = 0;
  FuzzRun run;
  run.workdir = fs::path(BACKLAUE_BUILD_DIR) / "fuzz_work" /
                (std::to_string(getpid()) + "-" + std::to_string(++counter));
  fs::remove_all(run.workdir);
  fs::create_directories(run.workdir);
  for (const auto& [name, content] : c.files) {
    const fs::path path = run.workdir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  const DataPaths paths = SourceDataPaths(run.workdir);
  FuzzPlatform platform(c.seed, options, paths, (run.workdir / kDefaultPrinterFile).string(),
                        c.budget, c.extra_names);
  Framebuffer fb;
  try {
    run.status = RunProgramWith(platform, fb, paths);
  } catch (const std::exception& e) {
    run.problems.push_back(std::string("exception: ") + e.what());
  }
  run.text = ScreenTextDump(fb);
  if (ScreenText(fb) != run.text)
    run.problems.push_back("the screen reader of the sessions differs from the dump");
  platform.CheckScreen(run.text);
  run.problems.insert(run.problems.end(), platform.problems().begin(), platform.problems().end());
  if (run.status != 0 && run.status != 3)
    run.problems.push_back("status " + std::to_string(run.status));
  CheckFiles(c, run.workdir, run.problems);
  run.script = KeyScript(platform.keys());
  run.tally = platform.tally();
  return run;
}

std::string CaseReport(const FuzzCase& c, const FuzzRun& run) {
  std::string report = "seed " + std::to_string(c.seed) + ", files:";
  for (const auto& [name, content] : c.files)
    report += " " + name + "=[" + TrimRight(content) + "]";
  report += "\nkeys:\n" + run.script + "\nproblems:\n";
  for (const std::string& p : run.problems) report += p + "\n";
  return report;
}

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

void RunBatch(const FuzzOptions& options, long default_cases, long default_seed) {
  const long cases = EnvNumber("BACKLAUE_FUZZ_CASES", default_cases);
  const long first = EnvNumber("BACKLAUE_FUZZ_SEED", default_seed);
  const char* log_path = std::getenv("BACKLAUE_FUZZ_LOG");
  Tally total;
  for (long i = 0; i < cases; ++i) {
    const uint32_t seed = static_cast<uint32_t>(first + i);
    if (log_path) std::ofstream(log_path, std::ios::app) << seed << std::endl;
    const FuzzCase c = MakeCase(seed);
    const FuzzRun run = RunFuzzCase(c, options);
    EXPECT_TRUE(run.problems.empty()) << CaseReport(c, run);
    total.answers += run.tally.answers;
    total.unknown_lines += run.tally.unknown_lines;
    total.model_views += run.tally.model_views;
    total.searches += run.tally.searches;
    total.browsed += run.tally.browsed;
    total.simulations += run.tally.simulations;
    // Every seventh session is replayed from its key script: the script is the whole story.
    if (i % 7 == 0 || !run.problems.empty()) {
      const SessionResult replay = RunSession(run.script, c.files);
      EXPECT_EQ(replay.status, run.status) << CaseReport(c, run);
      EXPECT_EQ(replay.text, run.text) << CaseReport(c, run);
      fs::remove_all(replay.workdir);
    }
    if (run.problems.empty()) fs::remove_all(run.workdir);
  }
  // The sessions must reach the dialogues they are meant to walk, or they test little.
  if (cases >= 50) {
    EXPECT_GT(total.searches, cases / 10);
    EXPECT_GT(total.browsed, cases / 20);
    EXPECT_GT(total.simulations, cases / 5);
    EXPECT_GT(total.model_views, cases / 20);
    EXPECT_LT(total.unknown_lines, total.answers / 100 + 1);
  }
  if (log_path) {
    std::ofstream(log_path, std::ios::app)
        << "answers " << total.answers << " unknown lines " << total.unknown_lines << " searches "
        << total.searches << " browsed " << total.browsed << " simulations " << total.simulations
        << " model views " << total.model_views << std::endl;
  }
}

TEST(FuzzSessions, NoRunCrashesHangsOrShowsANumberThatIsNotFinite) {
  FuzzOptions options;
  options.largest_test_index = static_cast<int>(EnvNumber("BACKLAUE_FUZZ_TEST_INDEX", 4));
  RunBatch(options, 70, 1);
}

}  // namespace
