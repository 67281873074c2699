/*
 * Runs the whole viewer against scripted keys and compares the simulated 80-column screen, its
 * colours and the view state with expected values. Each test builds a ROM and a table, opens a
 * session, plays keys and reads back rows and cells. Tests that need a special starting point
 * write page or cursor straight into the view and redraw before playing keys. Page positions count
 * from 1, while the address in row 23 counts from 0. After opening, the cursor stands on row 10,
 * column 8, so on page 1 its address is 9 × 16 + 7 = 151, or 97h.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "console/fatal.h"
#include "tables/number_form.h"
#include "support/session.h"
#include "tables/hex_text.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::hexBytes;
using testing::ScriptExhausted;
using testing::Session;

// The texts are one to four characters long because the colour depends on the length. 45 has an
// empty text, which adds nothing to the row, and 8140 is a pair whose bytes have no entries of
// their own.
const std::string kTable = crlfLines({"41=A", "42=BC", "43=DEF", "44=GHIJ", "45=", "8140=<Sp>", "*FE", "/FF"});

const std::string kStatus21 = "[S] Suchen        [LEERTASTE] Textauswahl zum Ändern  [Q] Ende                  ";
const std::string kStatus22 = "[R] Weitersuchen  [J] Zu einer Position springen      [D] Text dumpen           ";

// A ROM whose first row holds every kind of item, whose second row ends with
// the first byte of a pair, and whose other bytes are 0x41.
std::vector<std::uint8_t> knownRom(std::size_t length = 1000) {
  // The length must be at least 33, as the pair across rows 2 and 3 is written to indexes 31 and
  // 32 without a check.
  std::vector<std::uint8_t> rom(length, 0x41);
  auto first = hexBytes("41 42 43 44 45 FE FF 10 81 40 41 41 41 41 41 41");
  std::copy(first.begin(), first.end(), rom.begin());
  rom[31] = 0x81;
  rom[32] = 0x40;
  return rom;
}

// Sixteen bytes give 1 + 32 + 2 = 35 characters, so a full row's text begins in column 36 and the
// byte in column c has its first hex digit at screen column 2 × c.
std::string hexPart(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (auto b : bytes) out += byteToHex(b);
  return out + "] ";
}

// A page row as the screen shows it: hex, text, blanks up to column 79 and the
// untouched column 80.
std::string pageRow(const std::string& hex, const std::string& text) {
  // Hex and text together must not exceed 80 bytes: the fill is an unsigned subtraction and would
  // wrap to a huge count.
  std::string row = hex + text;
  return row + std::string(80 - row.size(), ' ');
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string padded(std::string text) {
  // The resize also cuts a longer text, so the result has exactly 80 bytes.
  text.resize(80, ' ');
  return text;
}

// Meant for commands that open a dialog and wait for more input than the test supplies. Other
// exceptions still reach the test.
void playCatching(Session& s, std::initializer_list<Key> keys) {
  try {
    s.play(keys);
  } catch (const ScriptExhausted&) {
    // The command asked for more keys than the script holds; what it did so far counts.
  }
}

TEST(ViewerSession, FirstPageRowByRowWithColoursAndStatusRows) {
  Session s(knownRom(), kTable);
  s.open();
  const std::string row1Text = "ABCDEFGHIJ*/#<Sp>AAAAAA";
  EXPECT_EQ(s.row(1), pageRow(hexPart(hexBytes("41 42 43 44 45 FE FF 10 81 40 41 41 41 41 41 41")), row1Text));
  EXPECT_EQ(s.row(2), pageRow("[" + repeated("41", 15) + "81] ", "AAAAAAAAAAAAAAA<Sp>"));
  // Each row is decoded from its own first byte. Row 2 shows the whole pair although its second
  // byte lies in row 3, and row 3 shows that byte, 40, once more as one without an entry.
  EXPECT_EQ(s.row(3), pageRow("[40" + repeated("41", 15) + "] ", "#AAAAAAAAAAAAAAA"));
  for (int r = 4; r <= 20; ++r) EXPECT_EQ(s.row(r), pageRow(hexPart(std::vector<std::uint8_t>(16, 0x41)), std::string(16, 'A'))) << r;
  EXPECT_EQ(s.row(21), kStatus21);
  EXPECT_EQ(s.row(22), kStatus22);
  EXPECT_EQ(s.row(23), padded("97 ( 151 )"));
  EXPECT_EQ(s.row(24), padded("Table # 1 "));

  struct Colour {
    int row, column, foreground, background;
  };
  // Screen columns follow from the row's layout. For the cursor byte in column 8, the hex digits
  // stand at 2 × 8 = 16 and 17, and its one-character text at 35 + 8 = 43.
  const Colour colours[] = {
      {1, 1, 4, 0},    // "["
      {1, 2, 15, 0},   // hex digits
      {1, 34, 4, 0},   // "] "
      {1, 35, 4, 0},
      {1, 36, 4, 0},   // A: one character
      {1, 37, 12, 0},  // BC
      {1, 39, 5, 0},   // DEF
      {1, 42, 13, 0},  // GHIJ
      {1, 46, 14, 0},  // line break
      {1, 47, 15, 0},  // end code
      {1, 48, 15, 0},  // no entry
      {1, 49, 15, 0},  // pair
      {1, 70, 15, 0},  // the blank fill
      {10, 15, 15, 0},
      {10, 16, 15, 7},  // the cursor byte, row 10 column 8
      {10, 17, 15, 7},
      {10, 18, 15, 0},
      {10, 42, 4, 0},
      {10, 43, 15, 7},
      {10, 44, 4, 0},
      {21, 1, 14, 0},
      {22, 80, 14, 0},
      {23, 1, 10, 0},
      {24, 10, 10, 0},
  };
  for (const Colour& c : colours) {
    EXPECT_EQ(s.cell(c.row, c.column).foreground, c.foreground) << c.row << "," << c.column;
    EXPECT_EQ(s.cell(c.row, c.column).background, c.background) << c.row << "," << c.column;
  }
  EXPECT_EQ(s.screen().cursorRow(), 21);
  EXPECT_EQ(s.screen().cursorColumn(), 1);
  // A page covers 20 rows of 16 bytes, so reading stops 320 positions after its start.
  EXPECT_EQ(s.program().view.readPosition, s.program().view.pagePosition + 320);
}

