// The number form of the screen, the printer and the data files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Shortest decimal form with at most 7 significant digits: "4.05", ".5", "-.5", "90", "1E-08",
// "1.234568E+07". Used as it is in the data files.
std::string DecimalForm(float value);
// The screen and printer form: a leading blank (or "-"), the decimal form, a trailing blank.
std::string NumberForm(float value);
// Parses a decimal number: optional sign, digits, point, exponent with E or D. Blanks around it
// are allowed. Empty text is not a number here.
std::optional<double> ParseNumber(std::string_view text);
