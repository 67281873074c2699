// Table texts beyond code page 437: the page, the status rows, the typed-text
// editor, S, the menus and the prompts over UTF-8 and Shift-JIS tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/text_codec.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::hexBytes;
using testing::readFileText;
using testing::realdataPath;
using testing::Session;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

// S opens the dialog that takes typed text and, once Esc ends the typing, searches the ROM for its
// bytes.
const Key kS = Key::character('s');

// A screen row as rowText gives it: the text, then blanks up to 80 columns (a
// wide character counts two).
std::string padded(const std::string& utf8) {
  // Columns are counted on the decoded text, since bytes would overcount: "あ" is three bytes but
  // two columns, so it gets 78 blanks.
  const int columns = columnsOf(fromUtf8(utf8));
  // The max keeps a text wider than 80 columns from turning into a huge unsigned count; such a
  // text comes back without blanks.
  return utf8 + std::string(static_cast<std::size_t>(std::max(0, Screen::kColumns - columns)), ' ');
}

// For 16 bytes this is 1 + 32 + 2 = 35 columns, all ASCII. That is why the text column starts at
// screen column 36, and why the tests cut it out with substr(35, ...), where bytes and columns
// still agree.
std::string hexPart(const Bytes& row) {
  std::string out = "[";
  for (std::uint8_t b : row) out += byteToHex(b);
  return out + "] ";
}

// 16 bytes: the given ones, then 2E (".").
Bytes firstRow(const std::string& hex) {
  // An empty string gives a row of 16 dots; more than 16 bytes would be cut to 16.
  Bytes row = hexBytes(hex);
  row.resize(16, 0x2E);
  return row;
}

// The row must not be longer than the 1000 bytes of the ROM, since the copy does not check.
Bytes romStartingWith(const Bytes& row) {
  Bytes rom(1000, 0x2E);
  std::copy(row.begin(), row.end(), rom.begin());
  return rom;
}

// Row and column count from 1, as on the screen. In the page cases the foreground follows the
// length of a one-byte entry: 4 for one character, 12 for two, 5 for three, 13 for four or more;
// 15 marks a two-byte entry of one character.
struct Colour {
  int row, column, foreground, background;
};

struct PageCase {
  const char* name;
  TextEncoding encoding;
  // True puts the encoding in by hand before the session opens; false leaves it to be told from
  // the table's bytes, and the test then checks that result too.
  bool forced;
  // Raw bytes, so that a Shift-JIS, code page 437 or deliberately broken line can stand next to
  // UTF-8 ones.
  std::vector<std::string> tableLines;  // in the case's encoding
  std::string romHex;                   // the first row; the rest is 2E
  // The first element is padded by the test after the hex part is put in front; later elements are
  // compared as they stand and must already fill 80 columns.
  std::vector<std::string> rows;        // screen rows from 1: row 1's text column, then whole rows (UTF-8)
  std::vector<Colour> colours;
};

// Plays the queued keys; a dialog still waiting when they run out stays on the screen.
void playUntilItWaits(Session& s) {
  // Only the end of the script is swallowed; other exceptions still fail the test. Tests that
  // expect the dialog to finish call playQueued directly, so running out of keys there is an
  // error.
  try {
    s.playQueued();
  } catch (const testing::ScriptExhausted&) {
  }
}

std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

