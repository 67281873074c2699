/*
 * Drives a byte-entry dialog with scripted keys over an in-memory screen and checks the slots,
 * bytes, position and rows it leaves. A table is loaded first, then the screen is drawn, and from
 * there a loop hands what nextEntryKey returns to handleEntryKey until the keys run out or the
 * handler reports the end. Slots, position and flags live on between keys, so a test can play some
 * keys, check, and play more. The last two tests run one script through a second handler,
 * PlainEntry, as well and demand the same result.
 */
#include "widgets/text_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_set.h"
#include "widgets/plain_entry.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::hexBytes;
using Bytes = std::vector<std::uint8_t>;

// Keeps a copy of the screen each time the program waits for a key, so that
// what stood on it during a pause can be checked.
class RecordingConsole : public testing::ScriptedConsole {
 public:
  // Copies the rows before the base class hands out the key, so there is one copy per wait,
  // showing what stood there during it. Screen rows count from 1 but the copies from 0: row 1 is
  // screens[n][0].
  Key waitKey() override {
    std::vector<std::string> rows;
    for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(screen().rowText(r));
    screens.push_back(rows);
    return ScriptedConsole::waitKey();
  }
  std::vector<std::vector<std::string>> screens;
};

void loadTable(TableSet& tables, const std::string& text) {
  tables = testing::tablesFrom(text);
}

// One editor dialog over an in-memory screen, stepped key by key.
class Editor {
 public:
  explicit Editor(std::initializer_list<std::string_view> lines, TextEntryOptions options = {})
      : entry(options) {
    loadTable(program.tables, crlfLines(lines));
    drawEntryScreen(program, entry);
  }
  void play(std::initializer_list<Key> keys) {
    console.press(keys);
    run();
  }
  void type(std::string_view text) {
    console.type(text);
    run();
  }
  // A step can hold a key back in pendingKey, so the loop goes on with an empty console while one
  // is held; otherwise that key would be lost. Keys that answer a question belong in the same call
  // as the key that raises it.
  void run() {
    while (!ended && (console.keysLeft() > 0 || entry.pendingKey))
      ended = handleEntryKey(program, entry, nextEntryKey(program, entry));
  }
  Bytes bytes() const { return slotsToBytes(entry); }
  std::string row(int r) const { return console.screen().rowText(r); }
  const Cell& cell(int r, int c) const { return console.screen().cellAt(r, c); }
  // Element 0 is slot 1. Asking for one slot more than was filled also checks that the next one is
  // empty.
  std::vector<EntrySlot> slots(int count) const {
    return {entry.entrySlots.begin(), entry.entrySlots.begin() + count};
  }

  // Must stay declared before program: members are initialised in this order, and program is built
  // from console.
  RecordingConsole console;
  Program program{console};
  TextEntry entry;
  bool ended = false;
};

// A row's text (UTF-8) padded with blanks to the full 80 columns.
std::string padded(std::string text) {
  std::size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and take no column of their own, so "Drücke"
  // counts as 6 although it has 7 bytes.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  // The text may have at most 80 characters, because the subtraction is unsigned.
  return text + std::string(80 - characters, ' ');
}

Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }

// The text of 80 is made of the texts of 74 and 68, so typing t and h spells an entry that can
// replace both slots.
const std::initializer_list<std::string_view> kThTable = {"74=t", "68=h", "80=th", "61=a"};

// Suggestions are taken without a question until ~ is pressed. The h therefore completes th at
// once: 80 stands in slot 1, slot 2 is empty and the position ends at 2 instead of 3.
TEST(TextEntry, ThBecomesOneSlotWithoutConfirmation) {
  Editor e(kThTable);
  e.type("th");
  EXPECT_EQ(e.slots(2), (std::vector<EntrySlot>{{"80", "th"}, {}}));
  EXPECT_EQ(e.entry.entryPosition, 2);
  EXPECT_EQ(e.bytes(), hexBytes("80"));
  EXPECT_EQ(e.row(4).substr(0, 6), "[80   ");
  EXPECT_EQ(e.row(15).substr(0, 3), "th_");
  EXPECT_EQ(e.cell(15, 1).foreground, 12);
  EXPECT_EQ(e.cell(15, 3).foreground, 15);
}

