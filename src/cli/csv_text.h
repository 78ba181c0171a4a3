// Reading a CSV text with a header row: its lines split into fields, and its size bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CsvText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each with as many fields as the header
  std::vector<int> line_numbers;               // of each row in the text, from 1
};

// Fields are separated by commas, blanks around them are dropped, and a field in double quotes
// may hold commas ("" is a quote). Empty lines are skipped. nullopt with the reason, naming its
// line, when a line has another number of fields than the header, a quote is left open, or
// there are more than `max_rows` rows.
std::optional<CsvText> ParseCsvText(std::string_view text, size_t max_rows, std::string& error);

// The index of a header name, or -1.
int CsvColumn(const CsvText& csv, std::string_view name);

// The text of a regular file of at most `max_bytes`; nullopt with the reason otherwise.
// `too_large` tells a file that is there but too large from one that cannot be read.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t max_bytes, bool& too_large);
