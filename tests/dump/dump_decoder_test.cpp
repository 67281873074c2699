/*
 * Checks decodeDump, which turns a stretch of ROM bytes into text through a table set, against
 * hand-written results and against referenceDump, a slow procedure that reads byte by byte. The
 * fixed cases run through both, which ties the reference to known output before the random tables
 * and ROMs rely on it. fastDump and slowDump each open their own store over the same bytes.
 * Further tests watch the size and place of reads and writes through a counting store and outputs
 * that keep no text.
 */
#include "dump/dump_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/fatal.h"
#include "support/counting_store.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::CountingStore;
using testing::bytesOf;
using testing::crlfLines;
using testing::hexBytes;
using testing::tablesFrom;

// The dump as a plain per-byte procedure: a scan of the slots, a scan of the pair
// list and a separate read for every byte, exactly in the order of its steps. The
// fast decoder must give the same bytes.
std::string referenceDump(const TableSet& tables, ByteStore& rom, Position start, Position end) {
  enum class Mode { Text, Control, Nothing };
  const TranslationTable& table = tables.active();
  // Two spaces stand for a table without an end code; the number below is then ignored, because
  // the loop tests hasEndCode first.
  const bool hasEndCode = table.endHex1 != "  ";
  const std::uint64_t endCode = hexToNumber(table.endHex1);
  // Adds to the second byte of a text, so "AB" raised by 1 is "AC". A text of one byte, or a sum
  // above 255, is left as it was: FF raised by 1 would be 256.
  auto raise = [](std::string& text, int by) {
    if (text.size() < 2 || static_cast<std::uint8_t>(text[1]) + by > 255) return;
    text[1] = static_cast<char>(static_cast<std::uint8_t>(text[1]) + by);
  };
  auto tag = [](const std::string& hex) { return "<$" + hex + ">"; };

  std::string out;
  Position s = start;
  const Position e = end;
  // These three are declared outside the string loop, so a mark read just before an end code still
  // raises the first unit of the next string: with 41=AB, the bytes E0 FF 41 41 give an empty
  // string, then ACAB.
  Mode outputMode = Mode::Text;
  bool pendingMarkOne = false;
  bool pendingMarkTwo = false;
  // The end is inclusive for the units of a string but not for its start. With 41 FF 42 over 1 to
  // 3 the next string would begin at 3, so 42 is not dumped.
  while (s < e) {
    Position dumpPosition = s;
    std::uint8_t currentByte = rom.byteAt(dumpPosition);
    std::uint8_t followingByte = rom.byteAt(dumpPosition + 1);
    while (dumpPosition <= e && (!hasEndCode || currentByte != endCode)) {
      ++dumpPosition;
      const std::string hex = byteToHex(currentByte);
      std::string unitText;
      bool pair = false;
      int slot = 0;
      for (int i = 1; i <= tables.singleScanCount && slot == 0; ++i)
        if (table.singleHex[i] == hex) slot = i;
      if (slot != 0) {
        unitText = table.singleText[slot];
      } else {
        // A pair is tried just when the first byte has no slot: with 81=Q and 8140=P, the bytes 81
        // 40 give Q<$40>. Past the end of the ROM the following byte reads as 00, so an 81 on the
        // last byte can match 8100.
        const std::string key = hex + byteToHex(followingByte);
        int found = 0;
        for (int j = 1; j <= tables.multiScanCount() && found == 0; ++j)
          if (tables.multiEntries[j].hex == key) found = j;
        if (found != 0) {
          unitText = tables.multiEntries[found].text;
          ++dumpPosition;
          pair = true;
        } else if (!tables.hideUnknownBytes) {
          unitText = tag(hex);
        }
      }
      // A line break code outranks the text of its own slot, but not a pair that begins with the
      // same byte.
      if (!pair && (hex == table.lineBreakHex1 || hex == table.lineBreakHex2)) unitText = "\r\n";
      // The mark was the previous unit and set the mode to Nothing. The mode has to return to Text
      // here, or the raised unit would not be written.
      if (pendingMarkOne) {
        raise(unitText, 1);
        pendingMarkOne = false;
        outputMode = Mode::Text;
      }
      if (pendingMarkTwo) {
        raise(unitText, 2);
        pendingMarkTwo = false;
        outputMode = Mode::Text;
      }
      int paramCount = 0;
      // A zero byte skips the search, so a line such as $00=2 does not make 00 a control code.
      if (currentByte != 0) {
        for (int k = 1; k <= 20; ++k) {
          if (tables.controlCodes[k].code == currentByte) {
            outputMode = Mode::Control;
            paramCount = tables.controlCodes[k].paramCount;
            break;
          }
        }
      }
      if (tables.markCodesDefined) {
        // Comes after the control code search and overrides it: for a byte that is both, no tag is
        // written and no parameters are read.
        if (currentByte == tables.markOneCode) {
          pendingMarkOne = true;
          outputMode = Mode::Nothing;
        }
        // followingByte is still the one after the unit's first byte, which for a pair is the
        // pair's own second byte. With 81E0=XY, 81 E0 41 41 gives XZ, skips the first 41 and
        // writes A for the second.
        if (followingByte == tables.markOneCode && tables.markFollowsCharacter) {
          raise(unitText, 1);
          pendingMarkOne = false;
          outputMode = Mode::Text;
          ++dumpPosition;
        }
        if (currentByte == tables.markTwoCode) {
          pendingMarkTwo = true;
          outputMode = Mode::Nothing;
        }
        if (followingByte == tables.markTwoCode && tables.markFollowsCharacter) {
          raise(unitText, 2);
          pendingMarkTwo = false;
          outputMode = Mode::Text;
          ++dumpPosition;
        }
      }
      if (outputMode == Mode::Control) {
        if (!tables.hideUnknownBytes) out += tag(hex);
      } else if (outputMode == Mode::Text) {
        out += unitText;
      }
      currentByte = rom.byteAt(dumpPosition);
      followingByte = rom.byteAt(dumpPosition + 1);
      if (outputMode == Mode::Control) {
        std::vector<std::string> parameters;
        // Parameters are taken without a lookup and without regard to the end, so a control code
        // on the last byte of the stretch still gets all of them; past the ROM they read as 00.
        // Hiding drops their tags, but the position still moves over them.
        for (int k = 0; k < paramCount; ++k) {
          parameters.push_back(byteToHex(currentByte));
          ++dumpPosition;
          currentByte = rom.byteAt(dumpPosition);
          followingByte = rom.byteAt(dumpPosition + 1);
        }
        if (!tables.hideUnknownBytes)
          for (const std::string& p : parameters) out += tag(p);
        // The mode outlives the unit, so without this the next byte would be treated as a control
        // code too.
        outputMode = Mode::Text;
      }
    }
    out += "<END>\r\n";
    // Steps over the end code. If the stretch ran out instead, dumpPosition is already past e and
    // the outer loop stops.
    s = dumpPosition + 1;
  }
  return out;
}

