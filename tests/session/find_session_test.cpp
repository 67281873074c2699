#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::demoPath;
using testing::readFileBytes;
using testing::readFileText;
using testing::Session;

// F, the text, Enter: returns the 0-based address of the page's first byte.
std::int64_t find(Session& s, std::string_view text, bool clearFirst = false) {
  s.console().press(Key::character('f'));
  if (clearFirst)
    for (int i = 0; i < 40; ++i) s.console().press(keys::backspace());
  s.console().type(text);
  s.console().press(keys::enter());
  s.playQueued();
  return s.program().view.pagePosition - 1;
}

TEST(FindSession, DemoPlacesOfANameAndAWordInTurn) {
  Session s(readFileBytes(demoPath("DEMO.ROM")), readFileText(demoPath("DEMO.TBL")));
  s.open();
  // The cursor starts at 0x97: the places at or after it, pair and letters alike.
  EXPECT_EQ(find(s, "Mira"), 0xD3);
  EXPECT_EQ(s.program().view.cursorRow, 1);
  EXPECT_EQ(s.program().view.cursorColumn, 1);
  EXPECT_EQ(s.screen().rowText(1).substr(35, 4), "Mira");
  // F and Enter on the same text go on.
  for (std::int64_t expected : {0x438, 0x47D, 0x498, 0x4CE}) {
    s.console().press(Key::character('F'));
    s.console().press(keys::enter());
    s.playQueued();
    EXPECT_EQ(s.program().view.pagePosition - 1, expected);
  }
  // No further place: the page stays, and row 25 says so.
  s.console().press(Key::character('f'));
  s.console().press(keys::enter());
  s.playQueued();
  EXPECT_EQ(s.program().view.pagePosition - 1, 0x4CE);
  EXPECT_EQ(s.screen().rowText(25).substr(0, 14), "Nicht gefunden");

  // A word in one byte, from where the cursor stands.
  EXPECT_EQ(find(s, "Lantern", true), 0x518);
  EXPECT_EQ(s.screen().rowText(1).substr(35, 7), "Lantern");
}

TEST(FindSession, TheTextIsDecodedFromThePagesFirstByte) {
  // From 0x00 the page reads the pair 41 42 (X), then 41 (A); from 0x01 it
  // would read the pair 42 41 (Y).
  Session s(testing::hexBytes("41 42 41"), crlfLines({"41=A", "42=B", "4142=X", "4241=Y"}));
  s.open();
  for (int i = 0; i < 9; ++i) s.play({keys::up()});
  for (int i = 0; i < 6; ++i) s.play({keys::left()});
  ASSERT_EQ(s.program().view.cursorPosition(), 2);  // on the 42
  find(s, "Y");
  EXPECT_EQ(s.screen().rowText(25).substr(0, 14), "Nicht gefunden");
  EXPECT_EQ(s.program().view.cursorPosition(), 2);
  EXPECT_EQ(find(s, "A", true), 2);
  // Esc gives up: nothing is searched, the page stays.
  s.console().press(Key::character('f'));
  s.console().type("X");
  s.console().press(keys::escape());
  s.playQueued();
  EXPECT_EQ(s.program().view.pagePosition - 1, 2);
  EXPECT_EQ(s.program().find.text, U"A");
}

TEST(FindSession, ATfsTablesKeysOfThreeBytes) {
  // Read as TFS for its key of three bytes: F1 F5 02 is one unit.
  std::vector<std::uint8_t> rom(0x40, 0x42);
  rom[0x20] = 0xF1;
  rom[0x21] = 0xF5;
  rom[0x22] = 0x02;
  Session s(rom, "41=A\n42=B\nF1F502=<Cecil>\n");
  s.open();
  ASSERT_TRUE(s.program().tables.active().isTfs());
  for (int i = 0; i < 9; ++i) s.play({keys::up()});
  for (int i = 0; i < 16; ++i) s.play({keys::left()});
  ASSERT_LT(s.program().view.cursorPosition(), 0x1F);
  EXPECT_EQ(find(s, "B<Cecil>B"), 0x1F);
}

TEST(FindSession, TypedCharactersAreFoundThroughTheTablesEncoding) {
  struct Case {
    std::string table;
    std::optional<TextEncoding> forced;
    std::string rom;
    std::string typed;  // UTF-8, as the terminal sends it
    std::int64_t found;
  };
  const std::vector<Case> cases = {
      {crlfLines({"61=a", "65=e", "80=\xC3\xA0"}), std::nullopt, "61 65 61 80 65", "\xC3\xA0" "e", 3},
      {crlfLines({"61=a", "80=\x82\xA0"}), TextEncoding::ShiftJis, "61 61 80 61", "\xE3\x81\x82" "a", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Session s(testing::hexBytes(c.rom), c.table);
    if (c.forced) s.forceEncoding(*c.forced);
    s.open();
    for (int i = 0; i < 9; ++i) s.play({keys::up()});
    for (int i = 0; i < 7; ++i) s.play({keys::left()});
    ASSERT_EQ(s.program().view.cursorPosition(), 1);
    EXPECT_EQ(find(s, c.typed), c.found);
  }
}

}  // namespace
}  // namespace vexilor
