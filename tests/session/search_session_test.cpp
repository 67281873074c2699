/*
 * Plays the S and R commands through scripted sessions and checks where the view lands. Keys are
 * queued, the queue is played, and page position and cursor are then read back from the view
 * state. A hit becomes the page's first byte with the cursor on row 1, column 1; without a hit the
 * view stays put. R relies on the text and page that earlier keys left behind, so the order of
 * calls in a test matters. ROM parts use 0-based addresses but expected pages are 1-based, so
 * address 150h is page 151h.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::demoRom;
using testing::demoTable;
using testing::hexBytes;
using testing::Session;
using Bytes = std::vector<std::uint8_t>;

const Key kS = Key::character('s');
const Key kR = Key::character('r');
const std::string kTable = crlfLines({"41=A", "42=B", "58=X", "59=Y"});

// A ROM of zeros with bytes at 0-based addresses.
Bytes romWith(std::size_t length, std::initializer_list<std::pair<std::size_t, const char*>> parts) {
  Bytes rom(length, 0x00);
  for (const auto& [address, hex] : parts) {
    Bytes bytes = hexBytes(hex);
    // std::copy does not grow the vector, so a part must end within the given length.
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(address));
  }
  return rom;
}

// Esc ends the text entry. The 16-bit setting that a leading "{" toggles outlasts the dialog, so a
// later call starts from it.
void search(Session& s, std::string_view text) {
  s.console().press(kS);
  s.console().type(text);
  s.console().press(keys::escape());
  s.playQueued();
}

struct Place {
  Position page;
  int row;
  int column;
};

Place placeOf(Session& s) {
  const ViewState& v = s.program().view;
  return {v.pagePosition, v.cursorRow, v.cursorColumn};
}

void expectPlace(Session& s, Place expected, const std::string& what) {
  Place p = placeOf(s);
  EXPECT_EQ(p.page, expected.page) << what;
  EXPECT_EQ(p.row, expected.row) << what;
  EXPECT_EQ(p.column, expected.column) << what;
}

TEST(SearchSession, DemoWordLandsOnItAndRepeatFindsTheNextOnes) {
  Session s(demoRom(), demoTable());
  s.open();
  search(s, "Mira");
  // The name is a byte pair, spelled letter by letter.
  EXPECT_EQ(s.program().search.searchText, hexBytes("F8 02"));
  expectPlace(s, {0xD3 + 1, 1, 1}, "S");
  EXPECT_EQ(s.row(1).substr(0, 13), "[F802FFF803FF");
  EXPECT_EQ(s.row(23).substr(0, 11), "D3 ( 211 ) ");
  EXPECT_EQ(s.cell(1, 2).background, 7);

  for (Position next : {0x438 + 1, 0x498 + 1, 0x4CE + 1}) {
    s.play({kR});
    expectPlace(s, {next, 1, 1}, "R to " + std::to_string(next));
  }
  s.play({kR});
  expectPlace(s, {0x4CE + 1, 1, 1}, "R past the last one");
  EXPECT_EQ(s.romBytes(), demoRom());
}

TEST(SearchSession, SFindsThePagesFirstByteAgainAndRTheNext) {
  Session s(romWith(2000, {{0, "41 42"}, {0x150, "41 42"}, {0x400, "41 42"}}), kTable);
  s.open();
  search(s, "AB");
  expectPlace(s, {1, 1, 1}, "S at the first byte");
  s.play({kR});
  expectPlace(s, {0x151, 1, 1}, "R");
  search(s, "AB");
  expectPlace(s, {0x151, 1, 1}, "S again at the page's first byte");
  s.play({kR, kR});
  expectPlace(s, {0x401, 1, 1}, "R, then R without a further hit");
}

TEST(SearchSession, SixteenBitModeComparesEverySecondByteAndStaysOn) {
  // Address 10h holds X and Y side by side, which 16-bit mode must pass over. The bytes between X
  // and Y at 21h and 100h differ (00 and 77), as the skipped byte may hold any value.
  Session s(romWith(600, {{0x10, "58 59"}, {0x21, "58 00 59"}, {0x100, "58 77 59"}}), kTable);
  s.open();
  search(s, "{XY");
  EXPECT_TRUE(s.program().search.search16Bit);
  expectPlace(s, {0x22, 1, 1}, "16-bit S");
  s.play({kR});
  expectPlace(s, {0x101, 1, 1}, "16-bit R");
  // Toggled off again in the next dialog: the adjacent bytes are found.
  s.play({keys::pageUp()});
  search(s, "{XY");
  EXPECT_FALSE(s.program().search.search16Bit);
  expectPlace(s, {0x11, 1, 1}, "8-bit S");
}

TEST(SearchSession, ACandidateWhoseRestLiesPastTheEndIsNoHit) {
  // X and Y fill the last two addresses, 62 and 63, so the third byte of XYX would lie at 64, past
  // the end.
  Session s(romWith(64, {{62, "58 59"}}), kTable);
  s.open();
  s.play({keys::down(), keys::right()});
  search(s, "XYX");
  expectPlace(s, {1, 11, 9}, "no hit");
  // The page is drawn again where it was, with the cursor.
  EXPECT_EQ(s.row(1).substr(0, 5), "[0000");
  EXPECT_EQ(s.cell(11, 18).background, 7);
  search(s, "XY");
  expectPlace(s, {63, 1, 1}, "a text that ends on the last byte");
}

TEST(SearchSession, RepeatFromTheLastByteButOneEndsAtOnce) {
  // One Page Down puts the page at the last byte but one.
  Session s(romWith(322, {{0, "41"}, {321, "41"}}), kTable);
  s.open();
  search(s, "A");
  expectPlace(s, {1, 1, 1}, "S");
  s.play({keys::pageDown()});
  ASSERT_EQ(s.program().view.pagePosition, 321);
  // R starts one past the page, at position 322. That last byte is an A too, yet the page is
  // expected to stay at 321.
  s.play({kR});
  expectPlace(s, {321, 1, 1}, "R starting at the last byte");
}

TEST(SearchSession, RepeatBeforeAnySearchFindsNothing) {
  Session s(romWith(100, {{5, "00"}}), kTable);
  s.open();
  s.play({kR});
  expectPlace(s, {1, 10, 8}, "R without a text");
}

}  // namespace
}  // namespace vexilor
