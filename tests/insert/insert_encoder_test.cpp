/*
 * Checks how text is turned into the bytes and the pointer table of an insertion, and how
 * applyInsertion then writes both to a destination. Small tables with hand-worked hex pin down
 * single rules: line ends, tags, pairs, pointers and refusals. Random tables and sources are then
 * held against a reference procedure, against a dump that must come back as its own bytes, and,
 * for the fast path, against the same encoder with that path off. Random cases draw from a
 * generator with a fixed seed, so an added or removed draw changes the cases after it.
 */
#include "insert/insert_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal.h"
#include "dump/dump_decoder.h"
#include "insert/reference_insert_check.h"
#include "support/counting_store.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::crlfLines;
using testing::hexBytes;
using testing::expectInsertionAsReference;
using testing::referenceInsertText;
using testing::tablesFrom;
using testing::tfsTablesFrom;

// Each line gives a byte and its text. The last two give the line-break code FE and the end code
// FF, which have no text of their own here.
const std::vector<std::string> kLetters = {"41=A", "42=B", "43=C", "44=D", "60= ", "*FE", "/FF"};

// Takes the lines by value, so the shared kLetters stays as it is while a case adds lines to its
// own copy.
std::vector<std::string> with(std::vector<std::string> lines, std::initializer_list<std::string> more) {
  lines.insert(lines.end(), more);
  return lines;
}

// last = 0 stands for a preset's stretch: the whole source but a final line end.
struct EncodeCase {
  const char* name;
  std::vector<std::string> table;
  std::string source;
  // Positions count from 1 and the last one is included: "AB C" with 1 and 4 takes all four
  // characters.
  Position first;
  Position last;
  // Counts from 0, unlike the positions: it is the place of the first text byte in the
  // destination.
  std::int64_t startOffset;
  const char* text;      // hex
  // Two bytes per pointer, low byte first, so 3 is written "03 00".
  const char* pointers;  // hex, as the pointer table is written
};

TEST(InsertEncoder, EncodesTheCasesThatMatter) {
  // The table's place is given in hex and the pointer offset after the dash in decimal: "&100h-16"
  // subtracts 16, not 0x16.
  const auto pointerTable = with(kLetters, {"&100h-0"});
  // With offset 0 the pointers count from the start of the text, so a startOffset of 0x10 does not
  // show in them: strings of 3, 2 and 3 bytes start at 0, 3 and 5. With another offset they are
  // destination places less that offset: 0x20 - 16 gives 0x10 and 0x22 - 16 gives 0x12. 0x20 - 48
  // is -16, which in two bytes is FFF0, written "F0 FF".
  const std::vector<EncodeCase> cases = {
      {"letters and the blank's own slot", kLetters, "AB C", 1, 4, 0, "41 42 60 43", ""},
      {"a character without a slot is 20", kLetters, "AZ", 1, 2, 0, "41 20", ""},
      {"CR is the line break, LF after it skipped", kLetters, "A\r\nB", 1, 4, 0, "41 FE 42", ""},
      {"the character after CR is skipped whatever it is", kLetters, "A\rCB", 1, 4, 0, "41 FE 42", ""},
      {"a lone LF is dropped", kLetters, "A\nB", 1, 3, 0, "41 42", ""},
      {"* and / are their lowest slots", {"41=A", "*FE", "/FF", "/FA"}, "*/<END>\r\n", 1, 9, 0, "FE FA FF", ""},
      {"CR without a line-break code writes nothing", {"41=A", "/FF"}, "A\r\nA\rBA", 1, 7, 0, "41 41 41", ""},
      {"CR without any one-character text or line-break code", {"41=AB", "8140=<Sp>"}, "\r\nA", 1, 3, 0, "20",
       ""},
      {"hex tags take their leading digits", kLetters, "<$G1><$1G><$4a>", 1, 15, 0, "00 01 4A", ""},
      {"the L tag", kLetters, "<Lxxxx1F>A", 1, 10, 0, "18 1F 41", ""},
      {"lower-case e and other tags only drop the <", with(kLetters, {"65=e", "58=X"}), "<eA<XA", 1, 6, 0,
       "65 41 58 41", ""},
      {"pair mode between two D tags", with(kLetters, {"80=AB", "81=BA"}), "AB<DTE>\r\nABA<DTE>\r\nAB", 1, 21, 0,
       "41 42 80 41 41 42", ""},
      {"pairs may take the < of a tag", with(kLetters, {"82=B<"}), "<DTE>\r\nB<$41>", 1, 12, 0, "82 20 20 20", ""},
      {"a preset file ending in <END> CR LF: a pointer per string", pointerTable,
       "AB<END>\r\nC<END>\r\nBA<END>\r\n", 1, 0, 0x10, "41 42 FF 43 FF 42 41 FF", "00 00 03 00 05 00"},
      {"a manual stretch in a longer file points past its last string", pointerTable,
       "DDAB<END>\r\nCD<END>\r\nMORE TEXT HERE", 3, 20, 0, "41 42 FF 43 44 FF", "00 00 03 00 06 00"},
      {"a preset file's last character stays when it is no line end", pointerTable, "AB<END>\r\nCD", 1, 0, 0,
       "41 42 FF 43 44", "00 00"},
      {"<END> without an end code ends the string and writes no byte", {"41=A", "42=B", "&100h-0"},
       "AB<END>\r\nA<END>\r\nBA<END>\r\n", 1, 0, 0, "41 42 41 42 41", "00 00 02 00 03 00"},
      {"a pointer offset is subtracted", with(kLetters, {"&100h-16"}), "A<END>\r\nAA<END>\r\n", 1, 0, 0x20,
       "41 FF 41 41 FF", "10 00 12 00"},
      {"a pointer below the offset wraps", with(kLetters, {"&100h-48"}), "AB<END>\r\n", 1, 0, 0x20, "41 42 FF",
       "F0 FF"},
  };
  for (const EncodeCase& c : cases) {
    // Names the case in a failure message, since the assertions below are the same lines for the
    // whole list.
    SCOPED_TRACE(c.name);
    const TableSet tables = tablesFrom(c.table);
    MemoryStore source(bytesOf(c.source));
    const bool endsInLineEnd = !c.source.empty() && (c.source.back() == '\n' || c.source.back() == '\r');
    // The length is also the last character's position. "AB<END>\r\n" has 9 characters, so last
    // becomes 8, the CR, and the LF stays outside. One character is taken off even when the line
    // end has two.
    const Position last = c.last != 0 ? c.last : source.length() - (endsInLineEnd ? 1 : 0);
    const InsertEncoding encoding = encodeInsertion(tables, source, c.first, last, c.startOffset);
    // The message is reached only when the assertion fails, that is, when there is a refusal to
    // read it from. A failure here also ends the test, so later cases do not run.
    ASSERT_FALSE(encoding.refused()) << encoding.refusal->message;
    EXPECT_EQ(encoding.insertion.text, hexBytes(c.text));
    EXPECT_EQ(encoding.insertion.pointerTableBytes(), hexBytes(c.pointers));
    EXPECT_EQ(encoding.insertion.startOffset, c.startOffset);
  }
}