TEST(ViewerSession, CursorOnEitherByteOfAPairHighlightsItsText) {
  Session s(knownRom(), kTable);
  s.open();
  s.program().view.cursorRow = 1;
  // The bytes 81 40 are the ninth and tenth of row 1, and their shared text fills screen columns
  // 49 to 52. Column 53 belongs to the next byte and must stay dark.
  for (int column : {9, 10}) {
    s.program().view.cursorColumn = column;
    redrawPage(s.program());
    for (int c = 49; c <= 52; ++c) EXPECT_EQ(s.cell(1, c).background, 7) << column;
    EXPECT_EQ(s.cell(1, 53).background, 0);
  }
  // The pair in the last column of row 2 and the byte after it, drawn again in row 3.
  s.program().view.cursorRow = 2;
  // Fifteen one-character texts fill columns 36 to 50, so the text of the pair begins in column
  // 51.
  s.program().view.cursorColumn = 16;
  redrawPage(s.program());
  EXPECT_EQ(s.cell(2, 51).character, '<');
  EXPECT_EQ(s.cell(2, 51).background, 7);
  EXPECT_EQ(s.cell(3, 36).character, '#');
}

TEST(ViewerSession, ShortRomAndThePagePastTheEnd) {
  Session s(std::vector<std::uint8_t>(20, 0x41), kTable);
  s.open();
  EXPECT_EQ(s.row(1), pageRow(hexPart(std::vector<std::uint8_t>(16, 0x41)), std::string(16, 'A')));
  // Places past the last byte appear as 00 in the hex part and as # in the text. Row 2 has 20 − 16
  // = 4 real bytes and 12 such places.
  EXPECT_EQ(s.row(2), pageRow("[41414141" + std::string(24, '0') + "] ", "AAAA" + std::string(12, '#')));
  EXPECT_EQ(s.row(20), pageRow("[" + std::string(32, '0') + "] ", std::string(16, '#')));

  s.play({keys::pageDown()});
  // Position 1 + 320 lies past the end, so the page stops at the last byte, position 20. The
  // cursor keeps its row and column, which gives the address 19 + 151 = 170, or AAh.
  EXPECT_EQ(s.program().view.pagePosition, 20);
  EXPECT_EQ(s.row(1), pageRow("[41" + std::string(30, '0') + "] ", "A" + std::string(15, '#')));
  EXPECT_EQ(s.row(23), padded("AA ( 170 )"));

  s.play({keys::pageUp()});
  EXPECT_EQ(s.program().view.pagePosition, 1);
  s.play({keys::pageUp()});
  EXPECT_EQ(s.program().view.pagePosition, 1);
}

