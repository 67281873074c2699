// Insertion through a table read in the TFS dialect, and the shortest match in both dialects.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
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

namespace vexilor {
namespace {

using testing::hexBytes;
using testing::hexList;
using testing::tablesFrom;
using testing::tfsTablesFrom;
using Bytes = std::vector<std::uint8_t>;

InsertEncoding encode(const TableSet& tables, const std::string& text, InsertMatch match = InsertMatch::Longest,
                      std::int64_t at = 0, InsertBuffers buffers = {}) {
  MemoryStore source(Bytes(text.begin(), text.end()));
  buffers.match = match;
  return encodeInsertion(tables, source, 1, static_cast<Position>(text.size()), at, buffers);
}

const std::string kTable =
    "41=A\n"
    "42=B\n"
    "20= \n"
    "F1F502=<Cecil>\n"
    "F1F5=Ce\n"
    "10=Hi\\n\n"
    "$F0=[area],1\n"
    "*FE=<nl>\n"
    "*FD\n"
    "/FF=<end>\\n\\n\n"
    "/FC\n"
    "/[stop]\n";

TEST(TfsInsertion, EachPlaceTakesTheLongestTextOfAnyKeyAndToken) {
  const TableSet tables = tfsTablesFrom(kTable);
  ASSERT_TRUE(tables.active().isTfs());
  struct Case {
    std::string text;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"<Cecil>A", "F1 F5 02 41"},          // a key of three bytes
      {"Ce", "F1 F5"},                      // and a shorter one
      {"Hi\r\nA", "10 41"},                 // a text's \n as the dump writes it
      {"HiA", "10 41"},                     // or left out: inserting ignores it
      {"[area]<$05>", "F0 05"},             // a linked entry: its label, then its parameter as a tag
      {"A<nl>\r\nB", "41 FE 42"},           // a line-break token with the line end the dump writes after it
      {"A<nl>B", "41 FE 42"},               // and without
      {"A\r\nB", "41 FD 42"},               // a line end is the "*HEX" line's code
      {"A<end>\r\n\r\nB", "41 FF 42"},      // an end token from its text
      {"A<END>\r\nB", "41 FC 42"},          // <END> where the dump wrote it for "/HEX"
      {"A[stop]B", "41 42"},                // an end without bytes
      {"<$99>A", "99 41"},                  // a raw byte
  };
  for (const InsertMatch match : {InsertMatch::Characters, InsertMatch::Longest, InsertMatch::Shortest}) {
    for (const Case& c : cases) {
      const InsertEncoding encoding = encode(tables, c.text, match);
      ASSERT_FALSE(encoding.refused()) << c.text;
      EXPECT_EQ(hexList(encoding.insertion.text), hexList(hexBytes(c.bytes))) << c.text;
      EXPECT_EQ(encoding.insertion.missingCount, 0) << c.text;
    }
  }

