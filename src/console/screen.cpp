/*
 * Keeps the text screen as an array of cells and moves a cursor through it. Text passes from write
 * through putCharacter, which wraps late: filling column 80 only sets pastEnd_, and the next
 * character or line end moves on through advanceRow. Changes to cells raise version_, while cursor
 * moves alone do not.
 */
#include "console/screen.h"

#include <algorithm>
#include <stdexcept>

#include "console/cp437.h"

namespace vexilor {

Screen::Screen() { clear(); }

void Screen::clear() {
  cells_.fill(Cell{' ', foreground_, background_});
  row_ = 1;
  column_ = 1;
  pastEnd_ = false;
  ++version_;
}

void Screen::locate(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  pastEnd_ = false;
}

void Screen::setColour(PcColour foreground, PcColour background) {
  foreground_ = static_cast<std::uint8_t>(static_cast<int>(foreground) & 0x0F);
  // The mask drops the bright bit: LightBlue, 9, becomes Blue, 1.
  background_ = static_cast<std::uint8_t>(static_cast<int>(background) & 0x07);
}

void Screen::setForeground(PcColour foreground) {
  foreground_ = static_cast<std::uint8_t>(static_cast<int>(foreground) & 0x0F);
}

void Screen::write(std::string_view item) {
  int columnsLeft = pastEnd_ ? 0 : kColumns - column_ + 1;
  // From column 78 three characters fit, so a fourth sends the whole item to the next row. An item
  // longer than a row starts in column 1 and wraps as it is written.
  if (static_cast<int>(item.size()) > columnsLeft && cursorColumn() != 1) advanceRow();
  for (char c : item) putCharacter(static_cast<std::uint8_t>(c));
}

void Screen::lineEnd() { advanceRow(); }

void Screen::writeLine(std::string_view item) {
  write(item);
  lineEnd();
}

void Screen::putCharacter(std::uint8_t character) {
  if (pastEnd_) advanceRow();
  Cell& cell = cells_[static_cast<std::size_t>((row_ - 1) * kColumns + (column_ - 1))];
  Cell next{character, foreground_, background_};
  if (cell != next) {
    cell = next;
    ++version_;
  }
  if (column_ == kColumns) {
    pastEnd_ = true;
  } else {
    ++column_;
  }
}

void Screen::advanceRow() {
  // Clearing the pending wrap here makes a line end after a full row move down one row, not two.
  pastEnd_ = false;
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
  } else if (row_ == kScrollRows) {
    scrollUp();
  }
  // Row 25 never scrolls: the cursor stays at its start.
}

int Screen::nextRowAfterWrap() const { return row_ < kScrollRows ? row_ + 1 : row_; }

void Screen::scrollUp() {
  auto rowStart = [this](int row) { return cells_.begin() + (row - 1) * kColumns; };
  // Copying forwards is right for this overlap, as each row moves up. The end bound is the start
  // of row 25, which stays untouched.
  std::copy(rowStart(2), rowStart(kScrollRows + 1), rowStart(1));
  // The new bottom row takes the colours in force now, not those of the text above.
  std::fill(rowStart(kScrollRows), rowStart(kScrollRows + 1), Cell{' ', foreground_, background_});
  ++version_;
}

const Cell& Screen::cellAt(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) throw std::out_of_range("cell outside the screen");
  return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

std::string Screen::rowText(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) appendUtf8(out, cp437ToUnicode(cellAt(row, column).character));
  return out;
}

std::string Screen::rowBytes(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) out += static_cast<char>(cellAt(row, column).character);
  return out;
}

}  // namespace vexilor