TEST(InsertEncoder, AStretchWhoseFirstPositionIsNotBelowItsLastWritesNothing) {
  // The table asks for pointers at offset 2, inside the four-byte destination below, so a pointer
  // table written for an empty stretch would show up there.
  const TableSet tables = tablesFrom(with(kLetters, {"&2h-0"}));
  MemoryStore source(bytesOf("ABCD<END>\r\n"));
  // Equal positions count as empty too, although the last position is otherwise included.
  for (Position last : {Position{3}, Position{2}}) {
    const InsertEncoding encoding = encodeInsertion(tables, source, 3, last, 0);
    ASSERT_FALSE(encoding.refused());
    EXPECT_TRUE(encoding.insertion.writesNothing());
    MemoryStore destination(hexBytes("11 22 33 44"));
    applyInsertion(encoding.insertion, destination);
    EXPECT_EQ(destination.bytes(), hexBytes("11 22 33 44"));
  }
}

TEST(InsertEncoder, ATextFileWithoutAnyCrIsReadAsCrLf) {
  const TableSet tables = tablesFrom(with(kLetters, {"&100h-0"}));
  struct Case {
    std::string file;
    const char* text;
    const char* pointers;
  };
  // Without a CR an LF acts as a full line end, so the first two files give the same bytes. A
  // single CR turns that off: in "A\nB\rC\n" the first LF is dropped, CR gives FE, C is skipped as
  // the character after CR, and the final LF is left out, which leaves 41 42 FE. "DAD\r\n" loses
  // only its LF, so its CR still gives FE. A file that is just "\n" gets no pointer, while "D"
  // gets one.
  const std::vector<Case> cases = {
      {"AB<END>\r\nC\r\nA<END>\r\n", "41 42 FF 43 FE 41 FF", "00 00 03 00"},
      {"AB<END>\nC\nA<END>\n", "41 42 FF 43 FE 41 FF", "00 00 03 00"},
      {"A\nB\rC\n", "41 42 FE", "00 00"},  // one CR: read exactly, the lone LF dropped
      {"", "", ""},
      // Only a final LF (or lone CR) is left out; any other last character is text.
      {"DAD", "44 41 44", "00 00"},
      {"D", "44", "00 00"},
      {"\n", "", ""},
      {"DAD\n", "44 41 44 FE", "00 00"},
      {"DAD\r\n", "44 41 44 FE", "00 00"},
      {"DA\nD", "44 41 FE 44", "00 00"},
      {"DA\r\nD\r", "44 41 FE 44", "00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MemoryStore file(bytesOf(c.file));
    const InsertEncoding encoding = encodeTextFile(tables, file, 0x10);
    ASSERT_FALSE(encoding.refused());
    EXPECT_EQ(encoding.insertion.text, hexBytes(c.text));
    EXPECT_EQ(encoding.insertion.pointerTableBytes(), hexBytes(c.pointers));
  }
}

// The manual insertion's ROM stretch from any start, and a text file with CR LF
// or LF line ends: every read goes to a page-aligned buffer at a page offset of
// the file, and the file is read about once.
TEST(InsertEncoder, ReadsItsSourceInPageAlignedBlocks) {
  const TableSet tables = tablesFrom(kLetters);
  for (const char* lineEnd : {"\r\n", "\n"}) {
    std::string text;
    // Builds at least 3 MiB, so that the file cannot be covered by a block of 1 MiB or less. One
    // line in three ends a string; the line length of 9 or 5 with CR LF, and 8 or 4 with LF, moves
    // tags and line ends to many places relative to the blocks.
    for (int line = 0; text.size() < (std::size_t{3} << 20); ++line) text += (line % 3 == 0 ? "AB<END>" : "CDA") + std::string(lineEnd);
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    testing::CountingStore file(bytesOf(text));
    const InsertEncoding whole = encodeTextFile(tables, file, 0);
    ASSERT_FALSE(whole.refused());
    EXPECT_EQ(file.unalignedBuffers, 0);
    EXPECT_EQ(file.unalignedOffsets, 0);
    EXPECT_LT(file.bytesRead, file.length() * 4);  // the CR check, the LF count, the encoding
    // Position 1 is offset 0, a page start. Position 5000 is the odd offset 4999, where no page
    // can start, and the last one lies four bytes before the 1 MiB mark, so the stretch crosses it
    // almost at once.
    for (Position first : {Position{1}, Position{5000}, Position{(1 << 20) - 3}}) {
      // A new store for each start, because the counters add up over a store's life and the bound
      // below is for one encoding.
      testing::CountingStore rom(bytesOf(text));
      const InsertEncoding stretch = encodeInsertion(tables, rom, first, rom.length() - 10, 0);
      ASSERT_FALSE(stretch.refused());
      EXPECT_EQ(rom.unalignedBuffers, 0) << first;
      EXPECT_EQ(rom.unalignedOffsets, 0) << first;
      // Allows the bytes from first to the end of the file, plus four pages for widening the reads
      // to page edges. Reading the part before a late first position would break the bound.
      EXPECT_LT(rom.bytesRead, rom.length() - first + 1 + 4 * static_cast<std::int64_t>(kMemoryPageBytes)) << first;
    }
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> table;
  std::string source;
  // Compared as a value, while the message is only required not to be empty, so its wording can
  // change without touching this test.
  InsertRefusalReason reason;
};

TEST(InsertEncoder, RefusesWhatCannotBeWrittenRight) {
  // 65535 letters and one end code make 65536 bytes, so the second string starts one past the
  // largest distance that two bytes can hold.
  const std::string farString = std::string(65535, 'A') + "<END>\r\nAB<END>\r\n";
  const std::vector<RefusalCase> cases = {
      {"a negative pointer offset", with(kLetters, {"&100h--5"}), "ABC", InsertRefusalReason::NegativePointerOffset},
      {"a string 65536 bytes after the start", with(kLetters, {"&0h-0"}), farString,
       InsertRefusalReason::PointerTooFar},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TableSet tables = tablesFrom(c.table);
    MemoryStore source(bytesOf(c.source));
    // The start offset of 0x40 must not matter to the distance, which counts from the first text
    // byte when the pointer offset is 0.
    const InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length() - 1, 0x40);
    ASSERT_TRUE(encoding.refused());
    EXPECT_EQ(encoding.refusal->reason, c.reason);
    EXPECT_FALSE(encoding.refusal->message.empty());
  }
}

TEST(InsertEncoder, PointerDistancesUpTo65535Fit) {
  const TableSet tables = tablesFrom(with(kLetters, {"&0h-0"}));
  // One letter less than in the refused case: 65534 letters and the end code put the second string
  // at 65535, which is still written, as FF FF.
  MemoryStore source(bytesOf(std::string(65534, 'A') + "<END>\r\nAB<END>\r\n"));
  const InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length() - 1, 0x40);
  ASSERT_FALSE(encoding.refused());
  EXPECT_EQ(encoding.insertion.pointerTableBytes(), hexBytes("00 00 FF FF"));
}

