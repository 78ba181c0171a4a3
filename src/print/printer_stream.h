// The printer channel's byte stream: characters, numbers in print form, strings, line ends, zones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backlaue {

// Print zones are 14 columns wide, counted from the start of the current line.
inline constexpr size_t kPrintZoneWidth = 14;

// Builds one print job. Every byte written counts as one column of the current line; a new line
// (carriage return and line feed) starts the count again at 0.
class PrinterStream {
 public:
  // A single byte.
  void Char(unsigned char byte);
  // The print form of a number: a blank or "-", the shortest decimal form, a trailing blank.
  void Number(float value);
  void String(std::string_view text);
  // Carriage return and line feed.
  void NewLine();
  // Blanks up to the next multiple of 14 columns (always at least one blank).
  void NextZone();

  const std::string& bytes() const { return bytes_; }
  size_t column() const { return column_; }

 private:
  std::string bytes_;
  size_t column_ = 0;
};

}  // namespace backlaue
