#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::crlfLines;
using testing::hexBytes;
using testing::readFileBytes;
using testing::ScriptExhausted;
using testing::Session;
using testing::writeFile;

const Key kI = Key::character('i');
// Three characters, FE as the line-break code and FF as the end code. EE has no entry, so the
// filler of romWith can't be mistaken for encoded text.
const std::string kTable = crlfLines({"41=A", "42=B", "43=C", "*FE", "/FF"});

// A ROM of 0xEE with bytes at a 0-based address.
std::vector<std::uint8_t> romWith(std::size_t length, std::size_t address, const std::vector<std::uint8_t>& bytes) {
  // The stretch must fit: address plus the number of bytes may not exceed length, since std::copy
  // checks no bounds. Tests also use this to build the expected ROM, where a surviving EE proves
  // that a byte was not touched.
  std::vector<std::uint8_t> rom(length, 0xEE);
  std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(address));
  return rom;
}

// The table with one insert preset at a 0-based address, its text file in the session's folder.
std::string presetTable(const Session& s, const std::string& lines, const std::string& address) {
  // The path of the text file is known only once the session has its folder. That is why callers
  // construct the Session with an empty table and then write this one to s.tablePath before open.
  return lines + crlfLines({"{" + address + "-" + s.file("text.txt") + "}Deutsch"});
}

// Compares bytes, so an umlaut in the expected text counts as its two UTF-8 bytes. A text shorter
// than the start gives false and doesn't throw, because position 0 is valid even in an empty
// string.
bool startsWith(const std::string& text, std::string_view start) { return text.compare(0, start.size(), start) == 0; }

// Chooses menu item `item` (1 = "In Datei einfügen: ").
void chooseItem(Session& s, int item) {
  // The menu opens on item 1, so item n takes n - 1 presses of Down; the first preset is item 2.
  // The keys are only queued, and the caller can add a file name or further keys before playing
  // them.
  s.console().press(kI);
  for (int i = 1; i < item; ++i) s.console().press(keys::down());
  s.console().press(keys::enter());
}

TEST(InsertSession, MenuOffersTheManualInsertionThenThePresets) {
  Session s(romWith(512, 0, {}), kTable + crlfLines({"{10h-a.txt}Erste", "{20h-b.txt}Zweite"}));
  s.open();
  s.console().press(kI);
  // The menu is still waiting for a choice when the script runs out, and the exception leaves its
  // screen in place to be read.
  EXPECT_THROW(s.playQueued(), ScriptExhausted);
  EXPECT_TRUE(startsWith(s.row(2).substr(9), "In Datei einfügen: ")) << s.row(2);
  EXPECT_EQ(s.row(3).substr(9, 5), "Erste");
  EXPECT_EQ(s.row(4).substr(9, 6), "Zweite");
}

TEST(InsertSession, PresetWritesTheTextAndThePointerTableIntoTheRom) {
  Session s(romWith(512, 0, {}), "");
  // An "&" line gives the place of the pointer table, here 100h, and an offset, here 0. The text
  // goes to 20h, well clear of it.
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"&100h-0"}), "20h"));
  writeFile(s.file("text.txt"), "AB<END>\r\nCA<$07>\r\nB<END>\r\n");
  s.open();
  const auto before = s.romBytes();
  chooseItem(s, 2);
  s.playQueued();

  auto expected = before;
  // <END> becomes FF and swallows the line end behind it, so no FE follows. <$07> is a raw byte,
  // and the line end after it does count: 43 41 07 FE. Nine bytes in all, from 20h to 28h.
  const auto text = hexBytes("41 42 FF 43 41 07 FE 42 FF");
  std::copy(text.begin(), text.end(), expected.begin() + 0x20);
  // Pointers are 16 bits, low byte first, and count from the first text byte. The strings start at
  // 0 and 3. Nothing follows the last end code in the file, so there is no third pointer and 104h
  // keeps its EE.
  const auto pointers = hexBytes("00 00 03 00");
  std::copy(pointers.begin(), pointers.end(), expected.begin() + 0x100);
  EXPECT_EQ(s.romBytes(), expected);
  EXPECT_EQ(s.program().view.romLength, 512);
  EXPECT_EQ(s.program().view.cursorRow, 1);
  EXPECT_EQ(s.program().view.cursorColumn, 1);
  // The page is not drawn again: the highlight stays on the old cursor byte.
  EXPECT_EQ(s.cell(10, 16).background, 7);
  // A row holds 16 bytes, so row 3 covers 20h to 2Fh and begins with the inserted text.
  EXPECT_TRUE(startsWith(s.row(3), "[4142FF434107FE42FFEEEEEEEEEE")) << s.row(3);
}

