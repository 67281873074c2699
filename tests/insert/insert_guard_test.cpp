// What both ways of matching share: the limit, characters without an entry,
// pairs that spell one character, text files read as their author wrote them,
// and a pointer table that grows past the ROM's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insert/insert_encoder.h"
#include "insert/longest_match_encoder.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::hexBytes;
using testing::tablesFrom;
using Bytes = std::vector<std::uint8_t>;

constexpr InsertMatch kBoth[] = {InsertMatch::Characters, InsertMatch::Longest};

const char* nameOf(InsertMatch match) { return match == InsertMatch::Characters ? "chars" : "longest"; }

// Pieces handed to the sink, as a journal writer would get them.
struct Sunk {
  std::vector<std::pair<std::int64_t, Bytes>> pieces;
  std::int64_t lastOffset() const {
    std::int64_t last = -1;
    for (const auto& [offset, bytes] : pieces) last = std::max(last, offset + static_cast<std::int64_t>(bytes.size()) - 1);
    return last;
  }
};

InsertBuffers sinking(Sunk& sunk, InsertMatch match, std::size_t block = 4) {
  InsertBuffers buffers{block};
  buffers.match = match;
  buffers.textSink = [&sunk](std::int64_t offset, std::span<const std::uint8_t> bytes) {
    sunk.pieces.emplace_back(offset, Bytes(bytes.begin(), bytes.end()));
  };
  return buffers;
}

TEST(InsertGuards, TheLimitHoldsInBothWaysAndNothingPastItIsHandedOver) {
  const TableSet tables = tablesFrom({"41=A", "42=B", "20= "});
  for (InsertMatch match : kBoth) {
    SCOPED_TRACE(nameOf(match));
    MemoryStore text(bytesOf("ABABABABABABABAB\n"));
    Sunk sunk;
    InsertBuffers buffers = sinking(sunk, match);
    buffers.limit = 0x100 + 10;
    const InsertEncoding encoding = encodeTextFile(tables, text, 0x100, buffers);
    ASSERT_TRUE(encoding.refused());
    EXPECT_EQ(encoding.refusal->reason, InsertRefusalReason::PassesLimit);
    EXPECT_EQ(encoding.refusal->limit, 0x10A);
    // Measured to its end, so the message can say by how much.
    EXPECT_EQ(encoding.insertion.textLength, 16);
    EXPECT_LE(sunk.lastOffset(), 0x10A);

    // In memory too, and a text that fits exactly passes.
    MemoryStore same(bytesOf("ABABABABABABABAB\n"));
    InsertBuffers inMemory;
    inMemory.match = match;
    inMemory.limit = 0x10F;
    const InsertEncoding fits = encodeTextFile(tables, same, 0x100, inMemory);
    EXPECT_FALSE(fits.refused());
    EXPECT_EQ(fits.insertion.textLength, 16);
    inMemory.limit = 0x10E;
    EXPECT_TRUE(encodeTextFile(tables, same, 0x100, inMemory).refused());
  }
}

TEST(InsertGuards, CharactersWithoutAnEntryAreNamedWithLineAndColumn) {
  const TableSet tables = tablesFrom({"41=A", "42=B", "20= ", "*FE", "/FF"});
  for (InsertMatch match : kBoth) {
    SCOPED_TRACE(nameOf(match));
    MemoryStore text(bytesOf("AB?A\r\nA!\r\n"));
    InsertBuffers buffers;
    buffers.match = match;
    const InsertEncoding encoding = encodeTextFile(tables, text, 0, buffers);
    ASSERT_FALSE(encoding.refused());
    EXPECT_EQ(encoding.insertion.text, hexBytes("41 42 20 41 FE 41 20 FE"));
    ASSERT_EQ(encoding.insertion.missingCount, 2);
    ASSERT_EQ(encoding.insertion.missing.size(), 2u);
    EXPECT_EQ(encoding.insertion.missing[0].line, 1);
    EXPECT_EQ(encoding.insertion.missing[0].column, 3);
    EXPECT_EQ(encoding.insertion.missing[0].character, "?");
    EXPECT_EQ(encoding.insertion.missing[0].destinationOffset, 2);
    EXPECT_EQ(encoding.insertion.missing[1].line, 2);
    EXPECT_EQ(encoding.insertion.missing[1].column, 2);
    EXPECT_EQ(encoding.insertion.missing[1].character, "!");

    // Refusing them: all are still listed, and nothing goes to the sink from the first one on.
    MemoryStore longer(bytesOf(std::string(40, 'A') + "?" + std::string(40, 'B') + "!\n"));
    Sunk sunk;
    InsertBuffers strict = sinking(sunk, match);
    strict.refuseMissing = true;
    const InsertEncoding refused = encodeTextFile(tables, longer, 0, strict);
    ASSERT_TRUE(refused.refused());
    EXPECT_EQ(refused.refusal->reason, InsertRefusalReason::MissingCharacters);
    EXPECT_EQ(refused.insertion.missingCount, 2);
    EXPECT_EQ(refused.refusal->column, 41);
    EXPECT_LT(sunk.lastOffset(), 40 + 4);
  }
}

