/*
 * Plays the J command with scripted keys: a typed address, a favourite picked from the menu, and a
 * favourite added to the table file. Most checks read the result off the page, where the counting
 * ROM makes the first bytes tell the address, and off the address line on row 23. A screen that
 * waits for input is examined by letting the script run out, after which J has to be pressed
 * again. To see what the next run would offer, a second session opens the table file that the
 * first one wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/jump_command.h"
#include "support/session.h"

namespace vexilor {
namespace {

using testing::Session;

const Key kJ = Key::character('j');

// Byte i holds i modulo 256, so a page's first byte tells where it starts.
std::vector<std::uint8_t> countingRom(std::size_t length) {
  // Values repeat after 256 bytes, so they fix an address only within such a block; the tests
  // check the page position or the address line as well where that matters.
  std::vector<std::uint8_t> rom(length);
  for (std::size_t i = 0; i < length; ++i) rom[i] = static_cast<std::uint8_t>(i);
  return rom;
}

// The hex of page row 1, right after its "[".
std::string firstBytes(const Session& s, int count) { return s.row(1).substr(1, static_cast<std::size_t>(2 * count)); }

// Keeps the line up to and including the first ")". Without one, find gives npos, adding 1 wraps
// to 0, and the result is an empty string, so a comparison fails instead of throwing.
std::string addressShown(const Session& s) {
  const std::string line = s.row(23);
  return line.substr(0, line.find(')') + 1);
}

// Plays keys into a command that then waits for more, to look at its screen; the
// command is abandoned there, before it changed anything.
void playUntilWaiting(Session& s, std::initializer_list<Key> keys) {
  // The test fails if the keys are enough to finish the command. Afterwards the session is back at
  // the page's key loop, so the caller must start the command again from J.
  EXPECT_THROW(s.play(keys), testing::ScriptExhausted);
}

void typeAddress(Session& s, std::string_view typed) {
  // Item 1 of the menu is the typed address, so Enter alone chooses it.
  s.console().press({kJ, keys::enter()});
  s.console().typeLine(typed);
  s.playQueued();
}

TEST(JumpSession, TypedAddressesLandOnTheirByte) {
  struct Case {
    std::string typed;
    Position page;
    std::string bytes;    // the first two bytes of the page
    std::string address;  // the cursor's address line
    std::string row25 = "";  // what was read, when characters were left unread
  };
  // Addresses count from 0 and pages from 1: 10h is 16, so the page is 17. A trailing h or a
  // leading 0x makes the number hexadecimal, otherwise it is decimal, which is why 12abc stops at
  // 12 and shows Ch. Values outside the ROM end up at its first or last byte without a message.
  // Past the last byte, E7 at 999, the page shows 00.
  const std::vector<Case> cases = {
      {"10h", 17, "1011", "10 ( 16 )"},
      {"10H", 17, "1011", "10 ( 16 )"},
      {"16", 17, "1011", "10 ( 16 )"},
      {"", 1, "0001", "0 ( 0 )"},
      {"FFFFFFh", 1000, "E700", "3E7 ( 999 )"},  // the last byte of 1000
      {"5000", 1000, "E700", "3E7 ( 999 )"},
      {"-5", 1, "0001", "0 ( 0 )"},
      {"0x10", 17, "1011", "10 ( 16 )"},
      {"zzz", 1, "0001", "0 ( 0 )", "zzz gelesen als 0h"},
      {"h", 1, "0001", "0 ( 0 )", "h gelesen als 0h"},
      {"0x1g", 2, "0102", "1 ( 1 )", "0x1g gelesen als 1h"},
      {"12abc", 13, "0C0D", "C ( 12 )", "12abc gelesen als Ch"},
      {"1O", 2, "0102", "1 ( 1 )", "1O gelesen als 1h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Session s(countingRom(1000), testing::crlfLines({"41=A"}));
    s.open();
    // Leaves the first page, so that the cases landing on address 0 pass only if a jump really
    // took place.
    s.play({keys::pageDown()});
    typeAddress(s, c.typed);
    EXPECT_EQ(s.program().view.pagePosition, c.page);
    EXPECT_EQ(firstBytes(s, 2), c.bytes);
    EXPECT_EQ(addressShown(s), c.address);
    EXPECT_EQ(s.rowTrimmed(25), c.row25);
  }
}

TEST(JumpSession, EscOnAnEmptyPromptLeavesEverythingAsItWas) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Position page;  // 0: the page as it was
  };
  // Page 0 can serve as "unchanged" because positions start at 1. The table has no favourites, so
  // one step down is already the item that adds one. In the last case Esc drops the 9 and the
  // prompt stays open; 16 then leads to page 17.
  const Case cases[] = {
      {"the address prompt", {kJ, keys::enter(), keys::escape()}, 0},
      {"the description prompt", {kJ, keys::down(), keys::enter(), keys::escape()}, 0},
      {"Esc on a typed address clears it", {kJ, keys::enter(), Key::character('9'), keys::escape(),
                                            Key::character('1'), Key::character('6'), keys::enter()}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(countingRom(1000), testing::crlfLines({"41=A"}));
    s.open();
    s.play({keys::pageDown(), keys::right(), keys::down()});
    // A copy, since the program goes on changing its view while the keys are played.
    const ViewState before = s.program().view;
    const std::string table = testing::readFileText(s.tablePath);
    for (const Key& k : c.keys) s.console().press(k);
    s.playQueued();
    EXPECT_EQ(s.program().view.pagePosition, c.page == 0 ? before.pagePosition : c.page);
    if (c.page == 0) {
      EXPECT_EQ(s.program().view.cursorRow, before.cursorRow);
      EXPECT_EQ(s.program().view.cursorColumn, before.cursorColumn);
    }
    EXPECT_EQ(testing::readFileText(s.tablePath), table);
    EXPECT_EQ(s.program().tables.favouriteCount, 0);
  }
}

TEST(JumpSession, AnAddressBeyond16MiBIsExact) {
  Session s({0}, testing::crlfLines({"41=A"}));
  constexpr std::uintmax_t kLength = 40u << 20;
  // An odd number above 2 to the power of 24, which a single-precision float cannot hold exactly.
  // A jump that went through one would land a byte off.
  constexpr std::streamoff kMarker = 0x1234567;
  std::filesystem::resize_file(s.romPath, kLength);  // sparse: nothing is written but the marker
  {
    // The inner block closes the stream, so the marker is written out before the session opens the
    // ROM.
    std::fstream rom(s.romPath, std::ios::in | std::ios::out | std::ios::binary);
    // Starts one byte early: 11 stands just before the address and AB on it, so landing one byte
    // too low would show 11 first.
    rom.seekp(kMarker - 1);
    rom.write("\x11\xAB\xCD", 3);
  }
  s.open();
  for (const char* typed : {"1234567h", "19088743"}) {
    SCOPED_TRACE(typed);
    typeAddress(s, typed);
    EXPECT_EQ(s.program().view.pagePosition, kMarker + 1);
    EXPECT_EQ(firstBytes(s, 3), "ABCD00");
    EXPECT_EQ(addressShown(s), "1234567 ( 1.908874E+07 )");
    // Moves off the page again, so that the second spelling has to find it by itself.
    s.play({keys::pageDown()});
  }
}

TEST(JumpSession, AFavouriteWithAddressZeroShowsTheStart) {
  Session s(countingRom(1000), testing::crlfLines({"41=A", "(0h)Anfang", "(100)Mitte"}));
  s.open();
  s.play({keys::pageDown(), keys::pageDown()});
  playUntilWaiting(s, {kJ});
  EXPECT_EQ(s.row(3).substr(9, 6), "Anfang");
  EXPECT_EQ(s.row(4).substr(9, 5), "Mitte");
  // J comes first again because the menu looked at above was abandoned.
  s.play({kJ, keys::down(), keys::enter()});
  EXPECT_EQ(s.program().view.pagePosition, 1);
  EXPECT_EQ(firstBytes(s, 2), "0001");
  EXPECT_EQ(addressShown(s), "0 ( 0 )");

  // The favourite (100) has no h and is decimal: address 100 is 64h, and the page begins with 64
  // 65.
  s.play({kJ, keys::down(), keys::down(), keys::enter()});
  EXPECT_EQ(firstBytes(s, 2), "6465");
}

TEST(JumpSession, ANewFavouriteIsAppendedAndInTheNextRunsMenu) {
  // One table ends with a line end, the other in the middle of its last line. The new entry must
  // start on a line of its own in both cases, so a line end is written before it either way.
  for (const std::string& held : {std::string("41=A\r\n"), std::string("41=A\r\n42=B")}) {
    SCOPED_TRACE(held);
    Session first(countingRom(1000), held, testing::crlfLines({"41=a"}));
    first.open();
    const std::vector<std::uint8_t> secondTable = testing::readFileBytes(first.table2Path);
    // The cursor starts on row 10, column 8: address 0x97.
    playUntilWaiting(first, {kJ, keys::up(), keys::enter()});
    EXPECT_EQ(first.row(4).substr(0, 14), "Beschreibung: ");
    // Up from the first item wraps round to the last, the one that adds a favourite. The address
    // stored is that of the cursor, 97h.
    first.console().press({kJ, keys::up(), keys::enter()});
    first.console().typeLine("Mein Text");
    first.playQueued();

    EXPECT_EQ(testing::readFileText(first.tablePath), held + "\r\n(97h)Mein Text\r\n");
    EXPECT_EQ(testing::readFileBytes(first.table2Path), secondTable);
    EXPECT_EQ(first.program().view.pagePosition, 1);
    EXPECT_EQ(addressShown(first), "0 ( 0 )");

    Session next(countingRom(1000), "");
    // Must be set before open, so that this run reads the file the first session wrote and not its
    // own empty table.
    next.program().tableFileName = first.tablePath;
    next.open();
    playUntilWaiting(next, {kJ});
    EXPECT_EQ(next.row(3).substr(9, 9), "Mein Text");
    // The length is taken from the string because the ü counts as two bytes.
    EXPECT_EQ(next.row(4).substr(9, std::string("Als Favorit hinzufügen").size()), "Als Favorit hinzufügen");
    next.play({kJ, keys::down(), keys::enter()});
    EXPECT_EQ(next.program().view.pagePosition, 0x98);
    EXPECT_EQ(addressShown(next), "97 ( 151 )");
  }
}

TEST(JumpSession, TheThirtyFirstFavouriteIsRefusedWithTheFileUnchanged) {
  std::string table = "41=A\r\n";
  // Favourite i has the decimal address i, so the page position later tells which one was chosen.
  for (int i = 1; i <= kFavouriteCapacity; ++i) table += "(" + std::to_string(i) + ")Fav " + std::to_string(i) + "\r\n";
  Session s(countingRom(1000), table);
  s.open();
  ASSERT_EQ(s.program().tables.favouriteCount, kFavouriteCapacity);
  playUntilWaiting(s, {kJ, keys::up(), keys::enter()});
  EXPECT_EQ(s.row(11).substr(0, 27), "Die Favoritenliste ist voll");
  // The refusal waits for a key, and the x takes it away.
  s.play({kJ, keys::up(), keys::enter(), Key::character('x')});

  EXPECT_EQ(testing::readFileText(s.tablePath), table);
  EXPECT_EQ(s.program().tables.favouriteCount, kFavouriteCapacity);
  EXPECT_EQ(addressShown(s), "97 ( 151 )") << "the page is back, the cursor where it was";

  // Every favourite stays reachable: the 30th is the last entry of the last page.
  // "Weitere..." is second from the end on the first page, third on the middle ones.
  const Key u = keys::up(), e = keys::enter();
  // Four presses of Enter lead through the "Weitere..." items to the fifth page, where the script
  // ends. The next play repeats the way, and its fifth Enter picks the 30th favourite at address
  // 30, position 31.
  playUntilWaiting(s, {kJ, u, u, e, u, u, u, e, u, u, u, e, u, u, u, e});
  EXPECT_EQ(s.row(8).substr(9, 6), "Fav 30");
  s.play({kJ, u, u, e, u, u, u, e, u, u, u, e, u, u, u, e, u, u, u, e});
  EXPECT_EQ(s.program().view.pagePosition, 31);
}

TEST(JumpSession, TheDemoOffersItsFavouritesAndKeepsANewOne) {
  const std::vector<std::uint8_t> rom = testing::demoRom();
  Session s(rom, testing::demoTable());
  s.open();
  playUntilWaiting(s, {kJ});
  const std::vector<std::string> menu = {"", "Manuelle Adresse", "Pointer table", "Dialogue", "Enemy names",
                                         "Als Favorit hinzufügen", ""};
  for (std::size_t i = 0; i < menu.size(); ++i) {
    std::string row = s.row(static_cast<int>(i) + 1);
    // On a blank row find_last_not_of gives npos, which wraps to 0, so the whole row is erased and
    // compares equal to "".
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, menu[i].empty() ? "" : std::string(9, ' ') + menu[i]);
  }

  s.play({kJ, keys::down(), keys::down(), keys::enter()});
  EXPECT_EQ(addressShown(s), "400 ( 1024 )");
  // From 400h one row down adds 16 and one step right adds 1, so the new favourite stands for
  // 411h.
  s.console().press({keys::down(), keys::right(), kJ, keys::up(), keys::enter()});
  s.console().typeLine("Zweite Zeile");
  s.playQueued();

  Session next(rom, "");
  next.program().tableFileName = s.tablePath;
  next.open();
  // The last item adds a favourite and the newest favourite stands right above it, two steps up
  // from the first item.
  next.play({kJ, keys::up(), keys::up(), keys::enter()});
  EXPECT_EQ(addressShown(next), "411 ( 1041 )");
}

}  // namespace
}  // namespace vexilor
