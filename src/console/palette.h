#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexilor {

// The 16 colours of the PC text screen, in the PC's own order.
enum class PcColour : std::uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

// How a terminal can show the 16 foreground colours: as colours 0..15, as the
// eight colours with bold for the bright half, or not at all.
enum class ColourMode { None, Eight, Sixteen };

// The ANSI (and curses) colour number of a PC colour's dark half. The orders
// differ: PC 1 is blue, ANSI 1 is red.
constexpr int ansiColourOf(PcColour colour) {
  constexpr std::array<int, 8> kAnsiOfPc = {0 /*black*/, 4 /*blue*/,    2 /*green*/,  6 /*cyan*/,
                                            1 /*red*/,   5 /*magenta*/, 3 /*yellow*/, 7 /*white*/};
  return kAnsiOfPc[static_cast<std::size_t>(colour) & 0x07];
}

constexpr bool isBright(PcColour colour) { return static_cast<int>(colour) >= 8; }

// The colours decoded text is shown in by its length: 1, 2, 3, and 4 or more characters.
using LengthColours = std::array<PcColour, 4>;

constexpr PcColour colourForLength(std::size_t length, const LengthColours& colours) {
  return length >= 1 && length <= 3 ? colours[length - 1] : colours[3];
}

}  // namespace vexilor