TEST(InsertGuards, APairThatSpellsOneCharacterIsWrittenWhereNoByteHasIt) {
  // あ only as a pair; い both as a byte and as a pair; one character of a
  // code page 437 table only as a pair.
  const TableSet utf8 = tablesFrom({"41=A", "20= ", "C83A=あ", "90=い", "9190=い", "C900=う", "C83B=う"},
                                   TextEncoding::Utf8);
  const TableSet cp437 = tablesFrom({"41=A", "20= ", "9A41=\x9A"});
  struct Case {
    const TableSet& tables;
    std::string text;
    const char* bytes;
  };
  const Case cases[] = {
      {utf8, "Aあ い", "41 C8 3A 20 90"},
      {utf8, "う", "C8 3B"},  // the lowest of two pairs
      {cp437, "A\x9A", "41 9A 41"},
  };
  for (InsertMatch match : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(nameOf(match)) + ": " + c.text);
      MemoryStore text(bytesOf(c.text + "\n"));
      InsertBuffers buffers;
      buffers.match = match;
      const InsertEncoding encoding = encodeTextFile(c.tables, text, 0, buffers);
      ASSERT_FALSE(encoding.refused());
      EXPECT_EQ(encoding.insertion.text, hexBytes(c.bytes));
      EXPECT_EQ(encoding.insertion.missingCount, 0);
    }
  }
}

TEST(InsertGuards, ATextFileIsReadAsItsAuthorWroteIt) {
  // Ü is 9A in code page 437; a UTF-8 editor writes it as C3 9C.
  const TableSet tables = tablesFrom({"44=D", "52=R", "9A=\x9A", "43=C", "4B=K", "20= "});
  struct Case {
    std::string file;
    std::optional<TextEncoding> forced;
    const char* bytes;
    std::int64_t missing;
    TextEncoding readAs;
  };
  const Case cases[] = {
      {"DR\xC3\x9C" "CK\n", std::nullopt, "44 52 9A 43 4B", 0, TextEncoding::Utf8},
      {"\xEF\xBB\xBF" "DR\xC3\x9C" "CK\n", std::nullopt, "44 52 9A 43 4B", 0, TextEncoding::Utf8},  // its mark is no character
      {"DR\x9A" "CK\n", std::nullopt, "44 52 9A 43 4B", 0, TextEncoding::Cp437},  // not UTF-8: as the table reads it
      {"DR\xC3\x9C" "CK\n", TextEncoding::Cp437, "44 52 20 20 43 4B", 2, TextEncoding::Cp437},
      {"D\xE2\x82\xAC\n", std::nullopt, "44 20", 1, TextEncoding::Utf8},  // no place in code page 437 at all
  };
  for (InsertMatch match : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(nameOf(match)) + ": " + c.file);
      MemoryStore file(bytesOf(c.file));
      InsertBuffers buffers;
      buffers.match = match;
      buffers.textEncoding = c.forced;
      const InsertEncoding encoding = encodeTextFile(tables, file, 0, buffers);
      ASSERT_FALSE(encoding.refused());
      EXPECT_EQ(encoding.insertion.text, hexBytes(c.bytes));
      EXPECT_EQ(encoding.insertion.missingCount, c.missing);
      EXPECT_EQ(encoding.insertion.textEncoding, c.readAs);
    }
  }
  // A character cut by a read block's end is still one character.
  std::string big(std::size_t{1} << 20, 'D');
  big.replace(big.size() - 1, 1, "\xC3");
  big += "\x9C\n";
  MemoryStore file(bytesOf(big));
  EXPECT_EQ(textFileEncoding(file, TextEncoding::Cp437), TextEncoding::Utf8);
}