TEST(InsertSession, AnEditedDumpInsertedBackChangesOnlyTheEditedStringAndThePointersAfterIt) {
  std::vector<std::uint8_t> rom = romWith(512, 0x40, hexBytes("41 42 FF 42 41 FF 43 41 FF"));
  const auto pointers = hexBytes("00 00 03 00 06 00");
  std::copy(pointers.begin(), pointers.end(), rom.begin() + 0x20);
  Session s(rom, "");
  // The dump range counts from 1 and the insert address from 0: 41h-49h names the nine bytes at
  // addresses 40h to 48h, the same place that the preset at 40h writes to.
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"[41h-49h]Texte", "&20h-0"}), "40h"));
  s.open();
  s.console().press({Key::character('d'), keys::down(), keys::enter()});
  s.console().typeLine(s.file("text.txt"));
  s.playQueued();
  ASSERT_EQ(testing::readFileText(s.file("text.txt")), "AB<END>\r\nBA<END>\r\nCA<END>\r\n");

  // The file is replaced while the session is open, and the insertion must pick up the new text.
  // BA becomes BCCA, two bytes longer, so the text now also covers the two filler bytes at 49h and
  // 4Ah.
  writeFile(s.file("text.txt"), "AB<END>\r\nBCCA<END>\r\nCA<END>\r\n");
  chooseItem(s, 2);
  s.playQueued();

  auto expected = rom;
  const auto text = hexBytes("41 42 FF 42 43 43 41 FF 43 41 FF");
  std::copy(text.begin(), text.end(), expected.begin() + 0x40);
  // The second string still starts at 3. The third moves from 6 to 8, because the second now takes
  // five bytes with its end code: 42 43 43 41 FF.
  const auto moved = hexBytes("00 00 03 00 08 00");
  std::copy(moved.begin(), moved.end(), expected.begin() + 0x20);
  EXPECT_EQ(s.romBytes(), expected);
}

TEST(InsertSession, PresetFileWithLinuxLineEndsReadsThemAsCrLf) {
  Session s(romWith(512, 0, {}), "");
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"&100h-0"}), "20h"));
  writeFile(s.file("text.txt"), "AB<END>\nC\nA<END>\n");
  s.open();
  chooseItem(s, 2);
  s.playQueued();
  const auto rom = s.romBytes();
  // The bare line feed after <END> vanishes like a CR LF would, and the one after C becomes FE.
  // That makes seven bytes; the EE at 27h shows that the writing stopped there.
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x20, rom.begin() + 0x28), hexBytes("41 42 FF 43 FE 41 FF EE"));
  // Only an end code starts a new string. The line break inside "C, A" does not, so there are two
  // pointers and the slot at 104h stays untouched.
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x100, rom.begin() + 0x106), hexBytes("00 00 03 00 EE EE"));
}

TEST(InsertSession, AMissingPresetFileIsCreatedAndNothingIsWritten) {
  Session s(romWith(512, 0, {}), "");
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"&100h-0"}), "20h"));
  s.open();
  const auto before = s.romBytes();
  chooseItem(s, 2);
  s.playQueued();
  // The pointer table at 100h must stay untouched as well: an empty file brings no string, so not
  // even a first pointer 00 00 is written.
  EXPECT_EQ(s.romBytes(), before);
  EXPECT_TRUE(std::filesystem::exists(s.file("text.txt")));
  EXPECT_EQ(std::filesystem::file_size(s.file("text.txt")), 0u);
}