std::string fastDump(const TableSet& tables, const std::vector<std::uint8_t>& rom, Position start, Position end,
                     DumpBuffers buffers = {}) {
  MemoryStore store(rom);
  StringDumpOutput output;
  decodeDump(tables, store, start, end, output, buffers);
  return output.text;
}

std::string slowDump(const TableSet& tables, const std::vector<std::uint8_t>& rom, Position start, Position end) {
  MemoryStore store(rom);
  return referenceDump(tables, store, start, end);
}

// Positions count from 1 and end is inclusive, so 1 to 8 covers the eight bytes of WorkedExample.
struct DumpCase {
  const char* name;
  std::string table;
  const char* rom;
  Position start;
  Position end;
  std::string expected;
  bool emptyTableActive = false;
};

const std::string kExampleTable = crlfLines({"41=A", "42=B", "*FE", "/FF", "$F0=1"});
const std::string kMarkTable = crlfLines({"41=AB", "42=CD", "!E0", "@E1"});
// The ">" line turns the order round: a mark follows the character it raises, so 41 E0 gives AC.
const std::string kMarkFollowsTable = crlfLines({"41=AB", "42=CD", "!E0", "@E1", ">"});

class DumpCases : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpCases, WritesTheExpectedBytes) {
  const DumpCase& c = GetParam();
  TableSet tables = tablesFrom(c.table, c.emptyTableActive);
  auto rom = hexBytes(c.rom);
  EXPECT_EQ(fastDump(tables, rom, c.start, c.end), c.expected);
  // Blocks of one byte put an edge between neighbouring bytes, so pairs and parameters must
  // survive being split between reads.
  EXPECT_EQ(fastDump(tables, rom, c.start, c.end, {1, 1}), c.expected) << "with one-byte buffers";
  EXPECT_EQ(slowDump(tables, rom, c.start, c.end), c.expected) << "reference";
}

