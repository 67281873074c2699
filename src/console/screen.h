#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/palette.h"

namespace vexilor {

// One character cell: a code page 437 byte with a PC palette colour pair, held
// as the PC's numbers (foreground 0..15, background 0..7; see PcColour).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = static_cast<std::uint8_t>(PcColour::LightGrey);
  std::uint8_t background = static_cast<std::uint8_t>(PcColour::Black);
  bool operator==(const Cell&) const = default;
};

// The 80x25 text screen, written like a teletype. Rows and columns count from 1.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kScrollRows = 24;  // rows 1..24 scroll, row 25 never does

  Screen();

  void clear();
  void locate(int row, int column);
  // Column reads as 1 while the cursor stands past the end of a row (late wrap).
  int cursorRow() const { return pastEnd_ ? nextRowAfterWrap() : row_; }
  int cursorColumn() const { return pastEnd_ ? 1 : column_; }

  // The background is one of the eight dark colours; a bright one shows as its dark half.
  void setColour(PcColour foreground, PcColour background);
  void setForeground(PcColour foreground);
  PcColour foreground() const { return static_cast<PcColour>(foreground_); }
  PcColour background() const { return static_cast<PcColour>(background_); }

  // Writes one item (code page 437 bytes), moving to the next row first when it
  // does not fit in the columns left and the cursor is not in column 1.
  void write(std::string_view item);
  void write(char character) { write(std::string_view(&character, 1)); }
  void lineEnd();
  // write(item) followed by lineEnd().
  void writeLine(std::string_view item);

  const Cell& cellAt(int row, int column) const;
  // The row's characters converted to UTF-8 (the zero character reads as a blank).
  std::string rowText(int row) const;
  // The row's raw code page 437 bytes.
  std::string rowBytes(int row) const;
  // Increases on every change, so a renderer can skip an unchanged screen.
  std::uint64_t version() const { return version_; }

 private:
  void putCharacter(std::uint8_t character);
  void advanceRow();
  int nextRowAfterWrap() const;
  void scrollUp();

  std::array<Cell, kRows * kColumns> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool pastEnd_ = false;
  std::uint8_t foreground_ = 7;
  std::uint8_t background_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace vexilor
