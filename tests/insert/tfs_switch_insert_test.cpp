// Insertion through TFS tables that switch to further tables.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "dump/dump_decoder.h"
#include "insert/insert_encoder.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

using testing::hexBytes;
using testing::hexList;
using testing::tfsTablesFrom;
using Bytes = std::vector<std::uint8_t>;

InsertEncoding encode(const TableSet& tables, const std::string& text, InsertMatch match,
                      InsertBuffers buffers = {}) {
  MemoryStore source(Bytes(text.begin(), text.end()));
  buffers.match = match;
  return encodeInsertion(tables, source, 1, static_cast<Position>(text.size()), 0, buffers);
}

// What the dump writes for bytes: the reader the dump uses, a new string after each end.
std::string dumpOf(const TableSet& tables, const Bytes& bytes) {
  if (bytes.empty()) return {};
  MemoryStore rom(bytes);
  StringDumpOutput out;
  decodeDump(tables, rom, 1, static_cast<Position>(bytes.size()), out);
  return out.text;
}

constexpr InsertMatch kModes[] = {InsertMatch::Characters, InsertMatch::Longest, InsertMatch::Shortest};

// Each kind of switch: kana for two matches, sym as long as it matches,
// kana0 too, and in kana0 a switch to one, which falls back at once to the
// file's table, or to one0, which falls back to kana0.
const std::string kTable =
    "41=A\n42=B\n43=C\n20= \n"
    "!F0=[kana],2\n!F1=[sym],0\n!F3=[kana0],0\n"
    "@kana\n61=a\n62=b\n"
    "@sym\n41=+\n42=-\n"
    "@kana0\n61=a\n62=b\n!F2=[one],-1\n"
    "@one\n78=x\n";

TEST(TfsSwitchInsertion, TextsOnlyASwitchedTableSpells) {
  const TableSet tables = tfsTablesFrom(kTable);
  std::string fallsBack = kTable;
  fallsBack.replace(fallsBack.find("[one],-1"), 8, "[one],0");
  const TableSet toKana0 = tfsTablesFrom(fallsBack);
  struct Case {
    const TableSet& tables;
    std::string text;
    std::string bytes;  // every mode
  };
  const std::vector<Case> cases{
      {tables, "Aab", "41 F0 61 62"},        // two matches in kana, then back by count
      {tables, "AabA", "41 F0 61 62 41"},    // the count spent: A is the file's again
      {tables, "AaA", "41 F0 61 41"},        // a failed match ends the count early
      {tables, "A+-C", "41 F1 41 42 43"},    // sym as long as it matches: C does not
      {tables, "+-A", "F1 41 42 F0 41"},     // A would read as "+": kana, where 41 fails, leads back
      {tables, "axa", "F3 61 F2 78 F0 61"},  // one falls back to the file's table, not to kana0
      {toKana0, "axa ", "F3 61 F2 78 61 20"},  // with 0 it falls back to kana0, which 20h leaves
      {tables, "A<$99>", "41 99"},           // a raw byte that reads as no entry
  };
  for (const InsertMatch match : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const InsertEncoding encoding = encode(c.tables, c.text, match);
      ASSERT_FALSE(encoding.refused()) << encoding.refusal->message;
      EXPECT_EQ(hexList(encoding.insertion.text), hexList(hexBytes(c.bytes)));
      EXPECT_EQ(dumpOf(c.tables, encoding.insertion.text), c.text);
      EXPECT_EQ(encoding.insertion.missingCount, 0);
    }
  }
}

TEST(TfsSwitchInsertion, NoSoundSpellingIsRefusedAndNamed) {
  // Once in sym, 41 is "+" for good: only its own switch leaves it, into sym again.
  const TableSet tables = tfsTablesFrom("41=A\n!F1=[sym],0\n@sym\n41=+\n");
  for (const InsertMatch match : kModes) {
    EXPECT_EQ(encode(tables, "A+", match).insertion.text, hexBytes("41 F1 41"));
    const InsertEncoding refused = encode(tables, "A\r\n+A", match);
    ASSERT_TRUE(refused.refused());
    EXPECT_EQ(refused.refusal->reason, InsertRefusalReason::NoSoundSpelling);
    EXPECT_EQ(refused.refusal->line, 2);
    EXPECT_EQ(refused.refusal->column, 2);
    EXPECT_EQ(refused.refusal->character, "A");
    EXPECT_NE(refused.refusal->message.find("Zeile 2, Spalte 2: Das Zeichen \"A\""), std::string::npos);
  }
  // A raw byte is written whatever it reads as: here the "+" of sym, and a
  // switch key written as a tag switches.
  for (const InsertMatch match : kModes) {
    EXPECT_EQ(encode(tables, "+<$41>", match).insertion.text, hexBytes("F1 41 41"));
    EXPECT_EQ(encode(tables, "<$F1>+", match).insertion.text, hexBytes("F1 41"));
  }
}

