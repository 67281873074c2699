/*
 * Draws the ROM page: rows of hex bytes beside their text from the active table, and the status
 * lines below. openRom sets the length and start position that redrawPage relies on. redrawPage
 * clamps the position, reads the page in one go and hands each row to drawRow, which leaves the
 * text to drawTextColumn. Positions, columns and the highlight count from 1, and a highlight of 0
 * lights nothing. Drawing moves view.readPosition forward, while drawStatusLines puts the screen
 * cursor back where it was.
 */
#include "viewer/page_view.h"

#include <string>

#include "console/cp437.h"
#include "console/number_form.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

namespace colour {
constexpr int kBlack = 0;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
}  // namespace colour

constexpr int kStatusFirstRow = 21;
// The one byte beyond the page lets the last byte of the last row form a pair with its successor.
constexpr std::size_t kPageReadBytes = kPageBytes + 1;  // 321

constexpr std::string_view kUnknownByte = "#";

// The length is that of the text in bytes, not of the key. An empty text gets the colour of the
// long ones.
int colourForLength(std::size_t length) {
  switch (length) {
    case 1:
      return colour::kRed;
    case 2:
      return colour::kLightRed;
    case 3:
      return colour::kMagenta;
    default:
      return colour::kLightMagenta;
  }
}

void setWhiteOnBlack(Screen& screen) { screen.setColour(colour::kWhite, colour::kBlack); }

}  // namespace

std::string addressLine(std::int64_t address) {
  std::string line;
  if (address < 0) line += '-';
  // The sign is dropped in unsigned arithmetic, because negating the smallest 64-bit value as
  // signed would overflow.
  line += hexForm(address < 0 ? 0 - static_cast<std::uint64_t>(address) : static_cast<std::uint64_t>(address));
  line += " (";
  line += textForm(static_cast<double>(address));
  line += " )";
  // The blanks wipe what a longer address left on the row.
  line.append(64, ' ');
  // Nothing is written past column 80; a shorter line leaves the rest of the row alone.
  if (line.size() > static_cast<std::size_t>(Screen::kColumns)) line.resize(Screen::kColumns);
  return line;
}

void discardPendingKey(Program& program) { program.console.pollKey(); }

void openRom(Program& program) {
  // The old file is released before the new one is opened, so reopening the same file does not
  // meet its own handle.
  program.romFile.reset();
  // The read-only opening only proves that the file exists.
  BinaryFile::open(program.romFileName, OpenMode::ReadOnly, "openRom").reset();
  program.romFile = BinaryFile::open(program.romFileName, OpenMode::ReadWrite, "openRom");
  program.console.screen().clear();
  // Must be set before redrawPage, which clamps the page position to it.
  program.view.romLength = program.romFile->length();
  program.view.pagePosition = 1;
  redrawPage(program);
}

void decodeTextColumn(const TableSet& tables, RowBytes bytes, int highlight, std::vector<TextItem>& out) {
  const TranslationTable& table = tables.active;
  int j = 1;
  while (j <= kRowBytes) {
    const std::uint8_t p = bytes[static_cast<std::size_t>(j - 1)];
    const std::uint8_t q = bytes[static_cast<std::size_t>(j)];
    // Pairs go before single bytes. In the last column the partner is the extra byte from the next
    // row, and that row still decodes it anew from its own start. Entry 0 means no pair.
    if (int entry = tables.multiEntryForPair(p, q); entry != 0) {
      // The cursor may be on either byte of the pair; both light the whole text.
      bool lit = highlight == j || highlight == j + 1;
      out.push_back({tables.multiEntries[entry].text, colour::kWhite, lit ? colour::kLightGrey : colour::kBlack});
      j += 2;
      continue;
    }
    const int v = TranslationTable::slotOf(p);
    TextItem item;
    // Line-break and end slots are tested before the check for a missing entry, so they keep their
    // own colours even without one.
    if (v == table.lineBreakSlot1 || v == table.lineBreakSlot2) {
      item = {table.singleText[v], colour::kYellow, colour::kBlack};
    } else if (v == table.endSlot1 || v == table.endSlot2) {
      item = {table.singleText[v], colour::kWhite, colour::kBlack};
    } else if (table.singleHex[v].empty()) {
      item = {kUnknownByte, colour::kWhite, colour::kBlack};
    } else {
      item = {table.singleText[v], colourForLength(table.singleText[v].size()), colour::kBlack};
    }
    // The cursor replaces both colours but keeps the text, so an unknown byte still shows as "#".
    if (highlight == j) item = {item.text, colour::kWhite, colour::kLightGrey};
    out.push_back(item);
    j += 1;
  }
}

void drawTextColumn(Program& program, RowBytes bytes, int highlight) {
  Screen& screen = program.console.screen();
  std::vector<TextItem> items;
  items.reserve(kRowBytes);
  decodeTextColumn(program.tables, bytes, highlight, items);
  for (const TextItem& item : items) {
    screen.setColour(item.foreground, item.background);
    screen.write(item.text);
    setWhiteOnBlack(screen);
  }
}

