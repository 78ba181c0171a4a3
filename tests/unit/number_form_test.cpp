// The number form of the screen, printer and data files, and the number parser.
#include "core/number_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace backlaue;

namespace {

struct FormCase {
  float value;
  const char* decimal;
};

// Seven significant digits; the unscaled form while it needs no more than seven digits.
TEST(NumberForm, DecimalFormTable) {
  const FormCase cases[] = {
      {4.05f, "4.05"},
      {.5f, ".5"},
      {-.5f, "-.5"},
      {90.0f, "90"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {1e-05f, ".00001"},
      {1e-07f, ".0000001"},
      {1e-08f, "1E-08"},
      {-3.5f, "-3.5"},
      {0.0f, "0"},
      {3.141593f, "3.141593"},
      {3.14159265f, "3.141593"},
      {120.0f, "120"},
      {0.1234567f, ".1234567"},
      {1.5e-06f, ".0000015"},
      {1.25e-06f, "1.25E-06"},
      {-2.0f, "-2"},
      {1e10f, "1E+10"},
      {9999999.0f, "9999999"},
      {99999999.0f, "1E+08"},
      {5.431f, "5.431"},
      {0.001f, ".001"},
      {-12345.67f, "-12345.67"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(DecimalForm(c.value), c.decimal) << c.value;
}

TEST(NumberForm, ScreenFormHasSignPositionAndTrailingBlank) {
  EXPECT_EQ(NumberForm(4.05f), " 4.05 ");
  EXPECT_EQ(NumberForm(-2.0f), "-2 ");
  EXPECT_EQ(NumberForm(0.0f), " 0 ");
}

TEST(NumberForm, ParseNumberAcceptsDecimalFormsOnly) {
  const std::pair<const char*, double> good[] = {{"4.05", 4.05},   {"-.5", -.5},  {"+3", 3},
                                                 {"1E-05", 1e-05}, {"2D3", 2000}, {"5.", 5},
                                                 {" 7 ", 7},       {"1e+2", 100}};
  for (const auto& [text, value] : good) {
    const auto parsed = ParseNumber(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_DOUBLE_EQ(*parsed, value) << text;
  }
  for (const char* bad : {"", ".", "-", "1,5", "abc", "1E", "1E+", "3x", "1.2.3", "--1", "1e999"}) {
    EXPECT_FALSE(ParseNumber(bad)) << bad;
  }
}

// The number at the start of a text: the longest start that ParseNumber would take.
TEST(NumberForm, ParseNumberPrefixTakesTheLongestNumberAtTheStart) {
  struct Case {
    const char* text;
    std::optional<double> value;
    size_t length;
  };
  const Case cases[] = {
      {"12.5E3x", 12500.0, 6}, {"1E+", 1.0, 1},         {"2e", 2.0, 1},
      {"-.5;", -0.5, 3},       {"2D3", 2000.0, 3},      {"7 8", 7.0, 1},
      {"5.", 5.0, 2},          {"1.2.3", 1.2, 3},       {"1e999", std::nullopt, 0},
      {"x1", std::nullopt, 0}, {" 1", std::nullopt, 0}, {"", std::nullopt, 0},
      {"+", std::nullopt, 0},  {".", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto prefix = ParseNumberPrefix(c.text);
    ASSERT_EQ(prefix.has_value(), c.value.has_value());
    if (prefix) {
      EXPECT_DOUBLE_EQ(prefix->value, *c.value);
      EXPECT_EQ(prefix->length, c.length);
    }
  }
}

// Items of a number file: all of them, or those before the first that is not a number.
TEST(NumberForm, NumberItemsAreSplitAtCommasBlanksAndLineEnds) {
  struct Case {
    const char* text;
    size_t max_count;
    std::optional<std::vector<double>> items;
    std::vector<double> leading;
  };
  const Case cases[] = {
      {"1,2 3\r\n4\t5", 10, std::vector<double>{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"1,2,x,4", 10, std::nullopt, {1, 2}},
      {"1,2,x", 2, std::vector<double>{1, 2}, {1, 2}},  // what lies past max_count is not read
      {"1;2", 10, std::nullopt, {}},
      {"", 5, std::vector<double>{}, {}},
      {",,  ,\r\n", 5, std::vector<double>{}, {}},
      {"1E3 .5 -2D-1", 10, std::vector<double>{1000, .5, -.2}, {1000, .5, -.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumberItems(c.text, c.max_count), c.items);
    EXPECT_EQ(LeadingNumberItems(c.text, c.max_count), c.leading);
  }
}

}  // namespace

// The plain forms of the tables and text files: the shortest round trip in the shorter layout
// (fixed when as long), whole numbers with all their digits, and no "-0".
TEST(NumberForm, PlainFormsOfTheTablesAndFiles) {
  struct Case {
    double value;
    const char* shortest;
    const char* fixed2;
    const char* significant3;
  };
  const std::vector<Case> cases = {
      {0.0, "0", "0.00", "0"},
      {-0.0, "0", "0.00", "0"},
      {0.1, "0.1", "0.10", "0.1"},
      {-0.001, "-0.001", "0.00", "-0.001"},
      {0.0001, "1e-04", "0.00", "0.0001"},
      {1e-05, "1e-05", "0.00", "1e-05"},
      {123456.0, "123456", "123456.00", "1.23e+05"},
      {1e15, "1e+15", "1000000000000000.00", "1e+15"},
      {1234567890123.0, "1234567890123", "1234567890123.00", "1.23e+12"},
      {2.675, "2.675", "2.67", "2.67"},  // the double below 2.675 rounds down
      {-1.5e300, "-1.5e+300", nullptr, "-1.5e+300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortestText(c.value), c.shortest) << c.value;
    if (c.fixed2 != nullptr) {
      EXPECT_EQ(FixedText(c.value, 2), c.fixed2) << c.value;
    }
    EXPECT_EQ(SignificantText(c.value, 3), c.significant3) << c.value;
  }
  // A float is written with the digits of the float, not of the double it widens to.
  EXPECT_EQ(ShortestText(0.1f), "0.1");
  EXPECT_EQ(ShortestText(26807842816.0f), "26807842816");
  EXPECT_EQ(ShortestText(-7.00783e-08f), "-7.00783e-08");
}

TEST(NumberForm, TrimTextTakesBlanksAndTabsAtBothEnds) {
  EXPECT_EQ(TrimText(" \t 1.5\t "), "1.5");
  EXPECT_EQ(TrimText("a b"), "a b");
  EXPECT_EQ(TrimText(" \t "), "");
}

TEST(NumberForm, FiniteNumbersFillTheWholeText) {
  EXPECT_EQ(ParseFiniteNumber("+3e-2"), 0.03);
  EXPECT_EQ(ParseFiniteNumber("-0.5"), -0.5);
  for (const char* bad : {"", "+", "++1", "nan", "inf", "1e999", "0x10", " 1", "1 "}) {
    EXPECT_FALSE(ParseFiniteNumber(bad).has_value()) << bad;
  }
}