  // Without a "*HEX" line a line end is formatting; a key given twice is the later line's.
  const TableSet plain = tfsTablesFrom("41=A\n42=X\n42=B\n");
  EXPECT_EQ(encode(plain, "A\r\nB\nA").insertion.text, hexBytes("41 42 41"));
  const InsertEncoding missing = encode(plain, "AXA");
  EXPECT_EQ(missing.insertion.text, hexBytes("41 20 41"));
  ASSERT_EQ(missing.insertion.missing.size(), 1u);
  EXPECT_EQ(missing.insertion.missing[0].column, 2);
  EXPECT_EQ(missing.insertion.missing[0].character, "X");
}

TEST(TfsInsertion, PointersLimitAndMissingCharactersAreTheClassicPaths) {
  TableSet tables = tfsTablesFrom(kTable);
  tables.pointerTableStart = 0x11;
  const InsertEncoding ends = encode(tables, "A<end>\r\n\r\nBB[stop]A<END>\r\nA", InsertMatch::Longest, 0x40);
  ASSERT_FALSE(ends.refused());
  EXPECT_EQ(ends.insertion.text, hexBytes("41 FF 42 42 41 FC 41"));
  ASSERT_EQ(ends.insertion.pointers.size(), 4u);
  EXPECT_EQ(ends.insertion.pointers[1], (InsertPointer{0x42, 2}));
  EXPECT_EQ(ends.insertion.pointers[2], (InsertPointer{0x44, 4}));
  EXPECT_EQ(ends.insertion.pointers[3], (InsertPointer{0x46, 6}));

  InsertBuffers limited;
  limited.limit = 0x42;
  const InsertEncoding past = encode(tables, "<Cecil>A", InsertMatch::Longest, 0x40, limited);
  ASSERT_TRUE(past.refused());
  EXPECT_EQ(past.refusal->reason, InsertRefusalReason::PassesLimit);
  InsertBuffers strict;
  strict.refuseMissing = true;
  const InsertEncoding refused = encode(tables, "AQ", InsertMatch::Shortest, 0, strict);
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(refused.refusal->reason, InsertRefusalReason::MissingCharacters);
  EXPECT_EQ(refused.refusal->column, 2);
}

// Random ROMs of words whose texts cannot run into each other come back from their dump.
TEST(TfsInsertion, ADumpComesBackByteForByte) {
  const TableSet tables = tfsTablesFrom(kTable);
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    Bytes rom;
    for (int n = 0; n < 25; ++n) {
      switch (std::uniform_int_distribution<int>(0, 8)(random)) {
        case 0: rom.insert(rom.end(), {0xF1, 0xF5, 0x02}); break;
        case 1: rom.insert(rom.end(), {0x41, 0x20}); break;
        case 2: rom.insert(rom.end(), {0xF0, static_cast<std::uint8_t>(random())}); break;
        case 3: rom.push_back(0xFE); break;
        case 4: rom.push_back(0xFD); break;
        case 5: rom.push_back(0xFF); break;
        case 6: rom.push_back(0xFC); break;
        case 7: rom.push_back(0x99); break;
        default: rom.insert(rom.end(), {0x42, 0x41}); break;
      }
    }
    // A last string of its own: one that would begin on the stretch's last byte is not dumped.
    rom.insert(rom.end(), {0x41, 0xFC});
    MemoryStore store(rom);
    StringDumpOutput dumped;
    decodeDump(tables, store, 1, static_cast<Position>(rom.size()), dumped);
    for (const InsertMatch match : {InsertMatch::Longest, InsertMatch::Characters}) {
      const InsertEncoding encoding = encode(tables, dumped.text, match);
      ASSERT_FALSE(encoding.refused());
      ASSERT_EQ(hexList(encoding.insertion.text), hexList(rom)) << dumped.text;
    }
  }
}

// A table for the shortest match: the letters a, b, c alone and texts of them
// of several letters, under keys of one to three bytes (TFS) or one and two (classic).
struct RandomEntry {
  Bytes key;
  std::string text;
};

std::vector<RandomEntry> randomEntries(std::mt19937& random, bool tfs) {
  std::vector<RandomEntry> entries;
  std::set<Bytes> keys;
  auto freshKey = [&](int length) {
    for (;;) {
      Bytes key;
      for (int k = 0; k < length; ++k) key.push_back(static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0x30, 0x7E)(random)));
      if (keys.insert(key).second) return key;
    }
  };
  for (const char* letter : {"a", "b", "c"})
    entries.push_back({freshKey(std::uniform_int_distribution<int>(1, tfs ? 3 : 2)(random)), letter});
  const int count = std::uniform_int_distribution<int>(2, 8)(random);
  for (int n = 0; n < count; ++n) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(2, 4)(random);
    for (int k = 0; k < length; ++k) text += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random));
    entries.push_back({freshKey(std::uniform_int_distribution<int>(1, tfs ? 3 : 2)(random)), text});
  }
  return entries;
}

std::string tableText(const std::vector<RandomEntry>& entries) {
  std::string text;
  for (const RandomEntry& e : entries) {
    for (std::uint8_t b : e.key) text += byteToHex(b);
    text += "=" + e.text + "\r\n";
  }
  return text;
}