TEST(InsertEncoder, ThePointerTableIsWrittenLastAndWinsWhereTheyOverlap) {
  // The pointer table goes to offset 2 while the text starts at offset 1 and is 10 bytes long, so
  // the four pointer bytes fall inside the text.
  const TableSet tables = tablesFrom(with(kLetters, {"&2h-0"}));
  const std::string text = "ABCD<END>\r\nDCBA<END>\r\n";
  MemoryStore source(bytesOf(text));
  // The filler shows which bytes stay untouched: offset 0 before the text and offsets 11 and 12
  // after it.
  MemoryStore expected(hexBytes("EE EE EE EE EE EE EE EE EE EE EE EE EE"));
  MemoryStore actual(expected.bytes());
  ASSERT_FALSE(referenceInsertText(tables, source, 1, source.length() - 1, expected, 1));
  const InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length() - 1, 1);
  ASSERT_FALSE(encoding.refused());
  applyInsertion(encoding.insertion, actual);
  EXPECT_EQ(actual.bytes(), expected.bytes());
  // The text alone would give 41 42 43 44 FF from offset 1. The pointers 0 and 5 then replace 42
  // 43 44 FF at offsets 2 to 5. The literal bytes also keep the encoder and the reference from
  // agreeing on a common mistake.
  EXPECT_EQ(actual.bytes(), hexBytes("EE 41 00 00 05 00 44 43 42 41 FF EE EE"));
}

TEST(InsertEncoder, PositionsBelowOneAreRefusedBeforeAnythingIsWritten) {
  const TableSet tables = tablesFrom(kLetters);
  MemoryStore source(bytesOf("ABC"));
  // Offset -1 is position 0, so the first byte has no place, while the second would fit at
  // position 1. Encoding accepts this; the refusal comes when the insertion is applied.
  const InsertEncoding encoding = encodeInsertion(tables, source, 1, 2, -1);
  ASSERT_FALSE(encoding.refused());
  MemoryStore destination(hexBytes("11 22"));
  EXPECT_THROW(applyInsertion(encoding.insertion, destination), FatalError);
  // Both bytes must be as before: a check made byte by byte during the writing could leave the
  // destination half changed.
  EXPECT_EQ(destination.bytes(), hexBytes("11 22"));
}

