// Reading a CSV table with a header row, bounded and strict, for the spots files.
#include "image/csv_table.h"

#include <limits>
#include <unordered_set>

#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the line end at position: 2 for CR LF, 1 for LF or a CR alone, 0 for none.
size_t LineEnd(std::string_view text, size_t position) {
  if (position >= text.size()) return 0;
  if (text[position] == '\n') return 1;
  if (text[position] != '\r') return 0;
  return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
}

// Where the cells of a record go: at most room of them are kept, all of them counted, so that a
// record far longer than its header costs no memory.
struct CellSink {
  std::string& text;
  std::vector<std::uint32_t>& ends;
  size_t room = 0;
  size_t count = 0;
};

// What reading a record came to, when it did not fail.
enum class RecordRead { kRecord, kEnd };

// Reads one record from text at position into sink; kEnd at the end of the text. A quoted field
// may span lines; line counts the line ends passed and record_line is the record's first.
Result<RecordRead> NextRecord(std::string_view text, size_t& position, size_t& line,
                              size_t& record_line, CellSink& sink) {
  sink.count = 0;
  // Skip blank lines (nothing but blanks) between records.
  while (position < text.size()) {
    size_t end = position;
    while (end < text.size() && IsBlank(text[end])) ++end;
    const size_t line_end = LineEnd(text, end);
    if (end < text.size() && line_end == 0) break;
    position = end + line_end;
    if (line_end > 0) ++line;
  }
  if (position >= text.size()) return RecordRead::kEnd;
  record_line = line;
  while (true) {
    const bool keep = sink.count < sink.room;
    // Blanks may stand before the opening quote of a field.
    size_t start = position;
    while (start < text.size() && IsBlank(text[start])) ++start;
    if (start < text.size() && text[start] == '"') {
      // A quoted field, up to its closing quote.
      position = start + 1;
      while (true) {
        if (position >= text.size()) {
          return Error{ErrorKind::kDamaged,
                       "line " + std::to_string(record_line) + ": a quoted field is not closed"};
        }
        if (text[position] == '"') {
          ++position;
          if (position >= text.size() || text[position] != '"') break;
        } else if (const size_t line_end = LineEnd(text, position); line_end > 0) {
          if (keep) sink.text.append(text.substr(position, line_end));
          position += line_end;
          ++line;
          continue;
        }
        if (keep) sink.text += text[position];
        ++position;
      }
      // Only blanks may follow the closing quote within the field.
      while (position < text.size() && IsBlank(text[position])) ++position;
      if (position < text.size() && text[position] != ',' && LineEnd(text, position) == 0) {
        return Error{ErrorKind::kDamaged,
                     "line " + std::to_string(line) + ": text follows a closing quote"};
      }
    } else {
      size_t end = position;
      while (end < text.size() && text[end] != ',' && LineEnd(text, end) == 0) ++end;
      if (keep) sink.text.append(TrimText(text.substr(position, end - position)));
      position = end;
    }
    if (keep) sink.ends.push_back(static_cast<std::uint32_t>(sink.text.size()));
    ++sink.count;
    if (position >= text.size()) return RecordRead::kRecord;
    if (const size_t line_end = LineEnd(text, position); line_end > 0) {
      position += line_end;
      ++line;
      return RecordRead::kRecord;
    }
    ++position;  // the comma
  }
}

}  // namespace

std::string_view CsvTable::Cell(std::size_t row, std::size_t column) const {
  const size_t index = row * header.size() + column;
  const size_t begin = index == 0 ? 0 : cell_ends[index - 1];
  return std::string_view(cells).substr(begin, cell_ends[index] - begin);
}

int CsvTable::Column(std::string_view name) const {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

Result<CsvTable> ParseCsvTable(std::string_view text, std::string_view name, std::size_t max_rows) {
  const std::string table = QuotedText(name);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The cells are found by 32-bit offsets.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return Error{ErrorKind::kCannotRead, table + " is too large for a table"};
  CsvTable result;
  size_t position = 0, line = 1, record_line = 1;
  {
    std::string names;
    std::vector<std::uint32_t> ends;
    CellSink sink{names, ends, kMaxCsvColumns};
    const auto header = NextRecord(text, position, line, record_line, sink);
    if (!header) return Error{ErrorKind::kDamaged, table + " " + header.error};
    if (*header == RecordRead::kEnd)
      return Error{ErrorKind::kDamaged, table + " is empty: it has no header line"};
    if (sink.count > kMaxCsvColumns) {
      return Error{ErrorKind::kDamaged, table + " line " + std::to_string(record_line) +
                                            ": the header has " + std::to_string(sink.count) +
                                            " columns, more than the " +
                                            std::to_string(kMaxCsvColumns) + " read"};
    }
    result.header.reserve(ends.size());
    for (size_t i = 0, begin = 0; i < ends.size(); begin = ends[i++])
      result.header.push_back(names.substr(begin, ends[i] - begin));
  }
  std::unordered_set<std::string_view> seen;
  for (const std::string& column : result.header) {
    if (!column.empty() && !seen.insert(column).second) {
      return Error{ErrorKind::kDamaged, table + " line " + std::to_string(record_line) +
                                            ": the column " + QuotedText(column, kShownPieceBytes) +
                                            " appears twice"};
    }
  }
  // Room for every cell at once: each ends at a separator or the end of the text, and holds
  // less than the text between them, so that the cells take at most five times their text.
  size_t separators = 0;
  for (size_t i = position; i < text.size(); ++i)
    separators += text[i] == ',' || text[i] == '\n' || text[i] == '\r' ? 1 : 0;
  result.cells.reserve(text.size() - position - separators);
  result.cell_ends.reserve(separators + 1);
  CellSink sink{result.cells, result.cell_ends, result.header.size()};
  while (true) {
    const auto record = NextRecord(text, position, line, record_line, sink);
    if (!record) return Error{ErrorKind::kDamaged, table + " " + record.error};
    if (*record == RecordRead::kEnd) break;
    if (sink.count != result.header.size()) {
      return Error{ErrorKind::kDamaged, table + " line " + std::to_string(record_line) + ": " +
                                            std::to_string(sink.count) +
                                            " fields where the header has " +
                                            std::to_string(result.header.size())};
    }
    if (result.RowCount() >= max_rows) {
      return Error{ErrorKind::kDamaged,
                   table + " has more than " + std::to_string(max_rows) + " rows"};
    }
    result.line_numbers.push_back(record_line);
  }
  return Result<CsvTable>::Ok(std::move(result));
}

}  // namespace backlaue
