// The number form of the screen, printer and data files, and the number parser.
#include <gtest/gtest.h>

#include "core/number_form.h"

namespace {

struct FormCase {
  float value;
  const char* decimal;
};

// Seven significant digits; the unscaled form while it needs no more than seven digits.
TEST(NumberForm, DecimalFormTable) {
  const FormCase cases[] = {
      {4.05f, "4.05"},        {.5f, ".5"},           {-.5f, "-.5"},
      {90.0f, "90"},          {1234567.0f, "1234567"}, {12345678.0f, "1.234568E+07"},
      {1e-05f, ".00001"},     {1e-07f, ".0000001"},  {1e-08f, "1E-08"},
      {-3.5f, "-3.5"},        {0.0f, "0"},           {3.141593f, "3.141593"},
      {3.14159265f, "3.141593"}, {120.0f, "120"},    {0.1234567f, ".1234567"},
      {1.5e-06f, ".0000015"}, {1.25e-06f, "1.25E-06"}, {-2.0f, "-2"},
      {1e10f, "1E+10"},       {9999999.0f, "9999999"}, {99999999.0f, "1E+08"},
      {5.431f, "5.431"},      {0.001f, ".001"},      {-12345.67f, "-12345.67"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(DecimalForm(c.value), c.decimal) << c.value;
}

TEST(NumberForm, ScreenFormHasSignPositionAndTrailingBlank) {
  EXPECT_EQ(NumberForm(4.05f), " 4.05 ");
  EXPECT_EQ(NumberForm(-2.0f), "-2 ");
  EXPECT_EQ(NumberForm(0.0f), " 0 ");
}

TEST(NumberForm, ParseNumberAcceptsDecimalFormsOnly) {
  const std::pair<const char*, double> good[] = {
      {"4.05", 4.05}, {"-.5", -.5}, {"+3", 3}, {"1E-05", 1e-05}, {"2D3", 2000}, {"5.", 5},
      {" 7 ", 7},     {"1e+2", 100}};
  for (const auto& [text, value] : good) {
    const auto parsed = ParseNumber(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_DOUBLE_EQ(*parsed, value) << text;
  }
  for (const char* bad : {"", ".", "-", "1,5", "abc", "1E", "1E+", "3x", "1.2.3", "--1", "1e999"}) {
    EXPECT_FALSE(ParseNumber(bad)) << bad;
  }
}

}  // namespace
