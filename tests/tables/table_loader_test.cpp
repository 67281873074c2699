/*
 * Checks how table files in the classic dialect are loaded into a TableSet. Most tests hand a
 * file's contents to loadedTableFile and inspect the fields, while those about two files, paths or
 * repeated loads go through loadTables with files on disk. Single bytes live in slots counted from
 * 1, so byte b is slot b + 1 and 0 means no slot. The set holds an active and an inactive table,
 * which share the lists of pairs, control codes and favourites, so the result of a second file
 * depends on what the first left there. The lookup indices are also compared with plain linear
 * scans.
 */
#include "tables/table_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/fatal.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::crlfLines;
using testing::loadedTableFile;
using testing::realdataPath;
using testing::TempDir;
using testing::writeFile;

// Loads by path into one fresh set: the first file fills the active table, the second the inactive
// one. An empty second name stands for no second file, whereas an empty first name is an error.
std::unique_ptr<TableSet> loadedFiles(const std::string& first, const std::string& second) {
  auto tables = std::make_unique<TableSet>();
  // The classic dialect's reading, which a file of TFS lines asks for by option.
  loadTables(*tables, first, second, {}, {TableFormat::Classic, TableFormat::Classic});
  return tables;
}

// Writes a number as the four-digit key of a pair, high byte first: 3000 is 0x0BB8 and gives
// "0BB8". The casts drop higher bits, so only 0 to 65535 give distinct keys.
std::string pairKey(int value) {
  return byteToHex(static_cast<std::uint8_t>(value >> 8)) + byteToHex(static_cast<std::uint8_t>(value & 0xFF));
}

// The two indices are compared along with the slots they are built from, so tables with equal
// texts but a stale lookup still count as different.
void expectSameTable(const TranslationTable& a, const TranslationTable& b) {
  for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
    EXPECT_EQ(a.singleText[slot], b.singleText[slot]) << "slot " << slot;
    EXPECT_EQ(a.singleHex[slot], b.singleHex[slot]) << "slot " << slot;
  }
  EXPECT_EQ(a.lineBreakSlot1, b.lineBreakSlot1);
  EXPECT_EQ(a.lineBreakSlot2, b.lineBreakSlot2);
  EXPECT_EQ(a.lineBreakHex1, b.lineBreakHex1);
  EXPECT_EQ(a.lineBreakHex2, b.lineBreakHex2);
  EXPECT_EQ(a.endSlot1, b.endSlot1);
  EXPECT_EQ(a.endSlot2, b.endSlot2);
  EXPECT_EQ(a.endHex1, b.endHex1);
  EXPECT_EQ(a.endHex2, b.endHex2);
  EXPECT_EQ(a.index.slotByHex, b.index.slotByHex);
  EXPECT_EQ(a.index.slotsByText, b.index.slotsByText);
}

// Compares both tables and the shared lists. The counts are asserted before their loops, since
// entries of lists with different lengths need no comparing. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void expectSameTables(const TableSet& a, const TableSet& b) {
  expectSameTable(a.active(), b.active());
  expectSameTable(a.inactive(), b.inactive());
  ASSERT_EQ(a.multiCount, b.multiCount);
  // multiCount can exceed the array, because lines that find no place are still counted. The loop
  // therefore stops at multiScanCount: after 3005 pair lines it compares 3000 entries.
  for (int m = 1; m <= a.multiScanCount(); ++m) {
    EXPECT_EQ(a.multiEntries[m].hex, b.multiEntries[m].hex) << "position " << m;
    EXPECT_EQ(a.multiEntries[m].text, b.multiEntries[m].text) << "position " << m;
  }
  ASSERT_EQ(a.favouriteCount, b.favouriteCount);
  for (int f = 1; f <= a.favouriteCount; ++f) {
    EXPECT_EQ(a.favourites[f].address, b.favourites[f].address);
    EXPECT_EQ(a.favourites[f].description, b.favourites[f].description);
  }
  ASSERT_EQ(a.dumpPresetCount, b.dumpPresetCount);
  ASSERT_EQ(a.insertPresetCount, b.insertPresetCount);
  // The whole array is compared, unfilled places included, so a code left over in one set shows up
  // too.
  for (int k = 1; k <= kControlCodeCapacity; ++k) {
    EXPECT_EQ(a.controlCodes[k].code, b.controlCodes[k].code);
    EXPECT_EQ(a.controlCodes[k].paramCount, b.controlCodes[k].paramCount);
  }
  EXPECT_EQ(a.pointerTableStart, b.pointerTableStart);
  EXPECT_EQ(a.pointerOffset, b.pointerOffset);
  EXPECT_EQ(a.hideUnknownBytes, b.hideUnknownBytes);
  EXPECT_EQ(a.markFollowsCharacter, b.markFollowsCharacter);
  EXPECT_EQ(a.markCodesDefined, b.markCodesDefined);
  EXPECT_EQ(a.markOneCode, b.markOneCode);
  EXPECT_EQ(a.markTwoCode, b.markTwoCode);
  EXPECT_EQ(a.longestTextBound, b.longestTextBound);
  EXPECT_EQ(a.multiByPair, b.multiByPair);
  EXPECT_EQ(a.multiByText, b.multiByText);
}