// The fewest bytes of any spelling of text with the entries, tried one by one.
std::size_t fewestBytes(const std::vector<RandomEntry>& entries, const std::string& text, std::size_t at = 0) {
  if (at == text.size()) return 0;
  std::size_t best = std::numeric_limits<std::size_t>::max() / 2;
  for (const RandomEntry& e : entries)
    if (text.compare(at, e.text.size(), e.text) == 0)
      best = std::min(best, e.key.size() + fewestBytes(entries, text, at + e.text.size()));
  return best;
}

// Whether bytes are a spelling of text with the entries.
bool spells(const std::vector<RandomEntry>& entries, const Bytes& bytes, const std::string& text, std::size_t b = 0,
            std::size_t t = 0) {
  if (b == bytes.size() || t == text.size()) return b == bytes.size() && t == text.size();
  for (const RandomEntry& e : entries)
    if (std::equal(e.key.begin(), e.key.end(), bytes.begin() + static_cast<std::ptrdiff_t>(b),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), b + e.key.size()))) &&
        b + e.key.size() <= bytes.size() && text.compare(t, e.text.size(), e.text) == 0 &&
        spells(entries, bytes, text, b + e.key.size(), t + e.text.size()))
      return true;
  return false;
}

TEST(ShortestMatch, FindsTheFewestBytesAsBruteForceDoes) {
  std::mt19937 random(11);
  for (const bool tfs : {false, true}) {
    for (int round = 0; round < 400; ++round) {
      const std::vector<RandomEntry> entries = randomEntries(random, tfs);
      const std::string file = tableText(entries);
      const TableSet tables = tfs ? tfsTablesFrom(file) : tablesFrom(file);
      ASSERT_EQ(tables.active().isTfs(), tfs);
      std::string text;
      const int length = std::uniform_int_distribution<int>(1, 12)(random);
      for (int k = 0; k < length; ++k) text += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random));
      const InsertEncoding shortest = encode(tables, text, InsertMatch::Shortest);
      ASSERT_FALSE(shortest.refused());
      const Bytes& bytes = shortest.insertion.text;
      EXPECT_EQ(bytes.size(), fewestBytes(entries, text)) << file << text;
      EXPECT_TRUE(spells(entries, bytes, text)) << file << text << " as " << hexList(bytes);
      const InsertEncoding longest = encode(tables, text, InsertMatch::Longest);
      EXPECT_LE(bytes.size(), longest.insertion.text.size()) << file << text;
    }
  }
}

TEST(ShortestMatch, TiesGoToTheLongestTextAndPiecesStayAsTheyAre) {
  // "abcab": C0 C2 and 61 F8 01 ... the fewest bytes, "abc" then "ab"; "ab" then "cab" has no spelling.
  const TableSet tables = tablesFrom({"61=a", "62=b", "63=c", "C0=abc", "C1=bc", "C2=ab", "*FE", "/FF", "F801=bcab"});
  EXPECT_EQ(encode(tables, "abc", InsertMatch::Shortest).insertion.text, hexBytes("C0"));
  EXPECT_EQ(encode(tables, "abcab", InsertMatch::Shortest).insertion.text, hexBytes("C0 C2"));
  // A tie of two bytes each ("ab" + "c" against "a" + "bc"): the longer first text.
  const TableSet tie = tablesFrom({"61=a", "62=b", "63=c", "C1=bc", "C2=ab"});
  EXPECT_EQ(encode(tie, "abc", InsertMatch::Shortest).insertion.text, hexBytes("C2 63"));
  // Line ends, tags and <END> between texts are what the longest match makes of them.
  EXPECT_EQ(encode(tables, "ab\r\nc<END>\r\n<$05>", InsertMatch::Shortest).insertion.text,
            hexBytes("C2 FE 63 FF 05"));
  // Longest: "abc" (F8 01) then "d" (64), 3 bytes; shortest: "a" then "bcd", 2 bytes.
  const TableSet greedy = tablesFrom({"61=a", "62=b", "63=c", "C0=ab", "C1=bcd", "64=d", "F801=abc"});
  EXPECT_EQ(encode(greedy, "abcd", InsertMatch::Longest).insertion.text, hexBytes("F8 01 64"));
  EXPECT_EQ(encode(greedy, "abcd", InsertMatch::Shortest).insertion.text, hexBytes("61 C1"));
}

}  // namespace
}  // namespace vexilor
