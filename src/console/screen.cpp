#include "console/screen.h"

#include <algorithm>
#include <stdexcept>

#include "console/cp437.h"
#include "console/shown_text.h"

namespace vexilor {
namespace {

// The character a cell holds for c: control characters as the code page 437
// glyphs the screen has always shown for them, anything a terminal cannot show
// as the replacement character, and so the bidirectional controls, which would
// turn the rest of a row around.
char32_t shownCharacter(char32_t c) {
  if (c < 0x20 || c == 0x7F) return cp437ToUnicode(static_cast<std::uint8_t>(c));
  if (c < 0x80) return c;
  if (c < 0xA0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || isBidiControl(c)) return kReplacementCharacter;
  return c;
}

}  // namespace

int columnsOf(std::u32string_view text) {
  int columns = 0;
  for (char32_t c : text) columns += characterWidth(shownCharacter(c));
  return columns;
}

Screen::Screen() { clear(); }

void Screen::clear() {
  cells_.fill(Cell{' ', foreground_, background_});
  wideWritten_ = false;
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

void Screen::fitItem(int columns) {
  int columnsLeft = pastEnd_ ? 0 : kColumns - column_ + 1;
  if (columns > columnsLeft && cursorColumn() != 1) advanceRow();
}

void Screen::write(std::string_view item) {
  fitItem(static_cast<int>(item.size()));
  // Every glyph of the code page is one column wide; printable ASCII is itself.
  for (char c : item) {
    const auto b = static_cast<std::uint8_t>(c);
    putCharacter(b >= 0x20 && b < 0x7F ? char32_t{b} : cp437ToUnicode(b), 1);
  }
}

void Screen::write(std::u32string_view item) {
  // An item takes between one and two columns a character: only in between do
  // its widths need adding up.
  const int columnsLeft = pastEnd_ ? 0 : kColumns - column_ + 1;
  const auto size = static_cast<int>(std::min<std::size_t>(item.size(), kColumns + 1));
  if (2 * size > columnsLeft) fitItem(size > columnsLeft ? size : columnsOf(item));
  for (char32_t c : item) {
    const char32_t shown = shownCharacter(c);
    putCharacter(shown, shown < 0x1100 ? 1 : characterWidth(shown));
  }
}

void Screen::write(std::string_view item, TextEncoding encoding) {
  if (encoding == TextEncoding::Cp437) return write(item);
  decodeTextInto(item, encoding, decoded_);
  write(std::u32string_view(decoded_));
}

void Screen::lineEnd() { advanceRow(); }

void Screen::writeLine(std::string_view item) {
  write(item);
  lineEnd();
}

void Screen::writeLine(std::u32string_view item) {
  write(item);
  lineEnd();
}

void Screen::putCharacter(char32_t character, int width) {
  if (pastEnd_) advanceRow();
  // A wide character never straddles the row's end.
  if (width == 2 && column_ == kColumns) advanceRow();
  setCell(column_, Cell{character, foreground_, background_});
  if (width == 2) {
    wideWritten_ = true;
    ++column_;
    setCell(column_, Cell{Cell::kContinuation, foreground_, background_});
  }
  // A wide character whose first half was just overwritten loses its second half.
  if (wideWritten_ && column_ < kColumns && cell(row_, column_ + 1).continuation()) {
    cell(row_, column_ + 1).character = ' ';
    ++version_;
  }
  if (column_ == kColumns) {
    pastEnd_ = true;
  } else {
    ++column_;
  }
}

void Screen::setCell(int column, const Cell& next) {
  Cell& target = cell(row_, column);
  if (target == next) return;
  // Overwriting the second half of a wide character blanks its first half.
  if (wideWritten_ && target.continuation() && !next.continuation() && column > 1) cell(row_, column - 1).character = ' ';
  target = next;
  ++version_;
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
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& c = cellAt(row, column);
    if (c.continuation()) continue;
    appendUtf8(out, c.character == 0 ? U' ' : c.character);
  }
  return out;
}

std::string Screen::rowBytes(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& c = cellAt(row, column);
    if (c.continuation()) continue;
    auto byte = unicodeToCp437(c.character);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

}  // namespace vexilor