// Tables and sources built from few characters, so that tags, pairs, line ends,
// zero bytes and slots past the scan bounds meet often.
class RandomInsertions {
 public:
  // The same seed repeats the same cases with one standard library. Another library may give
  // others, since the standard fixes the numbers of mt19937 but not how uniform_int_distribution
  // uses them.
  explicit RandomInsertions(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, because the distribution is undefined for an upper
  // bound below its lower one; callers that pass a length therefore add to it first.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  TableSet table() {
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // It must be changed together with the characters and with the below(12) that picks from them.
    static constexpr std::string_view kTextCharacters("AB<$ELD>\n\0x*", 12);
    static constexpr std::string_view kHexCharacters = "0123456789abcdefABCDEFG ";
    TableSet tables;
    TranslationTable& t = tables.active();
    // Slots count from 1 and slot n stands for byte n - 1, which leaves 0 free to mean no slot in
    // the fields further down. About a third of the slots stay empty.
    for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
      if (below(3) == 0) continue;
      std::string text;
      // Seven in ten texts have one character. The others have none, two or three, so a slot can
      // hold a code with an empty text.
      const int length = below(10) < 6 ? 1 : below(4);
      for (int i = 0; i < length; ++i) text += kTextCharacters[static_cast<std::size_t>(below(12))];
      t.singleText[slot] = text;
      // Seven in ten slots get the hex of their own byte. Two in ten get two random characters,
      // which may be "G" or a blank and so no hex digits, and one in ten gets no hex at all.
      const int hexKind = below(10);
      if (hexKind < 7) {
        t.singleHex[slot] = byteToHex(static_cast<std::uint8_t>(slot - 1));
      } else if (hexKind < 9) {
        t.singleHex[slot] = {kHexCharacters[static_cast<std::size_t>(below(24))],
                             kHexCharacters[static_cast<std::size_t>(below(24))]};
      }
    }
    const std::string lineBreaks[] = {"  ", "", "FE", "0d", "G1", "7f"};
    // The first two choices are blank or empty and get slot 0. For the others the slot is drawn
    // apart from the hex, so the two need not name the same byte.
    const int lineBreak = below(6);
    t.lineBreakHex1 = lineBreaks[lineBreak];
    // A "*" line sets both; now and then a table holds the text without the slot.
    t.lineBreakSlot1 = lineBreak < 2 || below(8) == 0 ? 0 : 1 + below(256);
    t.endSlot1 = below(5) == 0 ? 0 : 1 + below(256);
    tables.pointerTableStart = below(5) < 2 ? 0 : 1 + below(40);
    // Half the tables have offset 0. The others get up to 70000, which can exceed what two bytes
    // hold, or a negative one, which must be refused, or 65536, which leaves the low 16 bits of a
    // pointer as they were.
    const int offsetKind = below(10);
    tables.pointerOffset = offsetKind < 5   ? 0
                           : offsetKind < 8 ? 1 + below(70000)
                           : offsetKind < 9 ? -1 - below(5)
                                            : 65536;
    // The usual count comes up three times in five. With 0 no slot lies within the scan, and with
    // the full slot count none lies past it.
    const int scanCounts[] = {kSingleScanCount, kSingleScanCount, kSingleScanCount, 0, kSingleSlotCount};
    tables.singleScanCount = scanCounts[below(5)];
    // Comes after the slots and scan counts are set, as in roundTripTable, which also fills its
    // table by hand and not from a file.
    buildIndices(tables);
    return tables;
  }

  std::string source() {
    // Given with its length for the zero byte, as in table(). Here CR is included, so a lone CR, a
    // lone LF and CR before another character occur as well.
    static constexpr std::string_view kCharacters("AB<$ELD>\r\n\0xG1", 14);
    std::string text;
    const int pieces = below(60);
    for (int p = 0; p < pieces; ++p) {
      // Five in eight pieces are single characters. The "<Lxxxx4" piece has no second digit and no
      // ">", so its tag takes whatever comes next, or meets the end of the source.
      switch (below(8)) {
        case 0:
          text += "<END>\r\n";
          break;
        case 1:
          text += std::string("<$") + kCharacters[static_cast<std::size_t>(below(14))] + "F>";
          break;
        case 2:
          text += below(2) ? "<DTE>\r\n" : "<Lxxxx4";
          break;
        default:
          text += kCharacters[static_cast<std::size_t>(below(14))];
      }
    }
    return text;
  }

  std::vector<std::uint8_t> bytes(int count) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    for (auto& b : out) b = static_cast<std::uint8_t>(below(256));
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(InsertEncoder, AgreesWithThePlainProcedureOnRandomSources) {
  RandomInsertions random(20240611);
  // The small blocks put an edge inside nearly every tag and line end; the largest holds a whole
  // source at once.
  const std::size_t blocks[] = {1, 2, 3, 7, 64, std::size_t{1} << 20};
  for (int round = 0; round < 300; ++round) {
    const TableSet tables = random.table();
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " trial " << trial);
      const std::string text = random.source();
      MemoryStore source(bytesOf(text));
      const auto length = static_cast<Position>(text.size());
      // Runs from 1 to three past the end, so stretches that start outside the source are tried
      // too.
      const Position first = 1 + random.below(static_cast<int>(length) + 3);
      // One time in four it stops before the last character, as for a preset. Otherwise it runs
      // from two below first, an empty stretch, to well past the end of the source.
      const Position last = random.below(4) == 0 ? length - 1 : first - 2 + random.below(static_cast<int>(length) + 5);
      const std::int64_t startOffset = random.below(50);
      // The destination has 0 to 99 bytes and the text starts at 0 to 49, so an insertion may fall
      // inside it, run over its end or start beyond it.
      const std::vector<std::uint8_t> before = random.bytes(random.below(100));
      // An ASSERT inside a helper returns only from that helper. The wrapper ends the test at the
      // first trial that disagrees.
      ASSERT_NO_FATAL_FAILURE(
          expectInsertionAsReference(tables, source, first, last, before, startOffset, blocks[random.below(6)]));
    }
  }
}