TEST(InsertGuards, APointerTableGrowingPastTheRomsIsReportedWithWhatItOverwrites) {
  const TableSet tables = tablesFrom({"41=A", "20= ", "/FF", "&10h-0"});
  // The ROM's table at 0x10: 0x0, 0x5, 0xA, then 00 00, which falls.
  Bytes rom(0x40, 0xEE);
  const Bytes old = hexBytes("00 00 05 00 0A 00 00 00");
  std::copy(old.begin(), old.end(), rom.begin() + 0x10);
  for (InsertMatch match : kBoth) {
    SCOPED_TRACE(nameOf(match));
    MemoryStore destination(rom);
    InsertBuffers buffers;
    buffers.match = match;
    buffers.destination = &destination;
    MemoryStore four(bytesOf("AAAA<END>\r\nAAAA<END>\r\nAAAA<END>\r\nAAAA<END>\r\n"));
    const InsertEncoding grows = encodeTextFile(tables, four, 0x20, buffers);
    ASSERT_FALSE(grows.refused());
    ASSERT_TRUE(grows.insertion.pointerGrowth.has_value());
    const PointerGrowth& g = *grows.insertion.pointerGrowth;
    EXPECT_EQ(g.romPointers, 3u);
    EXPECT_EQ(g.pointers, 4u);
    EXPECT_TRUE(g.grows());
    EXPECT_EQ(g.firstAddress(), 0x16);
    EXPECT_EQ(g.lastAddress(), 0x17);

    MemoryStore three(bytesOf("AAAA<END>\r\nAAAA<END>\r\nAAAA<END>\r\n"));
    const InsertEncoding same = encodeTextFile(tables, three, 0x20, buffers);
    ASSERT_TRUE(same.insertion.pointerGrowth.has_value());
    EXPECT_FALSE(same.insertion.pointerGrowth->grows());
  }
}

// The longest match streams through the same window as the I command's way:
// pieces and tiny read blocks give what one read in memory gives.
TEST(InsertGuards, TheLongestMatchGivesTheSameBytesStreamedAndInMemory) {
  const TableSet tables = tablesFrom({"41=A", "42=B", "43=AB", "44=ABBA", "20= ", "F802=Mira", "*FE", "/FF", "&0h-0"});
  std::string text;
  for (int i = 0; i < 200; ++i) text += (i % 7 == 0 ? "Mira<END>\r\n" : i % 3 == 0 ? "ABBA AB\r\n" : "BA<$7F>A");
  text += "<END>\n";
  MemoryStore whole(bytesOf(text));
  const InsertEncoding reference = encodeTextFileAs(tables, whole, 0x100, InsertMatch::Longest);
  ASSERT_FALSE(reference.refused());
  for (std::size_t block : {1u, 3u, 16u, 4096u}) {
    SCOPED_TRACE(block);
    Sunk sunk;
    MemoryStore file(bytesOf(text));
    const InsertEncoding streamed = encodeTextFile(tables, file, 0x100, sinking(sunk, InsertMatch::Longest, block));
    ASSERT_FALSE(streamed.refused());
    Bytes joined;
    for (const auto& [offset, bytes] : sunk.pieces) {
      EXPECT_EQ(offset, 0x100 + static_cast<std::int64_t>(joined.size()));
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(joined, reference.insertion.text);
    EXPECT_EQ(streamed.insertion.textLength, static_cast<std::int64_t>(reference.insertion.text.size()));
    EXPECT_EQ(streamed.insertion.pointerTableBytes(), reference.insertion.pointerTableBytes());
  }
}

}  // namespace
}  // namespace vexilor
