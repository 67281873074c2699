// The batch commands over tables in UTF-8 and Shift-JIS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::hexBytes;
using testing::readFileBytes;
using testing::readFileText;
using testing::realdataPath;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

// The Italian table of the real data: a UTF-8 file, à and è at 80 and 81.
TEST(BatchEncoding, ItalianTableDumpsUtf8AndInsertsItBack) {
  VEXILOR_NEED_REALDATA();
  const std::string table = realdataPath("tables/GiAnMMV--EarthBound-Beginnings-ITA--table.tbl");
  TempDir dir;
  const std::string rom = dir.file("game.rom");
  // Only addresses 0 to 4 hold text; the zeros from 8 on leave room for the insertion below.
  writeFile(rom, hexBytes("E1 80 E5 81 E1 00 00 00 00 00 00 00 00 00 00 00"));

  BatchResult dump = runBatchWords({"dump", rom, table, "--range", "0-4"});
  ASSERT_EQ(dump.status, kBatchSuccess) << dump.err;
  EXPECT_EQ(dump.out, "aàeèa<END>\r\n");

  // By meaning the decoded text shows in UTF-8; by bytes the text is encoded first.
  BatchResult found = runBatchWords({"find", rom, table, "àeè"});
  // Finding the text at index 0 tests how the output starts; what follows the match on the line is
  // left open. The match begins at address 1, after the first "a".
  EXPECT_EQ(found.out.rfind("0x1  80 E5 81  àeèa", 0), 0u) << found.out << found.err;
  BatchResult bytes = runBatchWords({"find", rom, table, "àeè", "--bytes"});
  EXPECT_EQ(bytes.out, "0x1\n") << bytes.err;

  // The insertion writes one byte per character, and the line end as the code 00.
  writeFile(dir.file("text.txt"), std::string("aàeèa\n"));
  BatchResult insert = runBatchWords({"insert", rom, table, "--text", dir.file("text.txt"), "--at", "8"});
  // Stops here on failure, since the ROM comparison below means something only after a successful
  // insertion.
  ASSERT_EQ(insert.status, kBatchSuccess) << insert.err;
  EXPECT_EQ(readFileBytes(rom), hexBytes("E1 80 E5 81 E1 00 00 00 E1 80 E5 81 E1 00 00 00"));
}

// find --bytes: the S command's way, TEXT encoded through the table.
TEST(BatchEncoding, FindBytesConvertsItsUtf8TextToTheTablesEncoding) {
  TempDir dir;
  const std::string rom = dir.file("game.rom");
  // A0 A1 stands at address 1 and A0 B1 at address 4, each with a 00 before it, so every search
  // below has exactly one place to find.
  writeFile(rom, hexBytes("00 A0 A1 00 A0 B1 00"));
  writeFile(dir.file("sjis.tbl"), crlfLines({"A0=\x82\xA0", "A1=\x82\xA2", "B1=\xB1", "00=\x81\x40"}));
  writeFile(dir.file("utf8.tbl"), crlfLines({"A0=\xE3\x81\x82", "A1=\xE3\x81\x84"}));

  BatchResult sjis = runBatchWords({"find", rom, dir.file("sjis.tbl"), "あい", "--table-encoding=shift-jis", "--bytes"});
  EXPECT_EQ(sjis.out, "0x1\n") << sjis.err;
  // The three characters take two, two and one byte in the table's encoding, yet each must become
  // one code: 00 A0 B1. Address 0 also starts with 00 A0 but goes on with A1, so only address 3
  // matches. This call also gives the encoding as a separate word instead of after "=".
  BatchResult halfWidth =
      runBatchWords({"find", rom, dir.file("sjis.tbl"), "　あｱ", "--table-encoding", "shift-jis", "-v", "--bytes"});
  EXPECT_EQ(halfWidth.out, "0x3\n") << halfWidth.err;
  EXPECT_NE(halfWidth.err.find("the bytes 00 A0 B1"), std::string::npos) << halfWidth.err;
  BatchResult utf8 = runBatchWords({"find", rom, dir.file("utf8.tbl"), "あい", "--bytes"});
  EXPECT_EQ(utf8.out, "0x1\n") << utf8.err;

  BatchResult lacking = runBatchWords({"find", rom, dir.file("sjis.tbl"), "é", "--table-encoding=shift-jis", "--bytes"});
  EXPECT_EQ(lacking.status, kBatchRefused);
  EXPECT_EQ(lacking.err, "vexilor-batch: TEXT holds é (U+00E9), which shift-jis, the table's encoding, cannot write\n");
  // E3 opens a three-byte sequence that never continues. Bytes count from 1, so the message names
  // byte 2, after the "a".
  BatchResult notUtf8 = runBatchWords({"find", rom, dir.file("utf8.tbl"), "a\xE3", "--bytes"});
  EXPECT_EQ(notUtf8.status, kBatchRefused);
  EXPECT_EQ(notUtf8.err, "vexilor-batch: TEXT is not valid UTF-8 (byte 2)\n");
  // An unknown encoding name is a mistake in the command line, hence kBatchUsage and not the
  // kBatchRefused of the texts above.
  BatchResult badName = runBatchWords({"find", rom, dir.file("sjis.tbl"), "a", "--table-encoding=ebcdic", "--bytes"});
  EXPECT_EQ(badName.status, kBatchUsage);
}

