/*
 * Checks the byte search, which reads the ROM in large blocks, against fixed cases and against
 * windowScan, a slower reference that steps through windows. Positions are 1-based, and in 16-bit
 * mode the bytes of the text stand two apart with anything between them. The block tests plant a
 * text around block and page edges and use CountingStore to check the number, size and alignment
 * of the reads. The random test accepts a single difference from the reference, at the last byte.
 * FindInBlock tests the inner search on its own, with 0-based offsets.
 */
#include "search/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/aligned_buffer.h"
#include "search/window_scan.h"
#include "support/counting_store.h"

namespace vexilor {
namespace {

using testing::CountingStore;
using testing::windowScan;
using Bytes = std::vector<std::uint8_t>;

// Searches the whole store; the tests that count reads build their own store instead.
std::optional<Position> find(const Bytes& rom, const Bytes& text, Position windowStart, bool sixteenBit) {
  MemoryStore store(rom);
  return findText(store, text, windowStart, sixteenBit, store.length());
}

struct Case {
  const char* name;
  Bytes rom;
  Bytes text;
  // The first position that may be a hit. The search runs only if it lies before the last byte.
  Position windowStart;
  bool sixteenBit;
  std::optional<Position> hit;
};

TEST(FindText, HitsOfTheEdgeCases) {
  const Bytes abc = {0x10, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x20};
  // For the zero byte cases, take 41 41 and the text 41 00: position 2 holds 41 and the byte after
  // it lies past the end, so reading that as 00 would give a false hit at 2. A start on the last
  // byte finds nothing even if that byte matches, which is also why a one-byte ROM has no hits.
  const Case cases[] = {
      {"at the start position itself", abc, {0x41, 0x42}, 2, false, 2},
      {"the next one after it", abc, {0x41, 0x42}, 3, false, 5},
      {"one byte: the first position holding it", abc, {0x43}, 1, false, 4},
      {"the empty text is found nowhere", abc, {}, 1, false, std::nullopt},
      {"16-bit: X, any byte, Y", {0x00, 0x58, 0x99, 0x59, 0x00}, {0x58, 0x59}, 1, true, 2},
      {"16-bit at an odd position", {0x58, 0x00, 0x59, 0x00}, {0x58, 0x59}, 1, true, 1},
      {"16-bit does not match adjacent bytes", {0x58, 0x59, 0x00, 0x00}, {0x58, 0x59}, 1, true, std::nullopt},
      {"adjacent bytes do not match in 16-bit steps", {0x58, 0x00, 0x59}, {0x58, 0x59}, 1, false, std::nullopt},
      {"a candidate whose rest lies past the end", {0x00, 0x00, 0x41, 0x42}, {0x41, 0x42, 0x43}, 1, false,
       std::nullopt},
      {"16-bit rest past the end", {0x00, 0x41, 0x00, 0x42}, {0x41, 0x42, 0x43}, 1, true, std::nullopt},
      // Past the end reads as zeros: a candidate one past the last must not match.
      {"zero bytes past the end never match", {0x41, 0x41}, {0x41, 0x00}, 1, false, std::nullopt},
      {"16-bit zero bytes past the end never match", {0x41, 0x41, 0x41}, {0x41, 0x00}, 1, true, std::nullopt},
      {"a text that ends on the last byte", {0x00, 0x41, 0x42}, {0x41, 0x42}, 1, false, 2},
      {"start at the last byte but one", {0x41, 0x41, 0x41}, {0x41}, 2, false, 2},
      {"start at the last byte ends at once", {0x41, 0x41, 0x41}, {0x41}, 3, false, std::nullopt},
      {"start past the end ends at once", {0x41, 0x41, 0x41}, {0x41}, 9, false, std::nullopt},
      {"no hit before the start", abc, {0x10}, 2, false, std::nullopt},
      {"a one-byte ROM", {0x41}, {0x41}, 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryStore store(c.rom);
    EXPECT_EQ(findText(store, c.text, c.windowStart, c.sixteenBit, store.length()), c.hit) << c.name;
    // The reference must pass the same cases, or the random comparison further down would rest on
    // a wrong yardstick.
    EXPECT_EQ(windowScan(store, c.text, c.windowStart, c.sixteenBit, store.length()), c.hit)
        << c.name << " (reference)";
  }
}

TEST(FindText, HitsThatStraddleTwoBlocks) {
  const auto block = static_cast<Position>(kScanBlockBytes);
  for (bool sixteenBit : {false, true}) {
    const Position step = sixteenBit ? 2 : 1;
    // From block - 3 in single steps the text ends exactly on the block's last byte; from block -
    // 1 two of its letters lie in the next block. In 16-bit steps the text from block - 3 already
    // crosses.
    for (Position at : {block - 3, block - 1, block, block + 1}) {
      Bytes rom(kScanBlockBytes * 2 + 100, 0x00);
      const Bytes text = {0x41, 0x42, 0x43, 0x44};
      for (std::size_t k = 0; k < text.size(); ++k)
        rom[static_cast<std::size_t>(at - 1 + static_cast<Position>(k) * step)] = text[k];
      EXPECT_EQ(find(rom, text, 1, sixteenBit), at) << "at " << at << " 16-bit " << sixteenBit;
      // The text is in the ROM once, so starting one past it must find nothing.
      EXPECT_EQ(find(rom, text, at + 1, sixteenBit), std::nullopt);
    }
  }
}

TEST(FindText, ReadsTheFileOnceInLargeBlocks) {
  for (bool sixteenBit : {false, true}) {
    // Each position begins a partial match of three bytes, but no 42 follows, so the search has to
    // go through to the end.
    CountingStore store(Bytes(kScanBlockBytes * 3 + 5000, 0x41));
    const Bytes text = {0x41, 0x41, 0x41, 0x42};
    std::vector<Position> reached;
    auto hit = findText(store, text, 1, sixteenBit, store.length(), [&](Position p) { reached.push_back(p); });
    EXPECT_EQ(hit, std::nullopt);
    // Three full blocks and the remaining 5000 bytes make four reads.
    EXPECT_EQ(store.reads, 4);
    EXPECT_EQ(store.writes + store.truncates, 0);
    // A candidate at the end of a block needs the text's other three bytes, 3 or 6 bytes further
    // on, so at most that much may be read twice per block.
    const std::int64_t overlap = 3 * (sixteenBit ? 2 : 1);
    EXPECT_LE(store.bytesRead, store.length() + store.reads * overlap);
    const auto block = static_cast<Position>(kScanBlockBytes);
    // The callback is told the first position of each block, not of each candidate.
    EXPECT_EQ(reached, (std::vector<Position>{1, 1 + block, 1 + 2 * block, 1 + 3 * block}));
    EXPECT_EQ(store.unalignedBuffers, 0);
    EXPECT_EQ(store.unalignedOffsets, 0);
  }
}

// A start inside a page reads from that page's start, and a text that ends on
// the last byte of a block is found from the carried bytes.
TEST(FindText, ReadsWholePagesFromAnyStart) {
  const auto block = static_cast<Position>(kScanBlockBytes);
  for (bool sixteenBit : {false, true}) {
    const Position step = sixteenBit ? 2 : 1;
    // Position 8192 is the last byte of a 4096-byte page, so nearly a whole page is read ahead of
    // the start. The others lie just after the beginning, just before a block's end and inside the
    // second block.
    for (Position start : {Position{2}, Position{4097 + 4095}, block - 1, block + 77}) {
      // At 2 * block - 3 * step the last letter falls on position 2 * block.
      for (Position at : {start, block - 1, block + 1, 2 * block - 3 * step, 2 * block + 9}) {
        // A text before the start cannot be found, so such pairs are left out.
        if (at < start) continue;
        Bytes rom(kScanBlockBytes * 2 + 5000, 0x00);
        const Bytes text = {0x41, 0x42, 0x43, 0x44};
        for (std::size_t k = 0; k < text.size(); ++k)
          rom[static_cast<std::size_t>(at - 1 + static_cast<Position>(k) * step)] = text[k];
        CountingStore store(rom);
        std::vector<Position> reached;
        EXPECT_EQ(findText(store, text, start, sixteenBit, store.length(), [&](Position p) { reached.push_back(p); }),
                  at)
            << "start " << start << " at " << at << " 16-bit " << sixteenBit;
        EXPECT_EQ(store.unalignedBuffers, 0);
        EXPECT_EQ(store.unalignedOffsets, 0);
        ASSERT_FALSE(reached.empty());
        // Reading begins at the page, but the reported position is still the start that was asked
        // for.
        EXPECT_EQ(reached.front(), start);
        // The search must stop reading soon after the hit: at most one block beyond the end of the
        // text.
        EXPECT_LE(store.bytesRead, at + 3 * step + block);
      }
    }
  }
}

TEST(FindText, FindsTheLastByteWhereTheWindowsWouldMissIt) {
  // The window scan steps 15000 bytes and stops when a window would start at the
  // last byte, so a one-byte text there was never found from this start.
  Bytes rom(15001, 0x00);
  rom.back() = 0x41;
  MemoryStore store(rom);
  // From 1 the next window would start at 15001, the last byte, so the reference stops there.
  EXPECT_EQ(windowScan(store, {0x41}, 1, false, store.length()), std::nullopt);
  EXPECT_EQ(findText(store, Bytes{0x41}, 1, false, store.length()), 15001);
  EXPECT_EQ(findText(store, Bytes{0x41}, 2, false, store.length()), 15001);
}

// Random ROMs over small alphabets, so that partial matches are common. The
// alphabets hold 0x00, the byte read past the end.
TEST(FindText, AgreesWithTheWindowScan) {
  std::mt19937 random(20240611);
  // Both bounds are included.
  auto uniform = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  int compared = 0;
  int hits = 0;
  for (int round = 0; round < 4000; ++round) {
    // Every 25th ROM is long enough for at least one step of 15000 or nearly so, up to two; the
    // short ones stay within a single window.
    const bool large = round % 25 == 0;
    const std::int64_t length = large ? uniform(14990, 31000) : uniform(1, 700);
    const int alphabet = static_cast<int>(large ? uniform(8, 256) : uniform(1, 6));
    auto symbol = [&] {
      const auto k = uniform(0, alphabet - 1);
      // For large alphabets the cast wraps: k = 192 gives 0x100, which is 00 again.
      return static_cast<std::uint8_t>(k == 0 ? 0x00 : 0x40 + k);
    };
    Bytes rom(static_cast<std::size_t>(length));
    for (auto& b : rom) b = symbol();
    Bytes text(static_cast<std::size_t>(uniform(0, 6)));
    for (auto& b : text) b = symbol();
    // Often a text that is really in the ROM, so hits are frequent too.
    if (!text.empty() && uniform(0, 1) == 1) {
      std::int64_t from = uniform(1, length);
      for (std::size_t k = 0; k < text.size(); ++k) {
        // The bytes are taken one or two apart, the same spacing the round searches with. Those
        // past the end keep their random value, so the text may be only partly in the ROM.
        auto at = static_cast<std::size_t>(from - 1 + static_cast<std::int64_t>(k) * (round % 2 + 1));
        if (at < rom.size()) text[k] = rom[at];
      }
    }
    const bool sixteenBit = round % 2 == 1;
    // One start in four lies within two of the ROM's end, where the stop rules matter.
    const Position windowStart = uniform(0, 3) == 0 ? uniform(length - 2, length + 2) : uniform(1, length + 1);
    // For ROMs of one or two bytes, length - 2 is below 1, which is not a position.
    if (windowStart < 1) continue;
    MemoryStore store(rom);
    auto fast = findText(store, text, windowStart, sixteenBit, length);
    auto slow = windowScan(store, text, windowStart, sixteenBit, length);
    ++compared;
    if (slow) ++hits;
    if (fast != slow) {
      // The one place they differ: the last byte that the window steps skip.
      EXPECT_FALSE(slow.has_value());
      EXPECT_EQ(fast, length);
      EXPECT_EQ(text.size(), 1u);
      // The reference misses the last byte only when whole steps lead from the start right to it,
      // as from 1 to 15001.
      EXPECT_EQ((length - windowStart) % 15000, 0);
    }
  }
  // Guards against a change to the random ranges that would skip too many rounds or leave too few
  // hits to compare.
  EXPECT_GT(compared, 3700);
  EXPECT_GT(hits, 1000);
}

TEST(FindInBlock, EveryOffsetOfAChunk) {
  // The chunked filter and its tail must find a hit at any offset.
  for (std::size_t size : {1u, 63u, 64u, 65u, 130u}) {
    for (std::size_t at = 0; at < size; ++at) {
      // The size counts the offsets where a hit may begin, not the readable bytes. A hit at size -
      // 1 reads up to index size + 1, so two more bytes must exist.
      Bytes data(size + 2, 0x41);
      data[at] = 0x42;
      data[at + 2] = 0x43;
      const Bytes text = {0x42, 0x41, 0x43};
      EXPECT_EQ(findInBlock(data.data(), size, text, 1), at) << size << " " << at;
      // The same data serves for step 2: the 43 stands two after the 42, and the 41 between them
      // is ignored.
      const Bytes wide = {0x42, 0x43};
      EXPECT_EQ(findInBlock(data.data(), size, wide, 2), at) << size << " " << at;
    }
  }
}

}  // namespace
}  // namespace vexilor