// In WorkedExample 41 42 give AB, FE the line break, 41 an A, F0 its tag and that of its parameter
// 07; 43 has no entry and becomes <$43>, and FF ends the string. MarkRaisesHexTag raises the
// second character of <$41>, turning $ into %, and MarkRaisesLineBreak raises 0A to 0B. A second
// "/" line adds no end code: its byte FD gets the text "/".
INSTANTIATE_TEST_SUITE_P(
    Dump, DumpCases,
    ::testing::Values(
        DumpCase{"WorkedExample", kExampleTable, "41 42 FE 41 F0 07 43 FF", 1, 8, "AB\r\nA<$F0><$07><$43><END>\r\n"},
        DumpCase{"StartEqualsEnd", kExampleTable, "41 42", 1, 1, ""},
        DumpCase{"StartAfterEnd", kExampleTable, "41 42", 2, 1, ""},
        DumpCase{"NoEndCodeIsOneString", crlfLines({"41=A"}), "41 FF 41", 1, 3, "A<$FF>A<END>\r\n"},
        DumpCase{"EmptyTableEndsAtZero", "", "41 00 42 00 43", 1, 5, "<$41><END>\r\n<$42><END>\r\n", true},
        DumpCase{"EndCodeOnLastByte", kExampleTable, "41 42 FF", 1, 3, "AB<END>\r\n"},
        DumpCase{"EndCodeOnLastButOne", kExampleTable, "41 FF 42", 1, 3, "A<END>\r\n"},
        DumpCase{"EndCodesSplitStrings", kExampleTable, "41 FF 42 FF 41 41", 1, 6, "A<END>\r\nB<END>\r\nAA<END>\r\n"},
        DumpCase{"LineBreakDespiteSlotText", crlfLines({"*FE", "FE=X"}), "FE 41", 1, 2, "\r\n<$41><END>\r\n"},
        DumpCase{"SecondEndCodeWritesSlash", crlfLines({"41=A", "/FF", "/FD"}), "41 FD 41 FF", 1, 4, "A/A<END>\r\n"},
        DumpCase{"ControlCodeWritesTagNotText", crlfLines({"41=A", "F0=Z", "$F0=2"}), "F0 01 02 41", 1, 4,
                 "<$F0><$01><$02>A<END>\r\n"},
        DumpCase{"HiddenControlCodeWritesNothing", crlfLines({"41=A", "F0=Z", "$F0=2", "#"}), "F0 01 02 41", 1, 4,
                 "A<END>\r\n"},
        DumpCase{"HiddenUnknownByte", crlfLines({"41=A", "#"}), "41 43 41", 1, 3, "AA<END>\r\n"},
        DumpCase{"ZeroIsNeverAControlCode", crlfLines({"00=N", "$00=2", "$F0=1"}), "00 41 42", 1, 3,
                 "N<$41><$42><END>\r\n"},
        DumpCase{"LowerCaseKeysNeverMatch", crlfLines({"4a=J", "*fe", "/ff", "8140=P", "8a40=Q"}),
                 "4A FE FF 81 40 8A 40", 1, 7, "<$4A><$FE><END>\r\nP<$8A><$40><END>\r\n"},
        DumpCase{"SingleBeforePair", crlfLines({"81=Q", "8140=P"}), "81 40", 1, 2, "Q<$40><END>\r\n"},
        DumpCase{"PairIsNeverALineBreak", crlfLines({"*FE", "fe=x", "FE41=P"}), "FE 41 FE 42", 1, 4,
                 "P\r\n<$42><END>\r\n"},
        DumpCase{"PairPastTheStretch", crlfLines({"8140=<Sp>"}), "41 81 40 41", 1, 2, "<$41><Sp><END>\r\n"},
        DumpCase{"PairPastTheRom", crlfLines({"8100=Z"}), "41 81", 1, 2, "<$41>Z<END>\r\n"},
        DumpCase{"ParametersPastTheStretch", kExampleTable, "41 F0 07 41 41", 1, 2, "A<$F0><$07><END>\r\n"},
        DumpCase{"ParametersPastTheRom", crlfLines({"41=A", "$F0=3"}), "41 F0 05", 1, 2,
                 "A<$F0><$05><$00><$00><END>\r\n"},
        DumpCase{"StretchPastTheRom", "", "", 1, 3, "<$00><$00><$00><END>\r\n"},
        DumpCase{"MarkOneRaisesNextUnit", kMarkTable, "E0 41 42", 1, 3, "ACCD<END>\r\n"},
        DumpCase{"MarkTwoRaisesNextUnit", kMarkTable, "E1 41 42", 1, 3, "ADCD<END>\r\n"},
        DumpCase{"MarkAfterCharacterWaitsWithoutFlag", kMarkTable, "41 E0 42", 1, 3, "ABCE<END>\r\n"},
        DumpCase{"MarkOneFollowsCharacter", kMarkFollowsTable, "41 E0 42", 1, 3, "ACCD<END>\r\n"},
        DumpCase{"MarkTwoFollowsCharacter", kMarkFollowsTable, "41 E1 42", 1, 3, "ADCD<END>\r\n"},
        DumpCase{"MarkRaisesHexTag", crlfLines({"!E0"}), "E0 41", 1, 2, "<%41><END>\r\n"},
        DumpCase{"MarkRaisesLineBreak", crlfLines({"*FE", "!E0"}), "E0 FE", 1, 2, "\r\x0B<END>\r\n"},
        DumpCase{"MarkIgnoredOnShortText", crlfLines({"41=A", "42=BC", "!E0"}), "E0 41 42", 1, 3, "ABC<END>\r\n"},
        DumpCase{"MarkIgnoredAbove255", crlfLines({"41=A\xFF", "!E0"}), "E0 41", 1, 2, "A\xFF<END>\r\n"},
        DumpCase{"MarkAfterPairLooksAtSecondByte", crlfLines({"81E0=XY", "41=A", "!E0", ">"}), "81 E0 41 41", 1, 4,
                 "XZA<END>\r\n"},
        DumpCase{"PendingMarkCarriesToNextString", crlfLines({"41=AB", "!E0", "/FF"}), "E0 FF 41 41", 1, 4,
                 "<END>\r\nACAB<END>\r\n"},
        DumpCase{"MarkOnControlCodeCancelsIt", crlfLines({"41=AB", "$E0=1", "!E0"}), "E0 41 42", 1, 3,
                 "AC<$42><END>\r\n"}),
    [](const ::testing::TestParamInfo<DumpCase>& c) { return std::string(c.param.name); });

