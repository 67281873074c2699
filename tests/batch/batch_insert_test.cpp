#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::CurrentFolder;
using testing::demoPath;
using testing::demoRom;
using testing::demoTable;
using testing::hexBytes;
using testing::readFileBytes;
using testing::readFileText;
using testing::runBatchWords;
using testing::Session;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

const Key kI = Key::character('i');

// The I command with insert preset `preset` (menu item preset + 1).
void insertPreset(Session& s, int preset) {
  // The session must be open already. The keys are given first and take effect in playQueued;
  // preset 1 means one step down, to the second menu item.
  s.console().press(kI);
  for (int i = 0; i < preset; ++i) s.console().press(keys::down());
  s.console().press(keys::enter());
  s.playQueued();
}

TEST(BatchInsert, DemoPresetGivesTheRomTheICommandGives) {
  // The demo's preset names demo/INSERT.TXT, relative to the current folder.
  TempDir work;
  // copy_file does not create folders, so demo has to exist before the copy.
  std::filesystem::create_directory(work.path() / "demo");
  std::filesystem::copy_file(demoPath("INSERT.TXT"), work.path() / "demo" / "INSERT.TXT");
  // Declared after `work`, so it is destroyed before the folder it refers to. The interactive and
  // the batch run both look up the preset's relative name from here.
  CurrentFolder here(work.path());

  Session s(demoRom(), demoTable());
  s.open();
  insertPreset(s, 1);
  const Bytes interactive = s.romBytes();
  ASSERT_NE(interactive, demoRom());

  writeFile(work.file("batch.rom"), demoRom());
  BatchResult batch = runBatchWords({"insert", work.file("batch.rom"), s.tablePath, "--preset", "1"});
  EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
  // Without -v or --dry-run, a successful insertion prints no report.
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(readFileBytes(work.file("batch.rom")), interactive);

  // The same file named on the command line lands at the same place.
  writeFile(work.file("text.rom"), demoRom());
  // The explicit address has to agree with the one in the demo's preset, or the two ROMs would
  // differ.
  batch = runBatchWords({"insert", work.file("text.rom"), s.tablePath, "--text", "demo/INSERT.TXT", "--at", "400h"});
  EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
  EXPECT_EQ(readFileBytes(work.file("text.rom")), interactive);
}

// A text in the dump's format from the table's characters, tags and line ends.
std::string randomText(std::mt19937& random, bool lfOnly) {
  // Besides plain letters there are awkward pieces: Q has no entry in the table used below, "<x"
  // is a tag that is not closed, and the lone byte E4 keeps any text that holds it from being
  // valid UTF-8. A followed by B can match the two-byte entry 4142 as well as the single letters.
  static const std::vector<std::string> pieces{
      "A", "B", "C", "a", "b", " ", "!", "Q", "<$7F>", "<$F0><$03>", "<D>AB<D>", "<L....2A>", "<x", "*", "/",
      "\xE4", "<END>"};
  std::string text;
  // Zero pieces are allowed, so a text can also be empty or consist of a lone <END>.
  const int units = std::uniform_int_distribution<int>(0, 60)(random);
  for (int i = 0; i < units; ++i) {
    const std::string& piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    text += piece;
    // An <END> piece is followed by a line end each time, other pieces about once in ten.
    if (piece == "<END>" || std::uniform_int_distribution<int>(0, 9)(random) == 0) text += lfOnly ? "\n" : "\r\n";
  }
  // About three texts in four are closed with an <END>; the rest stop wherever the last piece did.
  if (std::uniform_int_distribution<int>(0, 3)(random) != 0) text += lfOnly ? "<END>\n" : "<END>\r\n";
  return text;
}

TEST(BatchInsert, RandomTextsGiveTheRomsTheICommandGives) {
  // The fixed seed makes a failing round come back on the next run. The standard leaves the
  // distributions' algorithm open, so another standard library may draw other texts.
  std::mt19937 random(77);
  int changed = 0;
  for (int round = 0; round < 30; ++round) {
    TempDir work;
    const bool lfOnly = round % 3 == 0;
    const std::string textName = work.file("text.txt");
    writeFile(textName, randomText(random, lfOnly));
    const bool pointers = round % 2 == 0;
    // The preset writes at 30h. The path of the text file is part of the table, so the table has
    // to be built anew for each round's folder.
    std::string table = crlfLines({"41=A", "42=B", "43=C", "61=a", "62=b", "20= ", "21=!", "8E=\xE4", "4142=AB",
                                   "*FE", "/FF", "/FD", "{30h-" + textName + "}Text"});
    // Odd rounds have no pointer table; even ones alternate between two. With &8h-40 the offset is
    // decimal, so a string at 30h = 48 gets the pointer 48 - 40 = 8.
    if (pointers) table += crlfLines({round % 4 == 0 ? "&10h-0" : "&8h-40"});
    // Multiplying by 7 modulo 256 gives each byte value once, so a byte written to the wrong place
    // is likely to show.
    Bytes rom(256);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7);

    Session s(rom, table);
    s.open();
    insertPreset(s, 1);
    const Bytes interactive = s.romBytes();

    writeFile(work.file("batch.rom"), rom);
    writeFile(work.file("table.tbl"), table);
    BatchResult batch = runBatchWords({"insert", work.file("batch.rom"), work.file("table.tbl"), "--preset", "1"});
    EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
    EXPECT_EQ(readFileBytes(work.file("batch.rom")), interactive) << "round " << round << ": " << readFileText(textName);
    changed += interactive != rom ? 1 : 0;
  }
  // Most rounds must really change the ROM; otherwise the two programs could agree by both doing
  // nothing.
  EXPECT_GT(changed, 20);
}