TEST(EncodedTextSession, PageRowsAndColoursThroughTheTablesEncoding) {
  // The lengths sit around the 45 columns that row 1 has for text (36 to 80). 43 letters and a
  // kana fill them exactly; 44 letters leave one column, too few for a kana; 79 letters and a kana
  // make 81 columns, more than even a whole row holds.
  const std::string x43(43, 'x');
  const std::string x44(44, 'x');
  const std::string x79(79, 'x');
  // Dots fill up the 16 bytes, not the columns: "82 83" uses two bytes, so 14 dots follow,
  // starting at column 42 because あカナ takes six columns from 36. In the last case the item does
  // not fit beside the hex part, so row 1 has no text, row 2 takes the 79 letters and row 3 starts
  // with the kana.
  const PageCase cases[] = {
      {"code page 437 as before",
       TextEncoding::Cp437,
       false,
       {"85=\x85", "86=\x86\x87", "01=\x01"},
       "85 86 01",
       {"à" "åç" "☺" + dots(13)},
       {{1, 36, 4, 0}, {1, 37, 12, 0}, {1, 38, 12, 0}, {1, 39, 4, 0}}},
      {"UTF-8 accented letters count as characters",
       TextEncoding::Utf8,
       false,
       {"80=à", "81=èé", "82=ção", "83=àèìò"},
       "80 81 82 83",
       {"àèéçãoàèìò" + dots(12)},
       {{1, 36, 4, 0}, {1, 37, 12, 0}, {1, 38, 12, 0}, {1, 39, 5, 0}, {1, 42, 13, 0}, {1, 46, 4, 0}}},
      {"a kana alone is red and takes two columns",
       TextEncoding::Utf8,
       false,
       {"82=あ", "83=カナ"},
       "82 83",
       {"あカナ" + dots(14)},
       {{1, 36, 4, 0}, {1, 37, 4, 0}, {1, 38, 12, 0}, {1, 41, 12, 0}, {1, 42, 4, 0}}},
      {"Shift-JIS single bytes and a pair",
       TextEncoding::ShiftJis,
       true,
       {"82=\x82\xA0", "B1=\xB1", "8341=\x83\x41"},
       "82 B1 83 41",
       {"あｱア" + dots(12)},
       {{1, 36, 4, 0}, {1, 38, 4, 0}, {1, 39, 15, 0}, {1, 40, 15, 0}, {1, 41, 4, 0}}},
      {"invalid sequences show U+FFFD, one character each",
       TextEncoding::Utf8,
       true,
       {"84=\xC3", "85=a\xFF" "b", "86=\xE3\x81"},
       "84 85 86",
       {"\uFFFD" "a\uFFFD" "b" "\uFFFD\uFFFD" + dots(13)},
       {{1, 36, 4, 0}, {1, 37, 5, 0}, {1, 40, 12, 0}}},
      {"a wide character ending in column 80 ends the row",
       TextEncoding::Utf8,
       false,
       {"90=" + x43, "82=あ"},
       "90 82",
       {x43 + "あ", padded(dots(14))},
       {{1, 79, 4, 0}, {1, 80, 4, 0}, {2, 1, 4, 0}}},
      {"a wide character with one column left moves to the next row",
       TextEncoding::Utf8,
       false,
       {"91=" + x44, "82=あ"},
       "91 82",
       {x44, padded("あ" + dots(14))},
       {{1, 79, 13, 0}, {2, 1, 4, 0}, {2, 2, 4, 0}}},
      {"a wide character that would straddle column 80 inside an item starts the next row",
       TextEncoding::Utf8,
       false,
       {"92=" + x79 + "あ"},
       "92",
       {"", padded(x79), padded("あ" + dots(15))},
       {{2, 79, 13, 0}, {3, 1, 13, 0}, {3, 3, 4, 0}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes row = firstRow(c.romHex);
    // The 2E entry is added to each case's table so that the filler bytes show as dots.
    Session s(romStartingWith(row), crlfLines(c.tableLines) + crlfLines({"2E=."}));
    // Shift-JIS is chosen on the command line, and so is UTF-8 for a file whose
    // bytes are not UTF-8 throughout; the others tell by their bytes.
    if (c.forced) s.forceEncoding(c.encoding);
    s.open();
    // For the cases that are not forced, this is the check that the encoding was recognised from
    // the bytes.
    EXPECT_EQ(s.program().tables.active().encoding, c.encoding);
    EXPECT_EQ(s.row(1), padded(hexPart(row) + c.rows[0]));
    // The index counts from 0 and screen rows from 1, so rows[1] is screen row 2.
    for (std::size_t r = 1; r < c.rows.size(); ++r) EXPECT_EQ(s.row(static_cast<int>(r) + 1), c.rows[r]) << r + 1;
    for (const Colour& colour : c.colours) {
      EXPECT_EQ(s.cell(colour.row, colour.column).foreground, colour.foreground) << colour.row << "," << colour.column;
      EXPECT_EQ(s.cell(colour.row, colour.column).background, colour.background) << colour.row << "," << colour.column;
    }
  }
}

TEST(EncodedTextSession, TheCursorOnAWideCharacterHighlightsBothItsColumns) {
  Session s(romStartingWith(firstRow("2E 82 2E")), crlfLines({"82=あ", "2E=."}));
  s.open();
  // Setting the fields moves the cursor without drawing, hence the redraw below. Column 2 is the
  // byte 82; its kana stands in screen columns 37 and 38, after the dot in 36.
  s.program().view.cursorRow = 1;
  s.program().view.cursorColumn = 2;
  redrawPage(s.program());
  EXPECT_EQ(s.cell(1, 37).character, U'あ');
  // The second column of a wide character is a cell of its own, which must take the highlight
  // along with the first or half the kana would look unselected.
  EXPECT_TRUE(s.cell(1, 38).continuation());
  for (int column : {37, 38}) EXPECT_EQ(s.cell(1, column).background, 7) << column;
  EXPECT_EQ(s.cell(1, 39).background, 0);
  // The single-row redraw of a cursor move puts it at the same place.
  s.play({keys::right(), keys::left()});
  EXPECT_EQ(s.row(1), padded(hexPart(firstRow("2E 82 2E")) + ".あ" + dots(14)));
  EXPECT_EQ(s.cell(1, 38).background, 7);
}

TEST(EncodedTextSession, AClippedRowIsCutBetweenWholeCharacters) {
  // 43 letters and a kana make 45 columns where 44 are left: the kana goes, its
  // column 79 stays blank, and the marker stands in column 80.
  Session s(romStartingWith(firstRow("41")), crlfLines({"41=" + std::string(43, 'x') + "あ", "2E=.", "80=à"}));
  // Set before open, so that the first drawing of the page already clips.
  s.program().clipText = true;
  s.open();
  // 35 columns of hex part, 43 letters, a blank and the marker make exactly 80, so no padding is
  // needed.
  EXPECT_EQ(s.row(1), hexPart(firstRow("41")) + std::string(43, 'x') + " »");
  // The cut text does not run on: row 2 shows the next 16 bytes of the ROM.
  EXPECT_EQ(s.row(2), padded(hexPart(firstRow("")) + dots(16)));
}

TEST(EncodedTextSession, RowTwentyFourNamesTheEncodingOnlyBeyondCodePage437) {
  // With nothing but a code page 437 table, the row carries the table number and no encoding.
  Session plain(romStartingWith(firstRow("")), crlfLines({"2E=."}));
  plain.open();
  EXPECT_EQ(plain.row(24), padded("Table # 1 "));

  // One table beyond code page 437 is enough for both to be named, so the second one shows cp437
  // here although it shows nothing on its own.
  Session s(romStartingWith(firstRow("80")), crlfLines({"80=à", "2E=."}), crlfLines({"80=\x85", "2E=."}));
  s.open();
  EXPECT_EQ(s.row(24), padded("Table # 1 utf-8"));
  // Two bytes are cut out because à takes two in UTF-8, whatever the table's own encoding is.
  EXPECT_EQ(s.row(1).substr(35, 2), "à");
  s.play({keys::tab()});
  EXPECT_EQ(s.row(24), padded("Table # 2 cp437"));
  EXPECT_EQ(s.row(1).substr(35, 2), "à") << "the code page 437 table shows its own à";
  s.play({keys::tab()});
  EXPECT_EQ(s.row(24), padded("Table # 1 utf-8"));
}

// The entry screen and the bytes of one S dialog over a UTF-8 table.
struct TypingCase {
  const char* name;
  std::string typed;  // UTF-8
  std::string hexLine;
  std::string textLine;  // row 15 from column 1 (UTF-8), with the end mark
  std::vector<Colour> colours;
};

TEST(EncodedTextSession, TypingInUtf8MatchesWholeCharacters) {
  // The entries overlap on purpose. あ and い have bytes of their own, yet "あい" must become 84 and
  // not 82 83; か has 85, yet "かな" must become 9091. é exists only as a pair, and ü is missing.
  const std::string table = crlfLines({"61=a", "80=à", "81=ã", "82=あ", "83=い", "84=あい", "85=か", "2E=.",
                                       "9091=かな", "9192=é"});
  // In the first case a, à and あ take columns 1, 2 and 3 to 4, so the end mark stands in column 5,
  // with colour 15.
  const TypingCase cases[] = {
      {"an accented letter and a kana", "aàあ", "[618082", "aàあ_", {{15, 1, 4, 0}, {15, 2, 4, 0}, {15, 3, 4, 0},
                                                                  {15, 4, 4, 0}, {15, 5, 15, 0}}},
      {"a character the table lacks gives nothing", "aüa", "[6161  ", "aa_", {}},
      {"a one-character pair where no single byte has it, in a later slot", "aéa", "[619192  61", "aéa_",
       {{15, 2, 4, 0}}},
      {"a one-byte entry spelled in kana", "あい", "[84  ", "あい_", {{15, 1, 12, 0}, {15, 3, 12, 0}}},
      {"a two-byte entry spelled in kana", "かな", "[9091    ", "かな_", {{15, 1, 12, 0}}},
      {"a two-byte entry of one character in slot 1", "é", "[9192  ", "é_", {{15, 1, 4, 0}}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(romStartingWith(firstRow("")), table);
      s.open();
    // No Esc follows the text, so the dialog is still open when the keys run out and its rows can
    // be read from the screen.
    s.console().press(kS);
    s.console().type(c.typed);
    playUntilItWaits(s);
    EXPECT_EQ(s.row(4).substr(0, c.hexLine.size()), c.hexLine);
    EXPECT_EQ(s.row(15), padded(c.textLine));
    for (const Colour& colour : c.colours)
      EXPECT_EQ(s.cell(colour.row, colour.column).foreground, colour.foreground) << colour.column;
  }
}

TEST(EncodedTextSession, ASuggestionInKanaIsAskedAboutInKana) {
  Session s(romStartingWith(firstRow("")), crlfLines({"82=あ", "83=い", "84=あい", "2E=."}));
  s.open();
  // Without the ~ the same text turns into 84 with no answer needed, as the typing test shows;
  // with it the dialog stops to ask first.
  s.console().press({kS, Key::character('~')});
  s.console().type("あい");
  playUntilItWaits(s);
  EXPECT_EQ(s.row(1), padded(std::string(9, ' ') + "I suggest using the \"あい\" tile...put it in? "));
}

TEST(EncodedTextSession, BackspaceTakesBackAWholeCharacter) {
  Session s(romStartingWith(firstRow("")), crlfLines({"61=a", "82=あ", "2E=."}));
  s.open();
  s.console().press(kS);
  s.console().type("aあ");
  // One key must remove all three UTF-8 bytes of あ and its code 82, so that the next a gives 61
  // 61.
  s.console().press(keys::backspace());
  s.console().type("a");
  playUntilItWaits(s);
  EXPECT_EQ(s.row(4).substr(0, 7), "[6161  ");
  EXPECT_EQ(s.row(15), padded("aa_"));
}

TEST(EncodedTextSession, SFindsWhatWasTypedThroughUtf8AndShiftJisTables) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string table;
    std::string typed;
  };
  const Case cases[] = {
      {"UTF-8", TextEncoding::Utf8, crlfLines({"61=a", "80=à", "82=あ", "85=か", "9091=かな", "2E=."}), "aàあかな"},
      // あ ア か and かな in code page 932.
      {"Shift-JIS", TextEncoding::ShiftJis,
       crlfLines({"61=a", "80=\x82\xA0", "82=\x83\x41", "85=\x82\xA9", "9091=\x82\xA9\x82\xC8", "2E=."}),
       "aあアかな"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 2E does not occur in the word, so the search has just one place to find, well
    // beyond the first page.
    Bytes rom(5000, 0x2E);
    const Bytes word = hexBytes("61 80 82 90 91");
    std::copy(word.begin(), word.end(), rom.begin() + 0x1234);
    Session s(rom, c.table);
    // The UTF-8 table is left to be recognised by its bytes.
    if (c.encoding == TextEncoding::ShiftJis) s.forceEncoding(c.encoding);
    s.open();
    s.console().press(kS);
    s.console().type(c.typed);
    // Esc ends the typing and lets the search run.
    s.console().press(keys::escape());
    s.playQueued();
    // かな must be searched as the pair 90 91, although か alone has the entry 85.
    EXPECT_EQ(s.program().search.searchText, word);
    // pagePosition counts from 1, the offset in the vector from 0.
    EXPECT_EQ(s.program().view.pagePosition, 0x1234 + 1);
    EXPECT_EQ(s.program().view.cursorRow, 1);
    // Searching must leave the ROM unchanged.
    EXPECT_EQ(s.romBytes(), rom);
  }
}

TEST(EncodedTextSession, ACodePage437TableStillTakesItsLettersFromCharacterKeys) {
  Bytes rom(2000, 0x2E);
  const Bytes word = hexBytes("84 E1 85");  // ä ß à in code page 437
  std::copy(word.begin(), word.end(), rom.begin() + 0x300);
  // Each entry's letter has the same code as its byte, while the keys arrive as characters: ä has
  // to be turned into 84 before the table can match it.
  Session s(rom, crlfLines({"84=\x84", "E1=\xE1", "85=\x85", "2E=."}));
  s.open();
  s.console().press(kS);
  s.console().type("äßà");
  s.console().press(keys::escape());
  s.playQueued();
  EXPECT_EQ(s.program().search.searchText, word);
  EXPECT_EQ(s.program().view.pagePosition, 0x300 + 1);
}

TEST(EncodedTextSession, FavouriteDescriptionsAreTypedAsCharactersAndStoredInTheTablesEncoding) {
  Session s(romStartingWith(firstRow("")), crlfLines({"2E=.", "(40h)Höhle あ"}));
  s.open();
  // The line for adding lies one step below the last favourite: two steps down with one favourite,
  // three with two.
  s.console().press({Key::character('j'), keys::down(), keys::down(), keys::enter()});
  s.console().typeLine("Schloß い");
  s.playQueued();
  // 97h is where the cursor stands after opening: row 10, column 8, so 9 * 16 + 7 = 151.
  EXPECT_EQ(readFileText(s.tablePath), crlfLines({"2E=.", "(40h)Höhle あ", "", "(97h)Schloß い"}));
  EXPECT_EQ(s.program().tables.favourites[2].description, "Schloß い");

  // The menu shows both descriptions as characters.
  s.console().press(Key::character('j'));
  playUntilItWaits(s);
  EXPECT_EQ(s.row(3), padded(std::string(9, ' ') + "Höhle あ"));
  EXPECT_EQ(s.row(4), padded(std::string(9, ' ') + "Schloß い"));
}

TEST(EncodedTextSession, EachFavouriteShowsInItsOwnFilesEncodingAndANewOneGoesToFileOneInItsOwn) {
  // The 81 in the second table is ü in code page 437 and cannot stand alone in UTF-8, so the two
  // files end up with different encodings.
  Session s(romStartingWith(firstRow("")), crlfLines({"2E=.", "(40h)Höhle"}), crlfLines({"2E=.", "(50h)T\x81r"}));
  s.open();
  // After Tab the code page 437 table is active: the lists keep their files' encodings.
  s.console().press({keys::tab(), Key::character('j'), keys::down(), keys::down(), keys::down(), keys::enter()});
  s.console().typeLine("Brücke");
  s.playQueued();
  // The ü must be written as UTF-8, the encoding of file one, even though the active table is the
  // code page 437 one.
  EXPECT_EQ(readFileText(s.tablePath), crlfLines({"2E=.", "(40h)Höhle", "", "(97h)Brücke"}));
  s.console().press(Key::character('j'));
  playUntilItWaits(s);
  EXPECT_EQ(s.row(3), padded(std::string(9, ' ') + "Höhle"));
  EXPECT_EQ(s.row(4), padded(std::string(9, ' ') + "Tür"));
  // The new favourite comes last in the menu, after that of file two, although it was stored in
  // file one.
  EXPECT_EQ(s.row(5), padded(std::string(9, ' ') + "Brücke"));
}

TEST(EncodedTextSession, ALongDescriptionIsCutBetweenWholeCharacters) {
  // 35 kana take 70 columns; from column 10 the row holds 71, so 35 fit and the 36th does not.
  std::string description;
  for (int i = 0; i < 36; ++i) description += "あ";
  Session s(romStartingWith(firstRow("")), crlfLines({"2E=.", "(40h)" + description}));
  s.open();
  s.console().press(Key::character('j'));
  playUntilItWaits(s);
  // Each kana is three bytes in UTF-8, so 35 of them are 105 bytes; with the indent they reach
  // column 79, and column 80 stays blank.
  EXPECT_EQ(s.row(3), padded(std::string(9, ' ') + description.substr(0, 35 * 3)));
  // The next menu line follows directly, so the 36th kana was dropped and not wrapped.
  EXPECT_EQ(s.row(4), padded(std::string(9, ' ') + "Als Favorit hinzufügen"));
}

TEST(EncodedTextSession, NamesTypedAtPromptsAreUtf8) {
  Session s(romStartingWith(firstRow("80 82")), crlfLines({"80=à", "82=あ", "2E=.", "/2E"}));
  s.open();
  // Row 1, column 1 is the byte 80, so the marked stretch begins with à and takes in あ.
  s.program().view.cursorRow = 1;
  s.program().view.cursorColumn = 1;
  // D, manual dump, mark here, move on, D again and name the file.
  s.console().press({Key::character('d'), keys::enter(), keys::right(), keys::right(), keys::right(),
                     Key::character('d')});
  s.console().typeLine(s.file("dümp_あ.txt"));
  playUntilItWaits(s);
  EXPECT_TRUE(std::filesystem::exists(s.file("dümp_あ.txt")));
}

TEST(EncodedTextSession, APresetsDescriptionAndFileNameAreReadAsCharacters) {
  // The preset line needs a path that s.file gives only once the session exists, so the table
  // starts empty and is written before open reads it.
  Session s(romStartingWith(firstRow("")), "");
  writeFile(s.tablePath, crlfLines({"41=A", "/FF", "{20h-" + s.file("città.txt") + "}Città あ"}));
  writeFile(s.file("città.txt"), "AA<END>\r\n");
  s.open();
  s.console().press(Key::character('i'));
  playUntilItWaits(s);
  EXPECT_EQ(s.row(3), padded(std::string(9, ' ') + "Città あ"));
  // The menu waited for more keys; this time the preset is chosen.
  s.console().press({Key::character('i'), keys::down(), keys::enter()});
  s.playQueued();
  // "AA<END>" becomes 41 41 FF from 20h on: the first A is at 20h, and the FF of the end entry at
  // 22h.
  EXPECT_EQ(s.romBytes()[0x20], 0x41);
  EXPECT_EQ(s.romBytes()[0x22], 0xFF);
}

TEST(EncodedTextSession, TheStartUpScreenNamesTheEncodingsBeyondCodePage437) {
  Session s(romStartingWith(firstRow("")), crlfLines({"80=à"}), crlfLines({"41=A"}));
  s.open();
  Screen& screen = s.program().console.screen();
  // Opening has already drawn the page; without clearing, its rows would remain under the two
  // lines checked here.
  screen.clear();
  showTableEncodings(s.program());
  EXPECT_EQ(s.row(1), padded("Kodierung der Table-File: utf-8"));
  EXPECT_EQ(s.row(2), padded("Kodierung der 2. Table-File: cp437"));

  Session plain(romStartingWith(firstRow("")), crlfLines({"41=A"}));
  plain.open();
  plain.program().console.screen().clear();
  showTableEncodings(plain.program());
  // With code page 437 alone nothing is written, so row 1 stays blank.
  EXPECT_EQ(plain.row(1), padded(""));
}

TEST(EncodedTextSessionRealData, RealTablesShowTheirCharactersOnThePage) {
  struct Case {
    const char* file;
    std::optional<TextEncoding> forced;  // Shift-JIS is named on the command line
    std::string romHex;
    std::string shown;  // the start of row 1's text column
  };
  const Case cases[] = {
      {"Sanqui--romhacking--telefang-original.tbl", std::nullopt, "01 02 03", "アイウ"},
      {"romhack--mgsgbLz--table.tbl", std::nullopt, "60 61 62 63", "АБВГ"},
      {"RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl", std::nullopt, "C8 3A", "あ"},
      {"furrykef--animalland--animalhackj-windhex.tbl", TextEncoding::ShiftJis, "a5 a4", "ですぜ。・・・"},
      {"Eight-Mansions--Ancient-Roman--sjis.tbl", TextEncoding::ShiftJis, "88 9F B1", "亜ｱ"},
  };
  VEXILOR_NEED_REALDATA();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string table = realdataPath(std::string("tables/") + c.file);
    Session s(romStartingWith(firstRow(c.romHex)), readFileText(table));
    if (c.forced) s.forceEncoding(*c.forced);
    s.open();
    // Only the start of the text column is compared, by its length in bytes: no 2E entry is added
    // to these tables, so how the filler looks depends on each of them.
    EXPECT_EQ(s.row(1).substr(35, c.shown.size()), c.shown);
  }
}

TEST(EncodedTextSessionRealData, TheItalianTableShowsAndFindsAccentedWords) {
  VEXILOR_NEED_REALDATA();
  const std::string table = realdataPath("tables/GiAnMMV--EarthBound-Beginnings-ITA--table.tbl");
  // "perché città" through the table: p e r c h é, blank, c i t t à.
  const Bytes word = hexBytes("F0 E5 F2 E3 E8 82 A0 E3 E9 F4 F4 80");
  // A0 is the blank in this table, so the word stands among blanks.
  Bytes rom(4000, 0xA0);
  std::copy(word.begin(), word.end(), rom.begin() + 0x820);
  Session s(rom, readFileText(table));
  s.open();
  s.console().press(kS);
  s.console().type("città");
  s.console().press(keys::escape());
  s.playQueued();
  // "perché " takes seven bytes, so città starts at 0x827, plus 1 because positions count from 1.
  EXPECT_EQ(s.program().view.pagePosition, 0x820 + 7 + 1);
  // The page is moved back to the start of the word so that both parts can be read from row 1.
  s.program().view.pagePosition = 0x820 + 1;
  redrawPage(s.program());
  // Twelve characters, two of them accented with two bytes each, make 14 bytes.
  EXPECT_EQ(s.row(1).substr(35, 14), "perché città");
  // é is the sixth character, so it stands in column 36 + 5 = 41.
  EXPECT_EQ(s.cell(1, 41).foreground, 4) << "é alone is red";
}

}  // namespace
}  // namespace vexilor
