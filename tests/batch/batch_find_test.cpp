#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "search/find_hits.h"
#include "search/scan.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::demoRom;
using testing::demoTable;
using testing::hexBytes;
using testing::runBatchWords;
using testing::Session;
using Bytes = std::vector<std::uint8_t>;

// What S and then R, pressed until the page stays, show: each search starts
// where the editor starts it.
std::vector<Position> searchAndRepeat(ByteStore& rom, const Bytes& text, bool sixteenBit, std::int64_t romLength) {
  std::vector<Position> hits;
  Position windowStart = 1;  // S from the first page
  while (auto hit = findText(rom, text, windowStart, sixteenBit, romLength)) {
    hits.push_back(*hit);
    windowStart = *hit + 1;  // R: the byte after the page start
  }
  return hits;
}

std::vector<Position> everyHit(ByteStore& rom, const Bytes& text, bool sixteenBit, std::int64_t romLength) {
  std::vector<Position> hits;
  findEveryHit(rom, text, sixteenBit, romLength, [&](Position hit) {
    hits.push_back(hit);
    return true;
  });
  return hits;
}

TEST(BatchFind, EveryHitIsWhatSearchAndRepeatShow) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    // Few byte values, so that texts are found often, also at the very end.
    const auto length = std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 3000 : 90)(random);
    Bytes rom(length);
    const int values = std::uniform_int_distribution<int>(1, 3)(random);
    for (auto& b : rom) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, values)(random));
    Bytes text(std::uniform_int_distribution<std::size_t>(0, 4)(random));
    for (auto& b : text) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, values)(random));
    const bool sixteenBit = round % 2 == 1;
    MemoryStore store(rom);
    const auto romLength = static_cast<std::int64_t>(rom.size());
    EXPECT_EQ(everyHit(store, text, sixteenBit, romLength), searchAndRepeat(store, text, sixteenBit, romLength))
        << "round " << round;
  }
}

TEST(BatchFind, HitsAcrossTheScanBlocksAreAllFound) {
  // More than one block of the scan, a hit standing across the boundary.
  Bytes rom(kScanBlockBytes * 2 + 100, 0x11);
  for (std::size_t at : {std::size_t{0}, kScanBlockBytes - 1, kScanBlockBytes * 2 + 97}) {
    rom[at] = 0x41;
    rom[at + 1] = 0x42;
    rom[at + 2] = 0x43;
  }
  MemoryStore store(rom);
  const Bytes text = hexBytes("41 42 43");
  const auto romLength = static_cast<std::int64_t>(rom.size());
  const std::vector<Position> expected{1, static_cast<Position>(kScanBlockBytes),
                                       static_cast<Position>(kScanBlockBytes) * 2 + 98};
  EXPECT_EQ(everyHit(store, text, false, romLength), expected);
  EXPECT_EQ(searchAndRepeat(store, text, false, romLength), expected);
}

TEST(BatchFind, RandomTypedTextsFindWhatTheSCommandFinds) {
  // Single characters only, so that the typed text and the encoded text are the same bytes.
  const std::string table = crlfLines({"41=A", "42=B", "43=C", "20= "});
  std::mt19937 random(11);
  int withHits = 0;
  for (int round = 0; round < 12; ++round) {
    Bytes rom(700);
    for (auto& b : rom) b = "ABC  "[std::uniform_int_distribution<int>(0, 4)(random)];
    std::string text;
    const auto letters = std::uniform_int_distribution<int>(1, 3)(random);
    for (int i = 0; i < letters; ++i) text += "ABC"[std::uniform_int_distribution<int>(0, 2)(random)];

    Session s(rom, table);
    s.open();
    s.console().press(Key::character('s'));
    s.console().type(text);
    s.console().press(keys::escape());
    s.playQueued();
    std::string shown;
    Position last = 0;
    while (s.program().view.pagePosition != last) {
      last = s.program().view.pagePosition;
      if (s.program().view.cursorRow == 1 && s.program().view.cursorColumn == 1 &&
          std::string(rom.begin() + last - 1, rom.begin() + std::min<Position>(last - 1 + letters, 700)) == text)
        shown += addressText(last - 1) + "\n";
      s.play({Key::character('r')});
    }

    BatchResult batch = runBatchWords({"find", s.romPath, s.tablePath, text, "--bytes"});
    EXPECT_EQ(batch.out, shown) << text;
    EXPECT_EQ(batch.status, shown.empty() ? kBatchRefused : kBatchSuccess);
    withHits += std::count(shown.begin(), shown.end(), '\n') > 3 ? 1 : 0;
  }
  EXPECT_GT(withHits, 8);
}