// AB takes 2 bytes, the line break 2, A 1, the three tags 15, <END> 5 and its line break 2.
TEST(DumpDecoder, WorkedExampleIsTwentySevenBytes) {
  TableSet tables = tablesFrom(kExampleTable);
  EXPECT_EQ(fastDump(tables, hexBytes("41 42 FE 41 F0 07 43 FF"), 1, 8).size(), 27u);
}

TEST(DumpDecoder, PositionZeroIsABadRecordNumber) {
  TableSet tables = tablesFrom(kExampleTable);
  try {
    fastDump(tables, hexBytes("41 42"), 0, 2);
    // Reached if the dump returns without throwing; the catch alone would let that pass.
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message(), fatal::kBadRecordNumber);
  }
}

TEST(DumpDecoder, EndCodeOfTheTable) {
  TranslationTable table;
  table.endHex1 = "  ";
  EXPECT_EQ(dumpEndCode(table), std::nullopt);
  table.endHex1 = "";
  EXPECT_EQ(dumpEndCode(table), 0);
  // The end code is compared as a number, so lower-case hex works here. Other keys are matched as
  // upper-case text: /ff ends a string, but *fe does not break a line.
  table.endHex1 = "ff";
  EXPECT_EQ(dumpEndCode(table), 0xFF);
}

