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
    std::uint64_t value = random() >> (random() % 64);
    char upper[32];
    char lower[32];
    std::snprintf(upper, sizeof upper, "%llX", static_cast<unsigned long long>(value));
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

}  // namespace
}  // namespace vexilor
