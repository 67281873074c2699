/*
 * Tests the relative search, which finds a word by the differences between its letters and so
 * needs no character table beforehand. Some tests run the relsearch batch command on a ROM in a
 * temporary folder and check its status, its output and the table file it writes; others call
 * findRelative on a MemoryStore and gather the hits through a callback. Planted words sit in
 * seeded noise, so the bytes are the same on each run. ROM vectors and the batch output count
 * addresses from 0, while a RelativeHit holds a position counted from 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "search/relative_search.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "tables/table_set.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::readFileText;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

// Noise with a word planted at an address, each letter `base` + its place in the
// alphabet, in every `step`-th byte.
Bytes romWithWord(std::size_t length, std::size_t address, std::string_view word, std::uint8_t base,
                  std::size_t step = 1, unsigned seed = 3) {
  std::mt19937 random(seed);
  Bytes rom(length);
  for (auto& b : rom) b = static_cast<std::uint8_t>(random());
  // The base is the code of A or a, whichever case the word begins with, and sums are cut to a
  // byte: D with base 0x37 becomes 0x3A, Q with base 0xF0 becomes 0x00. The word must fit in the
  // ROM, as no bound is checked here.
  const char first = word[0] >= 'a' ? 'a' : 'A';
  for (std::size_t k = 0; k < word.size(); ++k)
    rom[address + k * step] = static_cast<std::uint8_t>(base + (word[k] - first));
  return rom;
}

TEST(RelativeSearch, FindsAPlantedWordAndItsTableDecodesItInTheViewer) {
  TempDir dir;
  const Bytes rom = romWithWord(5000, 0x123, "DRAGON", 0x37);
  writeFile(dir.file("game.rom"), rom);

  BatchResult batch = runBatchWords({"relsearch", dir.file("game.rom"), "DRAGON", "--table", dir.file("found.tbl")});
  ASSERT_EQ(batch.status, kBatchSuccess) << batch.err;
  // The base is worked back from the first letter: the byte 0x3A at the word, less 3 for D, gives
  // A=37.
  EXPECT_EQ(batch.out.substr(0, 17), "0x123 A=37 DRAGON") << batch.out;
  EXPECT_EQ(std::count(batch.out.begin(), batch.out.end(), '\n'), 1);

  const std::string table = readFileText(dir.file("found.tbl"));
  EXPECT_EQ(table.substr(0, 10), "37=A\r\n38=B");
  // The table covers the whole alphabet, not just the letters of the word, so it runs from 37=A to
  // 50=Z.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 26);

  TableSet tables;
  loadTables(tables, dir.file("found.tbl"), "");
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_EQ(tables.active().textOf(rom[0x123 + k]), std::string(1, "DRAGON"[k]));
  // The page view's text column for a row that starts at the word.
  std::array<std::uint8_t, kRowReadBytes> row{};
  std::copy(rom.begin() + 0x123, rom.begin() + 0x123 + kRowReadBytes, row.begin());
  std::vector<TextItem> items;
  decodeTextColumn(tables, RowBytes(row), 0, items);
  std::string shown;
  for (std::size_t i = 0; i < 6; ++i) shown += std::string(items[i].text);
  EXPECT_EQ(shown, "DRAGON");
}

TEST(RelativeSearch, SixteenBitTextAndSmallLetters) {
  TempDir dir;
  const Bytes rom = romWithWord(3000, 0x400, "princess", 0xA0, 2);
  writeFile(dir.file("game.rom"), rom);
  // Noise lies between the letters here, so their differences do not hold from one byte to the
  // next and the plain search ends as refused.
  BatchResult plain = runBatchWords({"relsearch", dir.file("game.rom"), "princess"});
  EXPECT_EQ(plain.status, kBatchRefused);
  EXPECT_EQ(plain.out, "");

  BatchResult wide = runBatchWords({"relsearch", dir.file("game.rom"), "princess", "--16bit", "--table", dir.file("t.tbl")});
  ASSERT_EQ(wide.status, kBatchSuccess) << wide.err;
  EXPECT_EQ(wide.out.substr(0, 19), "0x400 a=A0 princess");
  EXPECT_EQ(readFileText(dir.file("t.tbl")).substr(0, 12), "A0=a\r\nA1=b\r\n");
}

TEST(RelativeSearch, EveryHitInOrderAndTheChosenOneMakesTheTable) {
  // The same word under two alphabets; the second one wraps past FF.
  Bytes rom = romWithWord(4000, 0x10, "QUEST", 0x01);
  const Bytes other = romWithWord(4000, 0x900, "QUEST", 0xF0, 1, 9);
  // Only the five bytes of the second word are taken over; the noise around them stays that of the
  // first ROM.
  std::copy(other.begin() + 0x900, other.begin() + 0x905, rom.begin() + 0x900);
  MemoryStore store(rom);
  std::vector<RelativeHit> hits;
  findRelative(store, "QUEST", false, static_cast<std::int64_t>(rom.size()), [&](const RelativeHit& hit) {
    hits.push_back(hit);
    return true;
  });
  // Address 0x10 is position 0x11. Q is 16 places after A, so its byte 0x00 in the second word
  // gives the base 0xF0 modulo 256.
  EXPECT_EQ(hits, (std::vector<RelativeHit>{{0x11, 0x01}, {0x901, 0xF0}}));

  TempDir dir;
  writeFile(dir.file("game.rom"), rom);
  BatchResult second =
      runBatchWords({"relsearch", dir.file("game.rom"), "QUEST", "--table", dir.file("t.tbl"), "--hit", "2"});
  ASSERT_EQ(second.status, kBatchSuccess) << second.err;
  const std::string table = readFileText(dir.file("t.tbl"));
  // The table of the second hit has to wrap as the word does: F0 + 15 is FF for P, and Q goes on
  // at 00.
  EXPECT_NE(table.find("FF=P\r\n00=Q\r\n"), std::string::npos) << table;

  BatchResult third =
      runBatchWords({"relsearch", dir.file("game.rom"), "QUEST", "--table", dir.file("none.tbl"), "--hit", "3"});
  EXPECT_EQ(third.status, kBatchRefused);
  EXPECT_NE(third.err.find("there are only 2 hits"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.tbl")));

  // Naming the ROM itself as the table to write must be refused before a byte of it changes.
  BatchResult overRom = runBatchWords({"relsearch", dir.file("game.rom"), "QUEST", "--table", dir.file("game.rom")});
  EXPECT_EQ(overRom.status, kBatchRefused);
  EXPECT_NE(overRom.err.find("is the ROM; nothing was read or written"), std::string::npos);
  EXPECT_EQ(testing::readFileBytes(dir.file("game.rom")), rom);
}

TEST(RelativeSearch, AgreesWithAByteByByteScan) {
  std::mt19937 random(21);
  for (int round = 0; round < 300; ++round) {
    Bytes rom(std::uniform_int_distribution<std::size_t>(0, 400)(random));
    // Just the four values FD, FE, FF and 00 occur, so chance hits are frequent and many of them
    // cross the wrap from FF to 00.
    for (auto& b : rom) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 3)(random) + 0xFD);
    std::string word;
    do {
      word.clear();
      for (int k = std::uniform_int_distribution<int>(2, 4)(random); k > 0; --k)
        word += static_cast<char>('C' + std::uniform_int_distribution<int>(0, 3)(random));
    } while (relativeWordProblem(word));
    const std::size_t step = round % 2 == 0 ? 1 : 2;
    std::vector<RelativeHit> expected;
    // The bound is written as a sum because a subtraction from the size would wrap round for an
    // empty or very short ROM.
    for (std::size_t p = 0; p + (word.size() - 1) * step < rom.size(); ++p) {
      bool all = true;
      for (std::size_t k = 1; k < word.size(); ++k)
        all = all && static_cast<std::uint8_t>(rom[p + k * step] - rom[p + (k - 1) * step]) ==
                         static_cast<std::uint8_t>(word[k] - word[k - 1]);
      // The cast brings the base back into a byte: a word starting with D at a byte 0x00 gives
      // 0x00 - 3, which is 0xFD.
      if (all) expected.push_back({static_cast<Position>(p + 1), static_cast<std::uint8_t>(rom[p] - (word[0] - 'A'))});
    }
    MemoryStore store(rom);
    std::vector<RelativeHit> found;
    findRelative(store, word, step == 2, static_cast<std::int64_t>(rom.size()), [&](const RelativeHit& hit) {
      found.push_back(hit);
      return true;
    });
    EXPECT_EQ(found, expected) << word << " round " << round;
  }
}

// One letter, mixed case, one letter repeated, digits and letters outside ASCII each end as a
// usage error, not as a search without hits. The last check does the same for a good word whose
// --hit comes without --table.
TEST(RelativeSearch, WordsThatCannotBeSearchedAreUsageErrors) {
  TempDir dir;
  writeFile(dir.file("game.rom"), Bytes(100, 0));
  for (const char* word : {"A", "Dragon", "AAAA", "R2D2", "ÄRGER"}) {
    BatchResult batch = runBatchWords({"relsearch", dir.file("game.rom"), word});
    EXPECT_EQ(batch.status, kBatchUsage) << word;
    EXPECT_NE(batch.err.find("Usage: vexilor-batch relsearch"), std::string::npos);
  }
  EXPECT_EQ(runBatchWords({"relsearch", dir.file("game.rom"), "AB", "--hit", "2"}).status, kBatchUsage);
}

}  // namespace
}  // namespace vexilor
