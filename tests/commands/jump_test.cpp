/*
 * Drives the jump commands with scripted keys: an address typed by hand, a favourite added to the
 * list, and the menu that leads to both. A case queues its keys first, since the command takes its
 * input from the console while it runs, and then checks the view, the favourites in memory, the
 * table file and the screen. Favourites live in two places, the program's table set and the table
 * file, so the tests on adding compare both. Addresses count from 0 while page positions count
 * from 1, which is why expected pages are one higher than the address.
 */
#include "commands/jump_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fatal.h"
#include "support/scripted_console.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::ScriptedConsole;
using testing::TempDir;

// The view starts at page 33, row 4, column 5 instead of 1, 1, so a test can tell a command that
// resets the cursor from one that leaves the view alone.
struct JumpFixture {
  explicit JumpFixture(std::int64_t romLength = 1000) {
    program.view.romLength = romLength;
    program.view.pagePosition = 33;
    program.view.cursorRow = 4;
    program.view.cursorColumn = 5;
    program.tableFileName = dir.file("table.tbl");
  }
  // Favourites are stored from index 1. Number i gets the address i * 16, so a jump to it must
  // show page i * 16 + 1, for example 33 for the second.
  void addFavourites(int count) {
    for (int i = 1; i <= count; ++i) program.tables.favourites[i] = {Address(i * 16), "Fav " + std::to_string(i)};
    program.tables.favouriteCount = count;
  }
  TempDir dir;
  ScriptedConsole console;
  // Members are built in the order they are declared, so the console has to stand before the
  // program that is constructed from it.
  Program program{console};
};

// The address is in upper-case hex without leading zeros, and 0 still gives one digit. The third
// argument picks the line ends, CR LF by default and LF for false, and it applies to both ends of
// the line.
TEST(FavouriteLine, IsALineOfItsOwnWithTheAddressInHex) {
  EXPECT_EQ(favouriteLine(Address(0x1A2B), "Titel"), "\r\n(1A2Bh)Titel\r\n");
  EXPECT_EQ(favouriteLine(Address(0), ""), "\r\n(0h)\r\n");
  EXPECT_EQ(favouriteLine(Address(0x123456789AB), "Weit"), "\r\n(123456789ABh)Weit\r\n");
  EXPECT_EQ(favouriteLine(Address(0x1A2B), "Titel", false), "\n(1A2Bh)Titel\n");
}

