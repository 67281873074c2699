// The insertion over UTF-8 and Shift-JIS tables: a character of the source is
// one character of the table's encoding, whatever its length in bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_decoder.h"
#include "insert/insert_encoder.h"
#include "insert/longest_match_encoder.h"
#include "insert/reference_insert_check.h"
#include "tables/hex_text.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::bytesOf;
using testing::hexBytes;
using testing::tablesFrom;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kUtf8 = TextEncoding::Utf8;
// Shift-JIS matters beside UTF-8 because the second byte of a character can have the value of an
// ASCII one: 83 5C ends in the byte of a backslash, 81 40 in that of "@".
constexpr auto kShiftJis = TextEncoding::ShiftJis;

// The blank sits at 60 and no entry has 20, so a 20 in the bytes expected from this table shows
// the blank written for a character without an entry. "àè" has an entry of its own beside its two
// letters, which lets a case tell pair mode from reading one character at a time.
const std::vector<std::string> kItalian = {"61=a", "62=b", "65=e", "E0=à", "E8=è", "F9=ù",
                                           "82=あ", "83=àè", "60= ", "*FE", "/FF"};
// あ, ｱ (half-width), ソ (its second byte is a backslash), the ideographic space
// (its second byte is "@"), and a pair of kana.
const std::vector<std::string> kJapanese = {"41=A", "A0=\x82\xA0", "B1=\xB1", "5C=\\", "40=@", "C0=\x83\x5C",
                                            "30=\x81\x40", "84=\x82\xA0\x82\xA2", "*FE", "/FF"};

TEST(InsertTextEncoding, ACharacterIsOneCharacterOfTheTablesEncoding) {
  struct Case {
    const char* name;
    // A reference is enough here, as the cases name the two tables above, which outlive the test.
    const std::vector<std::string>& table;
    TextEncoding encoding;
    std::string source;
    const char* text;  // hex
  };
  // Skips after a line end or a tag count characters, not bytes. In "a\ràb" the CR gives FE and
  // takes à along with both its bytes; taking one would leave A0 behind as an invalid sequence. In
  // the L tag, the L, three kana and à are five characters, so the digits are read at "1F" and
  // give 18 1F.
  const std::vector<Case> cases = {
      {"accented letters take one byte each", kItalian, kUtf8, "aàeèa", "61 E0 65 E8 61"},
      {"a character without a slot is one blank", kItalian, kUtf8, "aéa", "61 20 61"},
      {"a kana of three bytes", kItalian, kUtf8, "aあ", "61 82"},
      {"a two-character text only in pair mode", kItalian, kUtf8, "àè<DTE>\r\nàèa<DTE>\r\nàè",
       "E0 E8 83 61 E0 E8"},
      {"the character after a CR is skipped whole", kItalian, kUtf8, "a\ràb", "61 FE 62"},
      {"a tag's unread characters are characters", kItalian, kUtf8, "a<Eàèù>\r\nb", "61 FF 62"},
      {"the L tag's digits after four wide characters", kItalian, kUtf8, "<Lあああà1F>a", "18 1F 61"},
      {"hex tags", kItalian, kUtf8, "<$E0>à", "E0 E0"},
      {"Shift-JIS kana, half-width kana and ASCII", kJapanese, kShiftJis, "A\x82\xA0\xB1", "41 A0 B1"},
      {"a second byte is never read as ASCII", kJapanese, kShiftJis, "\x81\x40@\x83\x5C\\", "30 40 C0 5C"},
      {"Shift-JIS pairs", kJapanese, kShiftJis, "<DTE>\r\n\x82\xA0\x82\xA2\x82\xA0", "84 A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableSet tables = tablesFrom(c.table, c.encoding);
    MemoryStore source(bytesOf(c.source));
    // Positions count bytes from 1 and the last one is included, so 1 to length() is the whole
    // source. The final 0 is the offset in the destination.
    const InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length(), 0);
    // The message is read only when the assertion fails, that is, when there is a refusal to read
    // it from.
    ASSERT_FALSE(encoding.refused()) << encoding.refusal->message;
    EXPECT_EQ(encoding.insertion.text, hexBytes(c.text));
  }
}

