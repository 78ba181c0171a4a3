// Reading a CSV table with a header row, bounded and strict, for the spots files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace backlaue {

// A header with more columns is refused: no table the program reads or writes comes near.
inline constexpr std::size_t kMaxCsvColumns = 4096;

// The cells are kept one after another in one text, so that a table takes a few bytes more than
// its file for each cell however short the cells are.
struct CsvTable {
  std::vector<std::string> header;        // the column names, without surrounding blanks
  std::vector<std::size_t> line_numbers;  // the line on which each row starts
  std::string cells;                      // the text of every cell, row after row
  std::vector<std::uint32_t> cell_ends;   // where each cell ends in cells

  std::size_t RowCount() const { return line_numbers.size(); }
  // The cell of a row (from 0) in a column (from 0, below the header's size).
  std::string_view Cell(std::size_t row, std::size_t column) const;
  // The column of that name, or -1.
  int Column(std::string_view name) const;
};

// Parses comma-separated text: a first line of column names, then rows, each as many cells as
// the header. Fields may be quoted ("a, b" and "" for a quote inside); an optional UTF-8 byte
// order mark, line ends of LF, CR LF or CR alone, and blank lines are accepted. An error names
// the table and the line for a row with the wrong number of cells, an unclosed quote, a repeated
// column name, more than kMaxCsvColumns columns, or more than max_rows rows.
Result<CsvTable> ParseCsvTable(std::string_view text, std::string_view name, std::size_t max_rows);

}  // namespace backlaue