// One key played from a given page and cursor, with the page and cursor expected afterwards. Page
// positions are 1-based and a page may start at any byte, not just at a multiple of 16.
struct MoveCase {
  const char* name;
  Position pagePosition;
  int row, column;
  Key key;
  Position expectedPage;
  int expectedRow, expectedColumn;
};

TEST(ViewerSession, CursorMovesAtTheEdges) {
  const Position length = 1000;
  // Scrolling shifts the page by 16 and is held between 1 and the last byte. From position 9, Up
  // gives 1 instead of −7; from 995, Down gives 1000 instead of 1011. Left in the first column at
  // the very start still wraps to column 16 while the row stays.
  const MoveCase cases[] = {
      {"up in row 1 at the start", 1, 1, 5, keys::up(), 1, 1, 5},
      {"left in row 1 column 1 at the start", 1, 1, 1, keys::left(), 1, 1, 16},
      {"up in row 1 at position 9 moves back 8 bytes", 9, 1, 5, keys::up(), 1, 1, 5},
      {"up in row 1 scrolls back a row", 101, 1, 5, keys::up(), 85, 1, 5},
      {"left in column 1 of row 5", 1, 5, 1, keys::left(), 1, 4, 16},
      {"right in column 16 of row 3", 1, 3, 16, keys::right(), 1, 4, 1},
      {"right in column 16 of row 20 scrolls", 1, 20, 16, keys::right(), 17, 20, 1},
      {"down in row 20 scrolls", 1, 20, 3, keys::down(), 17, 20, 3},
      {"down in row 20 near the end stops at the last byte", length - 5, 20, 3, keys::down(), length, 20, 3},
      {"down in row 20 on the last byte stays", length, 20, 3, keys::down(), length, 20, 3},
      {"down inside the page", 1, 7, 3, keys::down(), 1, 8, 3},
      {"up inside the page", 1, 7, 3, keys::up(), 1, 6, 3},
      {"right inside a row", 1, 7, 3, keys::right(), 1, 7, 4},
  };
  for (const MoveCase& c : cases) {
    Session s(knownRom(length), kTable);
    s.open();
    ViewState& view = s.program().view;
    view.pagePosition = c.pagePosition;
    view.cursorRow = c.row;
    view.cursorColumn = c.column;
    // Cursor moves inside a page redraw single rows, so the page must first be drawn at the place
    // set by hand.
    redrawPage(s.program());
    s.play({c.key});
    EXPECT_EQ(view.pagePosition, c.expectedPage) << c.name;
    EXPECT_EQ(view.cursorRow, c.expectedRow) << c.name;
    EXPECT_EQ(view.cursorColumn, c.expectedColumn) << c.name;
    std::int64_t address = view.cursorAddress().value();
    // The prefix runs through the " (" after the hex digits, so a longer number that merely begins
    // with the same digits does not match.
    EXPECT_EQ(s.row(23).substr(0, hexForm(static_cast<std::uint64_t>(address)).size() + 2),
              hexForm(static_cast<std::uint64_t>(address)) + " (")
        << c.name;
    // The cursor byte is highlighted in the hex part.
    EXPECT_EQ(s.cell(view.cursorRow, 2 * view.cursorColumn).background, 7) << c.name;
  }
}