TEST(TextEntry, ConfirmationAsksAndNKeepsTheSeparateSlots) {
  Editor e(kThTable);
  e.play({ch('~')});
  EXPECT_EQ(e.row(1).substr(0, 6), "Ask:Y ");
  e.play({ch('t'), ch('h'), ch('x'), ch('n')});
  const std::string question = "I suggest using the \"th\" tile...put it in? ";
  // Asked for h, asked again after the other key x.
  ASSERT_EQ(e.console.screens.size(), 5u);
  // Screens 0 to 2 were taken while waiting for ~, t and h, so 3 and 4 are the waits answered by x
  // and n. The nine leading blanks also show that "Ask:Y" has gone from row 1 by then.
  EXPECT_EQ(e.console.screens[3][0], padded(std::string(9, ' ') + question));
  EXPECT_EQ(e.console.screens[4][0], padded(std::string(9, ' ') + question));
  EXPECT_EQ(e.bytes(), hexBytes("74 68"));
  EXPECT_EQ(e.entry.entryPosition, 3);
  EXPECT_TRUE(e.program.editor.confirmSuggestions);
}

TEST(TextEntry, ConfirmationYShowsHexAndSlotThenTheKeyGoesOn) {
  Editor e(kThTable);
  // The Y is followed by a pause that takes one more key. Here that is a, the last key of the
  // script, so the last recorded screen is the one shown during the pause.
  e.play({ch('~'), ch('t'), ch('h'), ch('Y'), ch('a')});
  // During the pause: the hex on row 2, the slot number on row 3.
  const auto& pause = e.console.screens.back();
  EXPECT_EQ(pause[1].substr(0, 4), "80b ");
  EXPECT_EQ(pause[2].substr(0, 4), " 1  ");
  // The key that ended the pause was typed as well.
  EXPECT_EQ(e.slots(3), (std::vector<EntrySlot>{{"80", "th"}, {"61", "a"}, {}}));
  EXPECT_EQ(e.bytes(), hexBytes("80 61"));
}

TEST(TextEntry, TwoByteEntryTakesItsSlotAndAGapThatBackspaceRemovesWithIt) {
  for (bool gaps : {true, false}) {
    // Both flags change only how row 4 is laid out, not the slots or bytes. Slot 3 starts at
    // column 8 when they are on (three columns a slot) and at column 6 when they are off (two
    // columns a slot).
    Editor e({"61=a", "62=b", "63=c", "8140=ab"}, {30, gaps, gaps});
    e.type("abc");
    EXPECT_EQ(e.slots(4), (std::vector<EntrySlot>{{"8140", "ab"}, {}, {"63", "c"}, {}}));
    EXPECT_EQ(e.entry.entryPosition, 4);
    EXPECT_EQ(e.bytes(), hexBytes("81 40 63"));
    EXPECT_EQ(e.row(4).substr(0, 10), gaps ? "[8140  63 " : "[814063   ");
    e.play({keys::backspace()});
    EXPECT_EQ(e.entry.entryPosition, 3);
    // Position 3 follows the gap in slot 2, so this one key must clear slots 1 and 2 together.
    // Going back a single slot would leave half of the two-byte entry.
    e.play({keys::backspace()});
    EXPECT_EQ(e.entry.entryPosition, 1);
    EXPECT_EQ(e.bytes(), Bytes{});
    e.play({keys::backspace()});
    EXPECT_EQ(e.entry.entryPosition, 1);
    EXPECT_EQ(e.row(15).substr(0, 2), "_ ");
  }
}

// A line of no kind before any entry gives byte 00's place a text but no hex:
// that slot is no gap, and a spelling may start at it.
TEST(TextEntry, ASlotWithATextButNoByteIsNoGap) {
  Editor e({"x", "61=a", "80=xa"});
  // The keys fill slots 1 to 3 with a, x and a, and then slots 2 and 3 spell xa and become 80. A
  // gap has neither hex nor text, so an empty hex alone must not be taken for one.
  e.type("axa");
  EXPECT_EQ(e.slots(3), (std::vector<EntrySlot>{{"61", "a"}, {"80", "xa"}, {}}));
  EXPECT_EQ(e.bytes(), hexBytes("61 80"));
}

TEST(TextEntry, SingleCharacterTwoByteEntryOnlyInSlotOne) {
  // Both entries spell x. In slot 1 the pair 8141 wins and takes slots 1 and 2; the second x lands
  // in slot 3, where the single byte 78 is used.
  Editor e({"78=x", "8141=x"});
  e.type("xx");
  EXPECT_EQ(e.slots(4), (std::vector<EntrySlot>{{"8141", "x"}, {}, {"78", "x"}, {}}));
  EXPECT_EQ(e.bytes(), hexBytes("81 41 78"));
}