// Describes a table that no file was loaded into. Its line-break and end codes are empty strings,
// while a file without "*" or "/" lines leaves two blanks in them, so this check tells "never
// loaded" from "loaded but undefined".
void expectEmptyTable(const TranslationTable& table) {
  for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
    EXPECT_EQ(table.singleText[slot], "") << "slot " << slot;
    EXPECT_EQ(table.singleHex[slot], "") << "slot " << slot;
  }
  EXPECT_EQ(table.lineBreakSlot1, 0);
  EXPECT_EQ(table.lineBreakSlot2, 0);
  EXPECT_EQ(table.endSlot1, 0);
  EXPECT_EQ(table.endSlot2, 0);
  EXPECT_EQ(table.lineBreakHex1, "");
  EXPECT_EQ(table.lineBreakHex2, "");
  EXPECT_EQ(table.endHex1, "");
  EXPECT_EQ(table.endHex2, "");
  for (auto slot : table.index.slotByHex) EXPECT_EQ(slot, 0);
  EXPECT_TRUE(table.index.slotsByText.empty());
}

TEST(TableLoader, ExampleFileDefinesEveryLineKind) {
  auto tables = loadedTableFile(crlfLines({"00= ", "41=A", "42=B", "8140=<Sp>", "*FE", "/FF", "$F0=2", "(1234h)Intro",
                                  "[2000h-20FFh]Menu texts", "{8000h-NAMES.BIN}Name list", "&4000h-16384", "#"}));
  const TranslationTable& t = tables->active();
  EXPECT_EQ(t.textOf(0x00), " ");
  EXPECT_EQ(t.textOf(0x41), "A");
  EXPECT_EQ(t.hexOf(0x41), "41");
  EXPECT_EQ(t.textOf(0x42), "B");
  // 0x42 is 66, so the byte sits in slot 67, just as 0x41 sits in slot 66 in the text index below.
  EXPECT_EQ(t.index.slotByHex[0x42], 67);
  EXPECT_EQ(t.index.slotsByText.at("A"), std::vector<std::int16_t>{66});

  ASSERT_EQ(tables->multiCount, 1);
  EXPECT_EQ(tables->multiEntries[1].hex, "8140");
  EXPECT_EQ(tables->multiEntries[1].text, "<Sp>");
  // The result is a position in multiEntries, counted from 1, so that 0 can mean that no pair
  // matches.
  EXPECT_EQ(tables->multiEntryForPair(0x81, 0x40), 1);
  EXPECT_EQ(tables->multiByText.at("<Sp>"), std::vector<std::int16_t>{1});

  // A single "*" line fills both line-break places: 0xFE is 254, hence slot 255 twice. The "/"
  // line does the same with the end codes and slot 256.
  EXPECT_EQ(t.lineBreakSlot1, 255);
  EXPECT_EQ(t.lineBreakSlot2, 255);
  EXPECT_EQ(t.lineBreakHex1, "FE");
  EXPECT_EQ(t.lineBreakHex2, "FE");
  // A code line without a text gives its byte the marker character itself as text, here "*", and
  // "/" for the end code.
  EXPECT_EQ(t.textOf(0xFE), "*");
  EXPECT_EQ(t.endSlot1, 256);
  EXPECT_EQ(t.endSlot2, 256);
  EXPECT_EQ(t.endHex1, "FF");
  EXPECT_EQ(t.endHex2, "FF");
  EXPECT_EQ(t.textOf(0xFF), "/");
  EXPECT_EQ(t.hexOf(0xFF), "FF");

  // "$F0=2" takes the first free place with its parameter count; the next place keeps the code 0
  // of an unfilled one.
  EXPECT_EQ(tables->controlCodes[1].code, 0xF0);
  EXPECT_EQ(tables->controlCodes[1].paramCount, 2);
  EXPECT_EQ(tables->controlCodes[2].code, 0);
  ASSERT_EQ(tables->favouriteCount, 1);
  EXPECT_EQ(tables->favourites[1].address.value(), 0x1234);
  EXPECT_EQ(tables->favourites[1].description, "Intro");
  ASSERT_EQ(tables->dumpPresetCount, 1);
  EXPECT_EQ(tables->dumpPresets[1].start, 0x2000);
  EXPECT_EQ(tables->dumpPresets[1].end, 0x20FF);
  EXPECT_EQ(tables->dumpPresets[1].description, "Menu texts");
  ASSERT_EQ(tables->insertPresetCount, 1);
  EXPECT_EQ(tables->insertPresets[1].address.value(), 0x8000);
  EXPECT_EQ(tables->insertPresets[1].fileName, "NAMES.BIN");
  EXPECT_EQ(tables->insertPresets[1].description, "Name list");
  // The start is stored one higher than written, 0x4000 + 1 = 0x4001, while the offset after the
  // "-" is stored unchanged.
  EXPECT_EQ(tables->pointerTableStart, 0x4001);
  EXPECT_EQ(tables->pointerOffset, 16384);
  EXPECT_TRUE(tables->hideUnknownBytes);  // the "#" after the "&" line's CR is still read
  EXPECT_FALSE(tables->markFollowsCharacter);
  EXPECT_FALSE(tables->markCodesDefined);
  // The bound is one more than the longest text in bytes: "<Sp>" has 4, which gives 5. With no
  // text at all it is 1.
  EXPECT_EQ(tables->longestTextBound, 5);
  EXPECT_EQ(tables->singleScanCount, 275);
  EXPECT_EQ(tables->controlCodeScanCount, 20);
}