class CountingOutput final : public DumpOutput {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    largestChunk = std::max(largestChunk, bytes.size());
    total += bytes.size();
  }
  std::size_t largestChunk = 0;
  std::size_t total = 0;
};

TEST(DumpDecoder, BuffersStayAtTheirSizeWhateverTheStretch) {
  TableSet tables = tablesFrom(kExampleTable);
  CountingStore rom(8 << 20);
  CountingOutput output;
  decodeDump(tables, rom, 1, 8 << 20, output, {1 << 16, 4096});
  EXPECT_LE(rom.largestRead, std::size_t{1} << 16);
  EXPECT_LE(output.largestChunk, 4096u);
  // Without this, a dump that wrote next to nothing would meet both limits above.
  EXPECT_GT(output.total, std::size_t{8} << 20);
  // Every block is read at a page of the file into a page-aligned buffer; the
  // pages read again where one block ends inside a unit are few.
  EXPECT_EQ(rom.unalignedBuffers, 0);
  EXPECT_EQ(rom.unalignedOffsets, 0);
  // 8 MiB is 128 blocks of 64 KiB. Even 4,096 bytes read again for each of them add 524,288,
  // inside the tenth of 8 MiB (about 838,860) allowed here.
  EXPECT_LT(rom.bytesRead, (std::int64_t{8} << 20) * 11 / 10);
}

// Into a file the chunks are whole pages but the last, so that no write begins
// or ends inside a page of the output.
TEST(DumpDecoder, FileBuffersWriteWholePages) {
  class PageOutput final : public DumpOutput {
   public:
    void write(std::span<const std::uint8_t> bytes) override {
      // total is still the place where this chunk starts. A chunk that is not whole pages leaves
      // the next one starting inside a page, so a count of zero allows it for the last chunk
      // alone.
      if (total % kMemoryPageBytes != 0) ++inside;
      largest = std::max(largest, bytes.size());
      total += bytes.size();
    }
    int inside = 0;
    std::size_t largest = 0;
    std::size_t total = 0;
  };
  TableSet tables = tablesFrom(kExampleTable);
  CountingStore rom(8 << 20);
  PageOutput output;
  decodeDump(tables, rom, 1, 8 << 20, output, kFileDumpBuffers);
  EXPECT_EQ(output.inside, 0);
  EXPECT_LE(output.largest, kFileDumpBuffers.outputBlock);
  EXPECT_GT(output.total, std::size_t{8} << 20);
}

// A table where every byte has a text of one byte makes the dump a byte map;
// one byte with more to it (a line break, a pair, an end code, a longer text)
// leaves the general loop in charge.
TEST(DumpDecoder, EveryByteOneCharacterAgreesWithThePlainProcedure) {
  std::string full;
  for (int b = 0; b < 256; ++b) full += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(0x21 + b % 94) + "\r\n";
  std::mt19937 random(99);
  std::vector<std::uint8_t> rom(20000);
  for (auto& b : rom) b = static_cast<std::uint8_t>(random());
  // The empty extra keeps the plain byte map. 4142=P cannot match, as 41 has a slot of its own,
  // yet both dumps must still agree with it in the table.
  for (const std::string& extra : {std::string(), std::string("*41\r\n"), std::string("4142=P\r\n"),
                                   std::string("/00\r\n"), std::string("7F=long\r\n")}) {
    SCOPED_TRACE(extra);
    TableSet tables = tablesFrom(full + extra);
    for (DumpBuffers buffers : {DumpBuffers{}, DumpBuffers{7, 16}, DumpBuffers{5000, 8192}, kFileDumpBuffers}) {
      // The last stretch runs ten bytes past the 20,000 of the ROM, where reads give 00; with the
      // /00 line those are end codes.
      for (auto [start, end] : {std::pair<Position, Position>{1, 20000}, {3, 4099}, {9000, 20010}}) {
        EXPECT_EQ(fastDump(tables, rom, start, end, buffers), slowDump(tables, rom, start, end))
            << start << ".." << end << ", output block " << buffers.outputBlock;
      }
    }
  }
}

