#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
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
  // Overwrites in place and does not grow the vector, so the bytes have to fit before the end.
  // Position 152 becomes index 151.
  std::copy(bytes.begin(), bytes.end(), rom.begin() + (at - 1));
  return rom;
}

void repeat(std::vector<Key>& keys, Key key, int times) {
  for (int i = 0; i < times; ++i) keys.push_back(key);
}

// Plays the marking keys, then types text and Esc in the editor, then the
// answer to the end-code question when one is given.
void replace(Session& s, const std::vector<Key>& marking, std::string_view typed, std::string_view answer = {}) {
  for (const Key& k : marking) s.console().press(k);
  s.console().type(typed);
  s.console().press(keys::escape());
  s.console().type(answer);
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
    // The demo's string at kStart ends at the next byte (FF): writing over it asks first.
    const char* answer = "";
  };
  const Case cases[] = {
      {"10 bytes marked and 3 typed", forward, "abc", demoWith(kStart, "A0 A1 A2"), "j"},
      {"marks from high to low", reversed, "abc", demoWith(kStart - 9, "A0 A1 A2")},
      {"one byte marked twice", twice, "abc", demoWith(kStart, "A0")},
      {"a word of one byte", two, "the ", demoWith(kStart, "C0")},
      {"a name as a byte pair", forward, "Mira!", demoWith(kStart, "F8 02 63"), "J"},
      {"Enter writes the line break", forward, "a\rb", demoWith(kStart, "A0 FE A1"), "j"},
      {"a raw byte", forward, "`3A", demoWith(kStart, "3A")},
      {"Esc on an empty line", forward, "", demoRom()},
      {"N keeps the end code", forward, "abc", demoRom(), "n"},
  };
  for (const Case& c : cases) {
    Session s(demoRom(), demoTable());
    s.open();
    replace(s, c.marking, c.typed, c.answer);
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
  s.play({keys::space(), keys::right(), keys::space(), keys::function(10), keys::function(1), keys::escape(),
          Key::character('j')});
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
  // Both Spaces fall on position 152, which leaves room for one byte. The entries 8141 and 8142
  // would also write 153, so x has to become 78, and the y after it finds no room.
  s.play({keys::space(), keys::space(), Key::character('x'), Key::character('y'), keys::escape()});
  rom[kStart - 1] = 0x78;
  EXPECT_EQ(s.romBytes(), rom);
}

}  // namespace
}  // namespace vexilor

namespace vexilor {
namespace {

using testing::readFileText;
using testing::realdataPath;

// Marks `length` bytes from the cursor, types the text, then Esc and any answer.
void replaceAtCursor(Session& s, int length, std::string_view typed, std::string_view answer = {}) {
  std::vector<Key> marking{keys::space()};
  repeat(marking, keys::right(), length - 1);
  marking.push_back(keys::space());
  replace(s, marking, typed, answer);
}

// The ROM with bytes at the 1-based position.
Bytes with(Bytes rom, Position at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), rom.begin() + (at - 1));
  return rom;
}

// Plays what is queued; a dialog still waiting when the keys run out stays on the screen.
void playUntilItWaits(Session& s) {
  try {
    s.playQueued();
  } catch (const testing::ScriptExhausted&) {
  }
}

TEST(ReplaceSession, AKeyWithoutAnEntryIsNamedOnRowTwentyFiveAndTheRestIsWritten) {
  VEXILOR_NEED_REALDATA();
  const Bytes rom(400, 0x0A);
  const std::string table = readFileText(realdataPath("roms/SimonLarsen--tobutobugirl--tobu.tbl"));
  struct Case {
    const char* typed;
    const char* row25;
  };
  const Case cases[] = {
      {"FEH:", "Kein Eintrag für ':'"},
      {"FEH:L", ""},  // the next key that gives a byte clears it
      {"FEH\t", "Kein Eintrag für die Taste 9h"},
      {"FEHLERXX", ""},  // a full line takes nothing, and that is no missing entry
  };
  for (const Case& c : cases) {
    Session s(rom, table);
    s.open();
    std::vector<Key> marking{keys::space()};
    repeat(marking, keys::right(), 6);
    marking.push_back(keys::space());
    for (const Key& k : marking) s.console().press(k);
    s.console().type(c.typed);
    playUntilItWaits(s);
    EXPECT_EQ(s.rowTrimmed(25), c.row25) << c.typed;
  }
  Session s(rom, table);
  s.open();
  const Position at = s.program().view.cursorPosition();
  replaceAtCursor(s, 7, "FEH:LER");
  EXPECT_EQ(s.romBytes(), with(rom, at, hexBytes("10 0F 12 16 0F 1C")));
}