// An empty file still counts as loaded: the scan counts have the same values as after a full file,
// and the codes are blanks rather than empty strings.
TEST(TableLoader, EmptyFileLoadsNothing) {
  auto tables = loadedTableFile("");
  const TranslationTable& t = tables->active();
  for (int slot = 1; slot <= kSingleSlotCount; ++slot) EXPECT_EQ(t.singleText[slot], "");
  EXPECT_EQ(tables->multiCount, 0);
  EXPECT_EQ(tables->favouriteCount, 0);
  EXPECT_EQ(tables->dumpPresetCount, 0);
  EXPECT_EQ(tables->insertPresetCount, 0);
  EXPECT_EQ(tables->pointerTableStart, 0);
  EXPECT_EQ(tables->singleScanCount, 275);
  EXPECT_EQ(tables->controlCodeScanCount, 20);
  EXPECT_EQ(tables->longestTextBound, 1);
  // Without "*" or "/" lines the codes are two blanks and no slot.
  EXPECT_EQ(t.lineBreakHex1, "  ");
  EXPECT_EQ(t.lineBreakHex2, "  ");
  EXPECT_EQ(t.endHex1, "  ");
  EXPECT_EQ(t.endHex2, "  ");
  EXPECT_EQ(t.lineBreakSlot1, 0);
  EXPECT_EQ(t.endSlot2, 0);
}

// One small file and what must hold after loading it. The name is put into the failure trace, as
// the checks all run in one loop.
struct LineCase {
  const char* name;
  std::string file;
  std::function<void(const TableSet&)> check;
};

