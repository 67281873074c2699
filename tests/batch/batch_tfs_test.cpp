// vexilor-batch over TFS tables: the dump, and the insertion that is not built yet.

#include <gtest/gtest.h>

#include <string>

#include "support/batch_helpers.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::readFileBytes;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;

TEST(BatchTfs, DumpsThroughTheLongestKeysAndRefusesToInsert) {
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

  writeFile(dir.file("text.txt"), "<Cecil>A");
  const auto before = readFileBytes(rom);
  for (const auto& words : {std::vector<std::string>{"insert", rom, table, "--text", dir.file("text.txt"), "--at", "0"},
                            std::vector<std::string>{"roundtrip", rom, table, "--range", "0-7"}}) {
    const BatchResult r = runBatchWords(words);
    EXPECT_EQ(r.status, 1) << words[0] << r.err;
    EXPECT_NE(r.err.find("read as TFS is not built yet"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(rom), before);
  }
  EXPECT_EQ(runBatchWords({"dump", rom, table, "--range", "0-7", "--table-format", "atlas"}).status, 2);
}

}  // namespace
}  // namespace vexilor