TEST(ViewerSession, RowMovesRedrawTheOldRowWithoutTheHighlight) {
  Session s(knownRom(), kTable);
  s.open();
  s.program().view.cursorRow = 5;
  s.program().view.cursorColumn = 1;
  redrawPage(s.program());
  s.play({keys::left()});
  // Left from column 1 wraps to column 16 of the row above, whose first hex digit stands at 2 × 16
  // = 32.
  EXPECT_EQ(s.cell(4, 32).background, 7);  // row 4, column 16
  EXPECT_EQ(s.cell(5, 2).background, 0);   // row 5, column 1
  s.play({keys::down()});
  EXPECT_EQ(s.cell(4, 32).background, 0);
  EXPECT_EQ(s.cell(5, 32).background, 7);
  // Row 5, column 16 is 4 × 16 + 15 = 79, or 4Fh.
  EXPECT_EQ(s.row(23), padded("4F ( 79 )"));
  EXPECT_EQ(s.screen().cursorRow(), 5);  // below the old cursor row, redrawn last
}

TEST(ViewerSession, CursorPastTheEndShowsTheComputedAddress) {
  Session s(knownRom(40), kTable);
  s.open();
  // The cursor is not held inside the ROM. From row 10 it reaches row 12, where the address is 11
  // × 16 + 7 = 183, far beyond the 40 bytes.
  s.play({keys::down(), keys::down()});
  EXPECT_EQ(s.program().view.cursorRow, 12);
  EXPECT_EQ(s.row(12), pageRow("[" + std::string(32, '0') + "] ", std::string(16, '#')));
  EXPECT_EQ(s.row(23), padded("B7 ( 183 )"));
}

TEST(ViewerSession, LongTextsPushLaterRowsDown) {
  // 16 texts of 10 characters fill the rest of row 1, all of row 2 and half of row 3.
  auto rom = std::vector<std::uint8_t>(640, 0x42);
  std::fill(rom.begin(), rom.begin() + 16, 0x41);
  Session s(rom, crlfLines({"41=ABCDEFGHIJ", "42=B"}));
  s.open();
  // The text area has 45 columns, but a ten-character text that does not fit moves to the next
  // screen row as a whole. Row 1 therefore takes four texts and leaves columns 76 to 80 blank;
  // rows 2 and 3 take eight and four.
  EXPECT_EQ(s.row(1).substr(35, 40), "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ");
  EXPECT_EQ(s.row(1).substr(75), "     ");
  EXPECT_EQ(s.row(2), "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ");
  EXPECT_EQ(s.row(3), padded("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"));
  const std::string plainRow = pageRow(hexPart(std::vector<std::uint8_t>(16, 0x42)), std::string(16, 'B'));
  EXPECT_EQ(s.row(4), plainRow);  // page row 2
  EXPECT_EQ(s.cell(12, 16).background, 7);  // page row 10 holds the cursor on screen row 12
  // Page rows from the second on stand two screen rows lower, so page row 19 would fall on row 21.
  // The status rows must win there.
  EXPECT_EQ(s.row(21), kStatus21);

  // A single-row redraw draws at the screen row equal to the page row.
  s.play({keys::down()});
  // Down moves the cursor to page row 11. Drawing it at screen row 11 rather than 13 overwrites
  // what the full draw had put there.
  EXPECT_EQ(s.row(11), plainRow);
  EXPECT_EQ(s.cell(11, 16).background, 7);
  EXPECT_EQ(s.cell(10, 16).background, 0);
}

TEST(ViewerSession, TextEndingInColumn80IsFollowedByABlankRow) {
  auto rom = std::vector<std::uint8_t>(640, 0x42);
  // Fifteen texts of three characters are 45 in total and end exactly in column 80. The last byte,
  // 45, has an empty text, so the blank row 2 does not come from a further character.
  std::fill(rom.begin(), rom.begin() + 15, 0x43);
  rom[15] = 0x45;
  Session s(rom, crlfLines({"42=B", "43=DEF", "45="}));
  s.open();
  EXPECT_EQ(s.row(1).substr(35), "DEFDEFDEFDEFDEFDEFDEFDEFDEFDEFDEFDEFDEFDEFDEF");
  EXPECT_EQ(s.row(2), std::string(80, ' '));
  EXPECT_EQ(s.row(3), pageRow(hexPart(std::vector<std::uint8_t>(16, 0x42)), std::string(16, 'B')));
}