TEST(InsertSession, ManualInsertionEncodesTheMarkedStretchIntoTheNamedFile) {
  // The cursor starts on address 0x97.
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\nBA<END>\r\n")), kTable + crlfLines({"&10h-0"}));
  s.open();
  // An existing file longer than the result, filled with a byte the encoding never yields here,
  // shows which bytes were overwritten and that the length stays 100.
  writeFile(s.file("out.bin"), std::string(100, 'x'));
  const auto romBefore = s.romBytes();
  chooseItem(s, 1);
  s.playQueued();
  EXPECT_TRUE(s.program().insert.mark.isOpen());
  // Positions count from 1, so the byte at address 0x97 has position 0x98. Choosing item 1 opens
  // the mark at the cursor and goes back to the page.
  EXPECT_EQ(s.program().insert.mark.start, 0x98);

  for (int i = 0; i < 17; ++i) s.console().press(keys::right());
  s.console().press(kI);
  s.console().typeLine(s.file("out.bin"));
  s.playQueued();

  // Not shortened: the bytes past those written keep their values.
  std::vector<std::uint8_t> expected(100, 'x');
  const auto text = hexBytes("41 42 FF 42 41 FF");
  std::copy(text.begin(), text.end(), expected.begin());
  // The ROM goes on after the stretch, so its last string gets a pointer past it.
  const auto pointers = hexBytes("00 00 03 00 06 00");
  std::copy(pointers.begin(), pointers.end(), expected.begin() + 0x10);
  EXPECT_EQ(readFileBytes(s.file("out.bin")), expected);
  EXPECT_EQ(s.romBytes(), romBefore);
  EXPECT_FALSE(s.program().insert.mark.isOpen());
  ASSERT_NE(s.program().romFile, nullptr);
  EXPECT_EQ(s.program().view.cursorPosition(), 0x98 + 17);
  EXPECT_EQ(s.row(1).substr(0, 6), "[EEEEE");  // the page is drawn again
}

TEST(InsertSession, ManualInsertionOnOneByteCreatesAnEmptyFile) {
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\n")), kTable);
  s.open();
  chooseItem(s, 1);
  // The cursor has not moved since the mark was opened, so the mark starts and ends on the same
  // byte. The file is still made, with length 0.
  s.console().press(kI);
  s.console().typeLine(s.file("new.bin"));
  s.playQueued();
  EXPECT_TRUE(std::filesystem::exists(s.file("new.bin")));
  EXPECT_EQ(std::filesystem::file_size(s.file("new.bin")), 0u);
}

struct RefusalCase {
  const char* name;
  std::string table;
  std::string text;
  const char* reason;  // the first line of the reason on the screen
};