// A table of one-character texts, each owned by a single byte, with a line break
// and an end code: what the dump writes for it comes back as the same bytes.
struct RoundTripTable {
  TableSet tables;
  std::vector<std::uint8_t> textBytes;
  // Bytes without an entry. The dump has to spell them in a way that the encoder turns back into
  // the same byte.
  std::vector<std::uint8_t> unknownBytes;
  std::uint8_t lineBreak = 0;
  std::uint8_t endCode = 0;
};

// Shuffles the 256 byte values and gives the first to the line break and the second to the end
// code; up to 120 of the rest each get a character of their own. No character may occur twice: the
// encoder takes the lowest slot for a text, so the higher byte would not come back.
RoundTripTable roundTripTable(RandomInsertions& random) {
  RoundTripTable r;
  std::vector<std::uint8_t> values(256);
  for (int v = 0; v < 256; ++v) values[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  std::vector<std::uint8_t> characters;
  // Leaves out what would be read as something else: the zero byte, CR and LF, the "<" that starts
  // tags, and "*" and "/", which are the texts of the two control slots. That leaves 250
  // characters, enough for the 120 that can be asked for.
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n' && c != '<' && c != '*' && c != '/') characters.push_back(static_cast<std::uint8_t>(c));
  // Swaps each place, from the last down to the second, with one at or below it, which makes all
  // orders equally likely. Both shuffles draw from the shared generator, so the seed fixes them
  // too.
  for (std::size_t i = values.size(); i > 1; --i)
    std::swap(values[i - 1], values[static_cast<std::size_t>(random.below(static_cast<int>(i)))]);
  for (std::size_t i = characters.size(); i > 1; --i)
    std::swap(characters[i - 1], characters[static_cast<std::size_t>(random.below(static_cast<int>(i)))]);

  TranslationTable& t = r.tables.active();
  r.lineBreak = values[0];
  r.endCode = values[1];
  const std::string lineBreakHex = byteToHex(r.lineBreak);
  const std::string endHex = byteToHex(r.endCode);
  t.lineBreakHex1 = t.lineBreakHex2 = lineBreakHex;
  // The slot is the byte plus 1, as for the texts: line break FE would be slot 255.
  t.lineBreakSlot1 = t.lineBreakSlot2 = r.lineBreak + 1;
  t.singleText[r.lineBreak + 1] = "*";
  t.singleHex[r.lineBreak + 1] = lineBreakHex;
  t.endHex1 = t.endHex2 = endHex;
  t.endSlot1 = t.endSlot2 = r.endCode + 1;
  t.singleText[r.endCode + 1] = "/";
  t.singleHex[r.endCode + 1] = endHex;

  const int textCount = 1 + random.below(120);
  for (int i = 0; i < 254; ++i) {
    const std::uint8_t v = values[static_cast<std::size_t>(i + 2)];
    if (i < textCount) {
      t.singleText[v + 1] = std::string(1, static_cast<char>(characters[static_cast<std::size_t>(i)]));
      t.singleHex[v + 1] = byteToHex(v);
      r.textBytes.push_back(v);
    } else {
      r.unknownBytes.push_back(v);
    }
  }
  r.tables.singleScanCount = kSingleScanCount;
  r.tables.controlCodeScanCount = kControlCodeCapacity;
  buildIndices(r.tables);
  return r;
}

TEST(InsertEncoder, ADumpInsertedWithTheSameTableGivesBackItsBytes) {
  RandomInsertions random(77);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const RoundTripTable r = roundTripTable(random);
    // Strings that each end with the end code; the last one is not empty, since
    // the dump starts no string at the stretch's last byte.
    std::vector<std::uint8_t> stretch;
    const int strings = 1 + random.below(6);
    for (int s = 0; s < strings; ++s) {
      // The last string gets at least one unit; the earlier ones may be empty, which puts two end
      // codes next to each other.
      const int units = (s == strings - 1 ? 1 : 0) + random.below(20);
      for (int u = 0; u < units; ++u) {
        // About six in ten units are text bytes, two are line breaks and two are bytes without an
        // entry. At most 120 of 254 values have a text, so there are at least 134 of the last kind
        // to choose from.
        const int kind = random.below(10);
        if (kind < 6) {
          stretch.push_back(r.textBytes[static_cast<std::size_t>(random.below(static_cast<int>(r.textBytes.size())))]);
        } else if (kind < 8 || r.unknownBytes.empty()) {
          stretch.push_back(r.lineBreak);
        } else {
          stretch.push_back(
              r.unknownBytes[static_cast<std::size_t>(random.below(static_cast<int>(r.unknownBytes.size())))]);
        }
      }
      stretch.push_back(r.endCode);
    }
    // Up to 19 random bytes on each side of the stretch show that the dump keeps to the positions
    // it is given.
    std::vector<std::uint8_t> romBytes = random.bytes(random.below(20));
    const auto start = static_cast<Position>(romBytes.size()) + 1;
    romBytes.insert(romBytes.end(), stretch.begin(), stretch.end());
    const std::vector<std::uint8_t> tail = random.bytes(random.below(20));
    romBytes.insert(romBytes.end(), tail.begin(), tail.end());
    MemoryStore rom(romBytes);

    StringDumpOutput dump;
    // The last position is included: with 5 bytes in front and a stretch of 8, it runs from 6 to
    // 13.
    decodeDump(r.tables, rom, start, start + static_cast<Position>(stretch.size()) - 1, dump);
    MemoryStore text(bytesOf(dump.text));
    // Stops one short of the end of the dump, as the preset cases do for a text that ends in a
    // line end. The position start becomes the offset start - 1.
    const InsertEncoding encoding = encodeInsertion(r.tables, text, 1, text.length() - 1, start - 1);
    ASSERT_FALSE(encoding.refused());
    EXPECT_EQ(encoding.insertion.text, stretch) << dump.text;
  }
}