TEST(TextEntry, AOneCharacterPairGoesIntoEverySlotWhereNoSingleByteHasTheCharacter) {
  // A limit of 8 leaves seven byte places. The letters a, x, a, x use slots 1, 2-3, 4 and 5-6, so
  // the pair for y would need slots 7 and 8 and is turned down with a message on row 25.
  Editor e({"61=a", "8141=x", "8142=y"}, {8, false, false});
  e.type("axaxy");
  // a keeps its byte; x fills slots 2 and 4; y needs two places where one is left.
  EXPECT_EQ(e.slots(6), (std::vector<EntrySlot>{{"61", "a"}, {"8141", "x"}, {}, {"61", "a"}, {"8141", "x"}, {}}));
  EXPECT_EQ(e.bytes(), hexBytes("61 81 41 61 81 41"));
  // substr counts bytes: the message has 23 characters but 24 bytes, as ü takes two.
  EXPECT_EQ(e.row(25).substr(0, 24), "Kein Platz mehr für 'y'");
}

TEST(TextEntry, AOneCharacterPairInALaterSlotIsAskedAbout) {
  Editor e({"61=a", "8141=x"});
  // The ~ turns asking on, a is stored, x raises the question because no single byte has it, and n
  // refuses the pair, which leaves slot 2 empty.
  e.type("~axn");
  EXPECT_EQ(e.row(1).substr(9, 42), "I suggest using the \"x\" tile...put it in? ");
  EXPECT_EQ(e.row(25).substr(0, 4), "    ") << "a pair refused at the question is no missing entry";
  EXPECT_EQ(e.bytes(), hexBytes("61"));
}

TEST(TextEntry, RawBytesAfterTheBackquote) {
  struct Case {
    const char* keys;
    const char* hex;
  };
  // After the backquote, keys are read until two of them are accepted as hex digits, and the byte
  // is then stored with the text "#".
  const Case cases[] = {
      {"`41", "41"},
      {"`g4z1", "41"},   // keys that are no hex digit are ignored
      {"`aF0", "F0"},    // lower-case a is no hex digit here
      {"`~`{E9", "E9"},  // nor are the editor's own keys
  };
  for (const Case& c : cases) {
    Editor e({"61=a"});
    e.type(c.keys);
    EXPECT_EQ(e.slots(2), (std::vector<EntrySlot>{{c.hex, "#"}, {}})) << c.keys;
    // Matters for the last case, where the ~ comes while digits are awaited and must be swallowed
    // without switching the flag.
    EXPECT_FALSE(e.program.editor.confirmSuggestions) << c.keys;
    EXPECT_EQ(e.row(15).substr(0, 2), "#_");
  }
}

TEST(TextEntry, BackquoteOnAFullLineIsAnOrdinaryKey) {
  // A limit of 2 gives one byte place, which a fills. The backquote must not start a raw byte
  // there: it and the 4 are handled as letters that find no place, and the position rests at 2.
  Editor e({"61=a", "60=`", "34=4"}, {2, false, false});
  e.type("a`4");
  EXPECT_EQ(e.bytes(), hexBytes("61"));
  EXPECT_EQ(e.entry.entryPosition, 2);
}

TEST(TextEntry, FunctionKeys) {
  struct Case {
    Key key;
    const char* hex;
  };
  // The length is given because the text begins with a NUL, at which a plain C string would end.
  const std::string f1Text("\0;", 2);
  // Without a table entry for its key code a function key gives a byte by its number: F2 gives 02
  // and F9 gives 09, but F10 gives 00, not 10.
  const Case cases[] = {
      {keys::function(1), "99"},  // the table's entry for F1's key code wins
      {keys::function(2), "02"},
      {keys::function(9), "09"},
      {keys::function(10), "00"},
  };
  for (const Case& c : cases) {
    Editor e({"99=" + f1Text});
    e.play({c.key});
    EXPECT_EQ(e.slots(1)[0].hex, c.hex);
    EXPECT_EQ(e.slots(1)[0].text, c.key.codeText());
    // The slot keeps the key code as its text even when no entry matched. That text has two
    // characters, hence colour 12.
    EXPECT_EQ(e.cell(15, 1).foreground, 12);
  }
  Editor plain({"61=a"});
  // Up and Home add nothing to the line, so only F1's 01 remains.
  plain.play({keys::function(1), keys::up(), Key::extended(keys::kHome)});
  EXPECT_EQ(plain.bytes(), hexBytes("01"));
}