TEST(InsertSession, ARefusedPresetShowsWhyAndLeavesTheRomAsItWas) {
  // The second case needs two strings, since the first always starts at 0. After 70000 letters and
  // one end code the next would start at 70001, more than a 16-bit pointer can hold.
  const std::vector<RefusalCase> cases = {
      {"negative pointer offset", kTable + crlfLines({"&100h--2"}), "AB<END>\r\n",
       "Der Zeiger-Versatz der \"&\"-Zeile ist negativ;"},
      {"pointer too far", kTable + crlfLines({"&100h-0"}), std::string(70000, 'A') + "<END>\r\nBB<END>\r\n",
       "Ein String beginnt 65536 oder mehr Bytes nach dem ersten Byte;"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One session reads the message while the program waits, the other presses a key and checks
    // the page that comes back. They are separate because a script that runs out ends the command
    // in the middle.
    for (bool keyPressed : {false, true}) {
      Session s(romWith(512, 0, {}), "");
      writeFile(s.tablePath, presetTable(s, c.table, "20h"));
      writeFile(s.file("text.txt"), c.text);
      s.open();
      const auto before = s.romBytes();
      chooseItem(s, 2);
      if (!keyPressed) {
        // The message waits for a key.
        EXPECT_THROW(s.playQueued(), ScriptExhausted);
        EXPECT_TRUE(startsWith(s.row(1), "Einfügen nicht möglich:")) << s.row(1);
        EXPECT_TRUE(startsWith(s.row(2), c.reason)) << s.row(2);
        EXPECT_TRUE(startsWith(s.row(5), "Es wurde nichts geschrieben.")) << s.row(5);
      } else {
        s.play({keys::space()});
        EXPECT_TRUE(startsWith(s.row(1), "[EEEEE")) << s.row(1);  // the page is back
        EXPECT_EQ(s.program().view.cursorRow, 10);
      }
      EXPECT_EQ(s.romBytes(), before);
    }
  }
}

TEST(InsertSession, ARefusedManualInsertionDoesNotCreateTheFile) {
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\n")), crlfLines({"41=A", "42=B", "&10h--2"}));
  s.open();
  chooseItem(s, 1);
  // Eight steps cover the nine bytes of "AB<END>" with its CR LF. The name is typed before the
  // refusal appears, and the Space after it takes the message away.
  for (int i = 0; i < 8; ++i) s.console().press(keys::right());
  s.console().press(kI);
  s.console().typeLine(s.file("out.bin"));
  s.console().press(keys::space());
  s.playQueued();
  EXPECT_FALSE(std::filesystem::exists(s.file("out.bin")));
  ASSERT_NE(s.program().romFile, nullptr);
  EXPECT_EQ(s.row(1).substr(0, 6), "[EEEEE");
}

// Row 25 says what went where: the stretch, the pointers, and a file that was
// missing and made empty.
TEST(InsertSession, RowTwentyFiveSaysWhatWasWritten) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    std::string table;
    std::string shown;
  };
  // The range shown includes its last byte: 41 42 FF 43 41 FF is six bytes, 20h to 25h. "C" with a
  // line end is two, 43 FE, while "CA" gets no FE added. Without an "&" line the count of pointers
  // is 0, and a single byte takes the singular "Byte".
  const std::vector<Case> cases = {
      {"text and pointers", "AB<END>\r\nCA<END>\r\n", kTable + crlfLines({"&100h-0"}),
       "6 Bytes an 20h-25h geschrieben, 2 Zeiger"},
      {"text alone", "C\r\n", kTable, "2 Bytes an 20h-21h geschrieben, 0 Zeiger"},
      {"a last character that is no line end", "CA", kTable, "2 Bytes an 20h-21h geschrieben, 0 Zeiger"},
      {"one character", "C", kTable, "1 Byte an 20h-20h geschrieben, 0 Zeiger"},
      {"a missing file", nullptr, kTable + crlfLines({"&100h-0"}),
       "0 Bytes geschrieben (Datei fehlte, leer angelegt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(romWith(512, 0, {}), "");
    writeFile(s.tablePath, presetTable(s, c.table, "20h"));
    if (c.text) writeFile(s.file("text.txt"), c.text);
    s.open();
    chooseItem(s, 2);
    s.playQueued();
    EXPECT_TRUE(startsWith(s.row(25), c.shown)) << s.row(25);
    // The next key clears the message.
    s.play({keys::right()});
    EXPECT_EQ(s.rowTrimmed(25), "");
  }
}

// A preset's file that cannot be opened (a table made in another folder) ends
// nothing: row 25 says why, and no file and no ROM byte changes.
TEST(InsertSession, APresetFileThatCannotBeOpenedSaysSoAndTheSessionGoesOn) {
  Session s(romWith(512, 0, {}), kTable + crlfLines({"{20h-demo/INSERT.TXT}Deutsch"}));
  s.open();
  const auto before = testing::folderFiles(s.dir.path());
  // Here the folder in the path is missing, not just the file, so the file can't be created empty
  // as a missing preset file otherwise is.
  chooseItem(s, 2);
  s.playQueued();
  EXPECT_EQ(s.rowTrimmed(25), "Path not found (demo/INSERT.TXT)");
  EXPECT_EQ(s.cell(25, 1).foreground, 12);
  EXPECT_EQ(testing::folderFiles(s.dir.path()), before);
  EXPECT_EQ(s.program().view.cursorRow, 10);
  // One row down from 97h is A7h, which proves that the page still takes keys after the error.
  s.play({keys::down()});
  EXPECT_EQ(s.row(23).substr(0, 10), "A7 ( 167 )");
}