// The tight loop for runs of plain bytes (with line ends and hex tags in
// place) against the unit-by-unit way: the same result in every field, on
// long random texts with tables of random maps, window edges anywhere, a
// sink or none, and both encodings of characters.
void expectSameEncoding(const InsertEncoding& fast, const InsertEncoding& slow) {
  // Must be fatal: if just one side were refused, the comparison below would read a refusal that
  // the other does not have.
  ASSERT_EQ(fast.refused(), slow.refused());
  if (fast.refused()) {
    EXPECT_EQ(fast.refusal->reason, slow.refusal->reason);
    EXPECT_EQ(fast.refusal->sourcePosition, slow.refusal->sourcePosition);
    EXPECT_EQ(fast.refusal->destinationOffset, slow.refusal->destinationOffset);
    EXPECT_EQ(fast.refusal->line, slow.refusal->line);
    EXPECT_EQ(fast.refusal->column, slow.refusal->column);
  }
  // Compared after a refusal as well, so both ways must also leave the same partial result.
  const EncodedInsertion& a = fast.insertion;
  const EncodedInsertion& b = slow.insertion;
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.textLength, b.textLength);
  EXPECT_EQ(a.endPosition, b.endPosition);
  EXPECT_EQ(a.pointers, b.pointers);
  EXPECT_EQ(a.missingCount, b.missingCount);
  // Fatal for the sake of the loop, which indexes both lists by the size of the first.
  ASSERT_EQ(a.missing.size(), b.missing.size());
  for (std::size_t i = 0; i < a.missing.size(); ++i) {
    EXPECT_EQ(a.missing[i].sourcePosition, b.missing[i].sourcePosition);
    EXPECT_EQ(a.missing[i].line, b.missing[i].line);
    EXPECT_EQ(a.missing[i].column, b.missing[i].column);
    EXPECT_EQ(a.missing[i].destinationOffset, b.missing[i].destinationOffset);
  }
}

// The fast path against the place-by-place one on the same text and buffers:
// the same encoding, and the same pieces handed to a sink (when given one),
// with the vector build (where the processor has it) and the plain one.
void expectFastPathAgrees(const TableSet& tables, ByteStore& source, Position first, Position last,
                          std::int64_t startOffset, const InsertBuffers& buffers, bool sink) {
  std::vector<std::uint8_t> fastSunk;
  std::vector<std::uint8_t> slowSunk;
  InsertBuffers fast = buffers;
  InsertBuffers slow = buffers;
  // The copies differ in the fast path and, below, in the vector build and the sink. Block size,
  // limit, match and the handling of missing characters stay the same on both sides.
  slow.fastPath = false;
  if (sink) {
    // Joins the pieces in the order they arrive and leaves the offsets aside, so the bytes are
    // compared and not where the pieces were cut.
    fast.textSink = [&](std::int64_t, std::span<const std::uint8_t> b) { fastSunk.insert(fastSunk.end(), b.begin(), b.end()); };
    slow.textSink = [&](std::int64_t, std::span<const std::uint8_t> b) { slowSunk.insert(slowSunk.end(), b.begin(), b.end()); };
  }
  const InsertEncoding slowResult = encodeInsertion(tables, source, first, last, startOffset, slow);
  for (const bool vector : {true, false}) {
    // The sink appends to the same vector on both passes, so without this the second pass would be
    // compared with its bytes behind those of the first.
    fastSunk.clear();
    fast.vectorPath = vector;
    const InsertEncoding fastResult = encodeInsertion(tables, source, first, last, startOffset, fast);
    ASSERT_NO_FATAL_FAILURE(expectSameEncoding(fastResult, slowResult));
    // A refused text may have handed over pieces of other sizes before it stopped.
    if (!fastResult.refused()) {
      EXPECT_EQ(fastSunk, slowSunk);
    }
  }
}