TEST(TableLoader, LineKinds) {
  // Each case pins how a line is recognised, which depends mainly on its first character and on
  // where "=" stands. "=" as the third character makes a one-byte key and is tested first; as the
  // fifth it makes a pair. A line that fits nothing is stray, and its whole text replaces that of
  // the latest entry, with comment lines treated the same way.
  const LineCase cases[] = {
      {"entry without text", crlfLines({"41="}),
       [](const TableSet& t) {
         // The key is stored although the text is empty, so the byte can be found by hex while the
         // text bound stays at 1.
         EXPECT_EQ(t.active().singleHex[66], "41");
         EXPECT_EQ(t.active().singleText[66], "");
         EXPECT_EQ(t.active().index.slotByHex[0x41], 66);
         EXPECT_EQ(t.longestTextBound, 1);
       }},
      {"lower-case key decodes but is not found by hex", crlfLines({"a0=x"}),
       [](const TableSet& t) {
         // textOf goes by the byte's value and finds slot 161, but the hex index compares key
         // strings with upper-case digits. "a0" is not "A0", so that lookup gives 0.
         EXPECT_EQ(t.active().textOf(0xA0), "x");
         EXPECT_EQ(t.active().hexOf(0xA0), "a0");
         EXPECT_EQ(t.active().index.slotByHex[0xA0], 0);
         EXPECT_EQ(t.active().index.slotsByText.at("x"), std::vector<std::int16_t>{161});
       }},
      {"third character before fifth", crlfLines({"41=A=B", "15=="}),
       [](const TableSet& t) {
         // "41=A=B" has "=" in both the third and the fifth place. The third decides, so this is
         // byte 0x41 with the text "A=B" and no pair is added.
         EXPECT_EQ(t.active().textOf(0x41), "A=B");
         EXPECT_EQ(t.active().textOf(0x15), "=");
         EXPECT_EQ(t.multiCount, 0);
       }},
      {"lower-case pair key never matches", crlfLines({"fe00=<x>", "FE00=<y>"}),
       [](const TableSet& t) {
         // Both lines take a position and are counted, but the lookup only matches the upper-case
         // key, so it answers 2 and not the earlier entry 1.
         EXPECT_EQ(t.multiCount, 2);
         EXPECT_EQ(t.multiEntries[1].hex, "fe00");
         EXPECT_EQ(t.multiEntryForPair(0xFE, 0x00), 2);
       }},
      {"three-byte key and leading blank are stray lines", crlfLines({"41=A", "814041=X", "42=B", " 43=C"}),
       [](const TableSet& t) {
         // "814041=X" has its "=" in the seventh place and " 43=C" in the fourth, so neither is an
         // entry. Each overwrites the text of the entry before it and leaves that entry's key
         // alone. The bound follows: 8 bytes + 1 = 9.
         EXPECT_EQ(t.active().textOf(0x41), "814041=X");
         EXPECT_EQ(t.active().textOf(0x42), " 43=C");
         EXPECT_EQ(t.active().hexOf(0x42), "42");
         EXPECT_EQ(t.multiCount, 0);
         EXPECT_EQ(t.longestTextBound, 9);
       }},
      {"comment replaces the latest entry's text", crlfLines({"41=A", ";comment"}),
       [](const TableSet& t) {
         EXPECT_EQ(t.active().textOf(0x41), ";comment");
         EXPECT_EQ(t.active().hexOf(0x41), "41");
       }},
      {"stray line before any entry goes to byte 0", crlfLines({"hello"}),
       [](const TableSet& t) { EXPECT_EQ(t.active().textOf(0x00), "hello"); }},
      {"first line-break code sets both, later ones the second", crlfLines({"*FE", "*FD"}),
       [](const TableSet& t) {
         // The first "*" line sets both places to 255, and the second replaces only place 2, with
         // 0xFD + 1 = 254. Both bytes keep "*" as their text.
         EXPECT_EQ(t.active().lineBreakSlot1, 255);
         EXPECT_EQ(t.active().lineBreakHex1, "FE");
         EXPECT_EQ(t.active().lineBreakSlot2, 254);
         EXPECT_EQ(t.active().lineBreakHex2, "FD");
         EXPECT_EQ(t.active().textOf(0xFE), "*");
         EXPECT_EQ(t.active().textOf(0xFD), "*");
         EXPECT_EQ(t.active().endHex1, "  ");
         EXPECT_EQ(t.longestTextBound, 1);
       }},
      {"end codes keep their case", crlfLines({"/7f", "/00"}),
       [](const TableSet& t) {
         // The key is kept as written, "7f", although its value is read regardless of case: 0x7F +
         // 1 = 128. "/00" gives slot 1, which differs from 0, the value for no code.
         EXPECT_EQ(t.active().endSlot1, 128);
         EXPECT_EQ(t.active().endHex1, "7f");
         EXPECT_EQ(t.active().endSlot2, 1);
         EXPECT_EQ(t.active().endHex2, "00");
         EXPECT_EQ(t.active().hexOf(0x7F), "7f");
         EXPECT_EQ(t.active().textOf(0x00), "/");
         EXPECT_EQ(t.active().lineBreakSlot1, 0);
       }},
      {"code with a text skips only five bytes", crlfLines({"*7E=<nl>"}),
       [](const TableSet& t) {
         // A code line is taken as three characters plus CR LF, five bytes in all. In "*7E=<nl>"
         // those five end after "<", so "nl>" is read as a stray line. A code line does not become
         // the latest entry, so the text lands on byte 0.
         EXPECT_EQ(t.active().lineBreakSlot1, 127);
         EXPECT_EQ(t.active().textOf(0x00), "nl>");
       }},
      {"control codes, marks and flags", crlfLines({"$F0=2", "$0A=x", "!A0", "@0b", ">", "#"}),
       [](const TableSet& t) {
         // The codes are numbers here, so "@0b" is accepted in lower case. "$0A=x" keeps its code,
         // and a parameter count that is no number becomes 0.
         EXPECT_EQ(t.controlCodes[1].code, 0xF0);
         EXPECT_EQ(t.controlCodes[1].paramCount, 2);
         EXPECT_EQ(t.controlCodes[2].code, 0x0A);
         EXPECT_EQ(t.controlCodes[2].paramCount, 0);
         EXPECT_EQ(t.markOneCode, 0xA0);
         EXPECT_EQ(t.markTwoCode, 0x0B);
         EXPECT_TRUE(t.markCodesDefined);
         EXPECT_TRUE(t.markFollowsCharacter);
         EXPECT_TRUE(t.hideUnknownBytes);
       }},
      {"decimal and hex numbers", crlfLines({"(12)Start", "(12h)Start", "(1A2Bh)x", "(4096)", "()", "(2.5)", "(3.5)",
                                             "(-5)", "(&H10)", "(FFFFFFFFFFFFFFFFh)"}),
       [](const TableSet& t) {
         // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. An "h" at the end
         // or "&H" in front makes a number hexadecimal: 1A2Bh is 6699. Empty brackets give 0, and
         // a value too large for 64 signed bits stops at INT64_MAX.
         const std::int64_t expected[] = {12, 18, 6699, 4096, 0, 2, 4, -5, 16, INT64_MAX};
         ASSERT_EQ(t.favouriteCount, 10);
         for (int f = 1; f <= 10; ++f) EXPECT_EQ(t.favourites[f].address.value(), expected[f - 1]) << "favourite " << f;
         EXPECT_EQ(t.favourites[1].description, "Start");
         EXPECT_EQ(t.favourites[4].description, "");
       }},
      {"appended favourite after a leading empty line", "41=A\r\n\r\n(1F4h)Boss\r\n",
       [](const TableSet& t) {
         // The empty line must not be taken as a stray one that swallows what follows it. 1F4h is
         // 500.
         ASSERT_EQ(t.favouriteCount, 1);
         EXPECT_EQ(t.favourites[1].address.value(), 500);
         EXPECT_EQ(t.favourites[1].description, "Boss");
       }},
      {"pointer table start plus one", crlfLines({"&10-0", "41=A"}),
       [](const TableSet& t) {
         // The entry after the pointer line must still be read, so the parser has to leave the
         // position exactly at the next line: 10 + 1 = 11, then "41=A".
         EXPECT_EQ(t.pointerTableStart, 11);
         EXPECT_EQ(t.pointerOffset, 0);
         EXPECT_EQ(t.active().textOf(0x41), "A");
       }},
      {"pointer table adds one before rounding", crlfLines({"&1.5-2"}),
       [](const TableSet& t) {
         EXPECT_EQ(t.pointerTableStart, 2);  // 2.5 to the even 2, not 2 + 1
         EXPECT_EQ(t.pointerOffset, 2);
       }},
      {"last line without line end loses its last byte", "41=A\r\n42=BC",
       [](const TableSet& t) {
         // Without a line end the final byte is dropped, so "42=BC" keeps only "B".
         EXPECT_EQ(t.active().textOf(0x41), "A");
         EXPECT_EQ(t.active().textOf(0x42), "B");
       }},
      {"pointer line at the end does not read its last byte again", "41=A\r\n&10-05",
       [](const TableSet& t) {
         // The same loss hits the offset: of "05" only the "0" is read, which gives 0 and not 5.
         EXPECT_EQ(t.pointerTableStart, 11);
         EXPECT_EQ(t.pointerOffset, 0);
         EXPECT_EQ(t.active().textOf(0x41), "A");
       }},
      {"longest text bound counts bytes of every text kind", crlfLines({"41=AB", "8140=ABCDEF", "x"}),
       [](const TableSet& t) { EXPECT_EQ(t.longestTextBound, 7); }},
  };
  // Each case gets a set of its own, so no entry, count or latest position carries over from one
  // to the next.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(*loadedTableFile(c.file));
  }
}

