// The message of the film view's status line, broken into lines that fit beside its read-out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace backlaue {

// The message broken at blanks, top line first: every line at most `width` characters, the last
// (bottom) one at most `last_width`, so that the read-out at its right end keeps its place. A word
// longer than a line is cut; beyond `max_lines` lines the last one kept ends in "...".
std::vector<std::string> StatusMessageLines(std::string_view message, std::size_t width,
                                            std::size_t last_width, std::size_t max_lines);

}  // namespace backlaue
