/*
 * Pins down how hexadecimal text turns into numbers and back. The lenient reader, hexToNumber,
 * takes leading digits in either case and saturates when a number needs more than 64 bits, while
 * upperHexValue wants an exact count of upper-case digits. byteToHex is the writer, and its output
 * goes back through both readers for all 256 byte values, so the three have to agree on one
 * spelling.
 */
#include "tables/hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace vexilor {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(HexToNumber, ReadsLeadingDigits) {
  struct Case {
    std::string text;
    std::uint64_t value;
  };
  // Reading stops at the first character that is no hex digit and keeps what came before: "12 34"
  // gives 0x12, and "0x10" gives 0 because the x ends it.
  const Case cases[] = {
      {"", 0},
      {"ff", 255},
      {"FF", 255},
      {"00FF", 255},
      {"aBcD", 0xABCD},
      {"7FFFFF", 8388607},
      {"1000000", 16777216},
      {"1000001", 16777217},  // past single precision, still exact
      {"12 34", 0x12},
      {"41=A", 0x41},
      {"1Fh", 0x1F},
      {"0x10", 0},
      {"G1", 0},
      {" 41", 0},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"80000000", 0x80000000u},
      {"123456789abcdef0", 0x123456789ABCDEF0u},
      {"FFFFFFFFFFFFFFFF", kMax},
      {"FFFFFFFFFFFFFFFE", kMax - 1},
      {"0000000000000000000000FFFFFFFFFFFFFFFE", kMax - 1},  // leading zeros do not count
      {"00000000000000000000", 0},
      {"10000000000000000", kMax},  // a 17th significant digit saturates
      {"00010000000000000000", kMax},
      {std::string(200, 'F'), kMax},
      {std::string(200, '0') + "1", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(hexToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexToNumber, ExactForEvery64BitValue) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    // The random shift varies the length: a shift of 0 keeps 64 bits, one of 63 leaves 0 or 1.
    // Unshifted values would nearly all have 15 or 16 digits.
    std::uint64_t value = random() >> (random() % 64);
    char upper[32];
    char lower[32];
    std::snprintf(upper, sizeof upper, "%llX", static_cast<unsigned long long>(value));
    // Wraps the digits in zeros that must not count and a z that must end the number: 0xAB becomes
    // 000abz.
    std::snprintf(lower, sizeof lower, "000%llxz", static_cast<unsigned long long>(value));
    EXPECT_EQ(hexToNumber(upper), value) << upper;
    EXPECT_EQ(hexToNumber(lower), value) << lower;
  }
}

TEST(ByteToHex, TwoUpperCaseDigitsThatReadBack) {
  EXPECT_EQ(byteToHex(0), "00");
  EXPECT_EQ(byteToHex(10), "0A");
  EXPECT_EQ(byteToHex(171), "AB");
  EXPECT_EQ(byteToHex(255), "FF");
  for (int b = 0; b < 256; ++b) {
    std::string hex = byteToHex(static_cast<std::uint8_t>(b));
    ASSERT_EQ(hex.size(), 2u);
    for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
    EXPECT_EQ(hexToNumber(hex), static_cast<std::uint64_t>(b));
  }
}

// Keys the page view and the dump look up: only what byteToHex writes counts.
TEST(UpperHexValue, OnlyExactUpperCaseDigits) {
  struct Case {
    const char* text;
    std::size_t digits;
    // -1 stands for a refusal, which no real value can be mistaken for.
    int value;
  } cases[] = {
      {"00", 2, 0},     {"FF", 2, 255},  {"0A", 2, 10},   {"8142", 4, 0x8142}, {"ff", 2, -1}, {"0a", 2, -1},
      {"F", 2, -1},     {"FFF", 2, -1},  {"", 2, -1},     {"G1", 2, -1},       {" 1", 2, -1}, {"81", 4, -1},
      {"81 2", 4, -1},  {"ABcd", 4, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(upperHexValue(c.text, c.digits), c.value) << '"' << c.text << '"';
  for (int b = 0; b < 256; ++b) EXPECT_EQ(upperHexValue(byteToHex(static_cast<std::uint8_t>(b)), 2), b);
}

TEST(IsHexText, EitherCaseAndNothingElse) {
  EXPECT_TRUE(isHexText("09afAF"));
  EXPECT_TRUE(isHexText(""));
  EXPECT_FALSE(isHexText("0g"));
  EXPECT_FALSE(isHexText("A "));
  EXPECT_FALSE(isHexText("-1"));
}

}  // namespace
}  // namespace vexilor
