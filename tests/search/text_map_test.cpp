/*
 * Tests mapText, which reads a ROM through a table, lists the regions that look like text and
 * gives each block the share of its bytes lying in them. The tests build a table from text, lay
 * strings over a filler byte without an entry and compare the regions and shares with counts made
 * by hand. Others use real ROMs, or map the same bytes through a classic and a TFS table and
 * expect equal results. Offsets into the ROM vectors start at 0, while a region's first and last
 * are positions from 1, both inclusive.
 */
#include "search/text_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/session.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using Bytes = std::vector<std::uint8_t>;

// Each printable ASCII byte from 0x20 to 0x7E reads as itself, 0A is the line break and 00 the end
// code. Other bytes, such as the filler 0x01, have no entry and so break up text. The indices are
// built after loading, since they depend on the entries.
TableSet asciiTables() {
  TableSet tables;
  std::string text;
  for (int b = 0x20; b < 0x7F; ++b) text += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\r\n";
  text += "*0A\r\n/00\r\n";
  loadTableFile(tables, Bytes(text.begin(), text.end()));
  buildIndices(tables);
  return tables;
}

// Works on its own copy of the ROM and overwrites bytes without growing it, so the text must end
// inside the ROM. Zero bytes in the text are copied like others.
Bytes with(Bytes rom, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
  return rom;
}

