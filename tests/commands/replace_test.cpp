/*
 * Types text over a marked stretch of a ROM held in memory and compares the whole ROM afterwards,
 * so a byte changed outside the stretch shows as well. The harness queues the keys and a closing
 * Esc before it calls the command, which reads them as it runs. The store counts writes and
 * flushes, so the tests can also tell one write from several, and a refusal from a write of
 * unchanged bytes. Marks are 1-based and both belong to the stretch.
 */
#include "commands/replace_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/counting_store.h"
#include "support/scripted_console.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::CountingStore;
using testing::hexBytes;
using Bytes = std::vector<std::uint8_t>;

// The default table has the two-letter entry th on one byte and the line break code FE, which the
// cases for th and Enter depend on.
struct Harness {
  explicit Harness(Bytes rom, std::initializer_list<std::string_view> lines = {"61=a", "62=b", "63=c", "74=t",
                                                                              "68=h", "C6=th", "*FE"}) {
    program.tables = testing::tablesFrom(testing::crlfLines(lines));
    program.view.romLength = static_cast<std::int64_t>(rom.size());
    auto counting = std::make_unique<CountingStore>(std::move(rom));
    // The plain pointer is taken before the store moves into the program, which owns it from then
    // on. It stays good only as long as romFile is not replaced.
    store = counting.get();
    program.romFile = std::move(counting);
  }
  void replace(Position first, Position second, std::string_view typed) {
    console.type(typed);
    console.press(keys::escape());
    replaceSelection(program, first, second);
  }
  std::string row(int r) const { return console.screen().rowText(r); }

  testing::ScriptedConsole console;
  Program program{console};
  CountingStore* store = nullptr;
};

