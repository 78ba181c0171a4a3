// Outside text (file names, cells and keys read from files) as the program's messages show it.
#include "core/quoted_text.h"

#include <cstdint>

namespace backlaue {

namespace {

// The length of the valid UTF-8 character at the start of `text` and its code point; 0 when the
// bytes there are no such character (a stray continuation byte, an overlong form, a surrogate,
// a code point beyond U+10FFFF, or a cut sequence).
std::size_t CharacterAt(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t first = byte(0);
  std::size_t length = 0;
  if (first < 0x80) {
    code = first;
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters that a terminal takes as commands, or that make the text read otherwise than it is:
// the C0 and C1 controls, DEL, the line and paragraph separators and the direction controls.
bool IsUnsafe(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x200E && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x061C;
}

void AppendEscaped(std::string& shown, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : bytes) {
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\t':
        shown += "\\t";
        break;
      default: {
        const auto b = static_cast<std::uint8_t>(c);
        shown += "\\x";
        shown += kDigits[b >> 4];
        shown += kDigits[b & 0x0Fu];
      }
    }
  }
}

std::string Shown(std::string_view text, std::size_t longest, bool quoted) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = CharacterAt(text.substr(at), code);
    const bool valid = length != 0;
    if (!valid) length = 1;
    if (at + length > longest) break;
    const std::string_view character = text.substr(at, length);
    if (!valid || IsUnsafe(code)) {
      AppendEscaped(shown, character);
    } else if (code == '\\' || (quoted && code == '"')) {
      shown += '\\';
      shown += character;
    } else {
      shown += character;
    }
    at += length;
  }
  if (at < text.size()) shown += "...";
  return shown;
}

}  // namespace

std::string PrintableText(std::string_view text, std::size_t longest) {
  return Shown(text, longest, false);
}

std::string QuotedText(std::string_view text, std::size_t longest) {
  return "\"" + Shown(text, longest, true) + "\"";
}

}  // namespace backlaue
