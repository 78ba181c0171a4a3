// Reading a CSV table with a header row, bounded and strict, for the spots files.
#include "film/csv_table.h"

#include "film/film_numbers.h"

namespace {

using Result = FilmResult<CsvTable>;

// Turns comma-separated text into a header and rows of string cells in a single forward pass.
// ParseCsvTable owns a position and a line counter that NextRecord advances by one record per
// call, so the two must stay in step for error messages to name the right line. The first record
// becomes the header, and each later one must match its cell count. NextRecord returns false both
// at the end of the text and on bad quoting; only a non-empty error string tells these apart.
struct Record {
  std::vector<std::string> cells;
  std::size_t line = 0;
};

// Reads one record from text at position; false at the end of the text. A quoted field may span
// lines; line counts the line ends passed.
bool NextRecord(std::string_view text, size_t& position, size_t& line, Record& record,
                std::string& error) {
  record.cells.clear();
  // Skip blank lines (nothing but blanks) between records.
  while (position < text.size()) {
    size_t end = position;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r')) ++end;
    // Position has not moved yet, so leading blanks of a real record are still there for the field
    // code below. A line of commas alone stops here too and counts as a record.
    if (end < text.size() && text[end] != '\n') break;
    position = end < text.size() ? end + 1 : end;
    if (end < text.size()) ++line;
  }
  if (position >= text.size()) return false;
  // Kept apart from the running counter, which moves on when a quoted field spans lines.
  record.line = line;
  std::string cell;
  bool quoted_cell = false;
  while (true) {
    // Blanks may stand before the opening quote of a field.
    size_t start = position;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    if (start < text.size() && text[start] == '"') {
      // A quoted field, up to its closing quote.
      quoted_cell = true;
      position = start + 1;
      while (true) {
        if (position >= text.size()) {
          error = "line " + std::to_string(record.line) + ": a quoted field is not closed";
          return false;
        }
        const char c = text[position++];
        if (c == '"') {
          // A doubled quote stands for one: "a ""b""" gives a "b". A single quote ends the field.
          if (position < text.size() && text[position] == '"') {
            cell += '"';
            ++position;
            continue;
          }
          break;
        }
        if (c == '\n') ++line;
        cell += c;
      }
      // Only blanks may follow the closing quote within the field.
      while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
        ++position;
      if (position < text.size() && text[position] != ',' && text[position] != '\n' &&
          text[position] != '\r') {
        error = "line " + std::to_string(line) + ": text follows a closing quote";
        return false;
      }
    }
    while (position < text.size() && text[position] != ',' && text[position] != '\n') {
      // Drops the CR of a CR LF pair, or one that ends the text; a CR before any other character
      // stays in the cell.
      if (text[position] != '\r' || (position + 1 < text.size() && text[position + 1] != '\n')) {
        cell += text[position];
      }
      ++position;
    }
    // Quoting keeps blanks inside the quotes, while an unquoted cell is trimmed.
    record.cells.push_back(quoted_cell ? cell : std::string(TrimFilmText(cell)));
    cell.clear();
    quoted_cell = false;
    // Tested only after the push, so text ending in "a," still gives a second, empty cell.
    if (position >= text.size()) return true;
    if (text[position] == '\n') {
      ++position;
      ++line;
      return true;
    }
    ++position;  // the comma
  }
}

}  // namespace

int CsvTable::Column(std::string_view name) const {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

FilmResult<CsvTable> ParseCsvTable(std::string_view text, std::string_view name,
                                   std::size_t max_rows) {
  const std::string table = QuotedName(name);
  // Left in place, the mark would become part of the first column name and Column would not find
  // it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvTable result;
  size_t position = 0, line = 1;
  Record record;
  std::string error;
  if (!NextRecord(text, position, line, record, error)) {
    return Result::Fail(table + (error.empty() ? " is empty: it has no header line" : " " + error));
  }
  result.header = record.cells;
  for (size_t i = 0; i < result.header.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      // Unnamed columns may repeat; only real names must be unique, since Column returns the first
      // match.
      if (!result.header[i].empty() && result.header[i] == result.header[j]) {
        return Result::Fail(table + " line " + std::to_string(record.line) + ": the column " +
                            QuotedText(result.header[i], kShownPieceBytes) + " appears twice");
      }
    }
  }
  while (NextRecord(text, position, line, record, error)) {
    if (record.cells.size() != result.header.size()) {
      return Result::Fail(table + " line " + std::to_string(record.line) + ": " +
                          std::to_string(record.cells.size()) + " fields where the header has " +
                          std::to_string(result.header.size()));
    }
    // Tested before the push, so exactly max_rows rows pass and the next one fails.
    if (result.rows.size() >= max_rows) {
      return Result::Fail(table + " has more than " + std::to_string(max_rows) + " rows");
    }
    result.rows.push_back(record.cells);
    result.line_numbers.push_back(record.line);
  }
  // The loop also ends on a quoting error, which must not pass for a complete table.
  if (!error.empty()) return Result::Fail(table + " " + error);
  return Result::Ok(std::move(result));
}
