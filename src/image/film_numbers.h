// The numbers of the film text files: strict parsing of finite decimals and round-trip writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A decimal or exponent number ("12", "-0.5", "+3e-2") filling the whole text; nullopt for
// anything else, including "nan", "inf" and numbers beyond the range of a double.
std::optional<double> ParseFilmNumber(std::string_view text);

// The shortest text that reads back as the same double.
std::string FilmNumberText(double value);

// The value with a fixed number of decimals ("-0" written as "0").
std::string FilmFixedText(double value, int decimals);

// The value with the given number of significant digits, in the shorter of the fixed and
// exponent forms ("-0" written as "0").
std::string FilmSignificantText(double value, int digits);

// The text without the spaces and tabs at either end.
std::string_view TrimFilmText(std::string_view text);
