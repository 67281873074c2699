#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "support/session.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::demoPath;
using testing::realdataPath;
using testing::runBatchWords;

// The addresses of the places, the first word of each line.
std::string addressesOf(const std::string& out) {
  std::string addresses;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    addresses += out.substr(at, out.find(' ', at) - at) + "\n";
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return addresses;
}

TEST(BatchFindByMeaning, DemoNamesAndWordsWhateverSpellsThem) {
  const std::string rom = demoPath("DEMO.ROM");
  const std::string table = demoPath("DEMO.TBL");
  struct Case {
    std::vector<std::string> options;
    std::string addresses;
  };
  const std::vector<Case> cases{
      // C5 is the whole word; the title's LANTERN is in capitals.
      {{"Lantern"}, "0x8C\n0x42D\n0x495\n0x518\n"},
      // The pair F8 02 at 0xD3, 0x438, 0x498, 0x4CE; letter by letter at 0x47D.
      {{"Mira"}, "0xD3\n0x438\n0x47D\n0x498\n0x4CE\n"},
      {{"Mira", "--range", "400h-4FFh"}, "0x438\n0x47D\n0x498\n0x4CE\n"},
      {{"Mira", "--first"}, "0xD3\n"},
      {{"tern"}, "0x8C\n0x42D\n0x495\n0x518\n"},  // inside the one-byte word
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"find", rom, table};
    words.insert(words.end(), c.options.begin(), c.options.end());
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(addressesOf(batch.out), c.addresses) << c.options[0] << batch.err;
    EXPECT_EQ(batch.status, kBatchSuccess);
  }
  // Each place with the bytes that spell the text and the text from there on.
  BatchResult mira = runBatchWords({"find", rom, table, "Mira", "--range", "470h-4A0h"});
  EXPECT_EQ(mira.out,
            "0x47D  8C A8 B1 A0  Mira! What happened↵to the Lantern?/Mira\n"
            "0x498  F8 02  Mira: Thiev\n");  // the context ends with the stretch
  BatchResult none = runBatchWords({"find", rom, table, "Lanterne"});
  EXPECT_EQ(none.status, kBatchRefused);
  EXPECT_EQ(none.out, "");
}

TEST(BatchFindByMeaning, RealRomsFindTheirMessages) {
  VEXILOR_NEED_REALDATA();
  const std::string kernal = "roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal";
  const std::string cbios = "roms/debian-cbios-0.28-1.1--cbios_main_msx1";
  const std::string tobu = "roms/SimonLarsen--tobutobugirl--tobu";
  struct Case {
    std::string base, romSuffix, text, addresses;
  };
  const std::vector<Case> cases{
      {kernal, ".bin", "KERNAL", "0xB2D\n"},
      // The last letter of a message has bit 7 set and still reads as its letter.
      {kernal, ".bin", "LOADING", "0xAE1\n"},
      {tobu, ".gb", "PRESS START", "0xB2AC\n"},
      {tobu, ".gb", "CLOUDS", "0x3D6\n"},
  };
  for (const Case& c : cases) {
    BatchResult batch =
        runBatchWords({"find", realdataPath(c.base + c.romSuffix), realdataPath(c.base + ".tbl"), c.text});
    EXPECT_EQ(addressesOf(batch.out), c.addresses) << c.text << "\n" << batch.out << batch.err;
  }
  BatchResult bios = runBatchWords({"find", realdataPath(cbios + ".rom"), realdataPath(cbios + ".tbl"), "C-BIOS"});
  EXPECT_EQ(bios.status, kBatchSuccess) << bios.err;
  EXPECT_NE(bios.out.find("C-BIOS"), std::string::npos);
}

TEST(BatchFindByMeaning, TextsThatCannotBeSearched) {
  testing::TempDir dir;
  testing::writeFile(dir.file("t.tbl"), crlfLines({"41=A", "84=\x84"}));  // ä in code page 437
  testing::writeFile(dir.file("r.bin"), testing::hexBytes("41 84 41"));
  BatchResult typed = runBatchWords({"find", dir.file("r.bin"), dir.file("t.tbl"), "Aä"});
  EXPECT_EQ(addressesOf(typed.out), "0x0\n");  // UTF-8 typed, code page 437 in the table
  BatchResult empty = runBatchWords({"find", dir.file("r.bin"), dir.file("t.tbl"), ""});
  EXPECT_EQ(empty.status, kBatchRefused);
  EXPECT_NE(empty.err.find("empty"), std::string::npos);
  BatchResult missing = runBatchWords({"find", dir.file("r.bin"), dir.file("t.tbl"), "\u4e00"});
  EXPECT_EQ(missing.status, kBatchRefused);
  EXPECT_NE(missing.err.find("does not have"), std::string::npos);
  BatchResult badRange = runBatchWords({"find", dir.file("r.bin"), dir.file("t.tbl"), "A", "--range", "5-1"});
  EXPECT_EQ(badRange.status, kBatchUsage);
}

// Through a realdata table read as TFS: a name of a three-byte key, and a word
// spelled across it.
TEST(BatchFindByMeaning, ATfsTablesKeysOfThreeBytes) {
  VEXILOR_NEED_REALDATA();
  testing::TempDir dir;
  const std::string rom = dir.file("game.rom");
  // 41 is "!" and 20 "v" in this table; F1 F5 02 is <Cecil>.
  testing::writeFile(rom, testing::hexBytes("20 20 F1 F5 02 41 00 00 F1 F5 02"));
  const std::string table = realdataPath("tables/RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl");
  const BatchResult cecil = runBatchWords({"find", rom, table, "<Cecil>"});
  EXPECT_EQ(cecil.status, kBatchSuccess) << cecil.err;
  EXPECT_EQ(addressesOf(cecil.out), "0x2\n0x8\n");
  const BatchResult across = runBatchWords({"find", rom, table, "v<Cecil>!"});
  EXPECT_EQ(addressesOf(across.out), "0x1\n");
}

}  // namespace
}  // namespace vexilor