TEST(BatchInsert, DryRunWritesNothingAndReportsStretchLengthAndPointers) {
  TempDir work;
  writeFile(work.file("rom.bin"), Bytes(64, 0xEE));
  writeFile(work.file("table.tbl"), crlfLines({"41=A", "/FF", "&10h-0"}));
  writeFile(work.file("text.txt"), "A<END>\r\nAA<END>\r\n");
  BatchResult batch = runBatchWords(
      {"insert", work.file("rom.bin"), work.file("table.tbl"), "--text", work.file("text.txt"), "--at", "0x20", "--dry-run"});
  EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
  // A<END> and AA<END> give 41 FF and 41 41 FF, five bytes, as the line ends after <END> write
  // nothing. With offset 0 the pointers are distances from the first byte written: 0 for the
  // string at 0x20 and 2 for the one at 0x22.
  EXPECT_EQ(batch.out,
            "text: 0x20-0x24 (5 bytes) would write\n"
            "pointer table: 0x10-0x13 (2 pointers) would write\n"
            "pointer table grows: the ROM had 0 pointers, the text has 2; 0x10-0x13 held no pointer and would be "
            "overwritten\n"
            "  pointer 1 at 0x10: value 0x0, string at 0x20\n"
            "  pointer 2 at 0x12: value 0x2, string at 0x22\n");
  EXPECT_EQ(readFileBytes(work.file("rom.bin")), Bytes(64, 0xEE));

  batch = runBatchWords(
      {"insert", work.file("rom.bin"), work.file("table.tbl"), "--text", work.file("text.txt"), "--at", "0x20", "-v"});
  EXPECT_EQ(batch.status, kBatchSuccess);
  EXPECT_NE(batch.out.find("(5 bytes) wrote"), std::string::npos) << batch.out;
  Bytes expected(64, 0xEE);
  const Bytes written = hexBytes("41 FF 41 41 FF");
  std::copy(written.begin(), written.end(), expected.begin() + 0x20);
  // Each pointer takes two bytes, low byte first: 00 00 and 02 00. The rest of the ROM must still
  // be EE.
  expected[0x10] = 0;
  expected[0x11] = 0;
  expected[0x12] = 2;
  expected[0x13] = 0;
  EXPECT_EQ(readFileBytes(work.file("rom.bin")), expected);
}

