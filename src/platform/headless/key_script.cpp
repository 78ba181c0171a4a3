// Parsing of key scripts.
#include "platform/headless/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/keys.h"
#include "platform/pointer.h"

namespace backlaue {

namespace {
// Which bound a blank-separated number of `numbers` passes (the first is the wheel's notches when
// `wheel`), or "" when none does; a number too long for any integer passes it too. Text that is
// no number is left to the decoder, which refuses it.
std::string OutOfBounds(std::string_view numbers, bool wheel) {
  size_t i = 0;
  for (int n = 0; i < numbers.size(); ++n) {
    while (i < numbers.size() && numbers[i] == ' ') ++i;
    const size_t end = std::min(numbers.find(' ', i), numbers.size());
    long long value = 0;
    const auto [stop, error] = std::from_chars(numbers.data() + i, numbers.data() + end, value);
    const bool notches = wheel && n == 0;
    const long long bound = notches ? kMaxPointerNotches : kMaxPointerCoordinate;
    if (error == std::errc::result_out_of_range ||
        (error == std::errc{} && (value < -bound || value > bound))) {
      return std::string(notches ? "the notches" : "the coordinates") + " are from " +
             std::to_string(-bound) + " to " + std::to_string(bound);
    }
    i = end;
  }
  return "";
}

// The pointer key of a token, nullopt when the token is none, or why a pointer token is refused.
using PointerTokenResult = PlatformResult<std::optional<std::string>>;

PointerTokenResult NoPointer() { return PointerTokenResult(std::nullopt); }

// A pointer token of the film view: "Click X,Y", "RightClick X,Y", "Wheel N X,Y" or
// "Drag X1,Y1,X2,Y2", in window pixels; nullopt for anything else, and an error when it is one of
// them whose values are out of bounds.
PointerTokenResult PointerToken(std::string_view name) {
  static const std::array<std::pair<std::string_view, std::string_view>, 5> kPointers{
      {{"Click ", "click "},
       {"RightClick ", "rightclick "},
       {"Wheel ", "wheel "},
       {"Drag ", "drag "},
       {"Shift+Drag ", "shiftdrag "}}};
  for (const auto& [prefix, kind] : kPointers) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string numbers(name.substr(prefix.size()));
    // Only the wheel has a blank, between its notches and its place; commas separate the rest.
    const bool wheel = kind == "wheel ";
    const size_t blank = numbers.find(' ');
    if ((blank != std::string::npos) != wheel) return NoPointer();
    if (wheel && numbers.find(' ', blank + 1) != std::string::npos) return NoPointer();
    if (numbers.find(",,") != std::string::npos || numbers.find(", ") != std::string::npos)
      return NoPointer();
    for (char& c : numbers) {
      if (c == ',') c = ' ';
    }
    if (numbers.find_first_not_of("0123456789+- ") != std::string::npos) return NoPointer();
    if (std::string problem = OutOfBounds(numbers, wheel); !problem.empty())
      return PointerTokenResult::Fail(std::move(problem));
    // The decoder checks the count and the form of the numbers.
    const auto event = DecodePointerKey(std::string(1, kPointerMark) + std::string(kind) + numbers);
    if (!event) return NoPointer();
    return PointerTokenResult(PointerKey(*event));
  }
  return NoPointer();
}
}  // namespace

PlatformResult<std::vector<std::string>> ParseKeyScript(std::string_view text) {
  static const std::array<std::pair<std::string_view, std::string>, 21> kNamed{{
      {"Enter", kKeyEnter},
      {"Esc", kKeyEsc},
      {"Backspace", kKeyBackspace},
      {"Space", " "},
      {"Tab", kKeyTab},
      {"Up", kKeyUp},
      {"Down", kKeyDown},
      {"Left", kKeyLeft},
      {"Right", kKeyRight},
      {"PgUp", kKeyPgUp},
      {"PgDn", kKeyPgDn},
      {"Home", kKeyHome},
      {"End", kKeyEnd},
      {"Ins", kKeyIns},
      {"Del", kKeyDel},
      {"lt", "<"},
      {"hash", "#"},
      {"Shift+Up", kKeyShiftUp},
      {"Shift+Down", kKeyShiftDown},
      {"Shift+Left", kKeyShiftLeft},
      {"Shift+Right", kKeyShiftRight},
  }};
  std::vector<std::string> keys;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
      continue;
    }
    if (ch == '<') {
      const size_t close = text.find('>', i);
      const std::string_view name =
          close == std::string_view::npos ? std::string_view{} : text.substr(i + 1, close - i - 1);
      bool found = false;
      for (const auto& [token, key] : kNamed) {
        if (token == name) {
          keys.push_back(key);
          found = true;
          break;
        }
      }
      if (!found) {
        auto pointer = PointerToken(name);
        if (!pointer) {
          return PlatformResult<std::vector<std::string>>::Fail(
              "<" + std::string(name) + "> at offset " + std::to_string(i) + ": " + pointer.error);
        }
        if (*pointer) {
          keys.push_back(std::move(**pointer));
          i = close + 1;
          continue;
        }
        return PlatformResult<std::vector<std::string>>::Fail(
            "unknown key token at offset " + std::to_string(i) + " (write <lt> for <)");
      }
      i = close + 1;
      continue;
    }
    keys.emplace_back(1, ch);
    ++i;
  }
  return keys;
}

}  // namespace backlaue
