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
const std::string kTable = crlfLines({"41=A", "42=B", "43=C", "*FE", "/FF"});

// A ROM of 0xEE with bytes at a 0-based address.
std::vector<std::uint8_t> romWith(std::size_t length, std::size_t address, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> rom(length, 0xEE);
  std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(address));
  return rom;
}

// The table with one insert preset at a 0-based address, its text file in the session's folder.
std::string presetTable(const Session& s, const std::string& lines, const std::string& address) {
  return lines + crlfLines({"{" + address + "-" + s.file("text.txt") + "}Deutsch"});
}

bool startsWith(const std::string& text, std::string_view start) { return text.compare(0, start.size(), start) == 0; }

// Chooses menu item `item` (1 = "In Datei einfügen: ").
void chooseItem(Session& s, int item) {
  s.console().press(kI);
  for (int i = 1; i < item; ++i) s.console().press(keys::down());
  s.console().press(keys::enter());
}

TEST(InsertSession, MenuOffersTheManualInsertionThenThePresets) {
  Session s(romWith(512, 0, {}), kTable + crlfLines({"{10h-a.txt}Erste", "{20h-b.txt}Zweite"}));
  s.open();
  s.console().press(kI);
  EXPECT_THROW(s.playQueued(), ScriptExhausted);
  EXPECT_TRUE(startsWith(s.row(2).substr(9), "In Datei einfügen: ")) << s.row(2);
  EXPECT_EQ(s.row(3).substr(9, 5), "Erste");
  EXPECT_EQ(s.row(4).substr(9, 6), "Zweite");
}

TEST(InsertSession, PresetWritesTheTextAndThePointerTableIntoTheRom) {
  Session s(romWith(512, 0, {}), "");
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"&100h-0"}), "20h"));
  writeFile(s.file("text.txt"), "AB<END>\r\nCA<$07>\r\nB<END>\r\n");
  s.open();
  const auto before = s.romBytes();
  chooseItem(s, 2);
  s.playQueued();

  auto expected = before;
  const auto text = hexBytes("41 42 FF 43 41 07 FE 42 FF");
  std::copy(text.begin(), text.end(), expected.begin() + 0x20);
  const auto pointers = hexBytes("00 00 03 00");
  std::copy(pointers.begin(), pointers.end(), expected.begin() + 0x100);
  EXPECT_EQ(s.romBytes(), expected);
  EXPECT_EQ(s.program().view.romLength, 512);
  EXPECT_EQ(s.program().view.cursorRow, 1);
  EXPECT_EQ(s.program().view.cursorColumn, 1);
  // The page is not drawn again: the highlight stays on the old cursor byte.
  EXPECT_EQ(s.cell(10, 16).background, 7);
  EXPECT_TRUE(startsWith(s.row(3), "[4142FF434107FE42FFEEEEEEEEEE")) << s.row(3);
}

TEST(InsertSession, AnEditedDumpInsertedBackChangesOnlyTheEditedStringAndThePointersAfterIt) {
  std::vector<std::uint8_t> rom = romWith(512, 0x40, hexBytes("41 42 FF 42 41 FF 43 41 FF"));
  const auto pointers = hexBytes("00 00 03 00 06 00");
  std::copy(pointers.begin(), pointers.end(), rom.begin() + 0x20);
  Session s(rom, "");
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"[41h-49h]Texte", "&20h-0"}), "40h"));
  s.open();
  s.console().press({Key::character('d'), keys::down(), keys::enter()});
  s.console().typeLine(s.file("text.txt"));
  s.playQueued();
  ASSERT_EQ(testing::readFileText(s.file("text.txt")), "AB<END>\r\nBA<END>\r\nCA<END>\r\n");

  writeFile(s.file("text.txt"), "AB<END>\r\nBCCA<END>\r\nCA<END>\r\n");
  chooseItem(s, 2);
  s.playQueued();

  auto expected = rom;
  const auto text = hexBytes("41 42 FF 42 43 43 41 FF 43 41 FF");
  std::copy(text.begin(), text.end(), expected.begin() + 0x40);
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
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x20, rom.begin() + 0x28), hexBytes("41 42 FF 43 FE 41 FF EE"));
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x100, rom.begin() + 0x106), hexBytes("00 00 03 00 EE EE"));
}

TEST(InsertSession, AMissingPresetFileIsCreatedAndNothingIsWritten) {
  Session s(romWith(512, 0, {}), "");
  writeFile(s.tablePath, presetTable(s, kTable + crlfLines({"&100h-0"}), "20h"));
  s.open();
  const auto before = s.romBytes();
  chooseItem(s, 2);
  s.playQueued();
  EXPECT_EQ(s.romBytes(), before);
  EXPECT_TRUE(std::filesystem::exists(s.file("text.txt")));
  EXPECT_EQ(std::filesystem::file_size(s.file("text.txt")), 0u);
}

TEST(InsertSession, ManualInsertionEncodesTheMarkedStretchIntoTheNamedFile) {
  // The cursor starts on address 0x97.
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\nBA<END>\r\n")), kTable + crlfLines({"&10h-0"}));
  s.open();
  writeFile(s.file("out.bin"), std::string(100, 'x'));
  const auto romBefore = s.romBytes();
  chooseItem(s, 1);
  s.playQueued();
  EXPECT_TRUE(s.program().insertMarkOpen);
  EXPECT_EQ(s.program().insertMarkStart, 0x98);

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
  EXPECT_FALSE(s.program().insertMarkOpen);
  ASSERT_NE(s.program().romFile, nullptr);
  EXPECT_EQ(s.program().view.cursorPosition(), 0x98 + 17);
  EXPECT_EQ(s.row(1).substr(0, 6), "[EEEEE");  // the page is drawn again
}

TEST(InsertSession, ManualInsertionOnOneByteCreatesAnEmptyFile) {
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\n")), kTable);
  s.open();
  chooseItem(s, 1);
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
  const std::string letters = crlfLines({"41=A", "42=B", "*FE"});
  const std::vector<RefusalCase> cases = {
      {"no end code", letters, "AB<END>\r\nBA<END>\r\n", "Der Text enthält ein <END>, aber die aktive Tabelle hat"},
      {"negative pointer offset", kTable + crlfLines({"&100h--2"}), "AB<END>\r\n",
       "Der Zeiger-Versatz der \"&\"-Zeile ist negativ;"},
      {"pointer too far", kTable + crlfLines({"&100h-0"}), std::string(70000, 'A') + "<END>\r\nBB<END>\r\n",
       "Ein String beginnt 65536 oder mehr Bytes nach dem ersten Byte;"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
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
  Session s(romWith(512, 0x97, bytesOf("AB<END>\r\n")), crlfLines({"41=A", "42=B"}));
  s.open();
  chooseItem(s, 1);
  for (int i = 0; i < 8; ++i) s.console().press(keys::right());
  s.console().press(kI);
  s.console().typeLine(s.file("out.bin"));
  s.console().press(keys::space());
  s.playQueued();
  EXPECT_FALSE(std::filesystem::exists(s.file("out.bin")));
  ASSERT_NE(s.program().romFile, nullptr);
  EXPECT_EQ(s.row(1).substr(0, 6), "[EEEEE");
}

TEST(InsertSession, PresetsBeyondNineAreReachable) {
  Session s(romWith(512, 0, {}), "");
  std::string table = kTable;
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
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 176, rom.begin() + 181), hexBytes("41 42 43 FE EE"));
}

}  // namespace
}  // namespace vexilor
