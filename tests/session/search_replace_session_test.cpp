#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"
#include "support/test_files.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::demoRom;
using testing::demoTable;
using testing::hexBytes;
using testing::Session;
using Bytes = std::vector<std::uint8_t>;

// The demo ROM with bytes put at a 1-based position.
Bytes demoWith(Position at, const char* hex) {
  Bytes rom = demoRom();
  Bytes bytes = hexBytes(hex);
  std::copy(bytes.begin(), bytes.end(), rom.begin() + (at - 1));
  return rom;
}

void repeat(std::vector<Key>& keys, Key key, int times) {
  for (int i = 0; i < times; ++i) keys.push_back(key);
}

// Plays the marking keys, then types text and Esc in the editor.
void replace(Session& s, const std::vector<Key>& marking, std::string_view typed) {
  for (const Key& k : marking) s.console().press(k);
  s.console().type(typed);
  s.console().press(keys::escape());
  s.playQueued();
}

// The cursor starts on position 152 (address 97).
constexpr Position kStart = 0x97 + 1;

TEST(ReplaceSession, ChangesExactlyTheTypedBytesAtTheLowerMark) {
  std::vector<Key> forward{keys::space()};
  repeat(forward, keys::right(), 9);
  forward.push_back(keys::space());
  std::vector<Key> reversed{keys::space()};
  repeat(reversed, keys::left(), 9);
  reversed.push_back(keys::space());
  std::vector<Key> twice{keys::space(), keys::space()};
  std::vector<Key> two{keys::space(), keys::right(), keys::space()};

  struct Case {
    const char* name;
    std::vector<Key> marking;
    const char* typed;
    Bytes rom;
  };
  const Case cases[] = {
      {"10 bytes marked and 3 typed", forward, "abc", demoWith(kStart, "A0 A1 A2")},
      {"marks from high to low", reversed, "abc", demoWith(kStart - 9, "A0 A1 A2")},
      {"one byte marked twice", twice, "abc", demoWith(kStart, "A0")},
      {"a word of one byte", two, "the ", demoWith(kStart, "C0")},
      {"a name as a byte pair", forward, "Mira!", demoWith(kStart, "F8 02 63")},
      {"Enter writes the line break", forward, "a\rb", demoWith(kStart, "A0 FE A1")},
      {"a raw byte", forward, "`3A", demoWith(kStart, "3A")},
      {"Esc on an empty line", forward, "", demoRom()},
  };
  for (const Case& c : cases) {
    Session s(demoRom(), demoTable());
    s.open();
    replace(s, c.marking, c.typed);
    EXPECT_EQ(s.romBytes(), c.rom) << c.name;
    EXPECT_FALSE(s.program().view.selection.isOpen()) << c.name;
    EXPECT_FALSE(s.program().view.selection.start.has_value()) << c.name;
    // The loop draws the page again, from the file.
    const ViewState& v = s.program().view;
    const Position cursor = v.cursorPosition();
    EXPECT_EQ(s.row(v.cursorRow).substr(1 + (v.cursorColumn - 1) * 2, 2),
              byteToHex(c.rom[static_cast<std::size_t>(cursor - 1)]))
        << c.name;
  }
}

TEST(ReplaceSession, FunctionKeyTenWritesZero) {
  Session s(demoRom(), demoTable());
  s.open();
  s.play({keys::space(), keys::right(), keys::space(), keys::function(10), keys::function(1), keys::escape()});
  EXPECT_EQ(s.romBytes(), demoWith(kStart, "00 01"));
}

TEST(ReplaceSession, AStretchAcrossPagesIsRefusedWhenTooLongAndNothingChanges) {
  Session s(demoRom(), demoTable());
  s.open();
  // 152 to 792: 641 bytes. The key after the message is taken by it, so Q does not quit.
  s.play({keys::space(), keys::pageDown(), keys::pageDown(), keys::space(), Key::character('q')});
  EXPECT_FALSE(s.program().exitRequested);
  EXPECT_EQ(s.romBytes(), demoRom());
  EXPECT_EQ(s.program().view.pagePosition, 641);
  EXPECT_FALSE(s.program().view.selection.start.has_value());
  EXPECT_FALSE(s.program().view.selection.isOpen());
}

TEST(ReplaceSession, ATwoByteEntryNeverReachesPastTheHigherMark) {
  Bytes rom(400, 0x11);
  Session s(rom, crlfLines({"78=x", "79=y", "8141=x", "8142=xy"}));
  s.open();
  s.play({keys::space(), keys::space(), Key::character('x'), Key::character('y'), keys::escape()});
  rom[kStart - 1] = 0x78;
  EXPECT_EQ(s.romBytes(), rom);
}

}  // namespace
}  // namespace vexilor