TEST(BatchFind, DemoTextsInTheDumpsFormat) {
  Session s(demoRom(), demoTable());
  struct Case {
    std::string text;
    std::vector<std::string> options;
    std::string out;
    int status;
  };
  const std::vector<Case> cases{
      // The name Mira is a byte pair: in the dump's format, two tags.
      {"<$F8><$02>", {}, "0xD3\n0x438\n0x498\n0x4CE\n", kBatchSuccess},
      {"<$F8><$02>", {"--first"}, "0xD3\n", kBatchSuccess},
      {"Lantern", {}, "", kBatchRefused},  // one character at a time, never the byte C5
      {"<$C5>", {}, "0x8C\n0x42D\n0x495\n0x518\n", kBatchSuccess},
      {"LANTERN", {}, "0x14\n", kBatchSuccess},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"find", s.romPath, s.tablePath, c.text, "--bytes"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(batch.out, c.out) << c.text;
    EXPECT_EQ(batch.status, c.status) << c.text << batch.err;
  }
}

TEST(BatchFind, TextIsEncodedAsAnInsertionSource) {
  TableSet tables;
  testing::TempDir dir;
  testing::writeFile(dir.file("t.tbl"), crlfLines({"41=A", "42=B", "*FE", "/FF", "&10h-0"}));
  loadTables(tables, dir.file("t.tbl"), "");
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const std::vector<Case> cases{
      {"A", hexBytes("41")},                 // one character is encoded too
      {"AB\nB", hexBytes("41 42 FE 42")},    // LF alone becomes CR LF, the line break
      {"A\r\nB", hexBytes("41 FE 42")},
      {"A<END>\r\nB", hexBytes("41 FF 42")},  // no pointer is written into the text
      {"<$7F>", hexBytes("7F")},
      {"Z", hexBytes("20")},  // a character without a slot
      {"", {}},
  };
  for (const Case& c : cases) {
    InsertEncoding encoding = encodeSearchText(tables, c.text);
    ASSERT_FALSE(encoding.refused()) << c.text;
    EXPECT_EQ(encoding.insertion.text, c.bytes) << c.text;
    EXPECT_TRUE(encoding.insertion.pointers.empty());
  }
}

TEST(BatchFind, RefusedAndEmptyTextsEndWithStatusOne) {
  Session s(Bytes(32, 0x41), crlfLines({"41=A"}));
  // Without an end code <END> stands for no byte, as in an insertion.
  BatchResult end = runBatchWords({"find", s.romPath, s.tablePath, "A<END>", "--bytes", "--first"});
  EXPECT_EQ(end.status, kBatchSuccess) << end.err;
  EXPECT_EQ(end.out, "0x0\n");
  BatchResult empty = runBatchWords({"find", s.romPath, s.tablePath, "<D>", "--bytes"});
  EXPECT_EQ(empty.status, kBatchRefused);
  EXPECT_NE(empty.err.find("no bytes"), std::string::npos);
  BatchResult missing = runBatchWords({"find", s.romPath, s.tablePath});
  EXPECT_EQ(missing.status, kBatchUsage);
  EXPECT_NE(missing.err.find("missing TEXT"), std::string::npos);
  Session german(hexBytes("41 84 41"), crlfLines({"41=A", "84=\x84"}));  // ä in code page 437
  BatchResult typed = runBatchWords({"find", german.romPath, german.tablePath, "Aä", "--bytes", "--cp437"});
  EXPECT_EQ(typed.out, "0x0\n");
  BatchResult raw = runBatchWords({"find", german.romPath, german.tablePath, "Aä", "--bytes"});
  EXPECT_EQ(raw.status, kBatchRefused);  // two UTF-8 bytes without a slot each
  BatchResult verbose = runBatchWords({"find", s.romPath, s.tablePath, "AA", "--bytes", "--16bit", "-v"});
  EXPECT_EQ(verbose.status, kBatchSuccess);
  EXPECT_NE(verbose.err.find("the bytes 41 41"), std::string::npos);
  EXPECT_EQ(verbose.out.substr(0, 8), "0x0\n0x1\n");
}

}  // namespace
}  // namespace vexilor
