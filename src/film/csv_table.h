// Reading a CSV table with a header row, bounded and strict, for the spots files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "film/film_result.h"

struct CsvTable {
  std::vector<std::string> header;             // the column names, without surrounding blanks
  std::vector<std::vector<std::string>> rows;  // each as many cells as the header
  std::vector<std::size_t> line_numbers;       // the line on which each row starts

  // The column of that name, or -1.
  int Column(std::string_view name) const;
};

// Parses comma-separated text: a first line of column names, then rows. Fields may be quoted
// ("a, b" and "" for a quote inside); an optional UTF-8 byte order mark, CR LF line ends and
// blank lines are accepted. An error names the table and the line for a row with the wrong number
// of cells, an unclosed quote, a repeated column name, or more than max_rows rows.
FilmResult<CsvTable> ParseCsvTable(std::string_view text, std::string_view name,
                                   std::size_t max_rows);
