// U and Ctrl-R in whole sessions: a replacement, a preset insertion and a
// favourite taken back and done again, in the session and after a restart,
// with row 25 saying what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/number_form.h"
#include "journal/journal.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::readFileBytes;
using testing::Session;
using Bytes = std::vector<std::uint8_t>;

constexpr Key kUndo = Key::character('u');
// Ctrl with a letter gives the letter's place in the alphabet, and R is the 18th, 12h.
constexpr Key kRedo = Key::character(0x12);

Bytes romOf(std::size_t length) {
  Bytes rom(length);
  // Neighbouring bytes differ by 13 modulo 256, so the ROM has no runs of equal bytes in which a
  // misplaced write could go unnoticed. Index 16 gives 208, or D0h, and index 20 wraps from 260 to
  // 4.
  for (std::size_t i = 0; i < length; ++i) rom[i] = static_cast<std::uint8_t>(i * 13);
  return rom;
}

std::string tableFor(const Session& s) {
  // The insert preset names its text file by full path, and that path is known once the session
  // has its folder. The tests therefore write the table file after creating the session.
  return crlfLines({"41=A", "42=B", "43=C", "60= ", "*FE", "/FF", "{300h-" + s.file("text.txt") + "}Text"});
}

// Row 25, below the status lines: the status message.
std::string message(const Session& s) {
  std::string text = s.row(25);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What undo and redo must restore exactly. The table file belongs to it because a favourite is
// stored there and not in the ROM.
struct Recorded {
  Bytes rom;
  Bytes table;
  int favourites;
};

Recorded now(Session& s) { return {s.romBytes(), readFileBytes(s.tablePath), s.program().tables.favouriteCount}; }

void expectSame(const Recorded& a, const Recorded& b) {
  EXPECT_EQ(a.rom, b.rom);
  EXPECT_EQ(a.table, b.table);
  EXPECT_EQ(a.favourites, b.favourites);
}

// A replacement at address 10h, the preset at 300h, a favourite at 0h.
void threeChanges(Session& s) {
  // Nine Ups bring the cursor from row 10 to row 1. It stays in column 8, which is why seven Lefts
  // follow before marking.
  s.console().press({keys::pageUp(), keys::up(), keys::up(), keys::up(), keys::up(), keys::up(), keys::up(),
                     keys::up(), keys::up(), keys::up()});
  s.playQueued();
  // Cursor on row 1: move down a row to 10h, mark 4 bytes, type 3.
  s.console().press({keys::down(), keys::left(), keys::left(), keys::left(), keys::left(), keys::left(),
                     keys::left(), keys::left(), keys::space(), keys::right(), keys::right(), keys::right(),
                     keys::space()});
  // Three of the four marked bytes are written, and the journal counts those three: the undo
  // message says 3 bytes.
  s.console().type("CAB");
  s.console().press(keys::escape());
  s.playQueued();
  // Down and Enter pick the preset from the list. Its two strings give 4 + 1 + 3 + 1 = 9 bytes,
  // with an end code after each.
  s.play({Key::character('i'), keys::down(), keys::enter()});
  s.console().press({Key::character('j'), keys::down(), keys::enter()});
  s.console().typeLine("Anfang");
  s.playQueued();
}

// The table with its insert preset, the preset's text, and the first page.
void prepare(Session& s) {
  // Both files have to be in place before the session opens and the preset is used.
  testing::writeFile(s.tablePath, tableFor(s));
  testing::writeFile(s.file("text.txt"), std::string("ABBA<END>\r\nCAB<END>\r\n"));
  s.open();
}

void restart(Session& s) {
  // The journal object is dropped before opening again, so what U and Ctrl-R know afterwards has
  // to come from the journal on disk.
  s.program().journal.reset();
  // Starts from an empty set, so the favourites counted after opening are those read from the
  // table file.
  s.program().tables = TableSet{};
  s.open();
}

TEST(UndoSession, ThreeChangesComeBackOneByOneAndGoAgainWithCtrlR) {
  Session s(romOf(2048), "");
  prepare(s);
  const Recorded start = now(s);
  threeChanges(s);
  const Recorded changed = now(s);
  ASSERT_NE(changed.rom, start.rom);
  ASSERT_EQ(changed.favourites, start.favourites + 1);
  // The favourite is named by its ROM address and description, not by where its line stands.
  const std::string favourite =
      "Favorit " + hexForm(static_cast<std::uint64_t>(s.program().tables.favourites[changed.favourites].address.value())) +
      "h (Anfang)";

  s.play({kUndo});
  EXPECT_EQ(message(s), "Rückgängig: " + favourite);
  EXPECT_EQ(readFileBytes(s.tablePath), start.table);
  EXPECT_EQ(s.program().tables.favouriteCount, start.favourites);
  s.play({kUndo});
  EXPECT_EQ(message(s), "Rückgängig: Einfügen bei 300h (9 Bytes)");
  s.play({Key::character('U')});
  EXPECT_EQ(message(s), "Rückgängig: Ersetzung bei 10h (3 Bytes)");
  expectSame(now(s), start);
  s.play({kUndo});
  EXPECT_EQ(message(s), "Nichts mehr rückgängig zu machen.");
  expectSame(now(s), start);

  // A redrawn page drops one waiting key, so each key is played by itself.
  s.play({kRedo});
  s.play({kRedo});
  s.play({kRedo});
  EXPECT_EQ(message(s), "Wiederhergestellt: " + favourite);
  expectSame(now(s), changed);
  s.play({kRedo});
  EXPECT_EQ(message(s), "Nichts wiederherzustellen.");
  // The message lasts until the next key.
  s.play({keys::right()});
  EXPECT_EQ(message(s), "");
}

TEST(UndoSession, ARedoneFavouriteKeepsItsTableFilesEncoding) {
  // C3 A0 is one letter in UTF-8, and the favourite's name below uses it as well.
  Session s(romOf(256), crlfLines({"41=A", "80=\xC3\xA0"}));
  s.open();
  s.console().press({Key::character('j'), keys::down(), keys::enter()});
  s.console().typeLine("citt\xC3\xA0");
  s.playQueued();
  ASSERT_EQ(s.program().tables.favouriteCount, 1);
  s.play({kUndo});
  ASSERT_EQ(s.program().tables.favouriteCount, 0);
  s.play({kRedo});
  ASSERT_EQ(s.program().tables.favouriteCount, 1);
  // Favourites count from 1. The name has to return with the same bytes and the same encoding, or
  // the letter would be read as two characters.
  EXPECT_EQ(s.program().tables.favourites[1].description, "citt\xC3\xA0");
  EXPECT_EQ(s.program().tables.favourites[1].encoding, TextEncoding::Utf8);
}

TEST(UndoSession, AfterARestartUTakesBackWhatTheLastSessionDid) {
  Session s(romOf(2048), "");
  prepare(s);
  const Recorded start = now(s);
  threeChanges(s);
  restart(s);
  EXPECT_EQ(s.program().tables.favouriteCount, start.favourites + 1);
  s.play({kUndo});
  s.play({kUndo});
  s.play({kUndo});
  // Three undos in the new session reach the state before the first change of the old one.
  expectSame(now(s), start);
  restart(s);
  // The undone state survives a restart as well: redo begins with the replacement, the oldest of
  // the three.
  s.play({kRedo});
  EXPECT_EQ(message(s), "Wiederhergestellt: Ersetzung bei 10h (3 Bytes)");
}

TEST(UndoSession, AnUndoOverBytesAnotherProgramChangedIsRefused) {
  Session s(romOf(2048), "");
  testing::writeFile(s.tablePath, tableFor(s));
  testing::writeFile(s.file("text.txt"), std::string("ABBA<END>\r\n"));
  s.open();
  s.play({Key::character('i'), keys::down(), keys::enter()});
  Bytes rom = s.romBytes();
  // The insertion wrote 41 42 42 41 FF from 300h, so this spoils its second byte.
  rom[0x301] = 0x99;
  testing::writeFile(s.romPath, rom);
  s.play({kUndo});
  EXPECT_EQ(message(s), "Rückgängig abgelehnt: rom.bin wurde seitdem verändert.");
  // The refusal has to leave the whole ROM alone, including the four inserted bytes that still
  // match.
  EXPECT_EQ(s.romBytes(), rom);
}

TEST(UndoSession, WithoutAJournalUSaysUndoIsOff) {
  Session s(romOf(512), "");
  testing::writeFile(s.tablePath, tableFor(s));
  // Has to be set before opening, which is when the journal would be started.
  s.program().journalWanted = false;
  s.open();
  s.console().press({keys::space(), keys::space()});
  // Makes a real change, so U has something it could have taken back.
  s.console().type("A");
  s.console().press(keys::escape());
  s.playQueued();
  s.play({kUndo});
  EXPECT_EQ(message(s), "Kein Journal: Rückgängig ist aus.");
  // Switching the journal off also means that no journal file appears beside the ROM.
  EXPECT_FALSE(std::filesystem::exists(s.romPath + kJournalSuffix));
}

}  // namespace
}  // namespace vexilor
