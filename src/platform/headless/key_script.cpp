// Parsing of key scripts.
#include "platform/headless/key_script.h"

#include <array>
#include <cctype>
#include <utility>

#include "platform/keys.h"
#include "platform/pointer.h"

namespace {
// A pointer token of the film view: "Click X,Y", "RightClick X,Y", "Wheel N X,Y" or
// "Drag X1,Y1,X2,Y2", in window pixels; nullopt for anything else.
std::optional<std::string> PointerToken(std::string_view name) {
  static const std::array<std::pair<std::string_view, std::string_view>, 4> kPointers{{
      {"Click ", "click "}, {"RightClick ", "rightclick "}, {"Wheel ", "wheel "}, {"Drag ", "drag "}}};
  for (const auto& [prefix, kind] : kPointers) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string numbers(name.substr(prefix.size()));
    // Only the wheel has a blank, between its notches and its place; commas separate the rest.
    const bool wheel = kind == "wheel ";
    const size_t blank = numbers.find(' ');
    if ((blank != std::string::npos) != wheel) return std::nullopt;
    if (wheel && numbers.find(' ', blank + 1) != std::string::npos) return std::nullopt;
    if (numbers.find(",,") != std::string::npos || numbers.find(", ") != std::string::npos) return std::nullopt;
    for (char& c : numbers) {
      if (c == ',') c = ' ';
    }
    // The decoder checks the count and the form of the numbers.
    const auto event = DecodePointerKey(std::string(1, kPointerMark) + std::string(kind) + numbers);
    if (!event) return std::nullopt;
    return PointerKey(*event);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::vector<std::string>> ParseKeyScript(std::string_view text, std::string& error) {
  static const std::array<std::pair<std::string_view, std::string>, 17> kNamed{{
      {"Enter", kKeyEnter}, {"Esc", kKeyEsc},     {"Backspace", kKeyBackspace},
      {"Space", " "},       {"Tab", kKeyTab},     {"Up", kKeyUp},
      {"Down", kKeyDown},   {"Left", kKeyLeft},   {"Right", kKeyRight},
      {"PgUp", kKeyPgUp},   {"PgDn", kKeyPgDn},   {"Home", kKeyHome},
      {"End", kKeyEnd},     {"Ins", kKeyIns},     {"Del", kKeyDel},
      {"lt", "<"},          {"hash", "#"},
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
        if (auto pointer = PointerToken(name)) {
          keys.push_back(std::move(*pointer));
          i = close + 1;
          continue;
        }
        error = "unknown key token at offset " + std::to_string(i) + " (write <lt> for <)";
        return std::nullopt;
      }
      i = close + 1;
      continue;
    }
    keys.emplace_back(1, ch);
    ++i;
  }
  return keys;
}