// --clip: each page row stays on its screen row; text is cut before column 80,
// and column 80 shows "»" in the cut text's colours where text was cut.
TEST(ViewerSession, ClippedRowsKeepTheirRowsAndMarkTheCut) {
  struct Case {
    const char* name;
    std::string table;
    int firstRowBytes;  // of byte 0x41, the rest of row 1 is 0x42
    std::string text;   // columns 36..79 of screen row 1
    char32_t column80;  // U' ' when nothing was cut
    int markerForeground;
  };
  // Text may use columns 36 to 79, which is 44 columns. Fourteen ABC and two B make 42 + 2 = 44
  // and fit; thirteen ABC and three BB make 39 + 6 = 45, so the last B gives way to the mark. The
  // foreground value is compared just for the cases with a mark.
  const std::vector<Case> cases = {
      {"ten-letter texts", crlfLines({"41=ABCDEFGHIJ", "42=B"}), 16,
       "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD", U'»', 13},
      {"exactly 44 columns fit", crlfLines({"41=ABC", "42=B"}), 14, "ABCABCABCABCABCABCABCABCABCABCABCABCABCABCBB",
       U' ', 0},
      {"45 columns are cut", crlfLines({"41=ABC", "42=BB"}), 13, "ABCABCABCABCABCABCABCABCABCABCABCABCABCBBBBB",
       U'»', 12},
      {"short texts", crlfLines({"41=A", "42=B"}), 16, "AAAAAAAAAAAAAAAA                            ", U' ', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rom = std::vector<std::uint8_t>(640, 0x42);
    std::fill(rom.begin(), rom.begin() + c.firstRowBytes, 0x41);
    Session s(rom, c.table);
    s.program().clipText = true;
    s.open();
    EXPECT_EQ(s.row(1).substr(0, 35), hexPart(std::vector<std::uint8_t>(rom.begin(), rom.begin() + 16)));
    std::u32string row;
    for (int column = 36; column <= 79; ++column) row += static_cast<char32_t>(s.cell(1, column).character);
    std::string text;
    // Narrowing to char is enough here because the loop stops at column 79, before the non-ASCII
    // mark, and the table texts are ASCII.
    for (char32_t ch : row) text += static_cast<char>(ch);
    EXPECT_EQ(text, c.text);
    if (c.column80 == U'»') {
      EXPECT_EQ(s.cell(1, 80).character, c.column80);
      EXPECT_EQ(s.cell(1, 80).foreground, c.markerForeground);
    } else {
      EXPECT_EQ(s.cell(1, 80).character, ' ');
    }
    // Page row 2 stands on screen row 2, and the status rows where they belong.
    EXPECT_EQ(s.row(2).substr(0, 35), hexPart(std::vector<std::uint8_t>(16, 0x42)));
    EXPECT_EQ(s.row(21), kStatus21);
    // A row redraw clips the same way.
    s.play({keys::up(), keys::down()});
    EXPECT_EQ(s.row(2).substr(0, 35), hexPart(std::vector<std::uint8_t>(16, 0x42)));
    EXPECT_EQ(s.cell(10, 16).background, 7);
  }
}

TEST(ViewerSession, TabWithoutASecondTableShowsTheEmptyTable) {
  Session s(knownRom(), kTable);
  s.open();
  const std::string before = s.row(1);
  s.play({keys::tab()});
  // The first eight bytes have no entry and turn into #, but 8140 still reads <Sp> although the
  // empty table does not define it.
  EXPECT_EQ(s.row(1).substr(35, 20), "########<Sp>######  ");
  EXPECT_EQ(s.cell(1, 41).foreground, 15);  // FE is no line break in the empty table
  EXPECT_EQ(s.row(24), padded("Table # 2 "));
  s.play({keys::tab()});
  EXPECT_EQ(s.row(1), before);
  EXPECT_EQ(s.row(24), padded("Table # 1 "));
}

TEST(ViewerSession, TabWithASecondTable) {
  Session s(knownRom(), kTable, crlfLines({"41=X", "*10"}));
  s.open();
  s.play({keys::tab()});
  // Under the second table FE and FF lose their meaning and count among the six # signs, while 10
  // becomes the line break in text column 8, screen column 43.
  EXPECT_EQ(s.row(1).substr(35, 20), "X######*<Sp>XXXXXX  ");
  EXPECT_EQ(s.cell(1, 43).foreground, 14);  // 10 is the second table's line break
  EXPECT_EQ(s.program().view.activeTableNumber, 2);
  EXPECT_EQ(s.program().view.inactiveTableNumber, 1);
  EXPECT_EQ(s.program().view.pagePosition, 1);
  EXPECT_EQ(s.program().view.cursorRow, 10);
}

// The positions are 1-based and follow from the starting cursor at 152: Right and Down add 1 + 16
// and give 169, Page Down adds 320 and gives 472. The end may lie below the start.
struct SelectionCase {
  const char* name;
  std::vector<Key> keys;  // played before the second Space
  Position start, end;
};

TEST(ViewerSession, SpaceSelection) {
  const SelectionCase cases[] = {
      {"twice without moving", {keys::space()}, 152, 152},
      {"cursor moves between", {keys::space(), keys::right(), keys::down()}, 152, 169},
      {"across pages", {keys::space(), keys::pageDown()}, 152, 472},
      {"end before start", {keys::left(), keys::space(), keys::up()}, 151, 135},
      {"Tab and paging do not cancel", {keys::space(), keys::tab(), keys::pageDown(), keys::pageUp()}, 152, 152},
  };
  for (const SelectionCase& c : cases) {
    Session s(knownRom(), kTable);
    s.open();
    for (const Key& k : c.keys) s.console().press(k);
    s.playQueued();
    // A reference, so the checks after the second Space see the updated selection.
    const ViewState& view = s.program().view;
    EXPECT_TRUE(view.selection.isOpen()) << c.name;
    EXPECT_EQ(view.selection.start, c.start) << c.name;
    // The second Space takes the cursor byte as the end and hands both to the replacement.
    EXPECT_EQ(view.cursorPosition(), c.end) << c.name;
    // The replacement waits for typed text that the script does not hold. The selection must
    // already be closed by then.
    playCatching(s, {keys::space()});
    EXPECT_FALSE(view.selection.isOpen()) << c.name;
  }
}

TEST(ViewerSession, FirstSpaceDrawsNothing) {
  Session s(knownRom(), kTable);
  s.open();
  std::vector<std::string> before;
  for (int r = 1; r <= 25; ++r) before.push_back(s.row(r));
  s.play({keys::space()});
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row(r), before[static_cast<std::size_t>(r - 1)]) << r;
}