TEST(InsertTextEncoding, TheLowestByteWithTheCharacterWins) {
  // The lowest byte, 90, stands in the middle of the list, so neither taking the first line nor
  // taking the last would pass.
  const TableSet tables = tablesFrom({"E0=à", "90=à", "A0=à"}, kUtf8);
  MemoryStore source(bytesOf("àà"));
  const InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length(), 0);
  ASSERT_FALSE(encoding.refused());
  EXPECT_EQ(encoding.insertion.text, hexBytes("90 90"));
}

TEST(InsertTextEncoding, AByteSequenceThatIsNoCharacterIsRefusedWithItsPlace) {
  struct Case {
    const char* name;
    const std::vector<std::string>& table;
    TextEncoding encoding;
    std::string source;
    std::int64_t line;
    std::int64_t column;
  };
  const std::vector<Case> cases = {
      {"a lead byte before an ASCII one", kItalian, kUtf8, "ab\r\nàa\xC3(b", 2, 3},
      {"a lone second byte", kItalian, kUtf8, "\xA0", 1, 1},
      {"a sequence cut off by the line end", kItalian, kUtf8, "aà\xE3\x81\r\nb", 1, 3},
      {"an overlong form", kItalian, kUtf8, "a\xC0\xAF", 1, 2},
      {"lines by LF in a file without CR", kItalian, kUtf8, "a\nb\n\nabb\xFF", 4, 4},
      {"a Shift-JIS byte of no character", kJapanese, kShiftJis, "A\x82\xA0\x80", 1, 3},
      {"a Shift-JIS lead byte at the end", kJapanese, kShiftJis, "AA\x82", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableSet tables = tablesFrom(c.table, c.encoding);
    // A last line end, which a text file's insertion leaves out.
    MemoryStore source(bytesOf(c.source + "\n"));
    const InsertEncoding encoding = encodeTextFile(tables, source, 0);
    ASSERT_TRUE(encoding.refused());
    EXPECT_EQ(encoding.refusal->reason, InsertRefusalReason::InvalidSequence);
    EXPECT_EQ(encoding.refusal->line, c.line);
    EXPECT_EQ(encoding.refusal->column, c.column);
    // The message must carry the same two numbers as the fields, in its German wording.
    EXPECT_NE(encoding.refusal->message.find("Zeile " + std::to_string(c.line) + ", Spalte " +
                                             std::to_string(c.column)),
              std::string::npos)
        << encoding.refusal->message;
  }
  // In pair mode too, and a manual stretch counts from its first position.
  const TableSet tables = tablesFrom(kItalian, kUtf8);
  MemoryStore source(bytesOf("xx\n<DTE>\r\nàè\xE0"));
  const InsertEncoding encoding = encodeInsertion(tables, source, 4, source.length(), 0);
  ASSERT_TRUE(encoding.refused());
  EXPECT_EQ(encoding.refusal->line, 2);
  EXPECT_EQ(encoding.refusal->column, 3);
  // Longest match too: whatever texts match, a sequence no text matches that is no character is refused.
  MemoryStore longest(bytesOf("àè\r\naà\xC3(b"));
  const InsertEncoding byLongest = encodeLongestMatch(tables, longest, 1, longest.length(), 0);
  ASSERT_TRUE(byLongest.refused());
  EXPECT_EQ(byLongest.refusal->reason, InsertRefusalReason::InvalidSequence);
  EXPECT_EQ(byLongest.refusal->line, 2);
  EXPECT_EQ(byLongest.refusal->column, 3);
  // Without any tag the longest match takes àè as 83; é has no entry and becomes the blank 20
  // instead of a refusal, because it is a valid character.
  MemoryStore fine(bytesOf("àèaé"));
  const InsertEncoding matched = encodeLongestMatch(tables, fine, 1, fine.length(), 0);
  ASSERT_FALSE(matched.refused());
  EXPECT_EQ(matched.insertion.text, hexBytes("83 61 20"));
  // A character cut off by the stretch's end is completed from what follows: the source's end here.
  MemoryStore cut(bytesOf("a\xE3\x81"));
  const InsertEncoding atEnd = encodeInsertion(tables, cut, 1, cut.length(), 0);
  ASSERT_TRUE(atEnd.refused());
  EXPECT_EQ(atEnd.refusal->column, 2);
}

// What the dump writes through a table, the insertion writes back byte for byte.
TEST(InsertTextEncoding, DumpThenInsertGivesBackTheBytes) {
  struct Case {
    const char* name;
    // Held by value, unlike the tables of the cases above: the lists are written inside the cases,
    // and a reference to such a temporary would dangle once the vector is built.
    std::vector<std::string> table;
    TextEncoding encoding;
    std::string text;  // the text the ROM's bytes stand for, in the table's encoding
  };
  const std::vector<Case> cases = {
      {"Italian in UTF-8",
       {"50=P", "61=a", "63=c", "65=e", "67=g", "68=h", "69=i", "6C=l", "6F=o", "70=p", "72=r", "3F=?", "60= ",
        "85=à", "8A=è",
        "82=é", "8D=ì", "95=ò", "97=ù", "*FE", "/FF"},
       kUtf8,
       "Perché è già lì?\r\nPerò più<END>\r\nciao<END>\r\n"},
      {"Japanese in Shift-JIS",
       {"60= ", "A0=\x82\xA0", "A1=\x82\xA2", "A2=\x82\xA4", "A3=\x82\xA6", "A4=\x82\xA8", "B1=\xB1",
        "C0=\x8A\xBF", "C1=\x8E\x9A", "C2=\x83\x5C", "*FE", "/FF"},
       kShiftJis,
       "\x82\xA0\x82\xA2 \x8A\xBF\x8E\x9A\r\n\x83\x5C\xB1\x82\xA8<END>\r\n\x82\xA6<END>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableSet tables = tablesFrom(c.table, c.encoding);
    // The ROM: the text inserted once; then dumped, and inserted again.
    MemoryStore first(bytesOf(c.text));
    // The stretch stops before the last LF. The closing end tag begins inside it and takes its
    // whole line end along, so nothing is lost.
    const InsertEncoding encoded = encodeInsertion(tables, first, 1, first.length() - 1, 0);
    ASSERT_FALSE(encoded.refused()) << encoded.refusal->message;
    const Bytes& rom = encoded.insertion.text;
    // Both tables have their blank at 60, so a 20 here could only come from a character without an
    // entry. Checked before the dump, it points at the case's table rather than at the dump.
    EXPECT_EQ(std::count(rom.begin(), rom.end(), std::uint8_t{0x20}), 0) << "a character found no slot";

    MemoryStore romStore(rom);
    StringDumpOutput dump;
    decodeDump(tables, romStore, 1, static_cast<Position>(rom.size()), dump);
    EXPECT_EQ(dump.text, c.text);  // the table's texts as their bytes, in its encoding

    MemoryStore again(bytesOf(dump.text));
    const InsertEncoding back = encodeInsertion(tables, again, 1, again.length() - 1, 0);
    ASSERT_FALSE(back.refused());
    EXPECT_EQ(back.insertion.text, rom);
  }
}

// Random tables and sources of characters of one and more bytes, sequences cut
// off and bytes of no character among them, against the plain procedure.
TEST(InsertTextEncoding, AgreesWithThePlainProcedureOnRandomSources) {
  struct Alphabet {
    TextEncoding encoding;
    std::vector<std::string> pieces;
  };
  // Pieces can join up in a source: C3 followed by A0 is à, while either alone is invalid. The
  // zero byte is built with a count because the literal "\0" would convert to an empty string.
  const std::vector<Alphabet> alphabets{
      {kUtf8, {"A", "B", "<", "$", "E", "L", "D", ">", "\r", "\n", "à", "あ", "€", "\xC3", "\xA0", "\xE3\x81", std::string(1, '\0')}},
      {kShiftJis,
       {"A", "B", "<", "$", "E", "L", "D", ">", "\r", "\n", "\x82\xA0", "\xB1", "\x81\x40", "\x83\x5C", "\x82", "\x80",
        std::string(1, '\0')}},
  };
  // A fixed seed makes the rounds repeat with the same standard library, so the round and trial in
  // a failure's trace lead back to the same input.
  std::mt19937 rng(20261222);
  // Gives 0 to n - 1. n must be at least 1, as 0 - 1 would wrap round to the largest size.
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t blocks[] = {1, 2, 3, 7, 64, std::size_t{1} << 20};
  for (int round = 0; round < 200; ++round) {
    const Alphabet& alphabet = alphabets[below(alphabets.size())];
    auto piece = [&] { return std::string(alphabet.pieces[below(alphabet.pieces.size())]); };
    TableSet tables;
    TranslationTable& t = tables.active();
    t.encoding = alphabet.encoding;
    // Slots count from 1 and bytes from 0, so slot 66 has the hex text 41. About a third of the
    // slots stay unset, and several may share a text, which puts the choice among equal texts to
    // the test.
    for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
      if (below(3) == 0) continue;
      std::string text;
      // Six times in ten the text is one piece, otherwise zero to three pieces, so empty texts and
      // pairs occur as well.
      for (std::size_t i = 0, n = below(10) < 6 ? 1 : below(4); i < n; ++i) text += piece();
      t.singleText[slot] = text;
      t.singleHex[slot] = byteToHex(static_cast<std::uint8_t>(slot - 1));
    }
    t.lineBreakHex1 = below(2) ? "FE" : "  ";
    // 0 means no end code, in which case the end tag writes no byte. Any other value is a slot
    // from 1 to 256, whose byte is one less.
    t.endSlot1 = below(5) == 0 ? 0 : 1 + static_cast<int>(below(256));
    tables.pointerTableStart = below(2) ? 0 : 1 + static_cast<std::int64_t>(below(40));
    // The plain procedure searches for pairs only up to this slot; at 0 pair mode would never find
    // one.
    tables.singleScanCount = kSingleScanCount;
    // Has to follow the assignments above, since the indices are built from the table as it stands
    // at this call.
    buildIndices(tables);
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " trial " << trial);
      std::string text;
      for (std::size_t p = 0, n = below(40); p < n; ++p) {
        const std::size_t kind = below(10);
        // In the L tag the digits are read after five characters: the L, a piece, two x and a
        // piece. They are 4F when both pieces are one character each; a sequence cut off can count
        // as more and shifts what is read.
        text += kind == 0 ? "<END>\r\n" : kind == 1 ? "<DTE>\r\n" : kind == 2 ? "<L" + piece() + "xx" + piece() + "4F>" : piece();
      }
      MemoryStore source(bytesOf(text));
      const auto length = static_cast<Position>(text.size());
      // Runs from 1 to length + 2, so a stretch may begin past the source's end.
      const Position first = 1 + static_cast<Position>(below(static_cast<std::size_t>(length) + 2));
      // One time in four the stretch leaves out just the last byte. Otherwise it ends between
      // first - 2 and first + length + 2, which covers empty and reversed stretches and ends past
      // the source: with length 10 and first 3, from 1 to 15.
      const Position last = below(4) == 0 ? length - 1 : first - 2 + static_cast<Position>(below(static_cast<std::size_t>(length) + 5));
      const std::vector<std::uint8_t> before(static_cast<std::size_t>(below(60)), 0x5A);
      // A fatal failure inside a helper only leaves the helper. The macro passes it on, so the
      // test stops at the first trial that differs instead of running through all 2000.
      ASSERT_NO_FATAL_FAILURE(testing::expectInsertionAsReference(tables, source, first, last, before, 0, blocks[below(6)]));
    }
  }
}

}  // namespace
}  // namespace vexilor