TEST(TextMap, WordsStandOutPaddingAndValueTablesDoNot) {
  const TableSet tables = asciiTables();
  Bytes rom(1024, 0x01);  // no entry
  // The zero bytes are added as characters because a literal's text would end at the first one.
  // The lengths are 11 + 1 + 8 + 1 + 13 + 1 = 35 bytes, of which 10 + 7 + 12 = 29 are letters.
  rom = with(rom, 0x100, std::string("Hello there\nGood bye") + '\0' + "Second string" + '\0');
  rom = with(rom, 0x200, std::string(64, '\0'));        // padding that is the end code
  rom = with(rom, 0x280, std::string(40, '*'));         // one byte repeated
  rom = with(rom, 0x300, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // tile numbers that climb
  rom = with(rom, 0x340, "ABABABABABABABAB");            // a short period
  rom = with(rom, 0x380, "1234 5678 0000 4444");         // numbers, not words
  rom = with(rom, 0x3C0, "Hi");                          // too short
  MemoryStore store(rom);
  const TextMap map = mapText(tables, store, 64);
  ASSERT_EQ(map.regions.size(), 1u);
  EXPECT_EQ(map.regions[0].first, 0x101);
  EXPECT_EQ(map.regions[0].last, 0x101 + 34);  // through the second string's end code
  EXPECT_EQ(map.regions[0].letters, 29);
  ASSERT_EQ(map.blockShares.size(), 16u);
  // Address 0x100 is the start of block 4 (256 / 64), and the 35 bytes fit in it. The other
  // samples must leave their blocks at exactly 0.
  for (std::size_t b = 0; b < 16; ++b) EXPECT_EQ(map.blockShares[b], b == 4 ? 35.0 / 64 : 0.0) << b;
}

TEST(TextMap, ARegionRunsFromItsFirstTextByteToItsLastOrItsEndCode) {
  const TableSet tables = asciiTables();
  struct Case {
    const char* name;
    std::string before, text, after;
    int first, last;  // the region's first and last byte, from the text's start
  };
  const Case cases[] = {
      {"end codes before it", std::string(6, '\0'), "Hello world", std::string(1, '\0'), 0, 11},
      {"blanks before it", "      ", "Hello world", "", 0, 10},
      {"a line break before it begins the string", std::string("\0\0\n", 3), "Hello world", "", -1, 10},
      {"padding that is the end code after it", "", "Hello world", std::string(64, '\0'), 0, 11},
      {"blanks after it", "", "Hello world", "     ", 0, 10},
      {"line ends after it", "", "Hello world", "\n\n", 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rom(1024, 0x01);
    // The start moves back by the length of what comes before, so the text itself lies at 0x100 in
    // each case and the offsets can be counted from there.
    rom = with(rom, 0x100 - c.before.size(), c.before + c.text + c.after);
    MemoryStore store(rom);
    const TextMap map = mapText(tables, store, 128);
    ASSERT_EQ(map.regions.size(), 1u);
    EXPECT_EQ(map.regions[0].first, 0x101 + c.first);
    EXPECT_EQ(map.regions[0].last, 0x101 + c.last);
    // Block 2 starts at 0x100, so a region that begins with the line break has one byte in block 1
    // and 11 in block 2. The sum covers both, and the shares compare exactly because 128 is a
    // power of two.
    EXPECT_EQ(map.blockShares[1] + map.blockShares[2], static_cast<double>(c.last - c.first + 1) / 128);
  }
}

// The three larger sizes come to 1024 blocks each. For 4096 bytes that would mean blocks of 4, but
// the block stays at 16, which gives 256 blocks.
TEST(TextMap, BlockSizesGrowWithTheRom) {
  EXPECT_EQ(defaultMapBlock(4096), 16);
  EXPECT_EQ(defaultMapBlock(32768), 32);
  EXPECT_EQ(defaultMapBlock(131072), 128);
  EXPECT_EQ(defaultMapBlock(std::int64_t{1} << 34), std::int64_t{1} << 24);
}

// The regions SOURCES.md names for each real ROM are among the likeliest, and
// their blocks are marked.
TEST(TextMap, RealRomsShowTheirTextRegions) {
  VEXILOR_NEED_REALDATA();
  struct Named {
    Position first, last;  // 1-based
    std::size_t within;    // among the first so many regions
  };
  struct Case {
    std::string name, romSuffix;
    std::vector<Named> regions;
  };
  // The first region of each case must also be the first one of the map, with the same start, so
  // the order here matters. A within of 3 lets the region stand anywhere among the first three.
  const std::vector<Case> cases{
      {"debian-cbios-0.28-1.1--cbios_main_msx1", ".rom", {{0x2557, 0x268F, 1}}},
      {"debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal", ".bin", {{0xAD2, 0xB48, 1}}},
      {"SimonLarsen--tobutobugirl--tobu", ".gb", {{0x3CB, 0x3E2, 1}, {0xB2AD, 0xB2B7, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSet tables;
    loadTables(tables, testing::realdataPath("roms/" + c.name + ".tbl"), "");
    auto rom = BinaryFile::open(testing::realdataPath("roms/" + c.name + c.romSuffix), OpenMode::ReadOnly, "test");
    const TextMap map = mapText(tables, *rom, 0);
    // The likeliest region starts at its first text byte, not at the end code before it.
    ASSERT_FALSE(map.regions.empty());
    EXPECT_EQ(map.regions[0].first, c.regions[0].first);
    for (const Named& named : c.regions) {
      bool listed = false;
      // Sharing a single byte with the named stretch is enough to count as listed. The minimum
      // keeps the index valid when the map has fewer regions than asked for.
      for (std::size_t r = 0; r < std::min(named.within, map.regions.size()); ++r)
        listed |= map.regions[r].first <= named.last && named.first <= map.regions[r].last;
      EXPECT_TRUE(listed) << std::hex << named.first;
      for (Position p = named.first; p <= named.last; p += map.blockSize)
        EXPECT_GT(map.blockShares[static_cast<std::size_t>((p - 1) / map.blockSize)], 0.0) << std::hex << p;
    }
  }
}

// The caller fixes the dialect, so that one text can be loaded as a classic and as a TFS table and
// the two compared.
TableSet tablesIn(const std::string& text, TableFormat format) {
  TableSet tables;
  loadTableFileIn(tables, Bytes(text.begin(), text.end()), std::nullopt, format);
  buildIndices(tables);
  return tables;
}

// Shares are compared as exact doubles and regions in their order, so a different ranking of equal
// regions counts as a difference. The sizes are compared first, which keeps the index into b in
// range.
bool sameMap(const TextMap& a, const TextMap& b) {
  if (a.blockShares != b.blockShares || a.regions.size() != b.regions.size()) return false;
  for (std::size_t r = 0; r < a.regions.size(); ++r)
    if (a.regions[r].first != b.regions[r].first || a.regions[r].last != b.regions[r].last ||
        a.regions[r].letters != b.regions[r].letters)
      return false;
  return true;
}

// Tables that both dialects read alike (keys of one and two bytes, one end and
// one line-break code) map alike through either reader of units.
TEST(TextMap, TfsTablesMapAsTheirClassicReading) {
  std::mt19937 random(23);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int mapped = 0;
  for (int round = 0; round < 60; ++round) {
    std::string file;
    for (int b = 0; b < 40; ++b) {
      if (pick(0, 4) == 0) continue;
      std::string text;
      for (int n = pick(0, 3); n > 0; --n) text += " .ab1XYZ"[pick(0, 7)];
      file += byteToHex(static_cast<std::uint8_t>(b)) + "=" + text + "\r\n";
    }
    // Each second byte is used once, from 40 to 59, so no pair key occurs twice. A repeated key
    // would be read differently: the reference readers take the first of two in a classic table
    // and the later one in a TFS table.
    for (int k = 0; k < 20; ++k)
      file += byteToHex(static_cast<std::uint8_t>(pick(0, 39))) + byteToHex(static_cast<std::uint8_t>(40 + k)) + "=Qu\r\n";
    file += "*" + byteToHex(static_cast<std::uint8_t>(60 + pick(0, 2))) + "\r\n/" +
            byteToHex(static_cast<std::uint8_t>(63 + pick(0, 2))) + "\r\n";
    const TableSet classic = tablesIn(file, TableFormat::Classic);
    const TableSet tfs = tablesIn(file, TableFormat::Tfs);
    // Without this, a file loaded as classic both times would agree with itself and prove nothing.
    ASSERT_TRUE(tfs.active().isTfs());
    Bytes rom(static_cast<std::size_t>(pick(100, 3000)));
    for (std::size_t i = 0; i < rom.size(); ++i) {
      // Stretches of one value now and then: padding.
      rom[i] = pick(0, 30) == 0 && i > 0 ? rom[i - 1] : static_cast<std::uint8_t>(pick(0, 70));
    }
    MemoryStore store(rom);
    const TextMap expected = mapText(classic, store, 64);
    EXPECT_TRUE(sameMap(mapText(tfs, store, 64), expected)) << "round " << round;
    mapped += expected.regions.empty() ? 0 : 1;
  }
  // Two empty maps are equal too, so more than 20 of the 60 rounds must have found a region for
  // the comparison to mean something.
  EXPECT_GT(mapped, 20);
}

// A TFS table's keys of three bytes and linked entries are units of the map.
TEST(TextMap, TfsUnitsOfAnyLength) {
  std::string file;
  for (int b = 0x20; b < 0x7F; ++b) file += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\n";
  file += "F1F502=<Cecil>\n$F0=[w],1\n/00\n";
  const TableSet tables = tablesIn(file, TableFormat::Tfs);
  Bytes rom(512, 0x01);
  // F1, F5, 02, F0 and 01 have no entries of their own, so the region stays whole only if F1F502
  // is read as one key and 01 as the parameter of F0. The bytes count 9 + 3 + 2 + 2 + 11 and the
  // end code, 28 in all, hence the last one at offset 27.
  rom = with(rom, 0x100, std::string("Where is \xF1\xF5\x02, \xF0\x01 my friend?") + '\0');
  MemoryStore store(rom);
  const TextMap map = mapText(tables, store, 64);
  ASSERT_EQ(map.regions.size(), 1u);
  EXPECT_EQ(map.regions[0].first, 0x101);
  EXPECT_EQ(map.regions[0].last, 0x101 + 27);  // through the end code
}

}  // namespace
}  // namespace vexilor