TEST(ViewerSession, LowerCaseLettersActLikeUpperCase) {
  for (char letter : std::string("dijrsq")) {
    Session lower(knownRom(), kTable);
    Session upper(knownRom(), kTable);
    lower.open();
    upper.open();
    // Most of these letters open a dialog that outruns the script, so whatever stands on the
    // screen at that moment is compared as well.
    playCatching(lower, {Key::character(static_cast<std::uint8_t>(letter))});
    playCatching(upper, {Key::character(static_cast<std::uint8_t>(letter - 'a' + 'A'))});
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(lower.row(r), upper.row(r)) << letter << " row " << r;
    EXPECT_EQ(lower.program().view.pagePosition, upper.program().view.pagePosition) << letter;
    EXPECT_EQ(lower.program().search.windowStart, upper.program().search.windowStart) << letter;
    EXPECT_EQ(lower.program().exitRequested, upper.program().exitRequested) << letter;
  }
  Session r(knownRom(), kTable);
  r.open();
  r.program().view.pagePosition = 50;
  playCatching(r, {Key::character('r')});
  // Repeat starts one position after the page's first byte, so a page at 50 gives a window at 51.
  EXPECT_EQ(r.program().search.windowStart, 51);
}

TEST(ViewerSession, PagingKeysAreNotLetters) {
  Session s(knownRom(), kTable);
  s.open();
  // Page Down is a zero and "Q", Page Up a zero and "I": neither quits nor inserts.
  s.play({keys::pageDown()});
  EXPECT_FALSE(s.program().exitRequested);
  EXPECT_EQ(s.program().view.pagePosition, 321);
  s.play({keys::pageUp()});
  EXPECT_EQ(s.program().view.pagePosition, 1);
  // The letters of the arrows' scan codes are not arrows; other extended keys do nothing.
  const std::string page = s.row(10) + s.row(23);
  // H is 48h, the same number as the scan code of Up. Such a key must be told apart by whether it
  // is extended, not by its code alone.
  s.play({Key::character('H'), Key::character('P'), Key::character('K'), Key::character('M'),
          Key::extended(keys::kHome), Key::extended(keys::kEnd), keys::function(1), Key::character('x')});
  EXPECT_EQ(s.program().view.cursorRow, 10);
  EXPECT_EQ(s.program().view.cursorColumn, 8);
  EXPECT_EQ(s.row(10) + s.row(23), page);
}

