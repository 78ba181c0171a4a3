// The one writer of numbers (the screen's and printer's form, and the plain forms of the tables
// and text files) and the one reader of numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backlaue {

// Shortest decimal form with at most 7 significant digits: "4.05", ".5", "-.5", "90", "1E-08",
// "1.234568E+07". Used as it is in the data files.
std::string DecimalForm(float value);
// The screen and printer form: a leading blank (or "-"), the decimal form, a trailing blank.
std::string NumberForm(float value);
// The shortest text that reads back as the same value, in the shorter of the fixed and exponent
// forms (the fixed one when they are as long): "0.1", "1e-05", "123456", "1e+16"; 0 and -0 as "0".
std::string ShortestText(double value);
std::string ShortestText(float value);
// The value with a fixed number of decimals; a value that rounds to zero has no sign ("0.00").
std::string FixedText(double value, int decimals);
// The value with the given number of significant digits, in the shorter of the fixed and exponent
// forms as printf's %g writes it; 0 and -0 as "0".
std::string SignificantText(double value, int digits);
// The text without the spaces and tabs at either end.
std::string_view TrimText(std::string_view text);

// A decimal or exponent number ("12", "-0.5", "+3e-2") filling the whole text, as the text files
// write them; nullopt for anything else, including "nan", "inf" and numbers beyond a double.
std::optional<double> ParseFiniteNumber(std::string_view text);
// Parses a decimal number: optional sign, digits, point, exponent with E or D. Blanks around it
// are allowed. Empty text is not a number here.
std::optional<double> ParseNumber(std::string_view text);

// A number at the start of a text and how many characters it takes.
struct NumberPrefix {
  double value = 0.0;
  size_t length = 0;
};
// The longest start of `text` (no blanks skipped) that is a number in the form ParseNumber takes:
// "12.5E3x" gives 12500 of length 6, "1E+" gives 1 of length 1. nullopt when text starts with no
// number or its value is not finite.
std::optional<NumberPrefix> ParseNumberPrefix(std::string_view text);

// Splits text into items separated by commas, blanks, tabs or line ends and parses each as a
// decimal number. Returns at most max_count values; nullopt when an item within them is not a
// number. Fewer values than max_count are returned as they are (the caller decides whether
// that is enough).
std::optional<std::vector<double>> ParseNumberItems(std::string_view text, size_t max_count);
// The same items up to the first one that is not a number: what a damaged file holds before
// the damage.
std::vector<double> LeadingNumberItems(std::string_view text, size_t max_count);

}  // namespace backlaue
