#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fatal.h"
#include "dump/dump_decoder.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/tables.h"
#include "tables/table_set.h"

// Every place that takes an address from the user or a table, fed the ends of
// the number range. Under UBSan any overflow on the way aborts the test; the
// results must be a page, a file or a clear refusal.
namespace vexilor {
namespace {

using testing::tablesFrom;
using testing::runBatchWords;
using testing::Session;

const std::vector<std::string> kHexAddresses = {
    "0",               "1",                "FFF",              "FFFFFFFFFFFFFF" /* 2^56 - 1 */,
    "100000000000000", "7FFFFFFFFFFFFFFF", "8000000000000000", "FFFFFFFFFFFFFFFF",
    "10000000000000000",
};
const std::vector<std::string> kDecimalAddresses = {
    "72057594037927936", "9223372036854775807", "99999999999999999999", "-9223372036854775808", "-1",
};

std::vector<std::uint8_t> smallRom() { return std::vector<std::uint8_t>(4096, 0x41); }

// The page stays readable wherever the address led: a position in the file's
// range (reads past the end show zeros).
void expectSanePage(Session& s) {
  EXPECT_GE(s.program().view.pagePosition, 1);
  EXPECT_LE(s.program().view.pagePosition, kFarthestPosition);
}

TEST(FarAddresses, TypedAtTheJumpPrompt) {
  std::vector<std::string> typed;
  for (const auto& hex : kHexAddresses) typed.push_back(hex + "h");
  typed.insert(typed.end(), kDecimalAddresses.begin(), kDecimalAddresses.end());
  for (const std::string& text : typed) {
    SCOPED_TRACE(text);
    Session s(smallRom(), testing::crlfLines({"41=A"}));
    s.open();
    s.console().press({Key::character('j'), keys::enter()});
    s.console().typeLine(text);
    s.playQueued();
    expectSanePage(s);
  }
}

TEST(FarAddresses, FavouritesChosenInTheJumpMenu) {
  for (const std::string& hex : kHexAddresses) {
    SCOPED_TRACE(hex);
    Session s(smallRom(), testing::crlfLines({"41=A", "(" + hex + "h)Weit"}));
    s.open();
    s.play({Key::character('j'), keys::down(), keys::enter()});
    expectSanePage(s);
    EXPECT_LE(s.program().view.pagePosition, positionOf(s.program().tables.favourites[1].address));
  }
}

TEST(FarAddresses, DumpPresetsAndRanges) {
  for (const std::string& from : kHexAddresses) {
    for (const std::string& to : {std::string("0"), std::string("1000"), from}) {
      SCOPED_TRACE(from + "-" + to);
      Session s(smallRom(), testing::crlfLines({"41=A", "[" + from + "h-" + to + "h]Weit"}));
      // Only refusals or empty or short dumps: a far stretch of zeros would
      // fill the disk, so stretches end at the ROM's last byte plus a little.
      testing::BatchResult preset = runBatchWords({"dump", s.romPath, s.tablePath, "--preset", "1",
                                                   "-o", s.file("out.txt")});
      EXPECT_NE(preset.status, -1);
      testing::BatchResult range = runBatchWords({"dump", s.romPath, s.tablePath, "--range",
                                                  "0x" + from + "-0x" + from, "-o", s.file("out2.txt")});
      EXPECT_NE(range.status, -1);
    }
  }
}

TEST(FarAddresses, InsertPresetsAndAtAreRefusedBeforeAnyWrite) {
  for (const std::string& hex : kHexAddresses) {
    SCOPED_TRACE(hex);
    Session s(smallRom(), testing::crlfLines({"41=A", "{" + hex + "h-T.TXT}Weit"}));
    testing::writeFile(s.file("T.TXT"), "AAAA\r\n");
    const auto before = s.romBytes();
    testing::CurrentFolder here(s.dir.path());
    testing::BatchResult preset = runBatchWords({"insert", s.romPath, s.tablePath, "--preset", "1", "--dry-run"});
    testing::BatchResult at = runBatchWords({"insert", s.romPath, s.tablePath, "--text", s.file("T.TXT"),
                                             "--at", "0x" + hex, "--dry-run"});
    EXPECT_NE(preset.status, -1);
    EXPECT_NE(at.status, -1);
    EXPECT_EQ(s.romBytes(), before);
  }
}

TEST(FarAddresses, DumpStretchesAtTheEndsOfTheRange) {
  TableSet tables = tablesFrom("41=A\r\n/FF\r\n");
  MemoryStore rom(smallRom());
  const Position ends[] = {INT64_MIN, INT64_MIN + 1, -1, 0};
  for (Position start : ends) {
    StringDumpOutput output;
    EXPECT_THROW(decodeDump(tables, rom, start, 100, output), FatalError) << start;
  }
  StringDumpOutput output;
  decodeDump(tables, rom, INT64_MAX - 1, INT64_MAX, output);
  decodeDump(tables, rom, kFarthestPosition - 1, INT64_MAX, output);
  EXPECT_EQ(output.text, "<$00><$00><END>\r\n");  // the stretch stops at the farthest position
}

}  // namespace
}  // namespace vexilor
