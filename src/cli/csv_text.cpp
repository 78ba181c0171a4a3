// Reading a CSV text with a header row: its lines split into fields, and its size bounded.
#include "cli/csv_text.h"

#include <filesystem>

#include "core/files.h"

namespace {

// Turns CSV text into a header and rows, and reads a file into memory within a size limit.
// ParseCsvText cuts the text at newlines first and hands each line that is not blank to SplitLine,
// reusing one field buffer throughout. Because the cut comes before quotes are looked at, a quoted
// field cannot run over a line break.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The fields of one line; false when a quote is left open.
bool SplitLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes is one literal quote: "a""b" gives a"b. Skipping the second
      // one keeps it from closing the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && Trimmed(field).empty()) {
      // Only blanks may stand before an opening quote, and they are dropped here; in ab"c the
      // quote is an ordinary character.
      quoted = was_quoted = true;
      field.clear();
    } else if (c == ',') {
      // Blanks inside quotes are kept: " a " stays as it is, while the same text unquoted becomes
      // a.
      fields.push_back(was_quoted ? field : std::string(Trimmed(field)));
      field.clear();
      was_quoted = false;
    } else if (!(was_quoted && (c == ' ' || c == '\t' || c == '\r'))) {
      field += c;
    }
  }
  if (quoted) return false;
  fields.push_back(was_quoted ? field : std::string(Trimmed(field)));
  return true;
}

}  // namespace

std::optional<CsvText> ParseCsvText(std::string_view text, size_t max_rows, std::string& error) {
  CsvText csv;
  bool have_header = false;
  int line_number = 0;
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines are skipped, so the numbers in errors and in line_numbers are
    // those of the text itself.
    ++line_number;
    if (Trimmed(line).empty()) continue;
    if (!SplitLine(line, fields)) {
      error = "line " + std::to_string(line_number) + " leaves a quote open";
      return std::nullopt;
    }
    if (!have_header) {
      csv.header = fields;
      have_header = true;
      continue;
    }
    if (fields.size() != csv.header.size()) {
      error = "line " + std::to_string(line_number) + " has " + std::to_string(fields.size()) +
              " fields where the header has " + std::to_string(csv.header.size());
      return std::nullopt;
    }
    // Tested before the row is added, so exactly max_rows rows pass; the header does not count.
    if (csv.rows.size() >= max_rows) {
      error = "more than " + std::to_string(max_rows) + " rows";
      return std::nullopt;
    }
    csv.rows.push_back(fields);
    csv.line_numbers.push_back(line_number);
  }
  if (!have_header) {
    error = "no header row";
    return std::nullopt;
  }
  return csv;
}

int CsvColumn(const CsvText& csv, std::string_view name) {
  for (size_t i = 0; i < csv.header.size(); ++i) {
    if (csv.header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t max_bytes, bool& too_large) {
  too_large = false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  if (size > max_bytes) {
    too_large = true;
    return std::nullopt;
  }
  auto text = ReadWholeFile(path);
  // The file may have grown between the size query and the read, so the limit is checked again on
  // what was read.
  if (text && text->size() > max_bytes) {
    too_large = true;
    return std::nullopt;
  }
  return text;
}
