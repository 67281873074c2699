/*
 * Pins how numbers turn into text and back: printed, plain and hex forms one way, a lenient reader
 * the other, plus rounding to whole numbers. The tests share no state, so their order is free.
 */
#include "tables/number_form.h"

#include <gtest/gtest.h>

namespace vexilor {
namespace {

TEST(NumberForm, PrintedTextAndHexForms) {
  struct Case {
    double value;
    const char* printed;
  };
  // The leading blank stands where a minus sign would. Seven significant digits are kept, so
  // 16777215 and 16777216 both print as 1.677722E+07.
  const Case cases[] = {
      {151, " 151 "},         {0, " 0 "},
      {-3, "-3 "},            {9999999, " 9999999 "},
      {10000000, " 1E+07 "},  {16777215, " 1.677722E+07 "},
      {16777216, " 1.677722E+07 "}, {123456789, " 1.234568E+08 "},
      {0.5, " .5 "},          {1.25, " 1.25 "},
  };
  for (const auto& c : cases) EXPECT_EQ(printedForm(c.value), c.printed) << c.value;
  EXPECT_EQ(textForm(151), " 151");
  EXPECT_EQ(hexForm(151), "97");
  EXPECT_EQ(hexForm(0), "0");
  EXPECT_EQ(hexForm(0x1A2B), "1A2B");
  EXPECT_EQ(hexForm(0x123456789ABCULL), "123456789ABC");
}

TEST(NumberForm, ReadingRule) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks and line feeds between digits are skipped, so "1 2 3" gives 123, while a character that
  // does not fit ends the number: "12abc" gives 12.
  const Case cases[] = {
      {"", 0},           {"abc", 0},        {"4096", 4096},      {"  12", 12},
      {"1 2 3", 123},    {"\t-7x", -7},     {"+5", 5},           {"3.5", 3.5},
      {"1E3", 1000},     {"1D2", 100},      {"2e", 2},           {"&H1F", 31},
      {"&h1f", 31},      {"&O17", 15},      {"&17", 15},         {"12abc", 12},
      {".5", 0.5},       {"-", 0},          {"1\n0", 10},        {"99999999999", 99999999999.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberForm, RoundsHalvesToEven) {
  EXPECT_EQ(roundToWhole(2.5), 2);
  EXPECT_EQ(roundToWhole(3.5), 4);
  EXPECT_EQ(roundToWhole(-2.5), -2);
  // Values outside the 64-bit range stop at its ends instead of overflowing.
  EXPECT_EQ(roundToWhole(1e300), INT64_MAX);
  EXPECT_EQ(roundToWhole(-1e300), INT64_MIN);
}

}  // namespace
}  // namespace vexilor
