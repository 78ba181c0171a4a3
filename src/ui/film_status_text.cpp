// The message of the film view's status line, broken into lines that fit beside its read-out.
#include "ui/film_status_text.h"

#include <algorithm>

namespace backlaue {

namespace {

constexpr std::string_view kCut = "...";

// Greedy breaking at blanks into lines of at most width (at least 1) characters.
std::vector<std::string> Break(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (needed <= width) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        line = word.substr(0, width);
        word.remove_prefix(width);
        lines.push_back(std::move(line));
        line.clear();
      } else {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<std::string> StatusMessageLines(std::string_view message, std::size_t width,
                                            std::size_t last_width, std::size_t max_lines) {
  width = std::max<std::size_t>(width, 1);
  last_width = std::clamp<std::size_t>(last_width, 1, width);
  max_lines = std::max<std::size_t>(max_lines, 1);
  if (message.size() <= last_width) return {std::string(message)};
  std::vector<std::string> lines = Break(message, width);
  if (lines.back().size() > last_width) {
    const std::vector<std::string> tail = Break(lines.back(), last_width);
    lines.pop_back();
    lines.insert(lines.end(), tail.begin(), tail.end());
  }
  if (lines.size() > max_lines) {
    lines.resize(max_lines);
    std::string& last = lines.back();
    // The last line kept is the bottom one, beside the read-out.
    if (last.size() + kCut.size() > last_width)
      last.resize(last_width > kCut.size() ? last_width - kCut.size() : 0);
    last += kCut;
  }
  return lines;
}

}  // namespace backlaue