void drawRow(Program& program, RowBytes bytes, int highlight) {
  Screen& screen = program.console.screen();
  screen.setColour(colour::kRed, colour::kBlack);
  screen.write("[");
  setWhiteOnBlack(screen);
  for (int c = 1; c <= kRowBytes; ++c) {
    if (c == highlight) screen.setColour(colour::kWhite, colour::kLightGrey);
    screen.write(byteToHex(bytes[static_cast<std::size_t>(c - 1)]));
    setWhiteOnBlack(screen);
  }
  screen.setColour(colour::kRed, colour::kBlack);
  screen.write("] ");
  setWhiteOnBlack(screen);
  drawTextColumn(program, bytes, highlight);
}

void redrawPage(Program& program) {
  ViewState& view = program.view;
  Screen& screen = program.console.screen();
  // Taken over before the clamping, so both positions get the same limits and stay equal until the
  // rows are drawn.
  view.readPosition = view.pagePosition;
  discardPendingKey(program);
  screen.locate(1, 1);
  if (view.pagePosition < 1) view.pagePosition = 1;
  if (view.readPosition < 1) view.readPosition = 1;
  if (view.readPosition > view.romLength) view.readPosition = view.romLength;
  if (view.pagePosition > view.romLength) view.pagePosition = view.romLength;

  std::array<std::uint8_t, kPageReadBytes> page;
  // Bytes that the read does not fill are drawn as 20 hex.
  page.fill(' ');
  // An empty ROM leaves readPosition at 0, which the read refuses ("Bad record number").
  program.romFile->readAt(view.readPosition, page);

  for (int r = 1; r <= kPageRows; ++r) {
    // Row spans overlap by one byte: each ends with the first byte of the next row, which
    // decodeTextColumn needs for pairs.
    RowBytes row(page.data() + static_cast<std::size_t>((r - 1) * kRowBytes), kRowReadBytes);
    drawRow(program, row, r == view.cursorRow ? view.cursorColumn : 0);
    setWhiteOnBlack(screen);
    // Blanks run up to column 79: from column 60 that is 80 - 60 = 20 of them. They remove the
    // rest of a longer text drawn there before.
    screen.write(std::string(static_cast<std::size_t>(Screen::kColumns - screen.cursorColumn()), ' '));
    screen.lineEnd();
    view.readPosition += kRowBytes;
  }
  drawStatusLines(program);
}

// Draws at the screen's current cursor and from view.readPosition, so the caller must set both.
// Each call moves readPosition on by one row, and calls in sequence draw consecutive rows.
void redrawRow(Program& program, bool highlight) {
  ViewState& view = program.view;
  discardPendingKey(program);
  std::array<std::uint8_t, kRowReadBytes> row;
  row.fill(' ');
  if (view.pagePosition < 1) view.pagePosition = 1;
  if (view.readPosition < 1) view.readPosition = 1;
  program.romFile->readAt(view.readPosition, row);
  drawRow(program, row, highlight ? view.cursorColumn : 0);
  program.console.screen().lineEnd();
  view.readPosition += kRowBytes;
  drawStatusLines(program);
}

void drawStatusMessage(Program& program) {
  // With no message now and none on the screen, row 25 needs no writing. The flag makes sure that
  // a message just cleared is still blanked once.
  if (program.statusMessage.empty() && !program.statusMessageShown) return;
  Screen& screen = program.console.screen();
  // Row 25, below the status lines; column 80 stays free, so nothing can wrap.
  constexpr std::size_t kWidth = Screen::kColumns - 1;
  std::string text = program.statusMessage.substr(0, kWidth);
  // A message that went away leaves blanks, so no stale text stays on the row.
  text.resize(kWidth, ' ');
  screen.locate(Screen::kRows, 1);
  screen.setColour(colour::kLightCyan, colour::kBlack);
  screen.write(text);
  screen.setColour(colour::kLightGreen, colour::kBlack);
  program.statusMessageShown = !program.statusMessage.empty();
}

void drawStatusLines(Program& program) {
  Screen& screen = program.console.screen();
  // Saved and restored because redrawRow ends here, and its caller may go on drawing from that
  // place.
  const int row = screen.cursorRow();
  const int column = screen.cursorColumn();

  screen.locate(kStatusFirstRow, 1);
  screen.setColour(colour::kYellow, colour::kBlack);
  // The umlaut takes two bytes in UTF-8 but one in code page 437, so the conversion also keeps the
  // columns in line.
  screen.writeLine(utf8ToCp437(
      "[S] Suchen        [LEERTASTE] Textauswahl zum Ändern  [Q] Ende                  "));
  screen.writeLine("[R] Weitersuchen  [J] Zu einer Position springen      [D] Text dumpen           ");
  screen.setColour(colour::kLightGreen, colour::kBlack);
  screen.writeLine(addressLine(program.view.cursorAddress().value()));
  screen.write("Table #");
  screen.write(printedForm(program.view.activeTableNumber));
  drawStatusMessage(program);

  screen.locate(row, column);
}

}  // namespace vexilor
