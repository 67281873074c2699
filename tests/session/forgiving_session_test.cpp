// A session that forgives: every menu has a way out, a search that finds
// nothing says so, and each case leaves every file of the folder as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::demoPath;
using testing::folderFiles;
using testing::readFileBytes;
using testing::readFileText;
using testing::Session;

std::vector<std::uint8_t> demoRom() { return readFileBytes(demoPath("DEMO.ROM")); }
std::string demoTable() { return readFileText(demoPath("DEMO.TBL")); }

struct Place {
  Position page;
  int row;
  int column;
  bool operator==(const Place&) const = default;
};

Place placeOf(Session& s) {
  const ViewState& v = s.program().view;
  return {v.pagePosition, v.cursorRow, v.cursorColumn};
}

// Esc in every menu, on any item and on any page: back on the page, nothing
// changed, no mark left open; the page is drawn again.
TEST(ForgivingSession, EscInEveryMenuReturnsToThePageWithNothingChanged) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
  };
  const Key esc = keys::escape();
  const Key down = keys::down();
  const std::vector<Case> cases = {
      {"J at once", {Key::character('j'), esc}},
      {"J on the last item", {Key::character('j'), keys::up(), esc}},
      {"D at once", {Key::character('d'), esc}},
      {"D on a preset", {Key::character('D'), down, down, esc}},
      {"I at once", {Key::character('i'), esc}},
      {"I on the preset", {Key::character('I'), down, esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(demoRom(), demoTable());
    s.open();
    s.play({keys::pageDown(), keys::right()});
    const Place before = placeOf(s);
    const auto files = folderFiles(s.dir.path());
    const std::string row1 = s.row(1);
    for (const Key& k : c.keys) s.console().press(k);
    s.playQueued();
    EXPECT_EQ(placeOf(s), before);
    EXPECT_EQ(folderFiles(s.dir.path()), files);
    EXPECT_EQ(s.row(1), row1) << "the page is drawn again";
    EXPECT_EQ(s.row(23).substr(0, 10), "1D8 ( 472 ");
    EXPECT_FALSE(s.program().dump.mark.isOpen());
    EXPECT_FALSE(s.program().insert.mark.isOpen());
    EXPECT_EQ(s.program().tables.favouriteCount, 3);
  }
}

// S and R that find nothing: "Nicht gefunden" on row 25 and a beep, the page
// where it was; the next key clears the message. A hit says nothing.
TEST(ForgivingSession, ASearchThatFindsNothingSaysSo) {
  struct Case {
    const char* name;
    std::function<void(Session&)> search;
    bool found;
  };
  auto typed = [](const char* text) {
    return [text](Session& s) {
      s.console().press(Key::character('s'));
      s.console().type(text);
      s.console().press(keys::escape());
      s.playQueued();
    };
  };
  const std::vector<Case> cases = {
      {"S for a word the ROM lacks", typed("Zebra"), false},
      {"S with an empty text", typed(""), false},
      {"R before any S", [](Session& s) { s.play({Key::character('r')}); }, false},
      {"S for a word from the page on", typed("LANTERN"), true},
      {"R after the last hit", [&](Session& s) {
         typed("Options")(s);
         s.play({Key::character('r')});
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(demoRom(), demoTable());
    s.open();
    const auto files = folderFiles(s.dir.path());
    const int beepsBefore = s.console().beeps();
    c.search(s);
    EXPECT_EQ(folderFiles(s.dir.path()), files);
    if (c.found) {
      EXPECT_EQ(s.rowTrimmed(25), "");
      EXPECT_EQ(s.console().beeps(), beepsBefore);
      continue;
    }
    EXPECT_EQ(s.rowTrimmed(25), "Nicht gefunden");
    EXPECT_EQ(s.cell(25, 1).foreground, 12);
    EXPECT_EQ(s.console().beeps(), beepsBefore + 1);
    const Place where = placeOf(s);
    s.play({keys::right()});
    EXPECT_EQ(s.rowTrimmed(25), "");
    EXPECT_EQ(placeOf(s).page, where.page);
  }
}

// The page stays where it was after a failed search, with the cursor in place.
TEST(ForgivingSession, AFailedSearchLeavesThePageAndTheCursor) {
  Session s(demoRom(), demoTable());
  s.open();
  s.play({keys::pageDown(), keys::down(), keys::left()});
  const Place before = placeOf(s);
  s.console().press(Key::character('s'));
  s.console().type("Zebra");
  s.console().press(keys::escape());
  s.playQueued();
  EXPECT_EQ(placeOf(s), before);
  EXPECT_EQ(s.row(23).substr(0, 10), "1E6 ( 486 ");
}

// The replacement keeps its "Fertig!" (the page then draws over it) and adds
// nothing on row 25.
TEST(ForgivingSession, TheReplacementAddsNoMessage) {
  Session s(demoRom(), demoTable());
  s.open();
  auto rom = s.romBytes();
  s.console().press({keys::space(), keys::space()});
  s.console().type("A");
  s.console().press(keys::escape());
  s.playQueued();
  rom[0x97] = 0x80;
  EXPECT_EQ(s.romBytes(), rom);
  EXPECT_EQ(s.rowTrimmed(25), "");
}

}  // namespace
}  // namespace vexilor
