#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/fatal.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::demoRom;
using testing::demoTable;
using testing::readFileText;
using testing::ScriptExhausted;
using testing::Session;

const Key kD = Key::character('d');
const std::string kExampleTable = crlfLines({"41=A", "42=B", "*FE", "/FF", "$F0=1"});

// A ROM of zeros with bytes at a 0-based address.
std::vector<std::uint8_t> romWith(std::size_t length, std::size_t address, std::string_view hex) {
  std::vector<std::uint8_t> rom(length, 0);
  auto bytes = testing::hexBytes(hex);
  std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(address));
  return rom;
}

// Chooses menu item `item` (1 = "Manueller Dump").
void chooseItem(Session& s, int item) {
  s.console().press(kD);
  for (int i = 1; i < item; ++i) s.console().press(keys::down());
  s.console().press(keys::enter());
}

TEST(DumpSession, PresetWritesItsStretchAndMovesTheCursorHome) {
  Session s(demoRom(), demoTable());
  s.open();
  const auto romBefore = s.romBytes();
  chooseItem(s, 2);  // "Title screen": [11h-5Fh]
  s.console().typeLine(s.file("title.txt"));
  s.playQueued();

  EXPECT_EQ(readFileText(s.file("title.txt")),
            "THE LANTERN OF VEXILON<END>\r\nPRESS START<END>\r\n(C) 1994 WEXA SOFT<END>\r\n"
            "New Game<END>\r\nContinue<END>\r\nOptions<END>\r\n");
  EXPECT_EQ(s.romBytes(), romBefore);
  EXPECT_EQ(s.program().view.pagePosition, 1);
  EXPECT_EQ(s.program().view.cursorRow, 1);
  EXPECT_EQ(s.program().view.cursorColumn, 1);
  EXPECT_EQ(s.rowTrimmed(25), "116 Bytes geschrieben: " + s.file("title.txt"));
  EXPECT_EQ(s.cell(25, 1).foreground, 10);
  // The page is not drawn again: the highlight stays on the old cursor byte.
  EXPECT_EQ(s.cell(10, 16).background, 7);
  EXPECT_EQ(s.cell(1, 2).background, 0);
  EXPECT_FALSE(s.program().dump.mark.isOpen());
}

TEST(DumpSession, DialoguePresetDecodesNamesWaitsAndLineBreaks) {
  Session s(demoRom(), demoTable());
  s.open();
  chooseItem(s, 3);  // "Dialogue": [401h-55Eh]
  s.console().typeLine(s.file("dialogue.txt"));
  s.playQueued();
  const std::string text = readFileText(s.file("dialogue.txt"));
  EXPECT_EQ(text.substr(0, text.find("<END>") + 7),
            "Aldo: Where am I?\r\nThe air smells of smoke<$F0><$1E>...\r\nand the Lantern is gone!<END>\r\n");
  EXPECT_EQ(text.size() >= 7 ? text.substr(text.size() - 7) : text, "<END>\r\n");
}

TEST(DumpSession, ManualDumpTakesBothMarksAndReplacesTheFile) {
  // The example bytes from the cursor's start byte (address 0x97) on.
  Session s(romWith(512, 0x97, "41 42 FE 41 F0 07 43 FF"), kExampleTable);
  s.open();
  testing::writeFile(s.file("out.txt"), std::string(100, 'x'));
  chooseItem(s, 1);
  s.playQueued();
  EXPECT_TRUE(s.program().dump.mark.isOpen());
  EXPECT_EQ(s.program().dump.mark.start, 0x98);

  for (int i = 0; i < 7; ++i) s.console().press(keys::right());
  s.console().press(kD);
  s.console().typeLine(s.file("out.txt"));
  s.playQueued();

  EXPECT_EQ(readFileText(s.file("out.txt")), "AB\r\nA<$F0><$07><$43><END>\r\n");
  EXPECT_FALSE(s.program().dump.mark.isOpen());
  EXPECT_EQ(s.program().view.cursorRow, 10);
  EXPECT_EQ(s.program().view.cursorColumn, 15);
  EXPECT_EQ(s.cell(10, 30).background, 7);  // drawn again, with the cursor in place
}