// A short stretch reads from the start of the page that holds it to a little
// past its end, never a whole block.
TEST(DumpDecoder, ShortStretchOfALargeRomReadsLittle) {
  for (Position start : {Position{1000}, Position{4097 + 10}}) {
    TableSet tables = tablesFrom(kExampleTable);
    CountingStore rom(64 << 20);
    CountingOutput output;
    decodeDump(tables, rom, start, start + 100, output);
    // Allows the span from the start of the page through the inclusive end, plus 16 bytes of
    // reading ahead.
    EXPECT_LE(rom.bytesRead, start + 100 - pageStartOf(start) + 1 + 16) << start;
    EXPECT_EQ(rom.unalignedOffsets, 0) << start;
  }
}

// Random tables written as table files, so that the loader's quirks (lower-case
// keys, repeated keys, second codes, stray lines) take part.
std::string randomTable(std::mt19937& random, const std::vector<std::uint8_t>& alphabet) {
  // Gives 0 to n - 1. n must be above 0, so the alphabet may not be empty; the caller puts in at
  // least one byte.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Three bytes in four come from the alphabet the ROM is made of; keys drawn at random would
  // seldom be met in the dump.
  auto someByte = [&]() -> std::uint8_t {
    return pick(4) == 0 ? static_cast<std::uint8_t>(pick(256)) : alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
  };
  auto hexOf = [&](std::uint8_t b) {
    std::string hex = byteToHex(b);
    if (pick(8) == 0) std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return hex;
  };
  // FE and FF are mixed in to reach the limit of a raise: FE takes 1 but not 2, and FF takes
  // neither.
  auto someText = [&]() {
    std::string text;
    int length = pick(5) == 0 ? pick(14) : pick(3);
    for (int i = 0; i < length; ++i) {
      char c = static_cast<char>(pick(6) == 0 ? 0xFE + pick(2) : 'a' + pick(26));
      text += c;
    }
    return text;
  };
  std::string table;
  auto line = [&](const std::string& text) { table += text + "\r\n"; };
  for (int i = pick(30); i > 0; --i) line(hexOf(someByte()) + "=" + someText());
  for (int i = pick(40); i > 0; --i) line(hexOf(someByte()) + hexOf(someByte()) + "=" + someText());
  for (int i = pick(3); i > 0; --i) line("*" + hexOf(someByte()));
  for (int i = pick(3); i > 0; --i) line("/" + hexOf(someByte()));
  for (int i = pick(4); i > 0; --i) line("$" + hexOf(someByte()) + "=" + std::to_string(pick(10)));
  if (pick(4) == 0) line("#");
  if (pick(2) == 0) line(">");
  if (pick(2) == 0) line("!" + hexOf(someByte()));
  if (pick(2) == 0) line("@" + hexOf(someByte()));
  if (pick(10) == 0) line(";stray");
  // Shuffle the lines: their order decides which repeated key wins.
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < table.size()) {
    // Each line ends with CRLF and no text holds one, so the search succeeds; the 2 keeps the
    // ending with its line.
    std::size_t to = table.find("\r\n", from) + 2;
    lines.push_back(table.substr(from, to - from));
    from = to;
  }
  std::shuffle(lines.begin(), lines.end(), random);
  std::string shuffled;
  for (const auto& l : lines) shuffled += l;
  return shuffled;
}