Bytes romOf(std::size_t size) {
  Bytes rom(size);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so text written one
  // place off cannot pass unnoticed.
  for (std::size_t i = 0; i < size; ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return rom;
}

// The ROM with bytes put at a 1-based position.
Bytes with(Bytes rom, Position at, const Bytes& bytes) {
  // Positions count from 1 and the vector from 0, so position 50 is index 49.
  std::copy(bytes.begin(), bytes.end(), rom.begin() + (at - 1));
  return rom;
}

TEST(ReplaceSelection, WritesTheTypedBytesAtTheLowerMarkInOneWrite) {
  struct Case {
    const char* name;
    Position first;
    Position second;
    const char* typed;
    Position at;
    const char* bytes;
  };
  // The marks 50 and 59 give ten places, but three typed letters change only three bytes. The
  // other way round, 50 to 52 has three places, so the last two letters of abcab are dropped. In
  // thc the t already typed turns into C6 once the h follows, which leaves the second place for c.
  const Case cases[] = {
      {"10 marked, 3 typed", 50, 59, "abc", 50, "61 62 63"},
      {"marks in reverse order", 59, 50, "abc", 50, "61 62 63"},
      {"one byte marked twice", 50, 50, "ab", 50, "61"},
      {"typed past the stretch", 50, 52, "abcab", 50, "61 62 63"},
      {"th takes one place", 50, 51, "thc", 50, "C6 63"},
      {"Enter writes the line break", 50, 52, "a\rb", 50, "61 FE 62"},
      {"the last byte of the ROM", 200, 200, "c", 200, "63"},
  };
  for (const Case& c : cases) {
    Harness h(romOf(200));
    h.replace(c.first, c.second, c.typed);
    EXPECT_EQ(h.store->bytes(), with(romOf(200), c.at, hexBytes(c.bytes))) << c.name;
    EXPECT_EQ(h.store->writes, 1) << c.name;
    EXPECT_EQ(h.store->flushes, 1) << c.name;
    EXPECT_EQ(h.row(1).substr(0, 8), "Fertig! ") << c.name;
    EXPECT_EQ(h.console.screen().cursorRow(), 1) << c.name;
    EXPECT_EQ(h.console.screen().cursorColumn(), 8) << c.name;
    EXPECT_FALSE(h.program.view.selection.start.has_value()) << c.name;
    EXPECT_FALSE(h.program.view.selection.end.has_value()) << c.name;
  }
}

TEST(ReplaceSelection, EscOnAnEmptyLineWritesNothing) {
  Harness h(romOf(100));
  h.replace(10, 20, "");
  // An empty line skips the write altogether instead of writing the old bytes back, yet the
  // command still ends with its usual message.
  EXPECT_EQ(h.store->writes, 0);
  EXPECT_EQ(h.store->bytes(), romOf(100));
  EXPECT_EQ(h.row(1).substr(0, 8), "Fertig! ");
}

TEST(ReplaceSelection, WithoutALineBreakCodeEnterWritesZero) {
  // This table has no line with *, so Enter has no code of its own and puts 00 in its place.
  Harness h(romOf(100), {"61=a"});
  h.replace(10, 11, "\ra");
  EXPECT_EQ(h.store->bytes(), with(romOf(100), 10, hexBytes("00 61")));
}

TEST(ReplaceSelection, ATwoByteEntryThatWouldPassTheHigherMarkIsNotOffered) {
  struct Case {
    Position first, second;
    const char* typed;
    const char* bytes;
  };
  // Two-byte entries are used only where both bytes fit. With three places, xa gives 81 41 for x
  // and 61 for a. With two places, ax has one left after a, so x falls back to its one-byte entry
  // 78.
  const Case cases[] = {
      {30, 30, "x", "78"},        // alone in slot 1 it would need two places
      {30, 31, "ax", "61 78"},    // the line is full after a and x
      {30, 30, "ab", "61"},       // ab would replace one place by two
      {30, 32, "ab", "81 40"},    // with room it is put in
      {30, 32, "xa", "81 41 61"},
  };
  for (const Case& c : cases) {
    Harness h(romOf(100), {"61=a", "62=b", "78=x", "8140=ab", "8141=x"});
    h.replace(c.first, c.second, c.typed);
    EXPECT_EQ(h.store->bytes(), with(romOf(100), 30, hexBytes(c.bytes))) << c.typed;
  }
}

TEST(ReplaceSelection, TheGapOfATwoByteEntryIsNeverTakenByASuggestion) {
  // Without this the line would hold four bytes in three places.
  Harness h(romOf(100), {"61=a", "62=b", "63=c", "8140=ab"});
  // Once ab has become 81 40, it fills places 30 and 31. The first c takes place 32, and the
  // second c finds the line full.
  h.replace(30, 32, "abcc");
  EXPECT_EQ(h.store->bytes(), with(romOf(100), 30, hexBytes("81 40 63")));
}

TEST(ReplaceSelection, TheLongestStretchIsServedWhole) {
  Harness h(romOf(600));
  // 11 to 509 is 509 - 11 + 1 = 499 bytes, the most that is allowed; of the 600 letters typed the
  // last 101 are dropped.
  h.replace(11, 509, std::string(600, 'a'));
  EXPECT_EQ(h.store->bytes(), with(romOf(600), 11, Bytes(499, 0x61)));
}

TEST(ReplaceSelection, RefusesStretchesItCannotServeAndWritesNothing) {
  struct Case {
    const char* name;
    std::size_t romSize;
    Position first, second;
    const char* message;
  };
  // 10 to 509 is 500 bytes, one too many. The length is taken after the marks are put in order, so
  // 1000 to 1 counts as 1000. The stretch 95 to 101 is short enough but ends one byte after a ROM
  // of 100.
  const Case cases[] = {
      {"500 bytes", 1000, 10, 509, "Die Auswahl ist zu lang (500 Bytes, höchstens 499)."},
      {"reversed, 1000 bytes", 1000, 1000, 1, "Die Auswahl ist zu lang (1000 Bytes, höchstens 499)."},
      {"past the end", 100, 95, 101, "Die Auswahl reicht über das Ende der ROM hinaus."},
  };
  for (const Case& c : cases) {
    Harness h(romOf(c.romSize));
    // The marks are set in the view too, so the checks below can show that a refusal clears them.
    h.program.view.selection.start = c.first;
    h.program.view.selection.end = c.second;
    h.console.press(Key::character('a'));  // the key that ends the message
    replaceSelection(h.program, c.first, c.second);
    EXPECT_EQ(h.store->writes, 0) << c.name;
    EXPECT_EQ(h.store->bytes(), romOf(c.romSize)) << c.name;
    EXPECT_EQ(h.console.keysLeft(), 0u) << c.name;
    const std::string message = c.message;
    EXPECT_EQ(h.row(1).substr(0, message.size()), message) << c.name;
    EXPECT_EQ(h.row(2).substr(0, 23), "Nichts wurde geändert.") << c.name;
    EXPECT_FALSE(h.program.view.selection.start.has_value()) << c.name;
    EXPECT_FALSE(h.program.view.selection.end.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace vexilor