TEST(JumpToTypedAddress, SetsThePageFromHexOrDecimal) {
  // 2 to the power of 34 leaves room for addresses that do not fit in 32 bits: 123456789h is
  // 4886718345, above 4294967296, and must come out as page 4886718346.
  constexpr std::int64_t kBig = std::int64_t{1} << 34;  // 16 GiB
  struct Case {
    std::string typed;
    std::int64_t romLength;
    Position page;
  };
  // Without an h at the end or 0x in front the text is decimal, and reading stops at the first
  // letter, so 16abc is 16. Blanks are skipped, and text without usable digits counts as 0, which
  // is page 1. Far too large hex values end at the ROM length, here 1000, however many digits they
  // have.
  const std::vector<Case> cases = {
      {"10h", 1000, 17},
      {"10H", 1000, 17},
      {"16", 1000, 17},
      {"", 1000, 1},
      {"0", 1000, 1},
      {"h", 1000, 1},
      {"xyzh", 1000, 1},
      {"  2Fh", 1000, 48},
      {"3E7h", 1000, 1000},
      {"3E8h", 1000, 1001},  // one past the end: the redraw clamps it
      {"FFFFFFh", 1000, 1000},
      {"FFFFFFFFFFFFFFFFFFFFh", 1000, 1000},
      {"5000", 1000, 5001},  // decimal is clamped by the redraw
      {"-5", 1000, -4},
      {"1 6", 1000, 17},
      {"16abc", 1000, 17},
      {"1000001h", kBig, 0x1000002},
      {"123456789h", kBig, 0x12345678A},
      {"16777217", kBig, 16777218},
      {"4886718345", kBig, 4886718346},
      // Hex as most tools write it today.
      {"0x400", 2000, 0x401},
      {"0X10", 1000, 17},
      {"0x10h", 1000, 17},
      {"0xFFFFFF", 1000, 1000},
      {"0x", 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    JumpFixture f(c.romLength);
    f.console.typeLine(c.typed);
    // The 6 is the screen row for the prompt; after the typed line the cursor stands on row 7.
    jumpToTypedAddress(f.program, 6);
    EXPECT_EQ(f.program.view.pagePosition, c.page);
    EXPECT_EQ(f.program.view.cursorRow, 1);
    EXPECT_EQ(f.program.view.cursorColumn, 1);
    EXPECT_EQ(f.console.screen().rowText(6).substr(0, 9), "Adresse: ");
    EXPECT_EQ(f.console.screen().cursorRow(), 7);
  }
}

TEST(AddFavourite, AppendsTheLineAfterWhateverTheFileHeldWithItsLineEnds) {
  struct Case {
    std::string held;
    std::string line;
  };
  // The text already in the file is kept as it is, even a last line without a line end. The new
  // entry starts with a line end of its own, so 42=B and the favourite do not run together.
  const std::vector<Case> cases = {
      {"", "\r\n(2Fh)Neuer Text\r\n"},
      {"41=A\r\n", "\r\n(2Fh)Neuer Text\r\n"},
      {"41=A\r\n42=B", "\r\n(2Fh)Neuer Text\r\n"},
      {"(10h)Alt\r\n\r\n", "\r\n(2Fh)Neuer Text\r\n"},
      // A file without any CR is read with LF line ends, and gets them.
      {"41=A\n", "\n(2Fh)Neuer Text\n"},
      {"41=A\n42=B", "\n(2Fh)Neuer Text\n"},
      // One CR is enough for the loader to read CR LF: the file gets CR LF.
      {"41=A\n42=B\r\n", "\r\n(2Fh)Neuer Text\r\n"},
  };
  for (const Case& c : cases) {
    const std::string& held = c.held;
    SCOPED_TRACE(held);
    JumpFixture f;
    // With two favourites in memory the new one must take index 3, whatever favourite lines the
    // file itself holds.
    f.addFavourites(2);
    testing::writeFile(f.program.tableFileName, held);
    f.console.typeLine("Neuer Text");

    addFavourite(f.program, Address(0x2F));

    EXPECT_EQ(testing::readFileText(f.program.tableFileName), held + c.line);
    EXPECT_EQ(f.program.tables.favouriteCount, 3);
    EXPECT_EQ(f.program.tables.favourites[3].address.value(), 0x2F);
    EXPECT_EQ(f.program.tables.favourites[3].description, "Neuer Text");
    // Adding moves only the cursor to the top left; the page stays at 33.
    EXPECT_EQ(f.program.view.pagePosition, 33);
    EXPECT_EQ(f.program.view.cursorRow, 1);
    EXPECT_EQ(f.program.view.cursorColumn, 1);
  }
}

TEST(AddFavourite, TheThirtyFirstIsRefusedAndNothingIsWritten) {
  JumpFixture f;
  f.addFavourites(kFavouriteCapacity);
  testing::writeFile(f.program.tableFileName, "41=A\r\n");
  // The message is written from the cursor's row on, so its two lines are expected on rows 5 and
  // 6.
  f.console.screen().locate(5, 1);
  f.console.press(Key::character('x'));  // the key that ends the message

  addFavourite(f.program, Address(0x2F));

  EXPECT_EQ(testing::readFileText(f.program.tableFileName), "41=A\r\n");
  EXPECT_EQ(f.program.tables.favouriteCount, kFavouriteCapacity);
  // The last place still holds its old entry, so a refused favourite does not overwrite the
  // thirtieth.
  EXPECT_EQ(f.program.tables.favourites[kFavouriteCapacity].description, "Fav 30");
  const std::string full = "Die Favoritenliste ist voll (höchstens 30 Favoriten)!";
  const std::string key = "Bitte eine Taste drücken...";
  EXPECT_EQ(f.console.screen().rowText(5).substr(0, full.size()), full);
  EXPECT_EQ(f.console.screen().rowText(6).substr(0, key.size()), key);
  EXPECT_EQ(f.console.keysLeft(), 0u);
  EXPECT_EQ(f.program.view.cursorRow, 4) << "the view stays as it was";
  EXPECT_EQ(f.program.view.cursorColumn, 5);
}

// Appending, then loading the file as the next start does: every favourite so
// far is there, and the entries stay whole (a CR LF line in an LF file would make
// the loader read it literally and lose the table).
TEST(AddFavourite, EachAppendLoadsBackForBothKindsOfLineEnds) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    SCOPED_TRACE(std::string(lineEnd) == "\n" ? "LF" : "CR LF");
    JumpFixture f;
    // The /FF line gives the table an end code, so the checks below also show that entries ahead
    // of the favourites survive the appends.
    const std::string held = std::string("41=A") + lineEnd + "42=BC" + lineEnd + "/FF" + lineEnd;
    testing::writeFile(f.program.tableFileName, held);
    for (int n = 1; n <= 3; ++n) {
      f.console.typeLine("Platz " + std::to_string(n));
      addFavourite(f.program, Address(0x100 * n));

      // A fresh set for each round holds nothing but what the file gives it, so favourites kept in
      // memory cannot hide a bad append.
      TableSet loaded;
      loadTables(loaded, f.program.tableFileName, "");
      ASSERT_EQ(loaded.favouriteCount, n);
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(loaded.favourites[i].address.value(), 0x100 * i);
        EXPECT_EQ(loaded.favourites[i].description, "Platz " + std::to_string(i));
      }
      // The slots are the byte value plus one: the text of byte 41 is at index 0x42, and the end
      // code FF is stored as 0x100.
      EXPECT_EQ(loaded.active().singleText[0x41 + 1], "A");
      EXPECT_EQ(loaded.active().singleText[0x42 + 1], "BC");
      EXPECT_EQ(loaded.active().endSlot1, 0xFF + 1);
    }
    const std::string text = testing::readFileText(f.program.tableFileName);
    if (std::string(lineEnd) == "\n") {
      EXPECT_EQ(text.find('\r'), std::string::npos);
    }
  }
}