// A text for those comparisons: long runs of pieces between line ends, tags,
// odd bytes and a character of several bytes.
template <typename Below>
std::string randomPlainRunText(Below& below, int maxPieces, int longRun, int shortRun,
                               const std::vector<std::string>& pieces, const std::array<const char*, 8>& tags,
                               const std::string& wide) {
  std::string text;
  const int count = 1 + below(maxPieces);
  for (int p = 0; p < count; ++p) {
    // Twelve in twenty pieces are runs, two are CR LF, and one each is a lone CR or LF, a tag, a
    // random byte and the wide character. The remaining two are blanks, which may or may not have
    // an entry.
    const int kind = below(20);
    if (kind < 12) {
      // One run in ten is drawn from the long range. The others stay short, so that runs also
      // break off soon after they start.
      const int run = below(10) == 0 ? below(longRun) : below(shortRun);
      // A table can end up without any pieces. Then "x" stands in, since below(0) must not be
      // called.
      for (int i = 0; i < run; ++i)
        text += pieces.empty() ? "x" : pieces[static_cast<std::size_t>(below(static_cast<int>(pieces.size())))];
    } else if (kind < 14) {
      text += "\r\n";
    } else if (kind == 14) {
      text += below(2) ? "\r" : "\n";
    } else if (kind == 15) {
      text += tags[static_cast<std::size_t>(below(8))];
    } else if (kind == 16) {
      text += static_cast<char>(below(256));
    } else if (kind == 17) {
      text += wide;
    } else {
      text += " ";
    }
  }
  return text;
}

TEST(InsertEncoder, TheFastPathForPlainRunsEncodesAsUnitByUnit) {
  std::mt19937 rng(4711);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::size_t blocks[] = {1, 5, 9, 17, 40, 4096, std::size_t{1} << 20};
  for (int round = 0; round < 200; ++round) {
    // A table: most of printable ASCII mapped to random bytes, some bytes left
    // out, now and then a character spelt by a two-byte entry, UTF-8 letters.
    const bool utf8 = below(4) == 0;
    std::vector<std::string> lines;
    std::string mapped;
    for (int c = 0x20; c < 0x7F; ++c) {
      // "<" is left out because it starts tags, and about one character in ten to have some
      // without a slot. Those stay out of the runs, but the random bytes and tags can still bring
      // them in.
      if (c == '<' || below(10) == 0) continue;
      lines.push_back(byteToHex(static_cast<std::uint8_t>(below(256))) + "=" + static_cast<char>(c));
      mapped += static_cast<char>(c);
    }
    if (below(3) == 0) lines.push_back(byteToHex(static_cast<std::uint8_t>(below(256))) + "=" + "\x7F");
    // "~" often has a one-byte entry from the loop above as well. Where that was left out, this
    // two-byte entry is the one that spells it.
    if (below(3) == 0) lines.push_back("E0" + byteToHex(static_cast<std::uint8_t>(below(256))) + "=~");
    if (utf8) lines.push_back("A5=é");
    if (below(4) != 0) lines.push_back("*" + byteToHex(static_cast<std::uint8_t>(below(256))));
    if (below(4) != 0) lines.push_back("/" + byteToHex(static_cast<std::uint8_t>(below(256))));
    if (below(3) == 0) lines.push_back("&0h" + std::to_string(below(3)));
    const TableSet tables = utf8 ? tablesFrom(lines, TextEncoding::Utf8) : tablesFrom(lines);

    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " trial " << trial);
      std::vector<std::string> characters;
      for (char c : mapped) characters.emplace_back(1, c);
      // é: UTF-8, or two bytes of code page 437.
      const std::string text = randomPlainRunText(below, 400, 300, 40, characters,
                                                  {"<$F0>", "<$1e>", "<$G1>", "<$7", "<END>\r\n", "<DTE>", "<L00004>", "<x"},
                                                  "\xC3\xA9");
      MemoryStore source(bytesOf(text));
      const auto length = static_cast<Position>(text.size());
      // Starts near the front, at most one past the 20th character or past the end of a shorter
      // text, so most of the text is left to encode.
      const Position first = 1 + below(static_cast<int>(std::min<Position>(length, 20)) + 1);
      const Position last = below(3) == 0 ? length : first + below(static_cast<int>(length) + 3);
      InsertBuffers buffers{blocks[below(7)]};
      // The limit runs from 0 to a little above the text's length, so it can fall anywhere in a
      // run or not be reached.
      if (below(4) == 0) buffers.limit = below(static_cast<int>(length) + 10);
      buffers.refuseMissing = below(5) == 0;
      const bool sink = below(2) == 0;
      const std::int64_t startOffset = below(100);
      ASSERT_NO_FATAL_FAILURE(expectFastPathAgrees(tables, source, first, last, startOffset, buffers, sink));
    }
  }
}