// The manual insertion's name: an error asks again, Esc returns to the page.
TEST(InsertSession, ManualInsertionAsksAgainAfterAFileErrorAndEscGivesUp) {
  enum class Then { Nothing, Escape, GoodName };
  // Each outcome needs its own session. With no key left the prompt runs out of script, which
  // shows the error and the repeated prompt; the other two go on from the same point.
  for (Then then : {Then::Nothing, Then::Escape, Then::GoodName}) {
    SCOPED_TRACE(static_cast<int>(then));
    Session s(romWith(512, 0x97, bytesOf("AB<END>\r\n")), kTable);
    s.open();
    const auto before = testing::folderFiles(s.dir.path());
    chooseItem(s, 1);
    for (int i = 0; i < 8; ++i) s.console().press(keys::right());
    s.console().press(kI);
    s.console().typeLine(s.file("missing/out.bin"));
    if (then == Then::Nothing) {
      EXPECT_THROW(s.playQueued(), ScriptExhausted);
      EXPECT_TRUE(startsWith(s.row(3), "Path not found (" + s.file("missing/out.bin") + ")")) << s.row(3);
      EXPECT_EQ(s.rowTrimmed(1), "Speichern unter:");
      EXPECT_EQ(testing::folderFiles(s.dir.path()), before);
      continue;
    }
    if (then == Then::Escape) {
      s.play({keys::escape()});
      EXPECT_EQ(testing::folderFiles(s.dir.path()), before);
      EXPECT_EQ(s.rowTrimmed(25), "");
    } else {
      s.console().typeLine(s.file("out.bin"));
      s.playQueued();
      EXPECT_EQ(readFileBytes(s.file("out.bin")), hexBytes("41 42 FF"));
      // The addresses are those in the new file, not in the ROM, so they start at 0h although the
      // text was marked from 97h.
      EXPECT_EQ(s.rowTrimmed(25), "3 Bytes an 0h-2h geschrieben, 0 Zeiger: " + s.file("out.bin"));
    }
    ASSERT_NE(s.program().romFile, nullptr);
    EXPECT_FALSE(s.program().insert.mark.isOpen());
    EXPECT_TRUE(startsWith(s.row(1), "[EEEEE")) << s.row(1);
  }
}

TEST(InsertSession, EscInTheMenuChangesNothing) {
  Session s(romWith(512, 0, {}), kTable + crlfLines({"{20h-text.txt}Deutsch"}));
  s.open();
  const auto before = testing::folderFiles(s.dir.path());
  s.play({kI, keys::down(), keys::escape()});
  EXPECT_EQ(testing::folderFiles(s.dir.path()), before);
  EXPECT_FALSE(s.program().insert.mark.isOpen());
  EXPECT_TRUE(startsWith(s.row(1), "[EEEEE")) << s.row(1);
  EXPECT_EQ(s.program().view.cursorRow, 10);
}

// Most real tables have no end code: their dumps still insert back, with one
// pointer per string, and so do dumps of tables without a line-break code.
TEST(InsertSession, ADumpInsertsBackForTablesWithoutEndOrLineBreakCodes) {
  struct Case {
    const char* name;
    std::string table;
    const char* pointers;
  };
  // FF starts a new string only in a table that names it as the end code. Then the second string
  // begins after 41 42 FE 43 FF, at 5; otherwise the whole dump is one string with the single
  // pointer 00 00.
  const std::vector<Case> cases = {
      {"no end code", crlfLines({"41=A", "42=B", "43=C", "*FE"}), "00 00"},
      {"no line-break code", crlfLines({"41=A", "42=B", "43=C", "/FF"}), "00 00 05 00"},
      {"neither", crlfLines({"41=A", "42=B", "43=C"}), "00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(romWith(512, 0x20, hexBytes("41 42 FE 43 FF 43 41 FE 42 FF")), "");
    writeFile(s.tablePath,
              c.table + crlfLines({"[21h-2Ah]Dump", "{20h-" + s.file("text.txt") + "}Insert", "&100h-0"}));
    s.open();
    // The expected ROM is the original with nothing but the pointers changed, so all ten bytes
    // must survive the way out to the file and back, also an FE or FF that the table has no entry
    // for.
    auto expected = s.romBytes();
    const auto pointers = hexBytes(c.pointers);
    std::copy(pointers.begin(), pointers.end(), expected.begin() + 0x100);
    s.console().press({Key::character('d'), keys::down(), keys::enter()});
    s.console().typeLine(s.file("text.txt"));
    s.playQueued();
    chooseItem(s, 2);
    s.playQueued();
    EXPECT_EQ(s.romBytes(), expected) << testing::readFileText(s.file("text.txt"));
    EXPECT_TRUE(startsWith(s.row(25), "10 Bytes an 20h-29h geschrieben, ")) << s.row(25);
  }
}

TEST(InsertSession, PresetsBeyondNineAreReachable) {
  Session s(romWith(512, 0, {}), "");
  std::string table = kTable;
  // The addresses are written without an h and so are decimal: preset k stands at 16 * k. Only the
  // eleventh gets its text file, as no other is chosen.
  for (int k = 1; k <= 12; ++k)
    table += crlfLines({"{" + std::to_string(16 * k) + "-" + s.file("t" + std::to_string(k) + ".txt") + "}Teil " +
                        std::to_string(k)});
  writeFile(s.tablePath, table);
  writeFile(s.file("t11.txt"), "ABC\r\n");
  s.open();
  chooseItem(s, 9);  // "Weitere..." after presets 1..7
  for (int i = 1; i < 5; ++i) s.console().press(keys::down());  // manual, 8, 9, 10, 11
  s.console().press(keys::enter());
  s.playQueued();
  const auto rom = s.romBytes();
  // Preset 11 starts at 11 * 16 = 176. The line end of its file gives the FE, and the EE behind it
  // is the ROM's own.
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 176, rom.begin() + 181), hexBytes("41 42 43 FE EE"));
}

}  // namespace
}  // namespace vexilor