TEST(TextEntry, EnterGivesTheLineBreakCodeAndShowsTheLineCount) {
  struct Case {
    std::string breakLine;
    const char* bytes;
  };
  // With a "*" line Enter stores the byte given there; with none it stores 00.
  const Case cases[] = {{"*fe", "61 62 FE 63 FE"}, {"", "61 62 00 63 00"}};
  for (const Case& c : cases) {
    Editor e({"61=a", "62=b", "63=c", c.breakLine});
    e.play({ch('a'), ch('b'), keys::enter(), ch('c'), keys::enter()});
    EXPECT_EQ(e.bytes(), hexBytes(c.bytes));
    // The number counts the characters of the finished line alone: 2 after ab, then 1 after c
    // rather than a running total of 3.
    EXPECT_EQ(e.row(15).substr(0, 6), "ab 2  ");
    EXPECT_EQ(e.row(16).substr(0, 5), "c 1  ");
    EXPECT_EQ(e.row(17).substr(0, 2), "_ ");
  }
  Editor e({"*fe"});
  e.play({keys::enter()});
  EXPECT_EQ(e.slots(1)[0].hex, "fe");  // as the table file wrote it
}

TEST(TextEntry, EscOnAnEmptyLineGivesNoBytes) {
  testing::ScriptedConsole console{keys::escape()};
  Program program(console);
  loadTable(program.tables, crlfLines({"61=a"}));
  EXPECT_EQ(runTextEntry(program, {30, true, true}), Bytes{});
  EXPECT_EQ(console.screen().rowText(2),
            padded("Gib hier bitte den Text ein! Drücke ESC, um zu bestätigen (oder zu speichern)."));
  EXPECT_EQ(console.screen().rowText(4), padded("[" + std::string(58, ' ') + "]"));
  EXPECT_EQ(console.screen().rowText(15), padded("_"));
}

TEST(TextEntry, RunTextEntryReturnsTheBytesInSlotOrder) {
  testing::ScriptedConsole console;
  // The raw byte is complete after 0 and F, so the a behind it is typed as a letter again.
  console.type("ab`0Fa");
  console.press(keys::escape());
  Program program(console);
  loadTable(program.tables, crlfLines({"61=a", "62=b"}));
  EXPECT_EQ(runTextEntry(program, {30, true, true}), hexBytes("61 62 0F 61"));
}

TEST(TextEntry, TildeAndBraceToggleTheFlags) {
  Editor search({"61=a", "7B={"});
  search.play({ch('~'), ch('~'), ch('{')});
  EXPECT_EQ(search.row(1).substr(0, 8), "16bit:Y ");
  EXPECT_FALSE(search.program.editor.confirmSuggestions);
  EXPECT_TRUE(search.program.search.search16Bit);
  search.play({ch('{'), ch('~')});
  // The new message is written over the old one without clearing it: "Ask:Y" covers the first five
  // characters of "16bit:N", and its ":N" stays.
  EXPECT_EQ(search.row(1).substr(0, 8), "Ask:Y:N ");
  EXPECT_EQ(search.bytes(), Bytes{});

  // In the replacement dialog "{" is an ordinary key.
  Editor replace({"61=a", "7B={"}, {5, false, false});
  replace.play({ch('{')});
  EXPECT_FALSE(replace.program.search.search16Bit);
  EXPECT_EQ(replace.bytes(), hexBytes("7B"));
}

TEST(TextEntry, HighestByteWinsWhenBytesShareAText) {
  // C1 is neither the first nor the last line, so the choice follows the byte's value and not the
  // order in the table.
  Editor e({"41=A", "C1=A", "61=A"});
  e.type("A");
  EXPECT_EQ(e.bytes(), hexBytes("C1"));
}

