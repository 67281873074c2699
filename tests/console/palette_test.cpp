/*
 * Checks how the sixteen PC colours turn into a terminal look for terminals with sixteen, eight or
 * no colours, and which colour a length is given. One table drives the first test, which passes
 * text cells and background cells through lookOf in each mode.
 */
#include "console/palette.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/terminal_painter.h"

namespace vexilor {
namespace {

// The PC's 16 colours by number, and the ANSI colour each shows as (the dark
// half's number; the bright half adds 8 where the terminal has 16 colours, or
// bold where it has 8).
struct PaletteCase {
  int number;
  PcColour colour;
  int ansi;
};
// Blue and red swap places between the two orders: PC 1 is ANSI 4 and PC 4 is ANSI 1.
constexpr PaletteCase kPalette[] = {
    {0, PcColour::Black, 0},     {1, PcColour::Blue, 4},          {2, PcColour::Green, 2},
    {3, PcColour::Cyan, 6},      {4, PcColour::Red, 1},           {5, PcColour::Magenta, 5},
    {6, PcColour::Brown, 3},     {7, PcColour::LightGrey, 7},     {8, PcColour::DarkGrey, 0},
    {9, PcColour::LightBlue, 4}, {10, PcColour::LightGreen, 2},   {11, PcColour::LightCyan, 6},
    {12, PcColour::LightRed, 1}, {13, PcColour::LightMagenta, 5}, {14, PcColour::Yellow, 3},
    {15, PcColour::White, 7},
};

TEST(Palette, EveryPcColourShowsAsItsTerminalColour) {
  for (const PaletteCase& c : kPalette) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(static_cast<int>(c.colour), c.number);
    bool bright = c.number >= 8;
    Cell text{'x', static_cast<std::uint8_t>(c.number), 0};
    // Light red, number 12, has ansi 1: it shows as foreground 9 here, as 1 with bold in the
    // eight-colour mode, and as bold alone without colours.
    Look sixteen = lookOf(text, ColourMode::Sixteen);
    EXPECT_EQ(sixteen.foreground, c.ansi + (bright ? 8 : 0));
    EXPECT_EQ(sixteen.background, 0);
    EXPECT_FALSE(sixteen.bold);
    Look eight = lookOf(text, ColourMode::Eight);
    EXPECT_EQ(eight.foreground, c.ansi);
    EXPECT_EQ(eight.bold, bright);
    Look none = lookOf(text, ColourMode::None);
    EXPECT_EQ(none.foreground, -1);
    EXPECT_EQ(none.bold, bright);
    EXPECT_FALSE(none.reverse);
    if (!bright) {
      Cell behind{'x', 15, static_cast<std::uint8_t>(c.number)};
      EXPECT_EQ(lookOf(behind, ColourMode::Sixteen).background, c.ansi);
      EXPECT_EQ(lookOf(behind, ColourMode::Eight).background, c.ansi);
      // Without colours, a background other than black is shown by reversing the cell.
      EXPECT_EQ(lookOf(behind, ColourMode::None).reverse, c.number != 0);
    }
  }
}

TEST(Palette, ColourForLength) {
  constexpr LengthColours kColours = {PcColour::Red, PcColour::LightRed, PcColour::Magenta, PcColour::Yellow};
  // Length 0 and lengths past the fourth colour both get the last one.
  const std::pair<std::size_t, PcColour> cases[] = {
      {1, PcColour::Red},    {2, PcColour::LightRed}, {3, PcColour::Magenta},
      {4, PcColour::Yellow}, {90, PcColour::Yellow},  {0, PcColour::Yellow},
  };
  for (const auto& [length, colour] : cases) EXPECT_EQ(colourForLength(length, kColours), colour) << length;
}

}  // namespace
}  // namespace vexilor