TEST(ViewerSession, ExitScreen) {
  struct Case {
    const char* web;
    const char* mail;
    std::string row6;
  };
  // Row 6 is aligned to the right edge. The part before the web address has 25 characters, so an
  // address of 11 leaves 80 − 36 = 44 blanks and one of 19 leaves 36.
  const Case cases[] = {
      {"www.wexa.de", "wexa@wexa.de", std::string(44, ' ') + "Vexilor v1.0 by Wexa...  www.wexa.de"},
      {"vexilor.example.org", "wexa@example.org", std::string(36, ' ') + "Vexilor v1.0 by Wexa...  vexilor.example.org"},
  };
  for (const Case& c : cases) {
    Session s(knownRom(), kTable);
    s.program().author.webAddress = c.web;
    s.program().author.mailAddress = c.mail;
    s.open();
    s.play({Key::character('q')});
    EXPECT_EQ(s.row(1), "                     Vexilor wurde erfolgreich beendet...                       ");
    EXPECT_EQ(s.row(2), std::string(80, ' '));
    EXPECT_EQ(s.row(3), "                         Danke für deine Benutzung!                             ");
    EXPECT_EQ(s.row(4), std::string(80, ' '));
    EXPECT_EQ(s.row(5), std::string(80, '-'));
    EXPECT_EQ(s.row(6), c.row6);
    EXPECT_EQ(s.row(7), std::string(80 - std::string(c.mail).size(), ' ') + c.mail);
    EXPECT_EQ(s.row(8), std::string(80, ' '));
    EXPECT_EQ(s.cell(1, 22).foreground, 15);
    EXPECT_EQ(s.cell(3, 26).foreground, 11);
    EXPECT_EQ(s.cell(5, 1).foreground, 12);
    EXPECT_EQ(s.cell(6, 80).foreground, 15);
    EXPECT_EQ(s.cell(7, 80).foreground, 15);
    EXPECT_EQ(s.console().waitsForTimeout(), 1);
    EXPECT_EQ(s.console().beeps(), 1);
    // Quitting must release the ROM file as well as set the exit flag.
    EXPECT_EQ(s.program().romFile, nullptr);
    EXPECT_TRUE(s.program().exitRequested);
  }
}

TEST(ViewerSession, AKeyEndsTheExitScreenEarly) {
  Session s(knownRom(), kTable);
  s.open();
  s.play({Key::character('Q'), Key::character('x')});
  EXPECT_EQ(s.console().keysLeft(), 0u);  // the wait took the key
  EXPECT_EQ(s.console().beeps(), 1);
}

TEST(ViewerSession, RunViewerReturnsAfterQ) {
  Session s(knownRom(), kTable);
  s.open();
  s.console().press({keys::down(), keys::right(), Key::character('Q')});
  runViewer(s.program());
  // Both moves took effect before Q, from row 10, column 8 to row 11, column 9.
  EXPECT_EQ(s.program().view.cursorRow, 11);
  EXPECT_EQ(s.program().view.cursorColumn, 9);
  EXPECT_TRUE(s.program().exitRequested);
}

