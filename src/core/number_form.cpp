// The number form: at most seven significant digits, fixed unless the exponent form is shorter.
#include "core/number_form.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace backlaue {

namespace {

// The shortest digits that read back as the value, as fmt finds them, laid out in the shorter of
// the fixed and exponent forms (fixed when they are as long): the form the text files keep.
std::string Shortest(const std::string& found, double value) {
  const bool negative = found.front() == '-';
  const size_t e = found.find('e');
  std::string mantissa = found.substr(
      negative ? 1 : 0, e == std::string::npos ? std::string::npos : e - (negative ? 1 : 0));
  int exponent = e == std::string::npos ? 0 : std::atoi(found.c_str() + e + 1);
  const size_t point = mantissa.find('.');
  const int whole = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
  if (point != std::string::npos) mantissa.erase(point, 1);
  // mantissa is now the digits, with the point after `whole` of them.
  const size_t first = mantissa.find_first_not_of('0');
  exponent += whole - 1 - static_cast<int>(first);
  std::string digits = mantissa.substr(first);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());
  const std::string sign = negative ? "-" : "";
  std::string fixed = sign;
  if (exponent >= count - 1) {
    // A whole number is written with all of its digits, as the value holds them.
    fixed = fmt::format("{:.0f}", value);
  } else if (exponent >= 0) {
    fixed += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
             digits.substr(static_cast<size_t>(exponent) + 1);
  } else {
    fixed += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  std::string scientific = sign + digits.substr(0, 1);
  if (count > 1) scientific += "." + digits.substr(1);
  scientific += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

}  // namespace

std::string ShortestText(double value) {
  if (value == 0.0) return "0";
  if (!std::isfinite(value)) return fmt::format("{}", value);
  return Shortest(fmt::format("{}", value), value);
}

std::string ShortestText(float value) {
  if (value == 0.0f) return "0";
  if (!std::isfinite(value)) return fmt::format("{}", value);
  return Shortest(fmt::format("{}", value), static_cast<double>(value));
}

std::string FixedText(double value, int decimals) {
  std::string out = fmt::format("{:.{}f}", value, decimals);
  // A value that rounds to zero is written without its sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string SignificantText(double value, int digits) {
  if (value == 0.0) return "0";
  return fmt::format("{:.{}g}", value, digits);
}

std::string_view TrimText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string DecimalForm(float value) {
  if (!std::isfinite(value)) return "?";
  if (value == 0.0f) return "0";
  const std::string scientific = fmt::format("{:.6e}", static_cast<double>(std::fabs(value)));
  const char* buffer = scientific.c_str();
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
    if (k > exponent + 1) text += "." + digits.substr(static_cast<size_t>(exponent) + 1);
  } else if (exponent < 0 && (-exponent - 1 + k) <= 7) {
    text += "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    text += digits[0];
    if (k > 1) text += "." + digits.substr(1);
    text += fmt::format("E{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  return text;
}

std::string NumberForm(float value) {
  const std::string decimal = DecimalForm(value);
  return (decimal[0] == '-' ? "" : " ") + decimal + " ";
}

std::optional<double> ParseFiniteNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // from_chars also takes "inf", "nan" and hexadecimal forms only by request; refuse letters other
  // than an exponent outright so that none of them slips through.
  for (const char c : text) {
    const bool allowed =
        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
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

}  // namespace backlaue