TEST(ReplaceSession, WritingOverAnEndCodeAsksFirst) {
  const std::string table = crlfLines({"41=A", "42=B", "43=C", "/FF"});
  const std::string nothing = "Nichts geschrieben: die Markierung enthält einen Textende-Code.";
  struct Case {
    const char* name;
    const char* typed;
    const char* answer;
    bool asks;
    const char* written;  // over "41 42 FF 43 43" at the cursor
    std::string row25;
  };
  const Case cases[] = {
      {"J writes", "CCCA", "j", true, "43 43 43 41", ""},
      {"N writes nothing", "CCCA", "n", true, "41 42 FF 43 43", nothing},
      {"Esc writes nothing", "CCC", "\x1b", true, "41 42 FF 43 43", nothing},
      {"other keys ask again", "CCC", "xJ", true, "43 43 43 43 43", ""},
      {"a text that stops before the end code", "CA", "", false, "43 41 FF 43 43", ""},
      {"the end code typed again in its place", "AB`FFC", "", false, "41 42 FF 43 43", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rom(400, 0x41);
    auto session = [&]() {
      auto s = std::make_unique<Session>(rom, table);
      s->open();
      for (int i = 0; i < 5; ++i) s->console().press(i == 0 ? keys::space() : keys::right());
      s->console().press(keys::space());
      s->console().type(c.typed);
      s->console().press(keys::escape());
      return s;
    };
    const Position at = session()->program().view.cursorPosition();
    rom = with(rom, at, hexBytes("41 42 FF 43 43"));
    if (c.asks) {
      auto s = session();
      playUntilItWaits(*s);
      EXPECT_EQ(s->rowTrimmed(1), "Markierung enthält einen Textende-Code.");
      EXPECT_EQ(s->rowTrimmed(2), "Trotzdem schreiben? (J/N)");
      EXPECT_EQ(s->romBytes(), rom) << "nothing is written while it asks";
    }
    auto s = session();
    s->console().type(c.answer);
    s->playQueued();
    EXPECT_EQ(s->romBytes(), with(rom, at, hexBytes(c.written)));
    EXPECT_EQ(s->rowTrimmed(25), c.row25);
  }
}

// Through a TFS table a key of any length takes as many slots as it has bytes.
TEST(ReplaceSession, ATfsKeyOfThreeBytesTakesThreeSlots) {
  const Bytes rom(400, 0xEE);
  Session s(rom, "43=C\n65=e\n63=c\n69=i\n6c=l\nF1F502=Cecil\n41=A\n");
  s.open();
  ASSERT_TRUE(s.program().tables.active().isTfs());
  const Position at = s.program().view.cursorPosition();
  replaceAtCursor(s, 4, "CecilA");
  EXPECT_EQ(s.romBytes(), with(rom, at, hexBytes("F1 F5 02 41")));
}

TEST(ReplaceSessionRealData, PairsThatSpellOneCharacterGoIntoEverySlot) {
  VEXILOR_NEED_REALDATA();
  struct Case {
    const char* table;
    std::optional<TextEncoding> forced;
    int length;
    const char* typed;
    const char* written;
  };
  const Case cases[] = {
      // Every kana of the Ancient-Roman table is a Shift-JIS pair; none has a byte of its own.
      {"Eight-Mansions--Ancient-Roman--sjis.tbl", TextEncoding::ShiftJis, 10, "さようなら",
       "82 B3 82 E6 82 A4 82 C8 82 E7"},
      // The Portuguese FFIV table: A is 25, あ only the pair C83A.
      {"RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl", std::nullopt, 3, "Aあ", "25 C8 3A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const Bytes rom(400, 0xEE);
    Session s(rom, readFileText(realdataPath(std::string("tables/") + c.table)));
    if (c.forced) s.forceEncoding(*c.forced);
    s.open();
    const Position at = s.program().view.cursorPosition();
    replaceAtCursor(s, c.length, c.typed);
    EXPECT_EQ(s.romBytes(), with(rom, at, hexBytes(c.written)));
  }
}

}  // namespace
}  // namespace vexilor

namespace vexilor {
namespace {

// Root may write any file; a ROM whose mode grants writing to no one still opens
// for reading only, and a replacement leaves it as it was.
TEST(ReplaceSession, ARomWhoseModeDeniesWritingIsReadOnlyForEveryUser) {
  const Bytes rom(400, 0x41);
  Session s(rom, crlfLines({"41=A", "42=B"}));
  std::filesystem::permissions(s.romPath, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  s.open();
  EXPECT_TRUE(s.program().romReadOnly);
  s.play({keys::space(), keys::right(), keys::space()});
  EXPECT_EQ(s.romBytes(), rom);
  EXPECT_EQ(s.rowTrimmed(25).substr(0, 29), "Die ROM ist schreibgeschützt");
}

}  // namespace
}  // namespace vexilor