TEST(BatchInsert, RefusalsWriteNothing) {
  TempDir work;
  const Bytes rom(64, 0xEE);
  writeFile(work.file("rom.bin"), rom);
  writeFile(work.file("noend.tbl"), crlfLines({"41=A"}));
  writeFile(work.file("negative.tbl"), crlfLines({"41=A", "/FF", "&10h--4"}));
  writeFile(work.file("plain.tbl"), crlfLines({"41=A", "/FF"}));
  writeFile(work.file("text.txt"), "AAAA<END>\r\n");
  struct Case {
    std::string table;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  // Four letters and the end code need five bytes, 0x20-0x24, so a limit of 0x23 is passed by one.
  // The options are added to a command that already has --text and --at, which is what makes
  // --preset a usage error.
  const std::vector<Case> cases{
      {"negative.tbl", {}, kBatchRefused, "nothing was written"},
      {"plain.tbl", {"--limit", "0x23"}, kBatchRefused, "the text needs 0x20-0x24 and would pass --limit 0x23 by 1 byte"},
      {"plain.tbl", {"--preset", "1"}, kBatchUsage, "give either --preset or --text with --at"},
      {"plain.tbl", {"--limit", "zz"}, kBatchUsage, "--limit: 'zz' is not an address"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"insert", work.file("rom.bin"), work.file(c.table), "--text", work.file("text.txt"),
                                   "--at", "32"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    BatchResult batch = runBatchWords(words);
    EXPECT_EQ(batch.status, c.status) << c.table;
    EXPECT_NE(batch.err.find(c.message), std::string::npos) << batch.err;
    EXPECT_EQ(readFileBytes(work.file("rom.bin")), rom) << c.table;
  }
  // A table without an end code takes the <END> as the end of the string.
  BatchResult noEnd = runBatchWords({"insert", work.file("rom.bin"), work.file("noend.tbl"), "--text",
                                     work.file("text.txt"), "--at", "32"});
  EXPECT_EQ(noEnd.status, kBatchSuccess) << noEnd.err;
  // Only the four letters are written, at 32 to 35; byte 36, where an end code would have gone,
  // keeps its old value.
  EXPECT_EQ(readFileBytes(work.file("rom.bin"))[36], 0xEE);
  // The insertion before this one succeeded, so the ROM has to be put back.
  writeFile(work.file("rom.bin"), rom);
  // Exactly the limit is allowed.
  BatchResult fits = runBatchWords({"insert", work.file("rom.bin"), work.file("plain.tbl"), "--text",
                                    work.file("text.txt"), "--at", "32", "--limit", "0x24"});
  EXPECT_EQ(fits.status, kBatchSuccess) << fits.err;
}

TEST(BatchInsert, MissingTextFileIsAFileErrorAndCreatesNothing) {
  TempDir work;
  writeFile(work.file("rom.bin"), Bytes(16, 0));
  writeFile(work.file("table.tbl"), crlfLines({"41=A", "{0-" + work.file("missing.txt") + "}Missing"}));
  BatchResult batch = runBatchWords({"insert", work.file("rom.bin"), work.file("table.tbl"), "--preset", "1"});
  EXPECT_EQ(batch.status, kBatchRefused);
  EXPECT_EQ(batch.err, "vexilor-batch: File not found in insert (" + work.file("missing.txt") + ")\n");
  // Looking for the text must not create an empty file under its name.
  EXPECT_FALSE(std::filesystem::exists(work.file("missing.txt")));
  BatchResult second = runBatchWords({"insert", work.file("rom.bin"), work.file("table.tbl"), "--preset", "2"});
  EXPECT_EQ(second.status, kBatchRefused);
  EXPECT_NE(second.err.find("the tables hold 1 insert presets, not 2"), std::string::npos);
}

TEST(BatchInsert, GrowingTheRomIsWrittenAndNoted) {
  TempDir work;
  writeFile(work.file("rom.bin"), Bytes(4, 0));
  writeFile(work.file("table.tbl"), crlfLines({"41=A", "/FF"}));
  writeFile(work.file("text.txt"), "AA<END>\r\n");
  BatchResult batch = runBatchWords(
      {"insert", work.file("rom.bin"), work.file("table.tbl"), "--text", work.file("text.txt"), "--at", "2"});
  EXPECT_EQ(batch.status, kBatchSuccess);
  // The text is three bytes long and starts at 2, so it ends one byte past the old end. That needs
  // no --grow, only a note.
  EXPECT_NE(batch.err.find("the ROM grows from 4 to 5 bytes"), std::string::npos) << batch.err;
  EXPECT_EQ(readFileBytes(work.file("rom.bin")), hexBytes("00 00 41 41 FF"));
}

// A far address (a typo, or a table's) must not make the ROM huge without a word:
// past the end, or growing by more than the text, needs --grow.
TEST(BatchInsert, GrowingPastTheTextNeedsGrow) {
  struct Case {
    const char* name;
    const char* at;
    std::string table;
    bool refused;  // without --grow
    const char* after;  // the ROM with --grow (or without, when not refused)
  };
  const std::string letters = crlfLines({"41=A", "/FF"});
  // The text is 41 41 FF and the ROM has four bytes. At 4 it joins the end directly; at 5 it would
  // leave a gap of one byte, which is refused. In the last case the pointer 00 00 lands on bytes 1
  // and 2 after the text was written there, leaving 41 00 00 00.
  const std::vector<Case> cases = {
      {"right at the end", "4", letters, false, "00 00 00 00 41 41 FF"},
      {"crossing the end", "2", letters, false, "00 00 41 41 FF"},
      {"one past the end", "5", letters, true, "00 00 00 00 00 41 41 FF"},
      {"far past the end", "0x20", letters, true, nullptr},
      {"a pointer table past the text", "0", crlfLines({"41=A", "/FF", "&10h-0"}), true, nullptr},
      {"a pointer table inside", "0", crlfLines({"41=A", "/FF", "&1h-0"}), false, "41 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a fresh folder without and with --grow; a case that is not refused must
    // give the same ROM both times.
    for (bool grow : {false, true}) {
      TempDir work;
      writeFile(work.file("rom.bin"), Bytes(4, 0));
      writeFile(work.file("table.tbl"), c.table);
      writeFile(work.file("text.txt"), "AA<END>\r\n");
      std::vector<std::string> words{"insert", work.file("rom.bin"), work.file("table.tbl"),
                                     "--text", work.file("text.txt"), "--at", c.at};
      if (grow) words.push_back("--grow");
      BatchResult batch = runBatchWords(words);
      if (c.refused && !grow) {
        EXPECT_EQ(batch.status, kBatchRefused);
        EXPECT_NE(batch.err.find("nothing was written (--grow allows it)"), std::string::npos) << batch.err;
        EXPECT_EQ(readFileBytes(work.file("rom.bin")), Bytes(4, 0));
        continue;
      }
      EXPECT_EQ(batch.status, kBatchSuccess) << batch.err;
      // Cases without expected bytes check only that --grow lets them succeed.
      if (c.after) {
        EXPECT_EQ(readFileBytes(work.file("rom.bin")), hexBytes(c.after));
      }
    }
  }
}

}  // namespace
}  // namespace vexilor