// A file with line feeds and no CR at all is read as if each line feed were CR LF. The lines cover
// kinds with different endings, such as "*0D", whose fixed five-byte step would eat into "43=C" if
// the line ended in one byte.
TEST(TableLoader, LineFeedOnlyFileReadsAsCrLf) {
  std::string lines = "41=A\n42=B\n\n8140=X\n(12)fav\n&10-5\n*0D\n43=C";
  std::string crlf = "41=A\r\n42=B\r\n\r\n8140=X\r\n(12)fav\r\n&10-5\r\n*0D\r\n43=C";
  auto mended = loadedTableFile(lines);
  expectSameTables(*mended, *loadedTableFile(crlf));
  EXPECT_EQ(mended->active().textOf(0x42), "B");
  EXPECT_EQ(mended->pointerOffset, 5);
  EXPECT_EQ(mended->active().textOf(0x43), "");  // the last byte is still never taken
}

// One CR anywhere switches that mending off. The bare line feed then belongs to the text, so 0x41
// receives "A\n42=B" and 0x42 is never defined.
TEST(TableLoader, FileWithAnyCrIsNotMended) {
  auto tables = loadedTableFile("41=A\n42=B\r\n43=C\r\n");
  EXPECT_EQ(tables->active().textOf(0x41), "A\n42=B");
  EXPECT_EQ(tables->active().textOf(0x42), "");
  EXPECT_EQ(tables->active().textOf(0x43), "C");
}

TEST(TableLoader, TruncatedAndMalformedLinesEnd) {
  struct Case {
    std::string file;
    std::function<void(const TableSet&)> check;
  };
  // Builds a check for exactly one favourite with the given address and no description. The
  // address is captured by value, because the returned check runs after this call has ended.
  auto favourite = [](std::int64_t address) {
    return [address](const TableSet& t) {
      ASSERT_EQ(t.favouriteCount, 1);
      EXPECT_EQ(t.favourites[1].address.value(), address);
      EXPECT_EQ(t.favourites[1].description, "");
    };
  };
  // For inputs where coming back from the load at all is the whole expectation.
  auto nothing = [](const TableSet&) {};
  // Files that stop in the middle of a line. The dropped last byte explains many of the values:
  // "(12" reads 1, "[1-2" has no digit left for its end and gives 0, and "{5-AB" names the file
  // "A". A closing bracket can be that last byte without harm to the value. The NUL case passes
  // its length of 8, since a string made from the bare literal would stop at the NUL.
  const Case cases[] = {
      {"(12)", favourite(12)},
      {"(12", favourite(1)},
      {"(", favourite(0)},
      {"41=A\r\n(5)", favourite(5)},
      {"41=", [](const TableSet& t) { EXPECT_EQ(t.active().hexOf(0x41), "41"); }},
      {"8140=", [](const TableSet& t) { EXPECT_EQ(t.multiCount, 1); }},
      {"[1-", [](const TableSet& t) { EXPECT_EQ(t.dumpPresetCount, 1); }},
      {"[1-2", [](const TableSet& t) { EXPECT_EQ(t.dumpPresets[1].end, 0); }},
      {"[1-2]", [](const TableSet& t) { EXPECT_EQ(t.dumpPresets[1].end, 2); }},
      {"{5-", [](const TableSet& t) { EXPECT_EQ(t.insertPresets[1].address.value(), 5); }},
      {"{5-AB}", [](const TableSet& t) { EXPECT_EQ(t.insertPresets[1].fileName, "AB"); }},
      {"{5-AB", [](const TableSet& t) { EXPECT_EQ(t.insertPresets[1].fileName, "A"); }},
      {"&", [](const TableSet& t) { EXPECT_EQ(t.pointerTableStart, 1); }},
      {"&1", nothing},
      {"&1-", nothing},
      {"&1-\r", [](const TableSet& t) { EXPECT_EQ(t.pointerOffset, 0); }},
      {"$", nothing},
      {"$F", [](const TableSet& t) { EXPECT_EQ(t.controlCodes[1].code, 0xF); }},
      {"*", nothing},
      {"*F", [](const TableSet& t) { EXPECT_EQ(t.active().lineBreakSlot1, 16); }},
      {"/", nothing},
      {"!", nothing},
      {"@", nothing},
      {">", nothing},
      {"#", nothing},
      {"\r", nothing},
      {"\n", nothing},
      {"4", nothing},
      {"\r\n\r\n(", favourite(0)},
      {std::string("41=A\0B\r\n", 8), [](const TableSet& t) { EXPECT_EQ(t.active().textOf(0x41), std::string("A\0B", 3)); }},
  };
  for (const Case& c : cases) {
    // Printed through PrintToString, so that CR, LF and NUL bytes are readable in the trace.
    SCOPED_TRACE(::testing::PrintToString(c.file));
    c.check(*loadedTableFile(c.file));
  }
}

TEST(TableLoader, RandomBytesNeverHangOrOverflow) {
  // Made of line starters, brackets, digits and line ends, so short random strings often reach the
  // parsers for special lines and break off inside them.
  const std::string alphabet = "$([{>#\r\n!@*/&=-)]}hH0189AFaf. x";
  // The fixed seed gives the same 1500 files on each run, so a failure can be repeated. Sizes run
  // from 0 to 29 bytes, which includes the empty file.
  std::mt19937 random(11);
  for (int round = 0; round < 1500; ++round) {
    std::string file;
    int size = static_cast<int>(random() % 30);
    for (int i = 0; i < size; ++i) file += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(::testing::PrintToString(file));
    auto tables = loadedTableFile(file);
    EXPECT_LE(tables->favouriteCount, kFavouriteCapacity);
    EXPECT_LE(tables->dumpPresetCount, kDumpPresetCapacity);
    EXPECT_LE(tables->insertPresetCount, kInsertPresetCapacity);
    // No text can be longer than the file it comes from, and the bound adds one to the longest
    // text.
    EXPECT_LE(tables->longestTextBound, size + 1);
  }
}