TEST(TextEntry, LongestSingleByteSpellingIsOfferedFirst) {
  const std::initializer_list<std::string_view> table = {"61=a", "62=b", "63=c", "90=abc", "91=bc"};
  Editor quiet(table);
  quiet.type("abc");
  EXPECT_EQ(quiet.bytes(), hexBytes("90"));

  Editor asked(table);
  // With asking on, c completes both abc and bc. N refuses the longer one, Y accepts bc in slot 2,
  // and the b that ends the pause is stored in slot 3.
  asked.type("~abcNYb");
  EXPECT_EQ(asked.slots(3), (std::vector<EntrySlot>{{"61", "a"}, {"91", "bc"}, {"62", "b"}}));
}

TEST(TextEntry, TwoByteEntriesAreOfferedByShortestSpellingAndListOrder) {
  const std::initializer_list<std::string_view> table = {"61=a", "62=b", "63=c", "8101=bc", "8102=bc",
                                                         "8103=abc"};
  Editor quiet(table);
  quiet.type("abc");
  EXPECT_EQ(quiet.bytes(), hexBytes("61 81 01"));

  Editor asked(table);
  // The order is the reverse of the single-byte one: bc is offered as 8101, then as 8102, and only
  // after two refusals comes abc as 8103. The final a ends the pause and is stored too.
  asked.type("~abcNNYa");
  EXPECT_EQ(asked.bytes(), hexBytes("81 03 61"));
}

TEST(TextEntry, SuggestionsThatWouldNotFitAreNotOffered) {
  struct Case {
    int slotLimit;
    const char* keys;
    const char* bytes;
  };
  const std::initializer_list<std::string_view> table = {"61=a", "62=b", "78=x", "8140=ab", "8141=x", "90=ax"};
  // A line holds slotLimit - 1 bytes. What counts is the room from the slot where the spelling
  // starts, not from the cursor: in the last case a fills the only place, and x still turns it
  // into 90 there.
  const Case cases[] = {
      {2, "x", "78"},          // one byte place: the two-byte x would need two
      {3, "x", "81 41"},       // two places hold it
      {2, "ab", "61"},         // the line is full and ab needs two places
      {3, "ab", "81 40"},      // a and b make room for it
      {4, "aab", "61 81 40"},  // two places left for it exactly
      {3, "aab", "61 61"},     // too few: a, a stay and b finds no place
      {2, "ax", "90"},         // a single-byte spelling always fits
  };
  for (const Case& c : cases) {
    Editor e(table, {c.slotLimit, false, false});
    e.type(c.keys);
    EXPECT_EQ(e.bytes(), hexBytes(c.bytes)) << c.slotLimit << " " << c.keys;
    // The position may rest on the limit itself, one past the last byte place, but not beyond it.
    EXPECT_LE(e.entry.entryPosition, c.slotLimit) << c.slotLimit << " " << c.keys;
  }
}

TEST(TextEntry, TextLineColoursByTextLength) {
  Editor e({"61=a"});
  const char* texts[] = {"a", "bb", "ccc", "dddd", "", "eeeee"};
  // All slots get the same hex, so only the text length can make the colours differ. The empty
  // text in slot 5 takes no column and does not end the line.
  for (int i = 0; i < 6; ++i) e.entry.slot(i + 1) = EntrySlot{"61", texts[i]};
  drawEntryScreen(e.program, e.entry);
  EXPECT_EQ(e.row(15).substr(0, 16), "abbcccddddeeeee_");
  // One character gives 4, two give 12, three give 7, and four or five give 14; the final 15 is
  // the cursor.
  const int expected[] = {4, 12, 12, 7, 7, 7, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15};
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(e.cell(15, c).foreground, expected[c - 1]) << c;
}