TEST(ViewerSession, EachDrawThrowsAwayOneWaitingKey) {
  Session s(knownRom(), kTable);
  s.open();
  s.console().press(keys::down());
  // Had neither of these keys been dropped, the cursor would end on row 13.
  s.console().typeAhead(keys::down());
  s.console().typeAhead(keys::down());
  s.playQueued();
  // The first Down's two row redraws took the two keys typed ahead.
  EXPECT_EQ(s.program().view.cursorRow, 11);
}

TEST(ViewerSession, RomFailures) {
  struct Case {
    const char* name;
    const char* romName;  // in the session's folder; "" keeps the session's ROM
    bool emptyRom;
    const char* message;
  };
  const Case cases[] = {
      {"missing file", "nothing.bin", false, fatal::kFileNotFound},
      {"missing folder", "nofolder/rom.bin", false, fatal::kPathNotFound},
      {"empty ROM", "", true, fatal::kBadRecordNumber},
  };
  for (const Case& c : cases) {
    Session s(c.emptyRom ? std::vector<std::uint8_t>{} : knownRom(), kTable);
    // The name has to change before the session opens, as opening is what reads it.
    if (*c.romName) s.program().romFileName = s.file(c.romName);
    try {
      s.open();
      // Reached when opening did not throw, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << c.name << ": no fatal error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
    EXPECT_EQ(s.row(1), std::string(80, ' ')) << c.name;  // no page was drawn
    EXPECT_EQ(s.row(21), std::string(80, ' ')) << c.name;
    // Opening a missing ROM must not create it as a side effect.
    EXPECT_FALSE(std::filesystem::exists(s.file("nothing.bin"))) << c.name;
  }
}

TEST(ViewerSession, RomOfMoreThan4GiBOpensAndPages) {
  // This is 140000000h, beyond what 32 bits can hold. The LL suffix makes the shift itself 64 bits
  // wide.
  const std::int64_t length = 5LL << 30;
  Session s(hexBytes("41 42"), kTable);
  // Growing the file this way avoids building 5 GiB in memory; the added bytes read as zero.
  std::filesystem::resize_file(s.romPath, static_cast<std::uintmax_t>(length));
  {
    // The stream lives in its own block, so it is closed and the four bytes are written out before
    // the session opens the file.
    std::fstream rom(s.romPath, std::ios::in | std::ios::out | std::ios::binary);
    rom.seekp(length - 4);
    rom.write("\xDE\xAD\xBE\xEF", 4);
  }
  s.open();
  EXPECT_EQ(s.program().view.romLength, length);
  EXPECT_EQ(s.row(1).substr(0, 8), "[4142000");

  s.program().view.pagePosition = length - 399;
  s.play({keys::pageDown()});
  // The page begins 80 bytes before the end, so exactly five rows hold data and the four written
  // bytes close row 5.
  EXPECT_EQ(s.program().view.pagePosition, length - 79);
  EXPECT_EQ(s.row(5), pageRow("[" + std::string(24, '0') + "DEADBEEF] ", std::string(16, '#')));
  EXPECT_EQ(s.row(6), pageRow("[" + std::string(32, '0') + "] ", std::string(16, '#')));
  // pagePosition − 1 + 9 × 16 + 7 = 0x140000047
  EXPECT_EQ(s.row(23), padded("140000047 ( 5.368709E+09 )"));

  s.play({keys::pageDown()});
  // Another 320 would pass the end, so the page stops on the last byte, EF.
  EXPECT_EQ(s.program().view.pagePosition, length);
  EXPECT_EQ(s.row(1), pageRow("[EF" + std::string(30, '0') + "] ", std::string(16, '#')));
  s.play({keys::down()});
  // The address is length − 1 + 10 × 16 + 7, or length + A6h. The hex form stays exact, while the
  // decimal one is rounded to seven digits and therefore reads the same as before.
  EXPECT_EQ(s.row(23), padded("1400000A6 ( 5.368709E+09 )"));
}

}  // namespace
}  // namespace vexilor