TEST(TableLoader, LinesBeyondCapacityAreIgnored) {
  // Every list gets more lines than it has places: 25 control codes for 20, 3005 pairs for 3000,
  // and 35 each of favourites, dump presets and insert presets for 30.
  std::string file;
  for (int k = 1; k <= 25; ++k) file += "$" + byteToHex(static_cast<std::uint8_t>(k)) + "=1\r\n";
  for (int m = 1; m <= 3005; ++m) file += pairKey(m) + "=t\r\n";
  for (int f = 1; f <= 35; ++f) file += "(" + std::to_string(f) + ")\r\n[1-2]\r\n{1-A}\r\n";
  auto tables = loadedTableFile(file);
  EXPECT_EQ(tables->controlCodes[20].code, 20);
  // Pairs are counted even when they find no place, so the count says 3005 while lookups stop at
  // 3000. The favourite and preset counts below stop at their capacity instead.
  EXPECT_EQ(tables->multiCount, 3005);
  EXPECT_EQ(tables->multiScanCount(), 3000);
  EXPECT_EQ(tables->multiEntries[3000].hex, pairKey(3000));
  EXPECT_EQ(tables->multiEntryForPair(0x0B, 0xB8), 3000);
  EXPECT_EQ(tables->multiEntryForPair(0x0B, 0xB9), 0);  // line 3001 has no place
  EXPECT_EQ(tables->multiByText.at("t").size(), 3000u);
  EXPECT_EQ(tables->favouriteCount, 30);
  EXPECT_EQ(tables->favourites[30].address.value(), 30);
  EXPECT_EQ(tables->dumpPresetCount, 30);
  EXPECT_EQ(tables->insertPresetCount, 30);

  // A second such file: its entries overwrite from 1 on while the count adds up.
  loadTableFile(*tables, bytesOf(file));
  // 3005 + 3005 = 6010, because loadTableFile adds to the set it is given and does not clear it.
  EXPECT_EQ(tables->multiCount, 6010);
  EXPECT_EQ(tables->multiScanCount(), 3000);
  EXPECT_EQ(tables->favouriteCount, 30);
}

TEST(TableLoader, TwoFilesShareTheLists) {
  TempDir dir;
  writeFile(dir.file("one.tbl"), crlfLines({"8140=a", "8141=b", "8142=c", "8143=d", "8144=e", "41=A", "$01=1",
                                            "$02=2", "(1)one", "*0D"}));
  // The file starts with a stray line on purpose: it has no entry of its own yet, so the latest
  // position left by the first file decides where the text goes.
  writeFile(dir.file("two.tbl"), crlfLines({";stray", "8240=x", "8241=y", "8242=z", "$03=3", "(2)two", "42=BB"}));
  auto tables = loadedFiles(dir.file("one.tbl"), dir.file("two.tbl"));

  // The count adds up, 5 + 3 = 8, but the second file writes from position 1 again. Its three
  // pairs replace 8140 to 8142, 8143 and 8144 stay, and positions 6 to 8 are counted though
  // nothing was written there.
  ASSERT_EQ(tables->multiCount, 8);
  const char* hex[] = {"8240", "8241", "8242", "8143", "8144", "", "", ""};
  const char* text[] = {"x", "y", "z", "d", "e", "", "", ""};
  for (int m = 1; m <= 8; ++m) {
    EXPECT_EQ(tables->multiEntries[m].hex, hex[m - 1]) << "position " << m;
    EXPECT_EQ(tables->multiEntries[m].text, text[m - 1]) << "position " << m;
  }
  EXPECT_EQ(tables->multiEntryForPair(0x81, 0x40), 0);
  EXPECT_EQ(tables->multiEntryForPair(0x81, 0x44), 5);
  EXPECT_EQ(tables->multiEntryForPair(0x82, 0x41), 2);

  // Control codes also restart at place 1, so 3 replaces 1 and 2 stays. Favourites are different:
  // they are appended, and both survive.
  EXPECT_EQ(tables->controlCodes[1].code, 3);
  EXPECT_EQ(tables->controlCodes[2].code, 2);
  ASSERT_EQ(tables->favouriteCount, 2);
  EXPECT_EQ(tables->favourites[1].description, "one");
  EXPECT_EQ(tables->favourites[2].description, "two");
  EXPECT_EQ(tables->longestTextBound, 7);  // ";stray" of file 2

  // Table 1 is active, table 2 inactive; the stray line went to table 2's byte 0x41.
  EXPECT_EQ(tables->active().textOf(0x41), "A");
  EXPECT_EQ(tables->active().lineBreakSlot1, 14);
  EXPECT_EQ(tables->active().textOf(0x42), "");
  EXPECT_EQ(tables->inactive().textOf(0x41), ";stray");
  // The stray line brought only a text, so the byte has no key in this table and the hex index
  // cannot find it.
  EXPECT_EQ(tables->inactive().hexOf(0x41), "");
  EXPECT_EQ(tables->inactive().textOf(0x42), "BB");
  EXPECT_EQ(tables->inactive().lineBreakHex1, "  ");
  EXPECT_EQ(tables->inactive().lineBreakSlot1, 0);

  // The indices have to move with their tables: byte 0x42 is found in the new active table, while
  // 0x41 is found only in the one now inactive.
  exchangeTables(*tables);
  EXPECT_EQ(tables->active().textOf(0x42), "BB");
  EXPECT_EQ(tables->active().index.slotByHex[0x42], 67);
  EXPECT_EQ(tables->active().index.slotByHex[0x41], 0);
  EXPECT_EQ(tables->inactive().index.slotByHex[0x41], 66);
}

