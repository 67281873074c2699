/*
 * Holds the batch command dump to the output of the interactive D command. The first three tests
 * drive an editor Session through queued key presses, read the file it wrote and demand the same
 * bytes from runBatchWords on the same ROM and tables. Positions in the editor count from 1 and
 * addresses on the command line from 0, so each range is shifted by one between the two. The last
 * two tests have no interactive side: they fix the output past the ROM's end, and the status and
 * message of each refused call.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::demoRom;
using testing::demoTable;
using testing::readFileBytes;
using testing::readFileText;
using testing::runBatchWords;
using testing::Session;

const Key kD = Key::character('d');

// Puts the cursor on a 1-based position, at the top left of the page.
void placeCursor(Session& s, Position position) {
  // The view is set directly, with no keys played. With the cursor at row 1, column 1, the byte
  // under it is the one at pagePosition, so D marks exactly this position.
  ViewState& view = s.program().view;
  view.pagePosition = position;
  view.cursorRow = 1;
  view.cursorColumn = 1;
}

// The D command's file for a stretch marked with two presses of D.
std::string manualDump(Session& s, Position start, Position end, const std::string& name) {
  // The order matters: the first D opens the menu, where Enter takes the entry already selected,
  // and marks the start. Only then may the cursor move, since the second D takes the end from
  // where it stands and asks for the file name.
  placeCursor(s, start);
  s.play({kD, keys::enter()});  // "Manueller Dump"
  placeCursor(s, end);
  s.console().press(kD);
  s.console().typeLine(s.file(name));
  s.playQueued();
  return readFileText(s.file(name));
}

// An address in one of the forms the command line takes.
std::string addressForm(std::int64_t address, int form) {
  std::ostringstream text;
  // For address 31 the forms are "1Fh" for 0, "0x1f" for 1 and "31" for any other value, so both
  // cases of hex digits get parsed.
  if (form == 0) text << std::hex << std::uppercase << address << "h";
  else if (form == 1) text << "0x" << std::hex << address;
  else text << address;
  return text.str();
}

TEST(BatchDump, DemoPresetsAreTheDCommandsFilesByteForByte) {
  for (int preset = 1; preset <= 3; ++preset) {
    Session s(demoRom(), demoTable());
    s.open();
    s.console().press(kD);
    // The manual dump stands first in the menu, so preset 1 is one step down and preset 3 three
    // steps.
    for (int i = 0; i < preset; ++i) s.console().press(keys::down());
    s.console().press(keys::enter());
    s.console().typeLine(s.file("interactive.txt"));
    s.playQueued();
    const std::string interactive = readFileText(s.file("interactive.txt"));
    // Without this, two empty results would compare equal and the test would prove nothing.
    ASSERT_FALSE(interactive.empty());

    BatchResult toFile = runBatchWords({"dump", s.romPath, s.tablePath, "--preset", std::to_string(preset), "-o",
                                        s.file("batch.txt")});
    EXPECT_EQ(toFile.status, kBatchSuccess) << toFile.err;
    EXPECT_EQ(readFileText(s.file("batch.txt")), interactive) << "preset " << preset;
    BatchResult toStdout = runBatchWords({"dump", s.romPath, s.tablePath, "--preset", std::to_string(preset)});
    EXPECT_EQ(toStdout.status, kBatchSuccess);
    EXPECT_EQ(toStdout.out, interactive);
    EXPECT_EQ(toStdout.err, "");
  }
}

TEST(BatchDump, RandomStretchesAreTheManualDumpsByteForByte) {
  // The fixed seed repeats the same run on one standard library; the distributions may give other
  // numbers on another, so no expectation names a drawn value.
  std::mt19937 random(20240917);
  const auto rom = demoRom();
  const auto length = static_cast<Position>(rom.size());
  int withText = 0;
  for (int round = 0; round < 24; ++round) {
    Session s(rom, demoTable());
    s.open();
    // Some rounds decode through the empty second table, as after Tab.
    const bool second = round % 6 == 5;
    if (second) s.play({keys::tab()});
    const Position start = std::uniform_int_distribution<Position>(1, length)(random);
    // Rounds 0, 8 and 16 dump a single byte, the shortest stretch. Drawing the end from start
    // upward keeps the range in order.
    const Position end = round % 8 == 0 ? start : std::uniform_int_distribution<Position>(start, length)(random);
    const std::string interactive = manualDump(s, start, end, "interactive.txt");

    // Both ends are inclusive, so each just loses one: positions 17 to 95 become addresses 16 to
    // 94. The two ends use different forms in each round, such as "10h-0x5e" in round 0.
    std::vector<std::string> words{"dump", s.romPath, s.tablePath, "--range",
                                   addressForm(start - 1, round % 3) + "-" + addressForm(end - 1, (round + 1) % 3)};
    if (second) words.insert(words.end(), {"--active", "2"});
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
    EXPECT_EQ(batch.out, interactive) << "stretch " << start << ".." << end << (second ? " through table 2" : "");
    // Counts the dumps longer than 100 bytes, so that the check below fails if the draws leave
    // mostly trivial stretches.
    withText += interactive.size() > 100 ? 1 : 0;
  }
  EXPECT_GT(withText, 12);
}

TEST(BatchDump, SecondTableFileIsChosenAsTabWouldChooseIt) {
  // Table 2 spells the demo's capitals in small letters; the names' pairs are shared.
  std::string lower;
  // Runs from "80=a" for i = 0 to "99=z" for i = 25.
  for (int i = 0; i < 26; ++i) lower += byteToHex(static_cast<std::uint8_t>(0x80 + i)) + "=" + char('a' + i) + "\r\n";
  lower += testing::crlfLines({"60= ", "/FF"});
  Session s(demoRom(), demoTable(), lower);
  s.open();
  s.play({keys::tab()});
  const std::string interactive = manualDump(s, 0x11, 0x5F, "interactive.txt");
  // Small letters can come only from the second table, so this shows that Tab took effect before
  // the batch output is compared.
  EXPECT_NE(interactive.find("the lantern of vexilon<END>"), std::string::npos);

  BatchResult batch =
      runBatchWords({"dump", s.romPath, s.tablePath, "--table2", s.table2Path, "--active", "2", "--range", "10h-5Eh"});
  EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
  EXPECT_EQ(batch.out, interactive);
}

TEST(BatchDump, StretchPastTheRomEndReadsZerosAndSaysSo) {
  // The ROM has three bytes and the range six. Addresses 3 to 5 read as 00, which the table shows
  // as "0", giving "000" after the line that FF ends. The warning goes to err, so the dumped text
  // stays unmixed.
  Session s(testing::hexBytes("41 42 FF"), testing::crlfLines({"00=0", "41=A", "42=B", "/FF"}));
  BatchResult batch = runBatchWords({"dump", s.romPath, s.tablePath, "--range", "0-5"});
  EXPECT_EQ(batch.status, kBatchSuccess);
  EXPECT_EQ(batch.out, "AB<END>\r\n000<END>\r\n");
  EXPECT_NE(batch.err.find("past the ROM's end"), std::string::npos) << batch.err;
}

TEST(BatchDump, MistakesAndFileErrorsHaveTheirStatusesAndWriteNothing) {
  Session s(demoRom(), demoTable());
  testing::writeFile(s.file("kept.txt"), "kept");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  // Malformed command lines give kBatchUsage; well-formed ones that fail against the tables or the
  // file system give kBatchRefused. Preset 4 is of the second kind, because the count of presets
  // is known only from the loaded table.
  const std::vector<Case> cases{
      {{}, kBatchUsage, "give either --range or --preset"},
      {{"--range", "0-10", "--preset", "1"}, kBatchUsage, "give either --range or --preset"},
      {{"--range", "12G-20"}, kBatchUsage, "is not START-END"},
      {{"--range", "20-10"}, kBatchUsage, "lies before the start"},
      {{"--range", "-5"}, kBatchUsage, "is not START-END"},
      {{"--preset", "0"}, kBatchUsage, "is not a number from 1 on"},
      {{"--preset", "1", "--active", "3"}, kBatchUsage, "neither 1 nor 2"},
      {{"--preset", "1", "--bogus"}, kBatchUsage, "unknown option --bogus"},
      {{"--preset", "4", "-o", s.file("kept.txt")}, kBatchRefused, "the tables hold 3 dump presets, not 4"},
      {{"--preset", "1", "-o", s.romPath}, kBatchRefused, "is the ROM; nothing was read or written"},
      {{"--preset", "1", "-o", s.file("ROM.BIN")}, kBatchRefused, "is the ROM;"},
      {{"--preset", "1", "-o", s.tablePath}, kBatchRefused, "is a table file;"},
      {{"--preset", "1", "-o", s.romPath + ".vxj"}, kBatchRefused, "is the ROM's journal;"},
      {{"--preset", "1", "-o", s.file("no/such/folder/out.txt")}, kBatchRefused, "Path not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"dump", s.romPath, s.tablePath};
    words.insert(words.end(), c.options.begin(), c.options.end());
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(batch.status, c.status) << c.message;
    EXPECT_NE(batch.err.find(c.message), std::string::npos) << batch.err;
  }
  // The ROM and kept.txt were both named as output above, so unchanged contents show that the
  // refusals came before any writing.
  EXPECT_EQ(readFileBytes(s.romPath), demoRom());
  EXPECT_EQ(readFileText(s.file("kept.txt")), "kept");

  BatchResult missing = runBatchWords({"dump", s.file("NOROM.BIN"), s.tablePath, "--preset", "1"});
  EXPECT_EQ(missing.status, kBatchRefused);
  EXPECT_EQ(missing.err, "vexilor-batch: File not found in dump (" + s.file("NOROM.BIN") + ")\n");
  BatchResult noTable = runBatchWords({"dump", s.romPath, s.file("NONE.TBL"), "--preset", "1"});
  EXPECT_EQ(noTable.status, kBatchRefused);
  EXPECT_NE(noTable.err.find("File not found"), std::string::npos);
}

}  // namespace
}  // namespace vexilor