namespace vexilor {
namespace {

// A preset at 20h over a ROM of 0xEE, its file holding `text`; returns row 25.
std::string presetRow25(Session& s, const std::string& table, const std::string& text) {
  // Call it on a session that is not open yet: table and text must be on disk first. Item 2 is the
  // first preset, so `table` may not bring an insert preset of its own.
  writeFile(s.tablePath, presetTable(s, table, "20h"));
  writeFile(s.file("text.txt"), text);
  s.open();
  chooseItem(s, 2);
  s.playQueued();
  return s.rowTrimmed(25);
}

TEST(InsertSession, RowTwentyFiveCountsTheCharactersWithoutAnEntryAndNamesTheFirst) {
  struct Case {
    const char* name;
    std::string text;  // code page 437, as the table
    std::string row25;
    std::vector<std::uint8_t> written;  // at 20h
    int foreground;
  };
  // A character without an entry is written as 20h and counted; line and column start at 1. In
  // "Z<$41>zz" the tag gives 41 and is not counted, which leaves three. The literals are split
  // before "A" because a hex escape would otherwise take it in as another digit. Colour 12 marks a
  // row with something missing, 10 a plain success.
  const Case cases[] = {
      {"none missing", "AB<END>\r\n", "3 Bytes an 20h-22h geschrieben, 0 Zeiger", hexBytes("41 42 FF"), 10},
      {"one on line 2", "AB\r\nC\x9a" "A", "1 Zeichen ohne Eintrag (als 20h), erstes: Zeile 2, Spalte 2 '\xc3\x9c'",
       hexBytes("41 42 FE 43 20 41"), 12},
      // A UTF-8 file: its Ü is one character, named as the row shows it.
      {"one in a UTF-8 file", "AB\r\nC\xc3\x9c" "A", "1 Zeichen ohne Eintrag (als 20h), erstes: Zeile 2, Spalte 2 '\xc3\x9c'",
       hexBytes("41 42 FE 43 20 41"), 12},
      {"three, the first on line 1", "Z<$41>zz", "3 Zeichen ohne Eintrag (als 20h), erstes: Zeile 1, Spalte 1 'Z'",
       hexBytes("20 41 20 20"), 12},
      {"tags and line ends are no characters", "A<END>\r\n<$42>B\r\n", "5 Bytes an 20h-24h geschrieben, 0 Zeiger",
       hexBytes("41 FF 42 42 FE"), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(romWith(512, 0, {}), "");
    EXPECT_EQ(presetRow25(s, kTable, c.text), c.row25);
    EXPECT_EQ(s.cell(25, 1).foreground, c.foreground);
    EXPECT_EQ(s.romBytes(), romWith(512, 0x20, c.written));
  }
}

TEST(InsertSession, ManualInsertionSaysWhereTheFirstCharacterWithoutAnEntryStands) {
  Session s(romWith(512, 0x97, bytesOf("AB\r\nBQA")), kTable);
  s.open();
  chooseItem(s, 1);
  for (int i = 0; i < 6; ++i) s.console().press(keys::right());
  s.console().press(kI);
  s.console().typeLine(s.file("out.bin"));
  s.playQueued();
  EXPECT_EQ(readFileBytes(s.file("out.bin")), hexBytes("41 42 FE 42 20 41"));
  EXPECT_EQ(s.rowTrimmed(25), "1 Zeichen ohne Eintrag (als 20h), erstes: Zeile 2, Spalte 2 'Q'");
}

// The file named is the destination: its old pointer table tells how many
// pointers it had. The ROM goes on after the mark, so the last end code gets
// a pointer too.
TEST(InsertSession, ManualInsertionIntoAnExistingFileNamesTheBytesItsPointerTableGrowsOver) {
  Session s(romWith(512, 0x97, bytesOf("A<END>\r\nB<END>\r\nC<END>")), kTable + crlfLines({"&100h-0"}));
  // The slots at 100h read 0, 2, 0. The third points back at the start, which ends the old table
  // after two pointers.
  std::vector<std::uint8_t> old(0x200, 0x97);
  const auto table = hexBytes("00 00 02 00 00 00");
  std::copy(table.begin(), table.end(), old.begin() + 0x100);
  writeFile(s.file("out.bin"), old);
  s.open();
  chooseItem(s, 1);
  // The three strings take 8, 8 and 6 bytes as text, 22 in all, so 21 steps reach the last one.
  for (int i = 0; i < 21; ++i) s.console().press(keys::right());
  s.console().press(kI);
  s.console().typeLine(s.file("out.bin"));
  s.playQueued();
  const auto written = readFileBytes(s.file("out.bin"));
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 6), hexBytes("41 FF 42 FF 43 FF"));
  // Strings start at 0, 2 and 4, and the end code of the last adds a pointer to 6. Two of the four
  // fit the old table; the other two cover 104h to 107h.
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 0x100, written.begin() + 0x108), hexBytes("00 00 02 00 04 00 06 00"));
  EXPECT_EQ(s.rowTrimmed(25), "Mehr Zeiger als die 2 der Tabelle: 104h-107h überschrieben");
  EXPECT_EQ(s.cell(25, 1).foreground, 12);
}