// With no second name the inactive table is left untouched, not loaded as an empty file, which
// shows in its codes being "" and not two blanks. It can still be exchanged into the active place.
TEST(TableLoader, OneFileLeavesTheEmptyTableInactive) {
  TempDir dir;
  writeFile(dir.file("one.tbl"), crlfLines({"41=A", "*0D"}));
  auto tables = loadedFiles(dir.file("one.tbl"), "");
  EXPECT_EQ(tables->active().textOf(0x41), "A");
  EXPECT_EQ(tables->active().lineBreakHex2, "0D");
  EXPECT_EQ(tables->active().endHex1, "  ");
  expectEmptyTable(tables->inactive());

  exchangeTables(*tables);
  expectEmptyTable(tables->active());
  EXPECT_EQ(tables->inactive().textOf(0x41), "A");
  EXPECT_EQ(tables->inactive().index.slotByHex[0x41], 66);
}

TEST(TableLoader, LoadingStartsFromAFreshSet) {
  TempDir dir;
  writeFile(dir.file("one.tbl"), crlfLines({"41=ABC", "(1)x", "8140=y"}));
  TableSet tables;
  loadTables(tables, dir.file("one.tbl"), "");
  // The second load must give the counts of a single one. Without a reset there would be two
  // favourites and two pairs. The bound is "ABC" plus one, 4.
  loadTables(tables, dir.file("one.tbl"), "");
  EXPECT_EQ(tables.favouriteCount, 1);
  EXPECT_EQ(tables.multiCount, 1);
  EXPECT_EQ(tables.longestTextBound, 4);
}

TEST(TableLoader, FilesThatCannotBeOpenedStopTheProgram) {
  TempDir dir;
  writeFile(dir.file("one.tbl"), crlfLines({"41=A"}));
  struct Case {
    std::string first;
    std::string second;
    const char* message;
  };
  // A missing second file fails even when the first one loads, and a missing folder is told apart
  // from a missing file in an existing folder.
  const Case cases[] = {
      {dir.file("missing.tbl"), "", fatal::kFileNotFound},
      {"", "", fatal::kBadFileName},
      {dir.file("one.tbl"), dir.file("missing.tbl"), fatal::kFileNotFound},
      {dir.file("nofolder/one.tbl"), "", fatal::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    TableSet tables;
    try {
      loadTables(tables, c.first, c.second);
      // Reached only if no error was thrown; without it a load that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

// Fills tables directly instead of loading them, so that keys in odd forms and duplicates occur in
// bulk, and holds buildIndices to the rule of a linear scan: the first match wins.
TEST(TableLoader, IndicesGiveWhatLinearScansFind) {
  std::mt19937 random(5);
  const std::uint8_t pool[] = {0x00, 0x41, 0x42, 0x4F, 0xA0, 0xFE, 0xFF};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Half of the keys are proper two-digit ones; the others are lower-case, one digit or three
  // digits long. A one-digit and a three-digit key joined can still form a valid pair key: "4" and
  // "420" make "4420". With only seven byte values, duplicates are frequent.
  auto byteKey = [&] {
    std::string hex = byteToHex(pool[pick(7)]);
    switch (pick(6)) {
      case 0: return std::string(1, static_cast<char>(std::tolower(hex[0]))) + static_cast<char>(std::tolower(hex[1]));
      case 1: return hex.substr(0, 1);
      case 2: return hex + "0";
      default: return hex;
    }
  };
  const char* texts[] = {"", "", "a", "b", "ab", "*", "a "};

  for (int round = 0; round < 8; ++round) {
    auto tables = std::make_unique<TableSet>();
    for (TranslationTable* t : {&tables->active(), &tables->inactive()}) {
      for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
        t->singleHex[slot] = pick(3) == 0 ? "" : byteKey();
        t->singleText[slot] = texts[pick(7)];
      }
    }
    for (int m = 1; m <= kMultiEntryCapacity; ++m)
      tables->multiEntries[m] = {pick(8) == 0 ? byteKey() : byteKey() + byteKey(), texts[pick(7)]};
    // Ranges from 0 to 3599, so some rounds count more entries than the array holds and the index
    // has to stop at the capacity.
    tables->multiCount = pick(3600);
    buildIndices(*tables);

    for (const TranslationTable* t : {&tables->active(), &tables->inactive()}) {
      for (int b = 0; b < 256; ++b) {
        // Stays 0 if no key equals the byte's upper-case form, the same "none" that the index must
        // hold.
        int first = 0;
        for (int slot = 1; slot <= kSingleScanCount && first == 0; ++slot)
          if (t->singleHex[slot] == byteToHex(static_cast<std::uint8_t>(b))) first = slot;
        ASSERT_EQ(t->index.slotByHex[static_cast<std::size_t>(b)], first) << "byte " << b;
      }
      std::unordered_map<std::string, std::vector<std::int16_t>> byText;
      for (int slot = 1; slot <= kSingleSlotCount; ++slot)
        if (!t->singleText[slot].empty()) byText[t->singleText[slot]].push_back(static_cast<std::int16_t>(slot));
      ASSERT_EQ(t->index.slotsByText, byText);
    }

    int scan = std::min(tables->multiCount, kMultiEntryCapacity);
    // emplace leaves an existing key alone, so the map keeps the lowest position for a repeated
    // key, as a scan from 1 would.
    std::map<std::string, int> firstByKey;
    for (int m = 1; m <= scan; ++m) firstByKey.emplace(tables->multiEntries[m].hex, m);
    // Tries all 65536 pairs, so an index that finds a pair no entry has is caught as well as one
    // that misses an entry.
    for (int pair = 0; pair < 65536; ++pair) {
      auto found = firstByKey.find(pairKey(pair));
      int first = found == firstByKey.end() ? 0 : found->second;
      ASSERT_EQ(tables->multiEntryForPair(static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair)), first)
          << pairKey(pair);
    }
    // Empty texts are not indexed. The positions are pushed in ascending order, and comparing
    // vectors makes that order part of the requirement.
    std::unordered_map<std::string, std::vector<std::int16_t>> byText;
    for (int m = 1; m <= scan; ++m)
      if (!tables->multiEntries[m].text.empty()) byText[tables->multiEntries[m].text].push_back(static_cast<std::int16_t>(m));
    ASSERT_EQ(tables->multiByText, byText);
  }
}

std::vector<std::string> realTableFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"tables", "roms"})
    for (const auto& entry : std::filesystem::directory_iterator(realdataPath(folder)))
      if (entry.path().extension() == ".tbl") files.push_back(entry.path().string());
  // directory_iterator gives no fixed order, so sorting keeps the sequence of files the same
  // between runs.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TableLoaderRealData, EveryFileLoadsAloneAndTwice) {
  VEXILOR_NEED_REALDATA();
  auto files = realTableFiles();
  // Keeps the loop below from passing on an empty or wrong folder, where it would check nothing.
  ASSERT_GE(files.size(), 16u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto once = loadedFiles(file, "");
    EXPECT_GT(once->longestTextBound, 1);
    auto twice = loadedFiles(file, file);
    // Loading a file as both tables doubles the pair count, since it adds up over files, yet must
    // leave the active table as it was after one load.
    EXPECT_EQ(twice->multiCount, 2 * once->multiCount);
    expectSameTable(twice->active(), once->active());
  }
}

