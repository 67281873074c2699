/*
 * Exercises planScript from script text to finished bytes. A short script becomes a plan of
 * address and byte writes, applied() replays them on a blank image, and at() cuts out the stretch
 * to compare with expected hex. Failures come by two routes: mistakes in the script throw
 * ScriptError with a line and column, while text that finds no room is listed in the plan's
 * refusals, so the byte tests check that this list is empty first. The TFS tests swap in another
 * table loader, and the last one feeds a dump back through the planner.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>

#include "script/script_engine.h"
#include "script/script_writer.h"
#include "tables/hex_text.h"
#include "support/session.h"
#include "support/tables.h"

namespace vexilor {
namespace {

using testing::hexBytes;

// Some cases rely on what is here and what is not. 8081=AB competes with 41 and 42 so that the
// longest match can be seen, /00 makes <END> one zero byte, *0D makes <LINE> one byte, and '?' has
// no entry, which the error test needs.
const std::vector<std::string> kTableLines = {"41=A", "42=B", "43=C", "44=D", "45=E", "48=H", "4C=L", "4F=O",
                                              "20= ", "8081=AB", "/00", "*0D"};

ScriptOptions testOptions(std::map<std::string, std::string> files = {}) {
  ScriptOptions options;
  // The path is ignored, so the "t.tbl" named in the head needs no file on disk; each load gets a
  // newly built table that the caller owns.
  options.loadTable = [](const std::string&) { return std::make_unique<ScriptTable>(testing::tablesFrom(kTableLines)); };
  // The map is captured by value and so lives as long as the options. A path that is not in it
  // makes at() throw std::out_of_range, so a case that reads a file must list it.
  options.readFile = [files](const std::string& path) { return files.at(path); };
  return options;
}

const std::string kHead = "#VAR(T, TABLE)\n#ADDTBL(\"t.tbl\", T)\n#ACTIVETBL(T)\n";

ScriptPlan plan(const std::string& body, const ScriptOptions& options = testOptions()) {
  return planScript(kHead + body, options);
}

// Bytes that no write touches keep 0xEE, which lets an expected string such as "10 00 EE EE 12 00"
// prove that a gap was left alone.
std::vector<std::uint8_t> applied(const ScriptPlan& p, std::size_t size = 0x60) {
  std::vector<std::uint8_t> rom(size, 0xEE);
  // Writes are replayed in plan order and a later one overwrites an earlier one. The case where
  // text covers a pointer and a later pointer covers text depends on this order.
  for (const ScriptWrite& w : p.writes) {
    // A write past the end grows the image instead of failing, with the new gap also 0xEE. Both
    // sides are cast to signed 64-bit so that the sum does not mix signed and unsigned values.
    if (w.address + static_cast<std::int64_t>(w.bytes.size()) > static_cast<std::int64_t>(rom.size()))
      rom.resize(static_cast<std::size_t>(w.address) + w.bytes.size(), 0xEE);
    std::copy(w.bytes.begin(), w.bytes.end(), rom.begin() + w.address);
  }
  return rom;
}

// There is no bounds check: from + count must lie within the image, so callers pass applied() a
// size large enough for the stretch they read.
std::vector<std::uint8_t> at(const std::vector<std::uint8_t>& rom, std::size_t from, std::size_t count) {
  return {rom.begin() + static_cast<std::ptrdiff_t>(from), rom.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

struct PointerCase {
  const char* name;
  std::string body;      // after the table lines
  // An offset in the image, which must match the address given in the body's pointer command; as
  // many bytes are compared as expected holds.
  std::size_t where;     // where the pointer's bytes are
  const char* expected;  // hex
};

// Each pointer writer and mapping against bytes worked out by hand.
TEST(ScriptPointers, EachWriterAndMappingWritesTheBytesWorkedOutByHand) {
  // The third argument is subtracted from the file address, so a negative one adds: $1234 minus
  // $-8000000 is $08001234, stored low byte first as 34 12 00 08.
  const std::string gba = "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", $-8000000, 32)\n";
  // Worked examples: LoROM banks hold $8000 file bytes, so $19002 is bank 3 with $1002 left, shown
  // at $8000 + $1002 = $9002, giving 02 90 03. In the NES case $100 less the $10 header is $F0,
  // and subtracting $-8000 gives $80F0, stored as F0 80. With #STRINGALIGN(4) the pointer holds
  // the aligned start, $1234, and not the $1231 of the #JMP.
  const std::vector<PointerCase> cases = {
      {"W16 linear", "#JMP($1234)\n#W16($2)\nA<END>\n", 2, "34 12"},
      {"LoROM 24-bit: file 19002 is 03:9002", "#SMA(\"LOROM00\")\n#JMP($19002)\n#W24($2)\nA<END>\n", 2, "02 90 03"},
      {"LoROM at 80", "#SMA(\"LOROM80\")\n#JMP($19002)\n#W24($2)\nA<END>\n", 2, "02 90 83"},
      {"LoROM low half of a bank", "#SMA(\"LOROM00\")\n#JMP($8123)\n#W24($2)\nA<END>\n", 2, "23 81 01"},
      {"HiROM", "#SMA(\"HIROM\")\n#JMP($1234)\n#W24($2)\nA<END>\n", 2, "34 12 C0"},
      {"Game Boy bank 1", "#SMA(\"GB\")\n#JMP($5123)\n#W24($2)\nA<END>\n", 2, "23 51 01"},
      {"Game Boy bank 0", "#SMA(\"GB\")\n#JMP($1123)\n#W16($2)\nA<END>\n", 2, "23 11"},
      {"W32", "#JMP($12345)\n#W32($2)\nA<END>\n", 2, "45 23 01 00"},
      {"NES: header off, then the offsetting",
       "#HDR($10)\n#VAR(PTR, CUSTOMPOINTER)\n#CREATEPTR(PTR, \"LINEAR\", $-8000, 16)\n#JMP($100)\n#WRITE(PTR, $2)\nA<END>\n",
       2, "F0 80"},
      {"GBA", gba + "#JMP($1234)\n#WRITE(P, $4)\nA<END>\n", 4, "34 12 00 08"},
      {"GBA, -$ form", "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", -$8000000, 32)\n#JMP($1234)\n#WRITE(P, $4)\nA<END>\n",
       4, "34 12 00 08"},
      {"split low byte", "#SMA(\"LOROM00\")\n#JMP($19002)\n#WLB($2)\nA<END>\n", 2, "02"},
      {"split high byte", "#SMA(\"LOROM00\")\n#JMP($19002)\n#WHB($2)\nA<END>\n", 2, "90"},
      {"split bank byte", "#SMA(\"LOROM00\")\n#JMP($19002)\n#WBB($2)\nA<END>\n", 2, "03"},
      {"split upper byte of a GBA pointer", gba + "#JMP($1234)\n#WUB(P, $2)\nA<END>\n", 2, "08"},
      {"high word", "#SMA(\"HIROM\")\n#JMP($1234)\n#WHW($2)\nA<END>\n", 2, "C0 00"},
      {"high word of a custom pointer", gba + "#JMP($1234)\n#WHW(P, $2)\nA<END>\n", 2, "00 08"},
      {"custom low byte", gba + "#JMP($1234)\n#WLB(P, $2)\nA<END>\n", 2, "34"},
      {"custom bank byte", "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"HIROM\", 0, 24)\n#JMP($1234)\n#WBB(P, $2)\nA<END>\n",
       2, "C0"},
      {"8-bit custom pointer", "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", $1200, 8)\n#JMP($1234)\n#WRITE(P, $2)\nA<END>\n",
       2, "34"},
      {"big-endian", "#ENDIANSWAP(\"TRUE\")\n#JMP($1234)\n#W16($2)\nA<END>\n", 2, "12 34"},
      {"big-endian custom 24", "#ENDIANSWAP(\"TRUE\")\n#SMA(\"HIROM\")\n#JMP($1234)\n#W24($2)\nA<END>\n", 2, "C0 12 34"},
      {"a custom pointer keeps the header of its #CREATEPTR",
       "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#HDR($10)\n#JMP($100)\n#WRITE(P, $2)\n#W16($4)\nA<END>\n",
       2, "00 01 F0 00"},
      {"W16 through a custom pointer", gba + "#JMP($1234)\n#W16(P, $2)\nA<END>\n", 2, "34 12"},
      {"text written after a pointer covers it, a pointer after text covers the text",
       "#JMP($10)\n#W16($12)\nCDEH<END>\n#W16($11)\nL<END>\n", 0x10, "43 15 00 48 00 4C 00"},
      {"a pointer after text points past it", "#JMP($1230)\nAB<END>\n#W16($2)\nC<END>\n", 2, "33 12"},
      {"aligned strings", "#STRINGALIGN(4)\n#JMP($1231)\n#W16($2)\nA<END>\n", 2, "34 12"},
  };
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptPlan p = plan(c.body);
    // front() is evaluated only when the assertion fails, which is when the list has an element. A
    // failure here leaves the whole test, so the cases after it do not run.
    ASSERT_TRUE(p.refusals.empty()) << p.refusals.front();
    const auto expected = hexBytes(c.expected);
    // The image is $20000 bytes because the LoROM cases put their text at $19002; the pointer
    // itself sits near the start.
    EXPECT_EQ(at(applied(p, 0x20000), c.where, expected.size()), expected);
  }
}

struct TextCase {
  const char* name;
  std::string body;
  std::size_t where;
  const char* expected;
};

TEST(ScriptText, StringsLayOutAsAtlasWritesThem) {
  // Traced examples: with #STRINGALIGN(4) a start at $11 moves to $14 behind three zeros, and the
  // next string moves from $16 to $18. #EMBSET(0) at $10 keeps two bytes, CD<END> fills $12 to
  // $14, and #EMBWRITE(0) therefore stores $15. In the reverse order the target $12 is already
  // known when #EMBSET(3) comes, and less $-8000 it gives $8012.
  const std::vector<TextCase> cases = {
      {"longest text wins and line ends are ignored", "#JMP($10)\nAB\nC<END>\n", 0x10, "80 81 43 00"},
      {"tags, line-break token, WindHex tags", "#JMP($10)\n<$7F>($7E)<LINE>A<END>\n", 0x10, "7F 7E 0D 41 00"},
      {"#FIXEDLENGTH pads each string", "#FIXEDLENGTH(6, $20)\n#JMP($10)\nC<END>D<END>\n", 0x10,
       "43 00 20 20 20 20 44 00 20 20 20 20"},
      {"Pascal strings", "#STRTYPE(\"PASCAL\")\n#JMP($10)\nCD\n#PASCALLEN(2)\nE\n", 0x10, "02 43 44 01 00 45"},
      {"alignment pads with zeros", "#STRINGALIGN(4)\n#JMP($11)\nC<END>D<END>\n", 0x11, "00 00 00 43 00 00 00 44 00"},
      {"embedded pointer set first", "#EMBTYPE(\"LINEAR\", 16, $0)\n#JMP($10)\n#EMBSET(0)\nCD<END>\n#EMBWRITE(0)\nE<END>\n",
       0x10, "15 00 43 44 00 45 00"},
      {"embedded pointer written first", "#EMBTYPE(\"LINEAR\", 16, $-8000)\n#JMP($10)\nC<END>\n#EMBWRITE(3)\nD<END>\n#EMBSET(3)\n",
       0x10, "43 00 44 00 12 80"},
      {"pointer table with #AUTOWRITE",
       "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#VAR(L, POINTERTABLE)\n#PTRTBL(L, $0, 2, P)\n"
       "#AUTOWRITE(L, \"<END>\")\n#JMP($10)\nCD<END>E<END>\n",
       0x0, "10 00 13 00"},
      {"pointer table written by #WRITE", "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#VAR(L, POINTERTABLE)\n"
       "#PTRTBL(L, $0, 4, P)\n#JMP($10)\n#WRITE(L)\nC<END>\n#WRITE(L)\nD<END>\n",
       0x0, "10 00 EE EE 12 00"},
      {"pointer list", "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#VAR(L, POINTERLIST)\n"
       "#PTRLIST(L, \"list.txt\", P)\n#JMP($10)\n#WRITE(L)\nC<END>\n#WRITE(L)\nD<END>\n",
       0x0, "12 00 EE EE 10 00"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list gives one pointer address per line, hex with $ or plain decimal, and its comment
    // line takes no slot. The first #WRITE(L) thus goes to 4 and the second to 0, so the later
    // string's pointer comes first in the image.
    const ScriptPlan p = plan(c.body, testOptions({{"list.txt", "$4\n// the second\n0\n"}}));
    ASSERT_TRUE(p.refusals.empty()) << p.refusals.front();
    const auto expected = hexBytes(c.expected);
    EXPECT_EQ(at(applied(p), c.where, expected.size()), expected);
  }
}

TEST(ScriptRoom, ABoundedBlockIsRefusedByTheBytesOverAndNamesTheFirstStringToCross) {
  const ScriptPlan p = plan("#JMP($10, $13)\nCDE<END>\nCD<END>\n");
  ASSERT_EQ(p.refusals.size(), 1u);
  EXPECT_NE(p.refusals[0].find("3 bytes more than its room of 4"), std::string::npos) << p.refusals[0];
  EXPECT_NE(p.refusals[0].find("the string at line 6 (\"CD<END>\")"), std::string::npos) << p.refusals[0];
}

TEST(ScriptRoom, FillAndTheBlockReportCountWhatTheBlockHolds) {
  ScriptOptions options = testOptions();
  options.fill = 0xFF;
  const ScriptPlan p = plan("#JMP($10, $17)\n#W16($0)\nCD<END>\n#W16($2)\nC<END>\n", options);
  ASSERT_TRUE(p.refusals.empty());
  // The strings take 3 and 2 bytes of the 8, and the fill value covers the remaining 3. Without
  // options.fill those bytes would not be expected to be FF.
  EXPECT_EQ(at(applied(p), 0x10, 8), hexBytes("43 44 00 43 00 FF FF FF"));
  ASSERT_EQ(p.blocks.size(), 1u);
  const ScriptBlockReport& b = p.blocks[0];
  EXPECT_EQ(b.used, 5);
  // room() is dereferenced without a check, which needs a block whose #JMP gave an end address, as
  // this one does.
  EXPECT_EQ(*b.room(), 8);
  EXPECT_EQ(b.strings, 2);
  EXPECT_EQ(b.pointers, 2);
  EXPECT_EQ(b.longest, 3);
  EXPECT_EQ(b.longestLine, 6);
  EXPECT_EQ(b.filled, 3);
}

TEST(ScriptFreeSpace, AStringTooLongForItsBlockMovesToFreeSpaceWithItsPointer) {
  // The block holds 5 bytes. CDE<END> takes $10 to $13, CD<END> needs 3 where 1 is left and goes
  // to $40, and E, one byte without an end token, still fits at $14. A move therefore does not
  // close the block to later, shorter strings.
  const ScriptPlan p = plan("#FREE($40, $4F)\n#JMP($10, $14)\n#W16($0)\nCDE<END>\n#W16($2)\nCD<END>\n#W16($4)\nE\n");
  ASSERT_TRUE(p.refusals.empty()) << p.refusals.front();
  const auto rom = applied(p);
  EXPECT_EQ(at(rom, 0, 6), hexBytes("10 00 40 00 14 00"));
  EXPECT_EQ(at(rom, 0x10, 5), hexBytes("43 44 45 00 45"));
  EXPECT_EQ(at(rom, 0x40, 3), hexBytes("43 44 00"));
  ASSERT_EQ(p.moves.size(), 1u);
  EXPECT_EQ(p.moves[0].line, 9);
  // The place the string would have started at had it stayed, which is also where the next string
  // that fits is put.
  EXPECT_EQ(p.moves[0].from, 0x14);
  EXPECT_EQ(p.moves[0].to, 0x40);
  // The free space it took is not free for the next one.
  const ScriptPlan two = plan("#FREE($40, $45)\n#JMP($10, $10)\n#W16($0)\nCD<END>\n#W16($2)\nDE<END>\n");
  ASSERT_TRUE(two.refusals.empty());
  // The range $40 to $45 holds exactly two strings of 3 bytes, so the second starts at $43 and
  // ends on the range's last byte.
  EXPECT_EQ(at(applied(two), 0, 4), hexBytes("40 00 43 00"));
  EXPECT_EQ(at(applied(two), 0x40, 6), hexBytes("43 44 00 44 45 00"));
}

TEST(ScriptFreeSpace, FreeSpaceThatABlockWritesIsRefused) {
  // The second block writes D<END> at $20, inside the #FREE range, so a string moved there could
  // collide with it. One refusal is expected, for the overlap.
  const ScriptPlan p = plan("#FREE($20, $2F)\n#JMP($10, $11)\n#W16($0)\nCDE<END>\n#JMP($20)\nD<END>\n");
  ASSERT_EQ(p.refusals.size(), 1u);
  EXPECT_NE(p.refusals[0].find("a #FREE range overlaps the text"), std::string::npos) << p.refusals[0];
}

TEST(ScriptFreeSpace, AStringThatFitsNowhereIsRefusedWithTheRoomItLacks) {
  const ScriptPlan small = plan("#FREE($40, $41)\n#JMP($10, $11)\n#W16($0)\nCDE<END>\n");
  ASSERT_EQ(small.refusals.size(), 1u);
  EXPECT_NE(small.refusals[0].find("needs 4 bytes and fits nowhere"), std::string::npos) << small.refusals[0];
  EXPECT_NE(small.refusals[0].find("has 2 bytes left, 2 too few"), std::string::npos) << small.refusals[0];
  // A 16-bit LoROM pointer reaches its own bank only.
  const ScriptPlan bank = plan("#SMA(\"LOROM00\")\n#FREE($10000, $1FFFF)\n#JMP($10, $11)\n#W16($0)\nCDE<END>\n");
  // The range is large enough but starts at $10000, in bank 2, while the text is in bank 0. A
  // 16-bit pointer carries no bank byte, so the range is refused for reach and not for size.
  ASSERT_EQ(bank.refusals.size(), 1u);
  EXPECT_NE(bank.refusals[0].find("no #FREE range with room is within reach"), std::string::npos);
  const ScriptPlan sameBank = plan("#SMA(\"LOROM00\")\n#FREE($7000, $7FFF)\n#JMP($10, $11)\n#W16($0)\nCDE<END>\n");
  ASSERT_TRUE(sameBank.refusals.empty());
  // File address $7000 lies in bank 0 and is seen at $8000 + $7000 = $F000, stored as 00 F0.
  EXPECT_EQ(at(applied(sameBank, 0x8000), 0, 2), hexBytes("00 F0"));
}

struct ErrorCase {
  std::string body;
  std::int64_t line;
  std::int64_t column;
  const char* words;
};

TEST(ScriptErrors, MistakesNameTheirLineAndColumn) {
  const std::vector<ErrorCase> cases = {
      {"// a comment counts as a line\n#JUMP($10)\n", 5, 1, "#JUMP is no command"},
      {"#JMP(\"x\")\n", 4, 6, "#JMP takes (number) or (number, number)"},
      {"#JMP($10)\n  AB?C\n", 5, 5, "'?' has no entry in the table"},
      {"#JMP($10)\n#W16($1, $2, $3)\n", 5, 1, "#W16 takes"},
      {"AB\n", 4, 1, "a #JMP before it"},
      {"#VAR(E, EXTENSION)\n#LOADEXT(E, \"x.dll\")\n", 5, 1, "never does"},
      {"#EXECEXT(E, \"f\")\n", 4, 1, "never does"},
      {"#SMA(\"SNES\")\n", 4, 6, "none of LINEAR"},
      {"#JMP($10)  junk\n", 4, 12, "only a // comment"},
      {"#WRITE(Q, $1)\n", 4, 8, "'Q' is no variable"},
      {"#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 12)\n", 5, 28, "8, 16, 24 or 32"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      plan(c.body);
      // Reached only when planning did not throw. It records a failure without leaving the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
      EXPECT_EQ(error.column(), c.column) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
}

TableSet tfsTablesFrom(const std::string& file) {
  TableSet tables;
  // The format is passed explicitly as Tfs, and the indices are built once the entries are loaded,
  // before the set is handed to a caller.
  loadTableFileIn(tables, std::vector<std::uint8_t>(file.begin(), file.end()), std::nullopt, TableFormat::Tfs);
  buildIndices(tables);
  return tables;
}

ScriptOptions tfsOptions(const std::string& file) {
  ScriptOptions options;
  // The file's text is captured by value and parsed anew on each load, so the options do not
  // depend on the caller's string.
  options.loadTable = [file](const std::string&) { return std::make_unique<ScriptTable>(tfsTablesFrom(file)); };
  return options;
}

// A TFS table's keys of any length, its end tokens' texts (which #AUTOWRITE
// names, as in Atlas), "/HEX" as <END>, a linked entry's label and tags.
TEST(ScriptTfs, TextsOfAnyKeyLengthAndEndTokensWithTexts) {
  const std::string file = "41=A\n42=B\nF1F502=<Cecil>\n/FF=[end]\\n\n/FE\n*0D\n$F0=[w],1\n";
  const ScriptPlan p = plan(
      "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#VAR(L, POINTERTABLE)\n#PTRTBL(L, $0, 2, P)\n"
      "#AUTOWRITE(L, \"[end]\")\n#JMP($10)\n<Cecil>A[w]<$05>[end]\nB<END>\nA<LINE>[end]\n",
      tfsOptions(file));
  ASSERT_TRUE(p.refusals.empty());
  const auto rom = applied(p);
  // <Cecil> takes $10 to $12, A $13, [w]<$05> $14 and $15, and [end] $16. B<END> follows at $17,
  // so the third string starts at $19, the second address in the pointer table. The script's own
  // line ends add no bytes.
  EXPECT_EQ(at(rom, 0x10, 12), hexBytes("F1 F5 02 41 F0 05 FF 42 FE 41 0D FF"));
  // Only the strings that end with [end] write a pointer.
  EXPECT_EQ(at(rom, 0, 4), hexBytes("10 00 19 00"));
  // No end token of this table has the text [stop], so naming it in #AUTOWRITE is an error in the
  // script and throws instead of adding a refusal.
  EXPECT_THROW(plan("#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", 0, 16)\n#VAR(L, POINTERTABLE)\n"
                    "#PTRTBL(L, $0, 2, P)\n#AUTOWRITE(L, \"[stop]\")\n",
                    tfsOptions(file)),
               ScriptError);
}

// Random TFS tables over ROMs of their keys and stray bytes: the dumped
// script, inserted unedited, writes back every byte.
TEST(ScriptTfs, AnUneditedDumpGoesBackByteForByteThroughRandomTables) {
  // The fixed seed makes a failing round repeat, though std::uniform_int_distribution may draw
  // other numbers with another standard library.
  std::mt19937 random(24);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto key = [&] {
    std::string hex;
    // Key bytes are limited to 0 to 9 so that random keys often repeat or begin one another, which
    // puts the longest match to the test.
    for (int n = pick(1, 3); n > 0; --n) hex += byteToHex(static_cast<std::uint8_t>(pick(0, 9)));
    return pick(0, 4) == 0 ? std::string(1, static_cast<char>(std::tolower(hex[0]))) + hex.substr(1) : hex;
  };
  auto word = [&] {
    std::string text;
    // The signs are those that mean something in a script: tags use < and >, commands start with #
    // and comments with //. Texts made of them test whether the dump keeps text apart from syntax.
    for (int n = pick(0, 3); n > 0; --n) text += "ab<>#/ "[pick(0, 6)];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    std::string file;
    for (int line = pick(6, 16); line > 0; --line) {
      const int kind = pick(0, 11);
      if (kind == 0) file += "/" + key() + "=" + word() + (pick(0, 1) == 0 ? "\\n" : "") + "\n";
      else if (kind == 1) file += "/" + key() + "\n";
      else if (kind == 2) file += "*" + key() + (pick(0, 1) == 0 ? "" : "=" + word()) + "\n";
      else if (kind == 3) file += "$" + key() + "=" + word() + "," + std::to_string(pick(0, 2)) + "\n";
      else if (kind == 4) file += "!" + key() + "=[k],1\n";
      else file += key() + "=" + word() + (pick(0, 5) == 0 ? "\\n" : "") + "\n";
    }
    // Gives the switch entries, written as [k], a table to switch to.
    file += "@k\n01=z\n";
    const TableSet tables = tfsTablesFrom(file);
    const TfsTable& own = tables.active().tfs->tables.front();
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < 60) {
      const TfsEntry& e = own.entries[random() % own.entries.size()];
      // A stray byte may be 10, which no key contains, so units without an entry come up too. An
      // entry with an empty key would add nothing, so a stray byte stands in for it.
      if (random() % 4 == 0 || e.key.empty()) bytes.push_back(static_cast<std::uint8_t>(pick(0, 10)));
      else bytes.insert(bytes.end(), e.key.begin(), e.key.end());
    }
    const ScriptTable table{TableSet(tables)};
    MemoryStore rom(bytes);
    ScriptDumpRequest request;
    request.tablePath = "t.tbl";
    request.rangeStart = 0;
    // The end is inclusive, hence the minus one. The size is read from the bytes because a last
    // key of up to three bytes can carry them past 60.
    request.rangeEnd = static_cast<std::int64_t>(bytes.size()) - 1;
    const ScriptDump dump = writeScriptDump(table, rom, request);
    // The dump is planned without kHead, so it must itself contain the commands that load and
    // activate its table.
    const ScriptPlan p = planScript(dump.text, tfsOptions(file));
    ASSERT_TRUE(p.refusals.empty()) << file << "\n" << dump.text;
    // The image starts as 0xEE, a value the generated bytes never have, so a byte the dump left
    // out shows up as a difference. A write past the end grows the image and fails the comparison
    // by length.
    EXPECT_EQ(applied(p, bytes.size()), bytes) << "round " << round << "\n" << file << "\n" << dump.text;
  }
}

}  // namespace
}  // namespace vexilor