TEST(DumpSession, ManualDumpBackwardsOrOnOneByteWritesAnEmptyFile) {
  for (int lefts : {0, 3}) {
    SCOPED_TRACE(lefts);
    Session s(romWith(512, 0x90, "41 41 41 41 41 41 41 41"), kExampleTable);
    s.open();
    chooseItem(s, 1);
    for (int i = 0; i < lefts; ++i) s.console().press(keys::left());
    s.console().press(kD);
    s.console().typeLine(s.file("empty.txt"));
    s.playQueued();
    EXPECT_TRUE(std::filesystem::exists(s.file("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(s.file("empty.txt")), 0u);
  }
}

// The prompt as the user sees it, with the colour the screen had last.
TEST(DumpSession, PromptTakesTheColourLeftOnTheScreen) {
  {
    Session s(romWith(512, 0, ""), kExampleTable);
    s.open();
    chooseItem(s, 1);
    s.console().press(kD);
    EXPECT_THROW(s.playQueued(), ScriptExhausted);
    EXPECT_EQ(s.row(1).substr(0, 17), "Speichern unter: ");
    EXPECT_EQ(s.cell(1, 1).foreground, 10);  // the status lines' light green
  }
  {
    // A message on row 25 does not change it.
    Session s(romWith(512, 0, ""), kExampleTable);
    s.open();
    s.play({Key::character('r')});
    ASSERT_EQ(s.rowTrimmed(25), "Nicht gefunden");
    chooseItem(s, 1);
    s.console().press(kD);
    EXPECT_THROW(s.playQueued(), ScriptExhausted);
    EXPECT_EQ(s.cell(1, 1).foreground, 10);
  }
  {
    Session s(romWith(512, 0, ""), kExampleTable + crlfLines({"[1-10]Anfang"}));
    s.open();
    chooseItem(s, 2);
    EXPECT_THROW(s.playQueued(), ScriptExhausted);
    EXPECT_EQ(s.row(1).substr(0, 17), "Speichern unter: ");
    EXPECT_EQ(s.cell(1, 1).foreground, 15);  // white after the menu
  }
}

TEST(DumpSession, MenuListsManualDumpThenThePresets) {
  Session s(romWith(512, 0, ""), kExampleTable + crlfLines({"[1-10]Erste", "[11-20]Zweite"}));
  s.open();
  s.console().press(kD);
  EXPECT_THROW(s.playQueued(), ScriptExhausted);
  EXPECT_EQ(s.row(2).substr(9, 14), "Manueller Dump");
  EXPECT_EQ(s.row(3).substr(9, 5), "Erste");
  EXPECT_EQ(s.row(4).substr(9, 6), "Zweite");
}

TEST(DumpSession, PresetsBeyondNineAreReachable) {
  std::string table = kExampleTable;
  for (int k = 1; k <= 12; ++k) {
    const int start = 16 * k + 1;
    table += crlfLines({"[" + std::to_string(start) + "-" + std::to_string(start + 1) + "]Teil " + std::to_string(k)});
  }
  std::vector<std::uint8_t> rom(512, 0);
  rom[16 * 11] = 0x41;  // preset 11 dumps positions 177 and 178 (addresses 0xB0, 0xB1)
  rom[16 * 11 + 1] = 0x42;
  {
    Session s(rom, table);
    s.open();
    s.console().press(kD);
    EXPECT_THROW(s.playQueued(), ScriptExhausted);
    // The first page: manual, presets 1..7, then "Weitere..." as item 9.
    EXPECT_EQ(s.row(9).substr(9, 6), "Teil 7");
    EXPECT_EQ(s.row(10).substr(9, 10), "Weitere...");
  }
  Session s(rom, table);
  s.open();
  chooseItem(s, 9);
  for (int i = 1; i < 5; ++i) s.console().press(keys::down());  // manual, 8, 9, 10, 11
  s.console().press(keys::enter());
  s.console().typeLine(s.file("part11.txt"));
  s.playQueued();
  EXPECT_EQ(readFileText(s.file("part11.txt")), "AB<END>\r\n");
}

// A name that cannot be written: the message in its own words with the name,
// the question again, and a good name then writes the dump. Nothing else in the
// folder changes, and no partial file is left.
TEST(DumpSession, AnOutputThatCannotBeWrittenSaysSoAndAsksAgain) {
  struct Case {
    std::string name;  // relative to the session's folder, or absolute, or empty
    std::string shown;  // the start of row 3
  };
  std::vector<Case> cases = {
      {"missing/out.txt", std::string(fatal::kPathNotFound) + " ("},
      {"rom.bin", std::string(fatal::kAccessError) + " ("},
      {"ROM.BIN", std::string(fatal::kAccessError) + " ("},
      {"sub", std::string(fatal::kAccessError) + " ("},
      {"", fatal::kBadFileName},
  };
  if (std::filesystem::exists("/dev/full")) cases.push_back({"/dev/full", std::string(fatal::kDiskFull) + " (/dev/full)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(demoRom(), demoTable());
    s.open();
    std::filesystem::create_directory(s.file("sub"));
    const auto before = testing::folderFiles(s.dir.path());
    const std::string name = c.name.empty() || c.name.front() == '/' ? c.name : s.file(c.name);
    {
      Session asked(demoRom(), demoTable());
      asked.open();
      chooseItem(asked, 2);  // "Title screen"
      asked.console().typeLine(c.name.empty() || c.name.front() == '/' ? c.name : asked.file(c.name));
      std::filesystem::create_directory(asked.file("sub"));
      EXPECT_THROW(asked.playQueued(), ScriptExhausted);
      EXPECT_EQ(asked.row(3).rfind(c.shown, 0), 0u) << asked.row(3);
      if (!c.name.empty()) {
        EXPECT_NE(asked.row(3).find(c.name), std::string::npos) << "the message names the file";
      }
      EXPECT_EQ(asked.row(4).rfind("Bitte einen anderen Namen eingeben (ESC: zurück).", 0), 0u);
      EXPECT_EQ(asked.rowTrimmed(1), "Speichern unter:");
    }
    chooseItem(s, 2);
    s.console().typeLine(name);
    s.console().typeLine(s.file("title.txt"));
    s.playQueued();
    EXPECT_EQ(readFileText(s.file("title.txt")).substr(0, 27), "THE LANTERN OF VEXILON<END>");
    auto after = testing::folderFiles(s.dir.path());
    after.erase("title.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.row(25).rfind("116 Bytes geschrieben: " + s.file("title.txt"), 0), 0u) << s.row(25);
    EXPECT_EQ(s.program().view.cursorRow, 1);
  }
}

// Esc at the prompt, the first time or after an error: back to the page, nothing
// written, the cursor where it was.
TEST(DumpSession, EscAtThePromptReturnsToThePageWithNothingWritten) {
  for (bool afterError : {false, true}) {
    for (int item : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "after an error " << afterError << ", item " << item);
      Session s(demoRom(), demoTable());
      s.open();
      const auto before = testing::folderFiles(s.dir.path());
      chooseItem(s, item);
      if (item == 1) s.console().press(kD);
      if (afterError) s.console().typeLine(s.file("missing/out.txt"));
      s.console().type("half");
      s.console().press(keys::escape());
      s.playQueued();
      EXPECT_EQ(testing::folderFiles(s.dir.path()), before);
      EXPECT_EQ(s.row(23).substr(0, 10), "97 ( 151 )");
      EXPECT_FALSE(s.program().dump.mark.isOpen());
      EXPECT_EQ(s.rowTrimmed(25), "");
    }
  }
}

// An earlier file of the name keeps its bytes until the new dump is whole; the
// new one takes its place with the old one's permissions.
TEST(DumpSession, ReplacesAnEarlierFileOnlyOnceTheDumpIsWhole) {
  Session s(demoRom(), demoTable());
  s.open();
  testing::writeFile(s.file("title.txt"), std::string(500, 'x'));
  std::filesystem::permissions(s.file("title.txt"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_read);
  chooseItem(s, 2);
  s.console().typeLine(s.file("title.txt"));
  s.playQueued();
  EXPECT_EQ(readFileText(s.file("title.txt")).size(), 116u);
  EXPECT_EQ(std::filesystem::status(s.file("title.txt")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(testing::folderFiles(s.dir.path()).size(), 3u) << "no temporary file is left";
}

}  // namespace
}  // namespace vexilor
