/*
 * Checks whether text dumped from a ROM and inserted again gives the same bytes, and how the
 * roundtrip command explains it when it does not. Any string that would change makes the command
 * end with a refusal, so the tests read both the status and the reasons in the output. The last
 * test goes the whole way with a real dump and a real insertion, and follows the moved bytes and
 * the adjusted pointer in the ROM.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "support/session.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::demoPath;
using testing::realdataPath;
using testing::runBatchWords;

// Moving on by one character rather than by the part's length counts overlapping matches too, so
// "aa" is in "aaa" twice.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(BatchRoundtrip, DemoDialogueWithTheLongestEntries) {
  // Range ends are inclusive: 400h-55Dh covers 350 bytes.
  BatchResult longest = runBatchWords(
      {"roundtrip", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--range", "400h-55Dh", "--match", "longest"});
  EXPECT_EQ(longest.status, kBatchRefused);
  // Only the string with Mira spelt letter by letter.
  EXPECT_EQ(countOf(longest.out, "would change ("), 1u) << longest.out;
  // 0x479 to 0x497 inclusive is 31 bytes. The four bytes 8C A8 B1 A0 shrink to the two bytes F8
  // 02, which leaves 29.
  EXPECT_NE(longest.out.find("string 3 at 0x479-0x497 would change (31 bytes in the ROM, 29 inserted)"),
            std::string::npos)
      << longest.out;
  EXPECT_NE(longest.out.find("  ROM:      F8 01 67 60 8C A8 B1 A0 63"), std::string::npos);
  EXPECT_NE(longest.out.find("  inserted: F8 01 67 60 F8 02 63"), std::string::npos);
  EXPECT_NE(longest.out.find("  text:     Aldo: Mira! What happened\\nto the Lantern?\n"), std::string::npos);
  EXPECT_NE(longest.out.find("the ROM spells \"Mira\" with shorter entries (8C A8 B1 A0); the insertion writes "
                             "the longer entry F8 02"),
            std::string::npos);
  EXPECT_NE(longest.out.find("1 of 8 strings would change; the text would be 2 bytes shorter\n"), std::string::npos);

  // One byte per character: every string, 80 bytes longer.
  BatchResult chars = runBatchWords({"roundtrip", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--range", "400h-55Dh"});
  EXPECT_EQ(chars.status, kBatchRefused);
  EXPECT_NE(chars.out.find("8 of 8 strings would change; the text would be 80 bytes longer\n"), std::string::npos);
  EXPECT_NE(chars.out.find("the entry C5 (\"Lantern\") comes back as 8B A0 AD B3 A4 B1 AD, one byte per character"),
            std::string::npos);

  // The names' stretch: pairs only, so both ways it comes back.
  BatchResult names = runBatchWords(
      {"roundtrip", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--range", "80h-98h", "--match", "longest"});
  EXPECT_EQ(names.status, kBatchSuccess) << names.out;
  EXPECT_NE(names.out.find("come back byte for byte"), std::string::npos);
}

TEST(BatchRoundtrip, MistakesOnTheCommandLine) {
  const std::string rom = demoPath("DEMO.ROM");
  const std::string table = demoPath("DEMO.TBL");
  // A missing range, an end before its start and an unknown match name are wrong usage. The range
  // further down is well formed but lies outside the ROM, so it is refused instead.
  EXPECT_EQ(runBatchWords({"roundtrip", rom, table}).status, kBatchUsage);
  EXPECT_EQ(runBatchWords({"roundtrip", rom, table, "--range", "10-5"}).status, kBatchUsage);
  EXPECT_EQ(runBatchWords({"roundtrip", rom, table, "--range", "0-5", "--match", "best"}).status, kBatchUsage);
  BatchResult beyond = runBatchWords({"roundtrip", rom, table, "--range", "5000h-6000h"});
  EXPECT_EQ(beyond.status, kBatchRefused);
  EXPECT_NE(beyond.err.find("fewer than two bytes"), std::string::npos);
}

// Every real ROM with its table over its dump presets (1-based positions, as the D command takes them).
TEST(BatchRoundtrip, RealRomsNameWhatCannotComeBack) {
  VEXILOR_NEED_REALDATA();
  // The ROM and its table share the name and differ in the ending, which is why the ROM's suffix
  // is kept apart. Each reason must occur somewhere in the output.
  struct Case {
    std::string name, romSuffix, range;
    int status;
    std::vector<std::string> reasons;
  };
  // Bytes are lost where the dump's text no longer tells which code it came from. If both C7 and
  // 47 read as "G", the insertion has to settle on one, and a C7 in the ROM comes back as 47.
  const std::vector<Case> cases{
      {"debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal", ".bin", "AD1h-B47h", kBatchRefused,
       {"\"G\" is the text of C7 and of 47: the insertion writes 47",
        "\" \" is the text of A0 and of 20: the insertion writes 20",
        "a line end is 8D here, and the insertion writes the first line-break code, 0D"}},
      {"debian-cbios-0.28-1.1--cbios_main_msx1", ".rom", "2556h-268Eh", kBatchRefused,
       {"0A has an empty text: the dump writes nothing for it",
        "\"/\" is the text of 2F and of 00: the insertion writes 00 (the end code's \"/\" line gives it that text)",
        "3 of 8 strings would change"}},
      {"SimonLarsen--tobutobugirl--tobu", ".gb", "3CAh-3E1h", kBatchSuccess, {"back byte for byte"}},
      {"SimonLarsen--tobutobugirl--tobu", ".gb", "B2ACh-B2B6h", kBatchSuccess, {"back byte for byte"}},
  };
  for (const Case& c : cases) {
    BatchResult batch = runBatchWords({"roundtrip", realdataPath("roms/" + c.name + c.romSuffix),
                                       realdataPath("roms/" + c.name + ".tbl"), "--range", c.range, "--match",
                                       "longest"});
    EXPECT_EQ(batch.status, c.status) << c.name << batch.err;
    for (const std::string& reason : c.reasons) EXPECT_NE(batch.out.find(reason), std::string::npos) << c.name << "\n" << batch.out;
  }
}

TEST(BatchInsert, LongestMatchPutsAnUneditedDumpBack) {
  testing::TempDir dir;
  const std::string rom = dir.file("GAME.ROM");
  // The insertion writes into its ROM, so it works on a copy and the demo file stays as the
  // reference for the comparison.
  testing::writeFile(rom, testing::readFileBytes(demoPath("DEMO.ROM")));
  const std::string script = dir.file("dialogue.txt");
  ASSERT_EQ(runBatchWords({"dump", rom, demoPath("DEMO.TBL"), "--preset", "2", "-o", script}).status, kBatchSuccess);
  BatchResult insert = runBatchWords(
      {"insert", rom, demoPath("DEMO.TBL"), "--text", script, "--at", "400h", "--limit", "7FFh", "--match", "longest"});
  ASSERT_EQ(insert.status, kBatchSuccess) << insert.err;
  const std::vector<std::uint8_t> before = testing::readFileBytes(demoPath("DEMO.ROM"));
  const std::vector<std::uint8_t> after = testing::readFileBytes(rom);
  // The std::mismatch and std::equal calls below take no end for the second range, so equal sizes
  // must be settled first.
  ASSERT_EQ(after.size(), before.size());
  // Up to the letters of Mira at 0x47D nothing changes; then the text is two bytes shorter.
  const auto firstChange = std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin();
  // Pointers are two bytes each from 0x300. String 3 still starts at 0x479, so its pointer at
  // 0x304 stays; string 4 starts two bytes earlier, so the low byte at 0x306 is the first to
  // differ.
  EXPECT_EQ(firstChange, 0x306);  // the pointer of string 4, the first after it
  EXPECT_TRUE(std::equal(before.begin() + 0x400, before.begin() + 0x47D, after.begin() + 0x400));
  // String 3 starts at 0x479 and its first four bytes, F8 01 67 60, are unchanged, which puts the
  // shorter spelling of Mira at 0x47D.
  EXPECT_EQ(after[0x47D], 0xF8);
  EXPECT_EQ(after[0x47E], 0x02);
  // What followed the four old bytes, from 0x481 on, now follows the two new ones, from 0x47F on.
  // The moved text is 0xDD bytes long and so ends just before 0x55C.
  EXPECT_TRUE(std::equal(before.begin() + 0x481, before.begin() + 0x55E, after.begin() + 0x47F));
  // The two bytes the text no longer reaches keep what they held.
  EXPECT_TRUE(std::equal(before.begin() + 0x55C, before.end(), after.begin() + 0x55C));
  BatchResult bad = runBatchWords({"insert", rom, demoPath("DEMO.TBL"), "--text", script, "--at", "400h", "--match", "x"});
  EXPECT_EQ(bad.status, kBatchUsage);
}

}  // namespace
}  // namespace vexilor