TEST(DumpDecoder, AgreesWithThePlainProcedureOnRandomInput) {
  std::mt19937 random(20240611);
  // The smallest sizes split pairs and control codes across blocks, while 1 << 20 holds the
  // largest ROM of this test whole.
  const std::size_t readBlocks[] = {1, 2, 3, 5, 16, 40, 1 << 20};
  const std::size_t outputBlocks[] = {1, 9, 31, 100, 1 << 16};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> alphabet;
    for (int i = 1 + static_cast<int>(random() % 10); i > 0; --i) alphabet.push_back(static_cast<std::uint8_t>(random()));
    if (random() % 3 == 0) alphabet.push_back(0);
    const std::string tableText = randomTable(random, alphabet);
    TableSet tables = tablesFrom(tableText, random() % 12 == 0);

    std::vector<std::uint8_t> rom(random() % (round % 10 == 0 ? 1000 : 200));
    for (auto& b : rom) b = alphabet[random() % alphabet.size()];
    const auto length = static_cast<Position>(rom.size());
    // Both places may lie past the ROM or in the wrong order, so empty stretches and reads beyond
    // the end take part. The ROM itself may be empty too.
    Position start = 1 + static_cast<Position>(random() % static_cast<unsigned>(length + 4));
    Position end = 1 + static_cast<Position>(random() % static_cast<unsigned>(length + 8));
    if (random() % 4 == 0) std::swap(start, end);
    if (random() % 4 == 0) std::tie(start, end) = std::pair<Position, Position>{1, length};

    const std::string expected = slowDump(tables, rom, start, end);
    DumpBuffers buffers{readBlocks[random() % std::size(readBlocks)], outputBlocks[random() % std::size(outputBlocks)]};
    // Stops at the first difference and prints the table, ROM, stretch and buffers, enough to turn
    // the round into a fixed case.
    ASSERT_EQ(fastDump(tables, rom, start, end, buffers), expected)
        << "round " << round << ", stretch " << start << ".." << end << ", read block " << buffers.readBlock
        << ", output block " << buffers.outputBlock << ", rom " << ::testing::PrintToString(rom) << ", table:\n"
        << tableText;
  }
}

// Real tables, among them one with more two-byte lines than the list holds and
// one with lower-case keys, over random ROMs of the bytes they use most.
TEST(DumpDecoder, AgreesWithThePlainProcedureOnRealTables) {
  VEXILOR_NEED_REALDATA();
  std::mt19937 random(7);
  for (const char* name : {"Eight-Mansions--Ancient-Roman--sjis.tbl", "furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl",
                           "OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl", "GiAnMMV--EarthBound-Beginnings-ITA--table.tbl"}) {
    SCOPED_TRACE(name);
    TableSet tables;
    // The format is named because detection can choose TFS, as it does for the Eight-Mansions
    // table in the TFS tests, and referenceDump here follows the Classic rules.
    loadTables(tables, testing::realdataPath(std::string("tables/") + name), "", {}, {TableFormat::Classic, std::nullopt});
    std::vector<std::uint8_t> rom(3000);
    // Half of the bytes fall in 80 to 9F, where Shift-JIS lead bytes lie, so that two-byte entries
    // are met often.
    for (auto& b : rom) b = static_cast<std::uint8_t>(random() % 2 == 0 ? 0x80 + random() % 32 : random());
    for (DumpBuffers buffers : {DumpBuffers{}, DumpBuffers{7, 16}}) {
      EXPECT_EQ(fastDump(tables, rom, 1, 3000, buffers), slowDump(tables, rom, 1, 3000));
    }
    // Guards the test itself: if this table stopped exceeding the capacity, a full pair list would
    // go untried.
    if (std::string(name).starts_with("Eight")) {
      EXPECT_GT(tables.multiCount, kMultiEntryCapacity);
    }
  }
}

}  // namespace
}  // namespace vexilor
