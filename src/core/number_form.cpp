// The number form: at most seven significant digits, fixed unless the exponent form is shorter.
#include "core/number_form.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string DecimalForm(float value) {
  if (!std::isfinite(value)) return "?";
  if (value == 0.0f) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(std::fabs(value)));
  // buffer: d.dddddde+XX
  std::string digits;
  digits += buffer[0];
  digits.append(buffer + 2, 6);
  int exponent = std::atoi(buffer + 9);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = static_cast<int>(digits.size());

  std::string text = value < 0 ? "-" : "";
  // The unscaled form is used when it needs no more than seven digits: 1E-07 is .0000001,
  // 1E-08 stays 1E-08, 1234567 stays whole and 12345678 becomes 1.234568E+07.
  if (exponent >= 0 && exponent <= 6) {
    for (int i = 0; i <= exponent; ++i) text += i < k ? digits[static_cast<size_t>(i)] : '0';
    if (k > exponent + 1) text += "." + digits.substr(static_cast<size_t>(exponent + 1));
  } else if (exponent < 0 && (-exponent - 1 + k) <= 7) {
    text += "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    text += digits[0];
    if (k > 1) text += "." + digits.substr(1);
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text += buffer;
  }
  return text;
}

std::string NumberForm(float value) {
  const std::string decimal = DecimalForm(value);
  return (decimal[0] == '-' ? "" : " ") + decimal + " ";
}

std::optional<NumberPrefix> ParseNumberPrefix(std::string_view text) {
  // The text handed to strtod: sign, digits, point, digits, and an exponent with 'e' for E or D.
  std::string normal;
  size_t i = 0;
  auto digit_run = [&](void) {
    size_t count = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      normal += text[i++];
      ++count;
    }
    return count;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
  size_t mantissa_digits = digit_run();
  if (i < text.size() && text[i] == '.') {
    normal += text[i++];
    mantissa_digits += digit_run();
  }
  if (mantissa_digits == 0) return std::nullopt;
  // An exponent counts only with its digits; without them the number ends before the letter.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    const size_t mantissa_end = i;
    const size_t normal_end = normal.size();
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    if (digit_run() == 0) {
      i = mantissa_end;
      normal.resize(normal_end);
    }
  }
  const double value = std::strtod(normal.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return NumberPrefix{value, i};
}

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const auto prefix = ParseNumberPrefix(text);
  if (!prefix || prefix->length != text.size()) return std::nullopt;
  return prefix->value;
}

namespace {

bool IsItemSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Parses items into `values` until max_count, the end of the text or an item that is not a
// number; false in the last case.
bool ScanNumberItems(std::string_view text, size_t max_count, std::vector<double>& values) {
  size_t i = 0;
  while (values.size() < max_count) {
    while (i < text.size() && IsItemSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !IsItemSeparator(text[i])) ++i;
    const auto value = ParseNumber(text.substr(start, i - start));
    if (!value) return false;
    values.push_back(*value);
  }
  return true;
}

}  // namespace

std::optional<std::vector<double>> ParseNumberItems(std::string_view text, size_t max_count) {
  std::vector<double> values;
  if (!ScanNumberItems(text, max_count, values)) return std::nullopt;
  return values;
}

std::vector<double> LeadingNumberItems(std::string_view text, size_t max_count) {
  std::vector<double> values;
  ScanNumberItems(text, max_count, values);
  return values;
}