TEST(InsertSession, RowTwentyFiveNamesTheBytesAPointerTableGrowsOver) {
  // The demo's table holds 8 pointers; its 9th slot is 00 00, which points back at the start.
  const std::string eight = testing::readFileText(testing::demoPath("INSERT.TXT"));
  struct Case {
    const char* name;
    std::string text;
    std::string row25;
  };
  // Eight pointers of two bytes fill 300h to 30Fh, so a ninth lands on 310h and 311h. The 436
  // bytes from 400h end at 5B3h. When both warnings apply, they share the row in a shorter
  // wording.
  const Case cases[] = {
      {"the 8 strings it had", eight, "436 Bytes an 400h-5B3h geschrieben, 8 Zeiger"},
      {"a 9th", eight + "Ende.<END>\r\n", "Mehr Zeiger als die 8 der Tabelle: 310h-311h überschrieben"},
      {"a 9th and a character without an entry", eight + "Ende#<END>\r\n",
       "1 ohne Eintrag (Zeile 18, Spalte 5 '#'); Zeiger über 8 hinaus: 310h-311h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(testing::demoRom(), "");
    writeFile(s.tablePath, testing::demoTable() + crlfLines({"{400h-" + s.file("text.txt") + "}Neu"}));
    writeFile(s.file("text.txt"), c.text);
    s.open();
    // The added preset stands last in the table, behind the demo's own, which makes it item 3.
    chooseItem(s, 3);
    s.playQueued();
    // Only the start is compared, so the row may go on after the expected text.
    EXPECT_EQ(s.rowTrimmed(25).substr(0, c.row25.size()), c.row25);
  }
}

}  // namespace
}  // namespace vexilor