TEST(TfsSwitchInsertion, LongestTakesTheLongestTextThatReadsBack) {
  // kana spells "ab" and "abab" in one byte; the file's table a and b.
  const TableSet tables = tfsTablesFrom("61=a\n62=b\n!F0=[kana],1\n@kana\n30=ab\n31=abab\n");
  EXPECT_EQ(encode(tables, "abab", InsertMatch::Longest).insertion.text, hexBytes("61 62 61 62"));
  EXPECT_EQ(encode(tables, "abab", InsertMatch::Shortest).insertion.text, hexBytes("F0 31"));
  // "ab" then "c" would read as Z: the longest text stays, a switch keeps 30 and 33 apart.
  const TableSet apart = tfsTablesFrom("30=ab\n31=a\n32=bc\n33=c\n3033=Z\n!F0=[t],1\n@t\n40=q\n");
  EXPECT_EQ(encode(apart, "abc", InsertMatch::Longest).insertion.text, hexBytes("30 F0 33"));
  EXPECT_EQ(encode(apart, "abc", InsertMatch::Shortest).insertion.text, hexBytes("31 32"));
}

TEST(TfsSwitchInsertion, EndsLineBreaksLinkedEntriesAndPointers) {
  TableSet tables = tfsTablesFrom(
      "41=A\n*FE\n/FF=<end>\\n\n$F5=[w],1\n/[stop]\n!F0=[kana],0\n"
      "@kana\n61=a\n/FD=<kend>\n");
  tables.pointerTableStart = 0x11;
  // A line end in kana is the file's break (FE fails in kana); after an end
  // the next string starts in the file's table, and gets its pointer.
  const std::string text = "a\r\nA<end>\r\n[w]<$07>aa<kend>AA";
  for (const InsertMatch match : kModes) {
    const InsertEncoding encoding = encode(tables, text, match);
    ASSERT_FALSE(encoding.refused()) << encoding.refusal->message;
    EXPECT_EQ(hexList(encoding.insertion.text), hexList(hexBytes("F0 61 FE 41 FF F5 07 F0 61 61 FD 41 41")));
    EXPECT_EQ(dumpOf(tables, encoding.insertion.text), text);
    ASSERT_EQ(encoding.insertion.pointers.size(), 3u);
    EXPECT_EQ(encoding.insertion.pointers[1], (InsertPointer{5, 5}));
    EXPECT_EQ(encoding.insertion.pointers[2], (InsertPointer{11, 11}));
  }
  // An end without bytes inside kana would start the next string where a
  // reader from its pointer and one from the first string's part: refused.
  const InsertEncoding stop = encode(tables, "Aa[stop]A", InsertMatch::Longest);
  ASSERT_TRUE(stop.refused());
  EXPECT_EQ(stop.refusal->reason, InsertRefusalReason::NoSoundSpelling);
  EXPECT_EQ(stop.refusal->column, 3);
  EXPECT_EQ(encode(tables, "A[stop]A", InsertMatch::Longest).insertion.text, hexBytes("41 41"));
}

TEST(TfsSwitchInsertion, ADumpThroughSwitchesGoesBackByteForByte) {
  const TableSet tables = tfsTablesFrom("41=A\n!F0=kana,2\n/FF\n@kana\n41=a\n");
  const Bytes rom = hexBytes("F0 41 41 41 FF F0 41 FF 41 41");
  const std::string dumped = dumpOf(tables, rom);
  ASSERT_EQ(dumped, "aaA<END>\r\na<END>\r\nAA<END>\r\n");
  for (const InsertMatch match : kModes) {
    const InsertEncoding encoding = encode(tables, dumped.substr(0, dumped.size() - 7), match);
    ASSERT_FALSE(encoding.refused());
    EXPECT_EQ(hexList(encoding.insertion.text), hexList(rom));
  }
}

// Random files of two or three tables over a few bytes, with switches of
// every kind, against every byte string up to a length read by the reader.
struct RandomFile {
  std::string text;
};