// Random tables over a few letters with many overlapping spellings, random keys
// (answers to the questions among them): the editor and the plain scans must
// consume the same keys and leave the same slots and screen.
TEST(TextEntry, AgreesWithThePlainScans) {
  // The fixed seed repeats the same rounds from run to run, so the round number in a failure is
  // enough to find it again.
  std::mt19937 random(77);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto word = [&](int length) {
    std::string w;
    for (int i = 0; i < length; ++i) w += static_cast<char>('a' + pick(0, 3));
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    std::string table;
    table += crlfLines({"61=a", "62=b", "63=c"});
    // Without a byte of its own, d is typed through a pair when one has d alone; e never has an entry.
    if (pick(0, 1) == 1) table += crlfLines({"64=d"});
    const int singles = pick(0, 12);
    // The decimal digits are read as hex: the keys run from 70 to 79 and then go on with 80 and
    // 81. Words may repeat, which tests the choice between entries of equal text.
    for (int i = 0; i < singles; ++i) table += crlfLines({std::to_string(70 + i) + "=" + word(pick(1, 4))});
    const int pairs = pick(0, 12);
    for (int i = 0; i < pairs; ++i) table += crlfLines({"8" + std::to_string(100 + i) + "=" + word(pick(1, 4))});
    if (pick(0, 1) == 1) table += crlfLines({"*FE"});

    std::vector<Key> script;
    for (int i = 0; i < 60; ++i) {
      int kind = pick(0, 19);
      if (kind < 10) script.push_back(ch(static_cast<char>('a' + pick(0, 4))));
      else if (kind < 12) script.push_back(keys::backspace());
      else if (kind < 14) script.push_back(ch("YyNnx"[pick(0, 4)]));
      else if (kind == 14) script.push_back(ch('~'));
      else if (kind == 15) script.push_back(keys::enter());
      else if (kind == 16) script.push_back(keys::function(pick(1, 10)));
      else if (kind == 17) script.push_back(ch('`'));
      else script.push_back(ch("0123456789ABCDEF"[pick(0, 15)]));
    }
    const TextEntryOptions options{pick(2, 12), pick(0, 1) == 1, false};

    // Builds its own console, program and entry for each call, so that nothing carries over
    // between the two handlers. Keys come from nextEntryKey in both cases; only the handling
    // differs.
    auto play = [&](bool plain) {
      auto console = std::make_unique<testing::ScriptedConsole>();
      for (const Key& k : script) console->press(k);
      auto program = std::make_unique<Program>(*console);
      loadTable(program->tables, table);
      TextEntry entry(options);
      drawEntryScreen(*program, entry);
      testing::PlainEntry reference{*program, entry};
      // The script is random and can run out in the middle of a question. That ends the run, and
      // the state reached so far is still compared.
      try {
        while (console->keysLeft() > 0 || entry.pendingKey) {
          Key k = nextEntryKey(*program, entry);
          if (plain ? reference.handle(k) : handleEntryKey(*program, entry, k)) break;
        }
      } catch (const testing::ScriptExhausted&) {
      }
      std::vector<std::string> rows;
      for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(console->screen().rowText(r));
      // keysLeft shows whether both handlers asked the same questions, even where the slots happen
      // to agree.
      return std::tuple(entry.entrySlots, entry.entryPosition, console->keysLeft(), rows);
    };
    ASSERT_EQ(play(false), play(true)) << "round " << round;
  }
}

// The largest tables: 3000 two-byte entries, a line of 499 slots.
TEST(TextEntry, LargestTablesGiveWhatThePlainScansGive) {
  std::string table = crlfLines({"61=a", "62=b", "63=ab"});
  for (int i = 0; i < kMultiEntryCapacity; ++i) {
    std::string text;
    // Spells i in binary, lowest bit first, with at least three letters: 0 gives aaa, 5 gives bab
    // and 8 gives aaab. No two numbers share a text.
    for (int v = i; text.size() < 3 || v > 0; v /= 2) text += (v % 2 != 0) ? 'b' : 'a';
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", 0x1000 + i);
    table += crlfLines({std::string(hex) + "=" + text});
  }
  std::vector<Key> script;
  std::mt19937 random(3);
  for (int i = 0; i < 150; ++i) script.push_back(ch(random() % 2 == 0 ? 'a' : 'b'));
  script.push_back(keys::escape());
  auto play = [&](bool plain) {
    testing::ScriptedConsole console;
    for (const Key& k : script) console.press(k);
    Program program(console);
    loadTable(program.tables, table);
    // Makes sure that the table is really full and no entry was dropped while loading.
    EXPECT_EQ(program.tables.multiCount, kMultiEntryCapacity);
    TextEntry entry({kEntrySlotCount, false, false});
    testing::PlainEntry reference{program, entry};
    // No check for remaining keys is needed, because the script ends with Esc, which ends the
    // dialog.
    for (;;) {
      Key k = nextEntryKey(program, entry);
      if (plain ? reference.handle(k) : handleEntryKey(program, entry, k)) break;
    }
    return std::pair(slotsToBytes(entry), entry.entryPosition);
  };
  auto fast = play(false);
  EXPECT_EQ(fast, play(true));
  EXPECT_LE(fast.first.size(), static_cast<std::size_t>(kEntrySlotCount - 1));
}

}  // namespace
}  // namespace vexilor