TEST(TableLoaderRealData, KnownResults) {
  VEXILOR_NEED_REALDATA();
  auto sjis = loadedFiles(realdataPath("tables/Eight-Mansions--Ancient-Roman--sjis.tbl"), "");
  // Of 6953 pair lines only 3000 have a place. The last one found is 9573, and the next key, 9574,
  // already gives 0.
  EXPECT_EQ(sjis->multiCount, 6953);
  EXPECT_EQ(sjis->multiScanCount(), 3000);
  EXPECT_EQ(sjis->multiEntries[1].hex, "8140");
  EXPECT_EQ(sjis->multiEntries[3000].hex, "9573");
  EXPECT_EQ(sjis->multiEntryForPair(0x95, 0x73), 3000);
  EXPECT_EQ(sjis->multiEntryForPair(0x95, 0x74), 0);

  // The LF-only file and git's CR LF checkout of it give the same tables.
  expectSameTables(*loadedFiles(realdataPath("tables/furrykef--animalland--animalhackj-windhex.tbl"), ""),
                   *loadedFiles(realdataPath("tables/furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl"), ""));

  auto telefang = loadedFiles(realdataPath("tables/Sanqui--romhacking--telefang-original.tbl"),
                              realdataPath("tables/Sanqui--romhacking--telefang-patch.tbl"));
  // These bytes are the UTF-8 form of one katakana character. The same byte has a different text
  // in each table, so a mix-up of active and inactive would show.
  EXPECT_EQ(telefang->active().textOf(0x27), "\xE3\x83\xA9");
  EXPECT_EQ(telefang->inactive().textOf(0x27), "'");
  // The classic reading keeps the backslash and the "n" as two characters and does not turn them
  // into a line end.
  EXPECT_EQ(telefang->inactive().textOf(0xE2), "\\n");

  auto lm3 = loadedFiles(realdataPath("tables/danielburgess--sfc-lm3-eng--en_data-eng.tbl"), "");
  // The classic reading takes a line with nothing but a key as stray, so "94" has replaced the
  // text that byte 0x8F had.
  EXPECT_EQ(lm3->active().textOf(0x8F), "94");
  EXPECT_TRUE(lm3->markCodesDefined);

  auto earthbound = loadedFiles(realdataPath("tables/GiAnMMV--EarthBound-Beginnings-ITA--table.tbl"), "");
  EXPECT_TRUE(earthbound->hideUnknownBytes);
  EXPECT_EQ(earthbound->active().textOf(0x15), "=");
  EXPECT_EQ(earthbound->active().textOf(0xA0), " ");

  auto cbios = loadedFiles(realdataPath("roms/debian-cbios-0.28-1.1--cbios_main_msx1.tbl"), "");
  EXPECT_EQ(cbios->active().textOf(0x0A), "");
  // 14 is 0x0D + 1 and the end slot 1 is byte 0x00, a real code and not "none".
  EXPECT_EQ(cbios->active().lineBreakSlot1, 14);
  EXPECT_EQ(cbios->active().endSlot1, 1);
  ASSERT_EQ(cbios->favouriteCount, 1);
  EXPECT_EQ(cbios->favourites[1].address.value(), 0x2556);
  ASSERT_EQ(cbios->dumpPresetCount, 1);
  EXPECT_EQ(cbios->dumpPresets[1].start, 0x2557);
  EXPECT_EQ(cbios->dumpPresets[1].end, 0x268F);

  auto kernal = loadedFiles(realdataPath("roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.tbl"), "");
  EXPECT_EQ(kernal->active().lineBreakSlot1, 14);
  // A second "*" line moved only this place: 142 is 0x8D + 1, while the first stays at 0x0D + 1 =
  // 14. The end slot 0 shows that no "/" line set a code.
  EXPECT_EQ(kernal->active().lineBreakSlot2, 142);
  EXPECT_EQ(kernal->active().endSlot1, 0);
}

}  // namespace
}  // namespace vexilor