TEST(AddFavourite, AFailedWriteSaysSoAndLeavesTheListAndTheFileAsTheyWere) {
  JumpFixture f;
  f.addFavourites(1);
  // A folder cannot be opened for appending, whoever runs the test.
  f.program.tableFileName = f.dir.path().string();
  f.console.typeLine("Neu");

  addFavourite(f.program, Address(0x2F));
  EXPECT_EQ(f.program.tables.favouriteCount, 1);
  // Index 2 is where the new favourite would have gone, so an empty description there shows that
  // the list did not run ahead of the file.
  EXPECT_EQ(f.program.tables.favourites[2].description, "");
  // rfind with position 0 asks whether the message starts with the text; whatever follows it is
  // left open.
  EXPECT_EQ(f.program.statusMessage.rfind(fatal::kAccessError, 0), 0u) << f.program.statusMessage;
  EXPECT_TRUE(f.program.statusMessageIsError);
  EXPECT_EQ(f.program.view.cursorRow, 4) << "the view stays as it was";
}

TEST(RunJumpMenu, ShowsTheFixedItemsAroundTheFavourites) {
  struct Case {
    int favourites;
    std::vector<std::string> rows;  // rows 2.. at column 10
  };
  const std::vector<Case> cases = {
      {0, {"Manuelle Adresse", "Als Favorit hinzufügen"}},
      {2, {"Manuelle Adresse", "Fav 1", "Fav 2", "Als Favorit hinzufügen"}},
  };
  for (const Case& c : cases) {
    JumpFixture f;
    f.addFavourites(c.favourites);
    f.console.press({keys::enter(), keys::enter()});  // "Manuelle Adresse", then an empty address
    runJumpMenu(f.program);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string row = f.console.screen().rowText(static_cast<int>(i) + 2);
      EXPECT_EQ(row.substr(0, 9), std::string(9, ' '));
      EXPECT_EQ(row.substr(9, c.rows[i].size()), c.rows[i]);
    }
    // The prompt stands on the row below the menu.
    EXPECT_EQ(f.console.screen().rowText(c.favourites + 4).substr(0, 9), "Adresse: ");
    // The empty address counts as 0, so the page goes from 33 to 1, which shows that the jump was
    // carried out.
    EXPECT_EQ(f.program.view.pagePosition, 1);
  }
}

TEST(RunJumpMenu, EveryChoiceLandsWhereItShould) {
  struct Case {
    const char* name;
    int favourites;
    std::vector<Key> keys;
    Position page;
    int favouritesAfter;
  };
  const Key d = keys::down(), u = keys::up(), e = keys::enter();
  // The menu opens on its first item, and Up from there goes round to the last one, which adds a
  // favourite. With 12 favourites, Up twice reaches the item that opens the further page. The
  // second favourite's page, 2 * 16 + 1 = 33, is also the starting page, so there the cursor row
  // is what tells a jump from none.
  const std::vector<Case> cases = {
      {"second favourite", 3, {d, d, e}, 2 * 16 + 1, 3},
      {"add, from the cursor", 3, {u, e, Key::character('N'), e}, 33, 4},
      // Beyond the widget's places the favourites page: the 8th sits on page 2.
      {"a favourite on page 2", 12, {u, u, e, d, d, e}, 8 * 16 + 1, 12},
      {"a full list refuses, after a key", 30, {u, e, Key::character('x')}, 33, 30},
      {"Esc leaves the menu", 3, {d, keys::escape()}, 33, 3},
      {"Esc on the second page", 12, {u, u, e, keys::escape()}, 33, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JumpFixture f;
    f.addFavourites(c.favourites);
    // Starting from an empty file, the text after an addition must be exactly one favourite line,
    // with CR LF ends.
    testing::writeFile(f.program.tableFileName, "");
    for (const Key& k : c.keys) f.console.press(k);
    // Taken before the menu runs, because adding a favourite puts the cursor on row 1, column 1
    // and the address under it would then be another one.
    const Address cursorAddress = f.program.view.cursorAddress();

    runJumpMenu(f.program);

    EXPECT_EQ(f.program.view.pagePosition, c.page);
    // The cursor keeps its row 4 when the full list refuses or Esc is the last key; a jump and an
    // addition both set it to row 1.
    const bool stays = c.favourites == kFavouriteCapacity || c.keys.back() == keys::escape();
    EXPECT_EQ(f.program.view.cursorRow, stays ? 4 : 1);
    EXPECT_EQ(f.program.tables.favouriteCount, c.favouritesAfter);
    if (c.favouritesAfter > c.favourites) {
      EXPECT_EQ(f.program.tables.favourites[c.favouritesAfter].address, cursorAddress);
      EXPECT_EQ(testing::readFileText(f.program.tableFileName), favouriteLine(cursorAddress, "N"));
    }
    EXPECT_EQ(f.console.keysLeft(), 0u);
  }
}

}  // namespace
}  // namespace vexilor
