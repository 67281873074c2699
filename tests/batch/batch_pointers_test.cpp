/*
 * Checks the pointers command, which searches a ROM for the bytes that would point at a given
 * address: the address minus a base, in a chosen width and byte order. The demo ROM's pointer
 * table is tried with a list of cases, a small ROM made on the spot covers widths, byte orders and
 * bases, and a real ROM shows hits inside program code. Hits pass through hitLines before they are
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "support/session.h"

namespace vexilor {
namespace {

// The hits alone: each hit's "script:" line is checked in tests/script.
std::string hitLines(const std::string& out) {
  std::string hits;
  std::size_t at = 0;
  while (at < out.size()) {
    // Takes the line with its newline, or the rest if none follows. npos is tested first because
    // npos + 1 wraps to 0, which would send the loop back to the start.
    const std::size_t end = out.find('\n', at) == std::string::npos ? out.size() : out.find('\n', at) + 1;
    if (!out.substr(at, end - at).starts_with("  script: ")) hits += out.substr(at, end - at);
    at = end;
  }
  return hits;
}

using testing::BatchResult;
using testing::demoPath;
using testing::realdataPath;
using testing::runBatchWords;

TEST(BatchPointers, DemoPointerTable) {
  const std::string rom = demoPath("DEMO.ROM");
  // The options start with the target address, which also labels a failure; out holds the hits as
  // hitLines leaves them.
  struct Case {
    std::vector<std::string> options;
    std::string out;
    int status;
  };
  // The value sought is target minus base, low byte first by default: 0x438 - 0x400 = 0x38 gives
  // 38 00. Those bytes also stand at 0x163, outside the table, so a search by --base alone lists
  // both places, while --near reports the hit beside the pointer to the second string.
  const std::vector<Case> cases{
      // The "&300h-0" line with the preset at 0x400: the first string's pointer is 0.
      {{"400h", "--table", demoPath("DEMO.TBL"), "--near", "438h"},
       "0x300  00 00  from 0x400 (insert preset 1), and the one at 0x302 points at 0x438\n", kBatchSuccess},
      // The third string, beside the second: the table again.
      {{"479h", "--table", demoPath("DEMO.TBL"), "--near", "438h"},
       "0x304  79 00  from 0x400 (insert preset 1), and the one at 0x302 points at 0x438\n", kBatchSuccess},
      {{"438h", "--base", "400h"}, "0x163  38 00  from 0x400 (--base)\n0x302  38 00  from 0x400 (--base)\n",
       kBatchSuccess},
      {{"438h"}, "", kBatchRefused},  // 38 04 stands nowhere
      // Big-endian, the bytes 00 38 stand across two of the table's pointers.
      {{"438h", "--base", "400h", "--big-endian"}, "0x301  00 38  from 0x400 (--base)\n", kBatchSuccess},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"pointers", rom};
    words.insert(words.end(), c.options.begin(), c.options.end());
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(hitLines(batch.out), c.out) << c.options[0];
    EXPECT_EQ(batch.status, c.status) << batch.err;
  }
}

TEST(BatchPointers, WidthsByteOrdersAndBases) {
  testing::TempDir dir;
  // 0x10: 24-bit little-endian 0x123456; 0x20: 32-bit big-endian 0x00012346; 0x30: 16-bit 0x8123.
  std::vector<std::uint8_t> bytes(0x40, 0xEE);
  // The filler EE occurs in none of the values sought, so a hit can't begin or end in it.
  for (auto [at, hex] : std::vector<std::pair<std::size_t, const char*>>{
           {0x10, "56 34 12"}, {0x20, "00 01 23 46"}, {0x30, "23 81"}}) {
    const std::vector<std::uint8_t> part = testing::hexBytes(hex);
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  testing::writeFile(dir.file("r.bin"), bytes);
  const std::string rom = dir.file("r.bin");
  // The target may lie beyond the end of the ROM, which is only 0x40 bytes long.
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "0x123456", "--width", "24"}).out), "0x10  56 34 12  from 0x0 (the ROM's start)\n");
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "0x12346", "--width", "32", "--big-endian"}).out),
            "0x20  00 01 23 46  from 0x0 (the ROM's start)\n");
  // A negative base raises the stored value: 0x123 + 0x8000 = 0x8123, found as 23 81.
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "123h", "--base", "-8000h"}).out), "0x30  23 81  from -0x8000 (--base)\n");
  // A target before its base would need the pointer 0x10 - 0x20, below zero, so the search is
  // refused with a reason.
  BatchResult before = runBatchWords({"pointers", rom, "10h", "--base", "20h"});
  EXPECT_EQ(before.status, kBatchRefused);
  EXPECT_NE(before.err.find("no 16-bit pointer reaches 0x10"), std::string::npos);
  // A width of 8 and an address that is no number are usage errors, kept apart from a refusal.
  EXPECT_EQ(runBatchWords({"pointers", rom, "10h", "--width", "8"}).status, kBatchUsage);
  EXPECT_EQ(runBatchWords({"pointers", rom, "xyz"}).status, kBatchUsage);
}

TEST(BatchPointers, RealRomCodeLoadsItsMessages) {
  VEXILOR_NEED_REALDATA();
  // C-BIOS loads each message with LD HL,nn (21 nn nn) before the call that prints it.
  const std::string rom = realdataPath("roms/debian-cbios-0.28-1.1--cbios_main_msx1.rom");
  // A hit is the place of the operand, one byte after the 21 that starts the instruction; two
  // instructions load this message, so both are listed.
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "2556h"}).out),
            "0xDCD  56 25  from 0x0 (the ROM's start)\n0xDF0  56 25  from 0x0 (the ROM's start)\n");
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "258Eh"}).out), "0xE79  8E 25  from 0x0 (the ROM's start)\n");
  EXPECT_EQ(hitLines(runBatchWords({"pointers", rom, "25A1h"}).out), "0xF0D  A1 25  from 0x0 (the ROM's start)\n");
}

}  // namespace
}  // namespace vexilor
