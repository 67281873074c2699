// vexilor-batch over TFS tables: the dump, and the insertion back.

#include <gtest/gtest.h>

#include <string>

#include "support/batch_helpers.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::bytesOf;
using testing::readFileBytes;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;

TEST(BatchTfs, DumpsThroughTheLongestKeysAndInsertsBack) {
  TempDir dir;
  const std::string table = dir.file("t.tbl");
  const std::string rom = dir.file("rom.bin");
  writeFile(table, "41=A\nF1F502=<Cecil>\n$F0=[area],id\n/FF=<end>\\n\n");
  writeFile(rom, std::string("\xF1\xF5\x02\x41\xF0\x05\xFF\x41", 8));
  const BatchResult dump = runBatchWords({"dump", rom, table, "--range", "0-7"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  // As in the classic dialect, a string that would begin on the stretch's last byte is not begun.
  EXPECT_EQ(dump.out, "<Cecil>A[area]<$05><end>\r\n");
  const BatchResult classic = runBatchWords({"dump", rom, table, "--range", "0-7", "--table-format", "classic"});
  EXPECT_NE(classic.out, dump.out) << "the classic dialect reads the file as before";
  EXPECT_EQ(runBatchWords({"dump", rom, table, "--range", "0-7", "--table-format", "atlas"}).status, 2);

  for (const std::string match : {"chars", "longest", "shortest"}) {
    const BatchResult back = runBatchWords({"roundtrip", rom, table, "--range", "0-6", "--match", match});
    EXPECT_EQ(back.status, 0) << match << back.out << back.err;
  }
  // The dump inserted back over zeros gives the ROM's bytes; --strict names a character without an entry.
  const std::string copy = dir.file("copy.bin");
  writeFile(copy, std::string(8, '\0'));
  writeFile(dir.file("text.txt"), dump.out);
  const BatchResult inserted = runBatchWords({"insert", copy, table, "--text", dir.file("text.txt"), "--at", "0", "--no-journal"});
  EXPECT_EQ(inserted.status, 0) << inserted.err;
  EXPECT_EQ(readFileBytes(copy), bytesOf(std::string("\xF1\xF5\x02\x41\xF0\x05\xFF\0", 8)));
  writeFile(dir.file("bad.txt"), "A?A");
  const auto before = readFileBytes(copy);
  const BatchResult strict =
      runBatchWords({"insert", copy, table, "--text", dir.file("bad.txt"), "--at", "0", "--strict", "--no-journal"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("line 1, column 2: '?' has no table entry"), std::string::npos) << strict.err;
  EXPECT_EQ(readFileBytes(copy), before);
}

// A string of the end token alone goes back as its token's text, not as <END>.
TEST(BatchTfs, RoundtripOfAStringThatIsOnlyItsEnd) {
  TempDir dir;
  const std::string table = dir.file("t.tbl");
  const std::string rom = dir.file("rom.bin");
  writeFile(table, "41=A\n/FF=[end]\n");
  writeFile(rom, std::string("\x41\xFF\xFF\x41\xFF", 5));
  for (const std::string match : {"chars", "longest", "shortest"}) {
    const BatchResult back = runBatchWords({"roundtrip", rom, table, "--range", "0-4", "--match", match});
    EXPECT_EQ(back.status, 0) << match << back.out << back.err;
    EXPECT_EQ(back.out, "all 3 strings come back byte for byte\n") << match;
  }
}

// #ADDTBL names no dialect: the --table-format given to dump --script must be
// given to insert --script too, and then the script goes back byte for byte.
TEST(BatchTfs, ScriptsReadTheirTableInTheDialectGiven) {
  TempDir dir;
  const std::string table = dir.file("t.tbl");
  const std::string rom = dir.file("rom.bin");
  const std::string script = dir.file("s.txt");
  writeFile(table, "41=A\nF1F502=<Cecil>\n$F0=[area],id\n/FF=<end>\\n\n");
  const std::string bytes("\xF1\xF5\x02\x41\xF0\x05\xFF\x41\xFF\0", 10);
  writeFile(rom, bytes);
  const BatchResult dump =
      runBatchWords({"dump", rom, table, "--range", "0-8", "--script", script, "--table-format", "classic"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(runBatchWords({"roundtrip", rom, table, "--range", "0-8", "--script", "--table-format", "classic"}).status, 0);
  // Read as detected (TFS), the classic script is refused or spells other bytes.
  writeFile(rom, std::string(10, '\0'));
  runBatchWords({"insert", rom, "--script", script, "--no-journal"});
  EXPECT_NE(readFileBytes(rom), bytesOf(bytes));
  writeFile(rom, std::string(10, '\0'));
  const BatchResult inserted = runBatchWords({"insert", rom, "--script", script, "--no-journal", "--table-format", "classic"});
  EXPECT_EQ(inserted.status, 0) << inserted.err;
  EXPECT_EQ(readFileBytes(rom), bytesOf(bytes));
  EXPECT_EQ(runBatchWords({"insert", rom, "--script", script, "--table-format", "atlas"}).status, 2);
}

// The Portuguese FFIV table: F1 F5 02 dumps as <Cecil> and goes back as the same three bytes.
TEST(BatchTfs, TheFfivTableInsertsCecilBack) {
  VEXILOR_NEED_REALDATA();
  const std::string table = testing::realdataPath("tables/RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl");
  TempDir dir;
  const std::string rom = dir.file("rom.bin");
  writeFile(rom, std::string("\xF1\xF5\x02\0", 4));
  const BatchResult dump = runBatchWords({"dump", rom, table, "--range", "0-2"});
  EXPECT_EQ(dump.out.substr(0, 7), "<Cecil>") << dump.out;
  writeFile(dir.file("cecil.txt"), "<Cecil>");
  const BatchResult inserted =
      runBatchWords({"insert", rom, table, "--text", dir.file("cecil.txt"), "--at", "1", "--no-journal"});
  EXPECT_EQ(inserted.status, 0) << inserted.err;
  EXPECT_EQ(readFileBytes(rom), bytesOf(std::string("\xF1\xF1\xF5\x02", 4)));
}

// check's round-trip warnings from what the TFS loader stored: a key given twice counts once, by its later line.
TEST(BatchTfs, CheckWarnsOfWhatBreaksARoundTrip) {
  TempDir dir;
  writeFile(dir.file("w.tbl"), "41=A\n42=A\n/FF=A\n4344=\n20= \n41=Z\n5051=B\n60=B\n");
  const BatchResult check = runBatchWords({"check", dir.file("w.tbl")});
  EXPECT_NE(check.out.find("    line 2: 42 has the text \"A\" of /FF (line 3): an insertion writes 42 for every \"A\" "
                           "of a text, never FF\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("    line 4: 4344= has an empty text: a dump writes nothing for the bytes 4344, so no "
                           "insertion brings it back\n"),
            std::string::npos);
  EXPECT_NE(check.out.find("    lines 8 and 7: 60 and 5051 have the text \"B\"; an insertion only ever writes 60\n"),
            std::string::npos);
  EXPECT_EQ(check.out.find("No entry has the text"), std::string::npos);
  writeFile(dir.file("ok.tbl"), "41=A\n20= \n/FF=<end>\n");
  const BatchResult clean = runBatchWords({"check", dir.file("ok.tbl"), "--strict"});
  EXPECT_EQ(clean.status, 0) << clean.out;
  writeFile(dir.file("noblank.tbl"), "41=A\n/FF=<end>\n");
  EXPECT_EQ(runBatchWords({"check", dir.file("noblank.tbl")}).status, 0);
  EXPECT_EQ(runBatchWords({"check", dir.file("noblank.tbl"), "--strict"}).status, 1);
}

}  // namespace
}  // namespace vexilor
