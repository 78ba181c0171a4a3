// Outside text (file names, cells and keys read from files) as the program's messages show it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backlaue {

// The bytes of a bad cell or line that a message shows.
inline constexpr std::size_t kShownPieceBytes = 40;

// The text made safe for a terminal or a screen: every byte that is not part of valid UTF-8, every
// control character (C0, DEL, C1), the characters that turn the direction of text or break a line,
// and the backslash are written as escapes (\n, \r, \t, \\, else \xHH for each byte); any other
// character stays as it is. With `longest`, at most that many bytes of the text are shown, cut
// between characters, and "..." follows when some are left out.
std::string PrintableText(std::string_view text, std::size_t longest = std::string_view::npos);

// PrintableText between double quotes, with a double quote inside written as \": how every
// message names a file or shows a piece of a file.
std::string QuotedText(std::string_view text, std::size_t longest = std::string_view::npos);

}  // namespace backlaue
