/*
 * Runs the map command on the demo ROM and compares its strip of shaded blocks, its list of
 * regions and the size of its PNG with fixed values. The drawing is then tested apart: a TextMap
 * filled by hand goes straight to drawMapPicture, and single pixels are sampled. Last come inputs
 * that end in a refusal or a usage error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::demoPath;
using testing::runBatchWords;

TEST(BatchMap, DemoStripAndRegions) {
  testing::TempDir dir;
  const std::string png = dir.file("map.png");
  BatchResult map = runBatchWords({"map", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--png", png});
  ASSERT_EQ(map.status, kBatchSuccess) << map.err;
  // A shade is several bytes in UTF-8, so a row is built by appending strings; std::string(n, c)
  // repeats only a single char.
  auto times = [](const std::string& shade, int n) {
    std::string row;
    for (int i = 0; i < n; ++i) row += shade;
    return row;
  };
  const std::string none = "\u00B7";
  const std::string full = "\u2588";
  // A row covers 64 * 16 = 0x400 bytes. Region ends are inclusive: 0x80-0x98 fills block 8 and
  // puts 9 of 16 bytes into block 9, over half, hence the third shade; 0xE0-0xF2 leaves 3 of 16 in
  // block 15, the lightest. The regions are listed by falling score, not by address.
  EXPECT_EQ(map.out,
            std::string("4096 bytes in 256 blocks of 16 bytes, 64 to a row; \u00B7 no text, \u2591 \u2592 \u2593 \u2588 up "
                        "to a quarter, half, three quarters, all of a block\n") +
                "  0x0  " + none + times(full, 5) + times(none, 2) + full + "\u2593" + times(none, 4) + full + "\u2591" +
                times(none, 48) + "\n" +
                "0x400  " + times(full, 22) + times(none, 42) + "\n" +
                "0x800  " + times(full, 2) + "\u2593" + times(none, 61) + "\n" +
                "0xC00  " + times(none, 64) + "\n" +
                "likeliest text regions:\n"
                "  0x400-0x55D  350 bytes, score 219  Aldo: Where am I?\u21B5The air smells of smok\n"
                "  0x10-0x5E  79 bytes, score 54  THE LANTERN OF VEXILON/PRESS START/(C) 1\n"
                "  0x800-0x82A  43 bytes, score 35  Cave Bat/Smoke Imp/Tower Guard/Shadow Th\n"
                "  0x80-0x98  25 bytes, score 19  Old Map/Herb/Lantern/Key/Potion/\n"
                "  0xE0-0xF2  19 bytes, score 5  Gold: 0120/Level 7/\n");
  // A PNG file: its signature; the addresses ("0xC00" and a blank), then 64
  // squares of 12 pixels across; 4 rows of them and two more for the legend.
  const std::vector<std::uint8_t> picture = testing::readFileBytes(png);
  // Must stop the test when it fails: the lines below index up to byte 23.
  ASSERT_GT(picture.size(), 24u);
  EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
  // PNG keeps width and height as big-endian 32-bit numbers at offsets 16 and 20; here 48 + 768 =
  // 816 across and 72 down.
  EXPECT_EQ(picture[16] << 24 | picture[17] << 16 | picture[18] << 8 | picture[19], 6 * 8 + 64 * 12);
  EXPECT_EQ(picture[20] << 24 | picture[21] << 16 | picture[22] << 8 | picture[23], 6 * 12);

  BatchResult coarse = runBatchWords({"map", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--block", "1024"});
  EXPECT_NE(coarse.out.find("in 4 blocks of 1024 bytes"), std::string::npos) << coarse.out;
  // The first block holds three regions, 79 + 25 + 19 = 123 of 1024 bytes, still under a quarter;
  // the second has 350, between a quarter and a half; the third has 43.
  EXPECT_NE(coarse.out.find("  0x0  \u2591\u2592\u2591\u00B7\n"), std::string::npos) << coarse.out;
}

TEST(BatchMap, ThePictureMarksEvenATinyRegionAndHasAddressesAndALegend) {
  TextMap map;
  map.blockSize = 128;
  // 130 blocks make two full rows of 64 and a third with only 2; with two legend rows that gives
  // the height of 5 cells.
  map.blockShares.assign(130, 0.0);
  map.blockShares[70] = 5.0 / 128;  // a region of 5 bytes in row 2, column 7
  // Both ends are inclusive: offsets 11 to 15 of block 70 are the 5 bytes.
  map.regions.push_back({70 * 128 + 11, 70 * 128 + 15, 5, 5.0});
  map.blockShares[3] = 1.0;  // text not among the regions
  const MapPicture picture = drawMapPicture(map, 130 * 128);
  ASSERT_EQ(picture.width, picture.gridLeft + 64 * kMapCell);
  ASSERT_EQ(picture.height, 5 * kMapCell);
  // The floor of 180 on red means that even a share of 5/128 must come out bright, not scaled down
  // to near black.
  auto orange = [](const Rgb& p) { return p.red >= 180 && p.green >= 100 && p.green < p.red && p.blue == 0; };
  auto grey = [](const Rgb& p) { return p.red == p.green && p.green == p.blue; };
  // Samples the middle of a cell. Rows and columns count from 0 here, so block 70 is row 1, column
  // 6.
  auto inBlock = [&](int row, int column) {
    return picture.at(picture.gridLeft + column * kMapCell + kMapCell / 2, row * kMapCell + kMapCell / 2);
  };
  EXPECT_TRUE(orange(inBlock(1, 6))) << int(inBlock(1, 6).red) << " " << int(inBlock(1, 6).green);
  // Block 3 is all text but lies in no region, so it gets full white rather than orange.
  EXPECT_TRUE(grey(inBlock(0, 3)));
  EXPECT_EQ(inBlock(0, 3).red, 255);
  EXPECT_TRUE(grey(inBlock(0, 4)));
  // Each row's address is drawn left of its blocks; the legend below names the colours.
  auto drawnIn = [&](int x0, int x1, int y0, int y1, auto test) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (test(picture.at(x, y))) return true;
    return false;
  };
  auto text = [](const Rgb& p) { return p.red == 220 && p.green == 220 && p.blue == 220; };
  // The third row needs its address too, though it holds only 2 blocks.
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(drawnIn(0, picture.gridLeft, row * kMapCell, (row + 1) * kMapCell, text)) << row;
  EXPECT_TRUE(drawnIn(0, picture.width, 3 * kMapCell, picture.height, text));
  EXPECT_TRUE(drawnIn(0, picture.width, 3 * kMapCell, picture.height, orange));
}

TEST(BatchMap, NothingToMapAndMistakes) {
  testing::TempDir dir;
  testing::writeFile(dir.file("t.tbl"), testing::crlfLines({"41=A"}));
  testing::writeFile(dir.file("zero.bin"), std::vector<std::uint8_t>(300, 0));
  // The table has an entry for 41 only, so 300 zero bytes give no text; the explanation goes to
  // the normal output although the status is a refusal.
  BatchResult none = runBatchWords({"map", dir.file("zero.bin"), dir.file("t.tbl")});
  EXPECT_EQ(none.status, kBatchRefused);
  EXPECT_NE(none.out.find("no stretch reads as text"), std::string::npos);
  testing::writeFile(dir.file("empty.bin"), std::vector<std::uint8_t>{});
  EXPECT_EQ(runBatchWords({"map", dir.file("empty.bin"), dir.file("t.tbl")}).status, kBatchRefused);
  EXPECT_EQ(runBatchWords({"map", dir.file("zero.bin"), dir.file("t.tbl"), "--block", "0"}).status, kBatchUsage);
  // The picture may not replace the ROM.
  BatchResult over = runBatchWords({"map", dir.file("zero.bin"), dir.file("t.tbl"), "--png", dir.file("zero.bin")});
  // This ROM is refused even without --png, so the size below is what shows that no picture took
  // its place.
  EXPECT_EQ(over.status, kBatchRefused);
  EXPECT_EQ(testing::readFileBytes(dir.file("zero.bin")).size(), 300u);
}

}  // namespace
}  // namespace vexilor