// The longest and the shortest match's loop over places with one choice each
// against the place-by-place way, on random tables of both dialects: letters
// under random keys, some left out, longer texts that start with some of
// them (ties among them), characters spelt only by pairs, texts of "<" and of
// line ends, ends and line breaks with and without texts, and characters of
// UTF-8 and Shift-JIS; texts of those pieces and of odd bytes.
TEST(InsertEncoder, TheFastPathOfTheLongestAndShortestMatchEncodesAsPlaceByPlace) {
  std::mt19937 rng(815);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Three in four keys of a Tfs table have one byte and the rest two or three. In a Classic table
  // one key in six has two bytes and the rest one.
  const auto key = [&](bool tfs) {
    std::string hex;
    const int length = tfs ? 1 + (below(4) == 0 ? 1 + below(2) : 0) : 1 + (below(6) == 0);
    for (int k = 0; k < length; ++k) hex += byteToHex(static_cast<std::uint8_t>(below(256)));
    return hex;
  };
  const std::size_t blocks[] = {1, 5, 9, 17, 40, 4096, std::size_t{1} << 20};
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCD 0123.,<>[]$";
  for (int round = 0; round < 160; ++round) {
    const bool tfs = below(2) == 0;
    const TextEncoding encoding =
        below(4) != 0 ? TextEncoding::Cp437 : (below(2) ? TextEncoding::Utf8 : TextEncoding::ShiftJis);
    // Both have two bytes. The second byte of the Shift-JIS one is 0x41, the same as "A", so a
    // loop that looked at single bytes could take it for that letter. In code page 437 the same
    // two bytes are two characters.
    const std::string wide = encoding == TextEncoding::Utf8 ? "\xC3\xA9" : "\x83\x41";  // é or ア
    std::vector<std::string> lines;
    std::vector<std::string> texts;  // what the text is made of
    for (char c : letters) {
      // Half of the tables may have an entry for "<", where a character and the start of a tag
      // compete for the same place.
      if ((c == '<' && below(2) == 0) || below(8) == 0) continue;
      lines.push_back(key(tfs) + "=" + std::string(1, c));
      texts.emplace_back(1, c);
    }
    if (below(2) == 0) lines.push_back("E0" + byteToHex(static_cast<std::uint8_t>(below(256))) + "=~");
    if (encoding != TextEncoding::Cp437) lines.push_back(key(tfs) + "=" + wide);
    const int longer = below(8);
    for (int n = 0; n < longer; ++n) {
      std::string text;
      const int length = below(8) == 0 ? 17 + below(12) : 2 + below(3);  // some longer than a window's lookahead
      // Draws from all the letters, also those left without an entry, so a longer text can be the
      // only way to write some of its characters.
      for (int k = 0; k < length; ++k) text += letters[static_cast<std::size_t>(below(static_cast<int>(letters.size())))];
      if (below(6) == 0) text = "<" + text;
      if (encoding != TextEncoding::Cp437 && below(4) == 0) text += wide;
      lines.push_back(key(tfs) + "=" + text);
      if (below(3) == 0) lines.push_back(key(tfs) + "=" + text);  // a tie: the fewest, then the lowest bytes
      texts.push_back(text);
    }
    const std::string code = byteToHex(static_cast<std::uint8_t>(0xF0 + below(16)));
    if (below(4) != 0) lines.push_back("*" + code);
    if (below(4) != 0) lines.push_back("/" + byteToHex(static_cast<std::uint8_t>(0xF0 + below(16))));
    if (tfs) {
      const char* tokens[] = {"*FD=<nl>", "/FC=<end>\\n", "/[stop]", "$F0=[area],1", "10=Hi\\n", "11=\\nab",
                              "*FB=\\n", "12=\\n", "/FA=%"};
      // Goes with tokens by index and holds what to put in the text for each one. Tokens that are
      // only a line end have an empty label and add no piece, as the text gets its line ends on
      // its own.
      const char* labels[] = {"<nl>", "<end>", "[stop]", "[area]", "Hi", "ab", "", "", "%"};
      for (int n = below(5); n > 0; --n) {
        const int t = below(9);
        lines.push_back(tokens[t]);
        if (*labels[t]) texts.push_back(labels[t]);
      }
    } else if (below(3) == 0) {
      lines.push_back("&0h" + std::to_string(below(3)));
    }
    std::string file;
    for (const std::string& line : lines) file += line + (tfs ? "\n" : "\r\n");
    TableSet tables;
    loadTableFileIn(tables, bytesOf(file), encoding, tfs ? TableFormat::Tfs : TableFormat::Classic);
    buildIndices(tables);
    // The "&" lines above go only into Classic tables, so a Tfs table gets its pointer table here,
    // after loading.
    if (tfs && below(3) == 0) tables.pointerTableStart = 1 + below(50);
    // Makes sure that the file was loaded in the dialect meant for this round; otherwise the round
    // would test the wrong one without a sign.
    ASSERT_EQ(tables.active().isTfs(), tfs) << file;

    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " trial " << trial << "\n" << file);
      const std::string text = randomPlainRunText(
          below, 300, 200, 30, texts, {"<$F0>", "<$1e>", "<$G1>", "<$7", "<$7>", "<END>\r\n", "<END>", "<x"}, wide);
      MemoryStore source(bytesOf(text));
      const auto length = static_cast<Position>(text.size());
      const Position first = 1 + below(static_cast<int>(std::min<Position>(length, 20)) + 1);
      // Reaches down to first - 1, so empty stretches occur, and up to a little past the end of
      // the text.
      const Position last = below(3) == 0 ? length : first + below(static_cast<int>(length) + 3) - 1;
      InsertBuffers buffers{blocks[below(7)]};
      if (below(4) == 0) buffers.limit = below(static_cast<int>(length) + 10);
      buffers.refuseMissing = below(5) == 0;
      const bool sink = below(2) == 0;
      const std::int64_t startOffset = below(100);
      // Both matches run on the same text, limit and block size, so a failure of just one of them
      // points to the choice of match.
      for (const InsertMatch match : {InsertMatch::Longest, InsertMatch::Shortest}) {
        buffers.match = match;
        ASSERT_NO_FATAL_FAILURE(expectFastPathAgrees(tables, source, first, last, startOffset, buffers, sink));
      }
    }
  }
}

}  // namespace
}  // namespace vexilor