TEST(BatchEncoding, AnInvalidSequenceInTheTextRefusesTheInsertion) {
  TempDir dir;
  const std::string rom = dir.file("game.rom");
  const Bytes before = hexBytes("11 22 33 44 55 66 77 88");
  writeFile(rom, before);
  writeFile(dir.file("t.tbl"), crlfLines({"41=A", "80=\xC3\xA0", "/FF"}));
  // C3 needs a continuation byte, and "(" is none. The fault sits on the second line, so a valid
  // first line comes before it.
  writeFile(dir.file("text.txt"), std::string("AàA<END>\nA\xC3(A<END>\n"));
  BatchResult insert = runBatchWords({"insert", rom, dir.file("t.tbl"), "--text", dir.file("text.txt"), "--at", "0"});
  EXPECT_EQ(insert.status, kBatchRefused);
  EXPECT_NE(insert.err.find("line 2, column 2: a byte sequence that is no character of the table's encoding (utf-8)"),
            std::string::npos)
      << insert.err;
  // Not even the valid first line may reach the ROM: the text is refused as a whole.
  EXPECT_EQ(readFileBytes(rom), before);
}

// A preset's file name is in its table file's encoding; the file system takes UTF-8.
TEST(BatchEncoding, PresetFileNamesAreReadInTheirTablesEncoding) {
  TempDir dir;
  // The presets name their files without a folder, so the test has to run inside dir. Declared
  // after dir, this object is destroyed before it.
  testing::CurrentFolder here(dir.path());
  const std::string rom = dir.file("game.rom");
  writeFile(rom, hexBytes("00 00 00 00"));
  writeFile(dir.file("Dialogo_è.txt"), std::string("AA\n"));
  writeFile(dir.file("台詞.txt"), std::string("AAA\n"));
  // This table and cp437.tbl name the same file on disk, with è as C3 A8 here and as 8A there.
  // Neither call gives an encoding, so it has to be told from the table file itself.
  writeFile(dir.file("utf8.tbl"), crlfLines({"41=A", "42=\xC3\xA8", "{0-Dialogo_\xC3\xA8.txt}Dialogo"}));
  writeFile(dir.file("sjis.tbl"), crlfLines({"41=A", "{0-\x91\xE4\x8E\x8C.txt}Serifu"}));
  writeFile(dir.file("cp437.tbl"), crlfLines({"41=A", "42=\x8A", "{0-Dialogo_\x8A.txt}Dialogo"}));

  EXPECT_EQ(runBatchWords({"insert", rom, dir.file("utf8.tbl"), "--preset", "1"}).status, kBatchSuccess);
  EXPECT_EQ(readFileBytes(rom), hexBytes("41 41 00 00"));
  // This file holds three letters where the other holds two, so the third 41 shows that the right
  // file was opened.
  BatchResult sjis = runBatchWords({"insert", rom, dir.file("sjis.tbl"), "--preset", "1", "--table-encoding=shift-jis"});
  EXPECT_EQ(sjis.status, kBatchSuccess) << sjis.err;
  EXPECT_EQ(readFileBytes(rom), hexBytes("41 41 41 00"));
  // Code page 437 as ever: è is 8A there.
  writeFile(rom, hexBytes("00 00 00 00"));
  // The ROM was cleared first because this text writes two bytes only; the third 41 of the
  // insertion before would otherwise remain and spoil the comparison.
  EXPECT_EQ(runBatchWords({"insert", rom, dir.file("cp437.tbl"), "--preset", "1"}).status, kBatchSuccess);
  EXPECT_EQ(readFileBytes(rom), hexBytes("41 41 00 00"));
}

}  // namespace
}  // namespace vexilor
