#include "insert/longest_match_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dump/dump_decoder.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using testing::hexBytes;
using testing::hexList;
using testing::tablesFrom;
using Bytes = std::vector<std::uint8_t>;

InsertEncoding encode(const TableSet& tables, const std::string& text, std::int64_t at = 0) {
  MemoryStore source(Bytes(text.begin(), text.end()));
  return encodeLongestMatch(tables, source, 1, static_cast<Position>(text.size()), at);
}

TEST(LongestMatch, EachPlaceTakesTheLongestTextTiesTheLowestBytes) {
  const TableSet tables = tablesFrom({"41=A", "42=B", "61=a", "C0=AB", "C1=ABA", "F801=Mira", "4D=M", "69=i",
                                      "72=r", "D1=A", "F000=ir", "*FE", "/FF", "20= "});
  struct Case {
    std::string text;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"ABAB", "C1 42"},             // ABA then B, not AB AB
      {"Mira", "F8 01"},             // the pair's text is longer than each letter
      {"Mir", "4D F0 00"},           // a pair for "ir", since nothing longer matches
      {"A\n", "41"},                 // 41 and D1 share the text: the lower byte
      {"A\r\nB", "41 FE 42"},        // a line end is the first line-break code
      {"A<END>\r\nB", "41 FF 42"},   // the end code, the line end after it taken along
      {"<$F8><$01>", "F8 01"},       // tags stand for their bytes
      {"<$G1>", "20 20 20 20 20"},   // no tag: five characters without an entry
      {"Z\n", "20"},                 // a character without an entry
      {"A\nB", "41 42"},             // a lone LF is dropped
      {"*\n", "FE"},                 // the "*" line gives the line break its text
  };
  for (const Case& c : cases) {
    const InsertEncoding encoding = encode(tables, c.text);
    ASSERT_FALSE(encoding.refused()) << c.text;
    EXPECT_EQ(encoding.insertion.text, hexBytes(c.bytes)) << c.text;
  }
}

TEST(LongestMatch, PointersFollowTheStringsAsTheICommandSetsThem) {
  const TableSet tables = tablesFrom({"41=A", "F801=AAA", "/FF", "&10h-0"});
  const InsertEncoding encoding = encode(tables, "AAAA<END>\r\nA<END>\r\n", 0x40);
  ASSERT_FALSE(encoding.refused());
  EXPECT_EQ(encoding.insertion.text, hexBytes("F8 01 41 FF 41 FF"));
  ASSERT_EQ(encoding.insertion.pointers.size(), 2u);  // none after the last string
  EXPECT_EQ(encoding.insertion.pointers[0], (InsertPointer{0x40, 0}));
  EXPECT_EQ(encoding.insertion.pointers[1], (InsertPointer{0x44, 4}));
  EXPECT_EQ(encoding.insertion.pointerTableStart, 0x11);

  const TableSet negative = tablesFrom({"41=A", "/FF", "&10h--5"});
  EXPECT_TRUE(encode(negative, "A<END>\r\n").refused());
  // Without an end code, <END> only ends the string.
  const TableSet noEnd = tablesFrom(std::vector<std::string>{"41=A"});
  const InsertEncoding ends = encode(noEnd, "A<END>\r\nA");
  ASSERT_FALSE(ends.refused());
  EXPECT_EQ(ends.insertion.text, hexBytes("41 41"));
}

// A ROM spelt with the longest entries everywhere comes back from its dump.
TEST(LongestMatch, ADumpOfLongestSpellingsComesBack) {
  const std::vector<std::string> lines{"41=A", "42=B", "43=C", "C0=AB", "C1=BC", "F801=CA", "F802=ABC", "*FE", "/FF",
                                       "20= "};
  const TableSet tables = tablesFrom(lines);
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    // Words that are each one longest spelling: their texts cannot run into each other.
    Bytes rom;
    for (int n = 0; n < 30; ++n) {
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0: rom.insert(rom.end(), {0xF8, 0x02, 0x20}); break;  // ABC
        case 1: rom.insert(rom.end(), {0x41, 0x20}); break;
        case 2: rom.push_back(0xFE); break;
        default: rom.push_back(0xFF); break;
      }
    }
    // A last string of its own: an end code right after another one as the stretch's last byte is not dumped.
    rom.insert(rom.end(), {0x41, 0x20, 0xFF});
    MemoryStore store(rom);
    StringDumpOutput dumped;
    decodeDump(tables, store, 1, static_cast<Position>(rom.size()), dumped);
    const InsertEncoding encoding = encode(tables, dumped.text);
    ASSERT_FALSE(encoding.refused());
    EXPECT_EQ(hexList(encoding.insertion.text), hexList(rom)) << dumped.text;
  }
}

TEST(LongestMatch, TextFilesAreReadAsTheICommandReadsThem) {
  const TableSet tables = tablesFrom({"41=A", "C0=AA", "*FE", "/FF"});
  // LF-only: read as CR LF, the last LF left out and its CR a line break, both ways alike.
  MemoryStore lfOnly(Bytes{'A', 'A', '\n', 'A', '\n'});
  const InsertEncoding longest = encodeTextFileAs(tables, lfOnly, 0, InsertMatch::Longest);
  EXPECT_EQ(longest.insertion.text, hexBytes("C0 FE 41 FE"));
  const InsertEncoding chars = encodeTextFileAs(tables, lfOnly, 0, InsertMatch::Characters);
  EXPECT_EQ(chars.insertion.text, hexBytes("41 41 FE 41 FE"));
}

}  // namespace
}  // namespace vexilor
