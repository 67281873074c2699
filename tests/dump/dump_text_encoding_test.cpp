// The dump over tables of different encodings: texts are written as their
// bytes, so the file is in the active table's encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_decoder.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::hexBytes;
using testing::TempDir;
using testing::writeFile;

std::string dumped(const TableSet& tables, std::string_view romHex) {
  MemoryStore rom(hexBytes(romHex));
  StringDumpOutput out;
  decodeDump(tables, rom, 1, rom.length(), out);
  return out.text;
}

// Two-byte entries are shared by both tables; each is written in the encoding
// of the table the dump goes through.
TEST(DumpTextEncoding, PairsFromTheOtherFileAreWrittenInTheActiveEncoding) {
  TempDir dir;
  writeFile(dir.file("utf8.tbl"), crlfLines({"41=\xC3\xA0", "8140=\xC3\xA9t\xC3\xA9", "8141=\xE3\x81\x82"}));
  writeFile(dir.file("sjis.tbl"), crlfLines({"42=\x82\xA2", "/FF"}));
  writeFile(dir.file("cp437.tbl"), crlfLines({"42=\x82", "/FF"}));
  TableSet tables;

  // Table 1 UTF-8, table 2 Shift-JIS (forced): the UTF-8 pairs in Shift-JIS.
  loadTables(tables, dir.file("utf8.tbl"), dir.file("sjis.tbl"), {std::nullopt, TextEncoding::ShiftJis});
  // The second file has no pairs; its empty entries do not count for the first file's.
  ASSERT_EQ(tables.multiEntries[1].encoding, TextEncoding::Utf8);
  EXPECT_EQ(dumped(tables, "41 81 40 81 41 FF"), "\xC3\xA0\xC3\xA9t\xC3\xA9\xE3\x81\x82<$FF><END>\r\n");
  exchangeTables(tables);
  // é has no Shift-JIS form: that pair is written as its tags. あ has one.
  EXPECT_EQ(dumped(tables, "42 81 40 81 41 FF"), "\x82\xA2<$81><$40>\x82\xA0<END>\r\n");

  // Through a code page 437 table: é is 82 there.
  loadTables(tables, dir.file("utf8.tbl"), dir.file("cp437.tbl"));
  exchangeTables(tables);
  EXPECT_EQ(dumped(tables, "42 81 40 81 41 FF"), "\x82\x82t\x82<$81><$41><END>\r\n");
}

TEST(DumpTextEncoding, AMarkRaisesACharacterNotAByteInsideIt) {
  const std::string marks = crlfLines({"!F1", "@F2", "*FE", "/FF"});
  struct Case {
    const char* name;
    std::string table;
    std::optional<TextEncoding> encoding;
    const char* rom;
    std::string text;
  };
  const std::vector<Case> cases{
      // か (U+304B) + 1 is が, は (U+306F) + 2 is ぱ: the voiced marks of kana.
      {"UTF-8 kana", crlfLines({"10=\xE3\x81\x8B", "11=\xE3\x81\xAF"}) + marks, std::nullopt, "F1 10 F2 11",
       "\xE3\x81\x8C\xE3\x81\xB1"},
      {"UTF-8 text of two characters", crlfLines({"10=ka"}) + marks, TextEncoding::Utf8, "F1 10", "kb"},
      {"UTF-8 accented letter", crlfLines({"10=a\xC3\xA0"}) + marks, std::nullopt, "F1 10", "a\xC3\xA1"},
      // Shift-JIS kana: the second byte is raised, as the format always did.
      {"Shift-JIS kana", crlfLines({"10=\x82\xA9"}) + marks, TextEncoding::ShiftJis, "F1 10", "\x82\xAA"},
      {"code page 437", crlfLines({"10=ka"}) + marks, std::nullopt, "F1 10", "kb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSet tables;
    loadTableFile(tables, std::vector<std::uint8_t>(c.table.begin(), c.table.end()), c.encoding);
    buildIndices(tables);
    EXPECT_EQ(dumped(tables, std::string(c.rom) + " FF"), c.text + "<END>\r\n");
  }
}

}  // namespace
}  // namespace vexilor