RandomFile randomFile(std::mt19937& random) {
  const std::vector<std::uint8_t> bytes{0x30, 0x31, 0x32, 0x33};
  const int tables = std::uniform_int_distribution<int>(2, 3)(random);
  RandomFile file;
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  for (int t = 0; t < tables; ++t) {
    if (t > 0) file.text += "@t" + std::to_string(t) + "\n";
    std::set<Bytes> keys;
    const int entries = pick(1, 4);
    for (int n = 0; n < entries + 1; ++n) {
      Bytes key;
      for (int k = pick(1, 2); k > 0; --k) key.push_back(bytes[static_cast<std::size_t>(pick(0, 3))]);
      // The file's own table always has a switch: without, insertion is the switch-free one.
      if (!keys.insert(key).second) {
        if (t == 0 && n == entries) --n;
        continue;
      }
      std::string hex;
      for (std::uint8_t b : key) hex += byteToHex(b);
      if (n == entries) {
        // A switch, to another table (or itself), of any kind.
        const int target = t == 0 ? pick(1, tables - 1) : pick(0, tables - 1);
        if (target == 0) continue;
        file.text += "!" + hex + "=[t" + std::to_string(target) + "]," + std::to_string(pick(-1, 2)) + "\n";
      } else {
        std::string text;
        for (int k = pick(1, 2); k > 0; --k) text += static_cast<char>('a' + pick(0, 3));
        file.text += hex + "=" + text + "\n";
      }
    }
  }
  return file;
}

// What bytes read as: each unit's text, nothing for a switch, "<$XX>" for no entry.
std::string readAs(const TableSet& tables, const Bytes& bytes) {
  TableUnitReader reader(tables);
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const TableUnit unit = reader.next(std::span(bytes).subspan(at));
    if (at + static_cast<std::size_t>(unit.size) > bytes.size()) return "?";
    if (unit.kind == UnitKind::Unknown) out += hexTagOf(bytes[at]);
    else out += unit.text;
    at += static_cast<std::size_t>(unit.size);
  }
  return out;
}

// The fewest bytes that read as text, trying every string up to longest bytes; 0 for none.
std::size_t bruteForceFewest(const TableSet& tables, const std::string& text, std::size_t longest) {
  for (std::size_t length = 1; length <= longest; ++length) {
    Bytes bytes(length, 0x30);
    for (;;) {
      if (readAs(tables, bytes) == text) return length;
      std::size_t k = 0;
      while (k < length && bytes[k] == 0x33) bytes[k++] = 0x30;
      if (k == length) break;
      ++bytes[k];
    }
  }
  return 0;
}

TEST(TfsSwitchInsertion, ShortestIsTheFewestBytesAndEveryModeReadsBack) {
  std::mt19937 random(24);
  int withSwitch = 0;
  for (int round = 0; round < 300; ++round) {
    const RandomFile file = randomFile(random);
    const TableSet tables = tfsTablesFrom(file.text);
    std::string text;
    for (int k = std::uniform_int_distribution<int>(1, 4)(random); k > 0; --k)
      text += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 3)(random));
    SCOPED_TRACE(file.text + "text: " + text);
    const std::size_t fewest = bruteForceFewest(tables, text, 6);
    const InsertEncoding shortest = encode(tables, text, InsertMatch::Shortest);
    if (fewest > 0) {
      ASSERT_FALSE(shortest.refused()) << shortest.refusal->message;
      EXPECT_EQ(shortest.insertion.text.size(), fewest);
      EXPECT_EQ(shortest.insertion.missingCount, 0);
    }
    // A sink and a read window of one byte change nothing.
    Bytes streamed;
    InsertBuffers small{1};
    small.textSink = [&](std::int64_t, std::span<const std::uint8_t> bytes) {
      streamed.insert(streamed.end(), bytes.begin(), bytes.end());
    };
    const InsertEncoding pieces = encode(tables, text, InsertMatch::Shortest, small);
    EXPECT_EQ(pieces.refused(), shortest.refused());
    if (!shortest.refused()) {
      EXPECT_EQ(streamed, shortest.insertion.text);
    }
    for (const InsertMatch match : kModes) {
      const InsertEncoding encoding = encode(tables, text, match);
      if (fewest > 0) {
        EXPECT_FALSE(encoding.refused());
      }
      if (encoding.refused() || encoding.insertion.missingCount > 0) continue;
      EXPECT_EQ(readAs(tables, encoding.insertion.text), text) << hexList(encoding.insertion.text);
      // The dump leaves out a string that would begin on its stretch's last byte.
      if (encoding.insertion.text.size() > 1) {
        EXPECT_EQ(dumpOf(tables, encoding.insertion.text), text);
      }
    }
    // The cases where the file's own table alone spells nothing.
    if (fewest > 0 && encode(tfsTablesFrom(file.text.substr(0, file.text.find('@'))), text, InsertMatch::Shortest)
                              .insertion.missingCount > 0)
      ++withSwitch;
  }
  EXPECT_GT(withSwitch, 10);
}

}  // namespace
}  // namespace vexilor
