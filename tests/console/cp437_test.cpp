/*
 * Converts bytes to Unicode and back to check that the two code page 437 mappings undo each other.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

namespace vexilor {
namespace {

TEST(Cp437, RoundTripsEveryByteButZero) {
  for (int b = 1; b < 256; ++b) {
    auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  // Zero shares the blank with byte 32, so it has no way back.
  EXPECT_EQ(cp437ToUnicode(0), U' ');
}

TEST(Cp437, GermanTexts) {
  EXPECT_EQ(utf8ToCp437("Ändern ü ö ß"), "\x8E" "ndern \x81 \x94 \xE1");
  EXPECT_EQ(cp437ToUtf8("\x8E" "ndern"), "Ändern");
  EXPECT_EQ(utf8ToCp437("€"), "?");
  EXPECT_FALSE(unicodeToCp437(U'€').has_value());
}

}  // namespace
}  // namespace vexilor
