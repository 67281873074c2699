// A translator's calls on the real ROMs and the demo: nothing written past
// --limit in either way of matching, characters without an entry named,
// pairs written for one character, the pointer table's growth, and the
// warnings check gives for every real table.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::demoPath;
using testing::hexBytes;
using testing::readFileBytes;
using testing::readFileText;
using testing::realdataPath;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

const char* kTobu = "roms/SimonLarsen--tobutobugirl--tobu";

// Each instance owns a scratch copy of the real ROM, so a test can write to it and still compare
// the result with `original`. The order of the members matters: `rom` is built from `dir`, and the
// constructor body writes `original` only once all members are initialised. Build one only after
// VEXILOR_NEED_REALDATA, since the initialisers already read the real ROM.
struct Tobu {
  TempDir dir;
  std::string rom = dir.file("tobu.gb");
  std::string table = realdataPath(std::string(kTobu) + ".tbl");
  Bytes original = readFileBytes(realdataPath(std::string(kTobu) + ".gb"));
  Tobu() { writeFile(rom, original); }
  // Overwrites text.txt and runs one insertion at B2ACh with the options in `more` appended. The
  // ROM is not restored between calls: a second call on the same object works on what the first
  // one left. text.txt stays behind too, for commands that a test builds itself.
  BatchResult insert(const std::string& text, std::vector<std::string> more) {
    writeFile(dir.file("text.txt"), text);
    std::vector<std::string> words{"insert", rom, table, "--text", dir.file("text.txt"), "--at", "B2ACh"};
    words.insert(words.end(), more.begin(), more.end());
    return runBatchWords(words);
  }
};

TEST(BatchInsertGuards, TobuPastLimitIsRefusedInBothWaysAndNothingIsWritten) {
  VEXILOR_NEED_REALDATA();
  // Both ways of matching have to give the same results, and each gets a fresh Tobu so that
  // neither sees the other's ROM or journal.
  for (const char* match : {"chars", "longest"}) {
    SCOPED_TRACE(match);
    Tobu t;
    const BatchResult limited = t.insert("ABCDEFGHIJKLMNOP", {"--limit", "B2B6h", "--match", match});
    EXPECT_EQ(limited.status, kBatchRefused);
    // The limit is the last address that may be written. Sixteen letters of one byte each, from
    // B2ACh on, end at B2BBh, and B2BBh - B2B6h = 5.
    EXPECT_NE(limited.err.find("would pass --limit 0xB2B6 by 5 bytes; nothing was written"), std::string::npos)
        << limited.err;
    EXPECT_EQ(readFileBytes(t.rom), t.original);
    EXPECT_FALSE(std::filesystem::exists(t.rom + ".vxj")) << "a refused insertion left a journal entry";

    // The dry run reports the text in both ways, and the ROM's growth at its end.
    const BatchResult dry = t.insert("ABCDEFGHIJKLMNOP", {"--dry-run", "--match", match});
    EXPECT_EQ(dry.status, kBatchSuccess) << dry.err;
    EXPECT_EQ(dry.out, "text: 0xB2AC-0xB2BB (16 bytes) would write\n");
    // The text is the one the last t.insert left in text.txt. 1FFF8h lies 8 bytes before the end
    // of the 131072-byte ROM, so 16 bytes reach 8 past it: 131072 + 8 = 131080.
    const BatchResult end = runBatchWords({"insert", t.rom, t.table, "--text", t.dir.file("text.txt"), "--at", "1FFF8h",
                                           "--dry-run", "--match", match});
    EXPECT_EQ(end.status, kBatchSuccess) << end.err;
    EXPECT_NE(end.err.find("the ROM would grow from 131072 to 131080 bytes"), std::string::npos) << end.err;
  }
}

TEST(BatchInsertGuards, ACharacterWithoutAnEntryIsNamedAndStrictRefuses) {
  VEXILOR_NEED_REALDATA();
  for (const char* match : {"chars", "longest"}) {
    SCOPED_TRACE(match);
    Tobu t;
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows:
    // joined, the C of CK would become part of it.
    const BatchResult strict = t.insert("DR\xC3\x9C" "CK START\n", {"--strict", "--match", match});
    EXPECT_EQ(strict.status, kBatchRefused);
    // The column counts characters, not bytes: D and R are columns 1 and 2, and the two bytes C3
    // 9C together are column 3.
    EXPECT_NE(strict.err.find("line 1, column 3: '\xC3\x9C' has no table entry"), std::string::npos) << strict.err;
    EXPECT_EQ(readFileBytes(t.rom), t.original);

    // Without --strict: named, written as 20h (which reads as V here), exit 0.
    const BatchResult plain = t.insert("DR\xC3\x9C" "CK START\n", {"--match", match});
    EXPECT_EQ(plain.status, kBatchSuccess) << plain.err;
    // The whole of the error output is compared, so a note about a second character would fail
    // here as well.
    EXPECT_EQ(plain.err, "line 1, column 3: '\xC3\x9C' has no table entry; wrote 20h\n");
    const Bytes rom = readFileBytes(t.rom);
    // The eleven bytes of DRÜCK START. The letters used here count up from A = 0B: D is 0B + 3 =
    // 0E and K is 0B + 10 = 15. The blank is 0A, and the 20 in third place is what was written for
    // the Ü.
    EXPECT_EQ(Bytes(rom.begin() + 0xB2AC, rom.begin() + 0xB2B7), hexBytes("0E 1C 20 0D 15 0A 1D 1E 0B 1C 1E"));
  }
}

TEST(BatchInsertGuards, KanaAndKanjiGoInAsTheirPairs) {
  VEXILOR_NEED_REALDATA();
  TempDir dir;
  writeFile(dir.file("rom.bin"), Bytes(32, 0));
  writeFile(dir.file("text.txt"), std::string("さようなら世界"));
  for (const char* match : {"chars", "longest"}) {
    SCOPED_TRACE(match);
    const BatchResult insert = runBatchWords({"insert", dir.file("rom.bin"),
                                              realdataPath("tables/Eight-Mansions--Ancient-Roman--sjis.tbl"),
                                              "--table-encoding=shift-jis", "--text", dir.file("text.txt"), "--at", "0",
                                              "--strict", "--match", match});
    // Success under --strict already shows that each character found an entry; the bytes below
    // show which one.
    EXPECT_EQ(insert.status, kBatchSuccess) << insert.err;
    const Bytes rom = readFileBytes(dir.file("rom.bin"));
    // Seven characters of two bytes each make 14 bytes. The fifteenth is still the 00 the ROM was
    // filled with, so nothing else shows up right after the text.
    EXPECT_EQ(Bytes(rom.begin(), rom.begin() + 15), hexBytes("82 B3 82 E6 82 A4 82 C8 82 E7 90 A2 8A 45 00"));
  }
}

TEST(BatchInsertGuards, ANinthDemoStringIsReportedAsGrowingThePointerTable) {
  TempDir dir;
  const std::string rom = dir.file("DEMO.ROM");
  writeFile(rom, readFileBytes(demoPath("DEMO.ROM")));
  const std::string script = dir.file("dialogue.txt");
  // The script has to be the ROM's own dump: then its strings agree in number with the ROM's
  // pointers, and the unchanged text is the baseline that must report no growth.
  ASSERT_EQ(runBatchWords({"dump", rom, demoPath("DEMO.TBL"), "--preset", "2", "-o", script}).status, kBatchSuccess);
  const std::string eight = readFileText(script);
  const BatchResult same = runBatchWords(
      {"insert", rom, demoPath("DEMO.TBL"), "--text", script, "--at", "400h", "--dry-run", "--match", "longest"});
  EXPECT_EQ(same.out.find("grows"), std::string::npos) << same.out;

  writeFile(script, eight + "ABC<END>\r\n");
  // The dry run has to come first. It leaves the ROM with its 8 pointers, while the -v run really
  // writes the text, so in the other order the second run would not start from the same ROM.
  for (const char* flag : {"--dry-run", "-v"}) {
    const BatchResult nine = runBatchWords(
        {"insert", rom, demoPath("DEMO.TBL"), "--text", script, "--at", "400h", flag, "--match", "longest"});
    EXPECT_EQ(nine.status, kBatchSuccess) << nine.err;
    // At two bytes a pointer, the eight old ones take 0x300-0x30F and the ninth needs 0x310-0x311.
    // Only the verb tells a dry run from a real one.
    EXPECT_NE(nine.out.find(std::string("pointer table grows: the ROM had 8 pointers, the text has 9; 0x310-0x311 held "
                                        "no pointer and ") +
                            (flag == std::string("-v") ? "was" : "would be") + " overwritten\n"),
              std::string::npos)
        << nine.out;
  }
}

// The lines under "Warnings" that check --all prints.
std::vector<std::string> warningLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  // True from a line that starts with "Warnings" up to the next line that starts with neither a
  // blank nor "- ". An empty line ends the section too.
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // The heading itself is not collected. Inside the section, lines indented by fewer than four
    // blanks and lines with "- " are passed over but keep it open. If the output holds several
    // such sections, their lines end up in one list.
    if (line.starts_with("Warnings")) inside = true;
    else if (!line.starts_with(" ") && !line.starts_with("- ")) inside = false;
    else if (inside && line.starts_with("    ")) lines.push_back(line.substr(4));
  }
  return lines;
}

TEST(BatchCheck, WarnsOfWhatBreaksARoundTripInEveryRealTable) {
  VEXILOR_NEED_REALDATA();
  // The expected lines stand in the order check prints them, because the test compares whole
  // vectors. These two come before the 26 letters added below.
  std::vector<std::string> kernal = {
      "lines 1 and 40: 20 and A0 have the text \" \"; an insertion only ever writes 20",
      "lines 2 and 41: 24 and A4 have the text \"$\"; an insertion only ever writes 24"};
  for (int i = 0; i < 26; ++i) {
    // No padding is needed for two digits, as the smallest value passed in is 0x41.
    const auto hex = [](int v) {
      std::ostringstream s;
      s << std::uppercase << std::hex << v;
      return s.str();
    };
    kernal.push_back("lines " + std::to_string(14 + i) + " and " + std::to_string(42 + i) + ": " + hex(0x41 + i) +
                     " and " + hex(0xC1 + i) + " have the text \"" + std::string(1, static_cast<char>('A' + i)) +
                     "\"; an insertion only ever writes " + hex(0x41 + i));
  }
  struct Case {
    std::string file;
    std::vector<std::string> warnings;
    // When null, no --table-encoding is passed. A case that sets only `format` must still write
    // this nullptr out, because the initialisers go by position.
    const char* encoding = nullptr;
    const char* format = nullptr;  // as the file's lines tell when none
  };
  const std::vector<Case> cases = {
      {"roms/SimonLarsen--tobutobugirl--tobu.tbl", {}},
      {"roms/debian-cbios-0.28-1.1--cbios_main_msx1.tbl",
       {"line 97: *0D gives byte 0D the text \"*\" of the entry 2A (line 11): an insertion writes 0D for every \"*\" of "
        "a text, never 2A",
        "line 98: /00 gives byte 00 the text \"/\" of the entry 2F (line 16): an insertion writes 00 for every \"/\" of "
        "a text, never 2F",
        "line 96: 0A= has an empty text: a dump writes nothing for byte 0A, so no insertion brings it back"}},
      {"roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.tbl", kernal},
      {"tables/Eight-Mansions--Ancient-Roman--sjis.tbl", {}, "shift-jis"},
      {"tables/GiAnMMV--EarthBound-Beginnings-ITA--table.tbl", {}},
      {"tables/OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl",
       {"lines 470 and 582: 53 and D8 have the text \"...\"; an insertion only ever writes 53",
        "lines 577 and 578: D3 and D4 have the text \"\"\"; an insertion only ever writes D3"}},
      {"tables/Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl", {}},
      // Read as TFS, its pairs too: three of them share a text.
      {"tables/RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl",
       {"lines 336 and 571: C8C9 and C9B5 have the text \"ョ\"; an insertion only ever writes C8C9",
        "lines 451 and 484: C93C and C95D have the text \"ー\"; an insertion only ever writes C93C",
        "lines 687 and 1557: CA4A and CDC5 have the text \"衣\"; an insertion only ever writes CA4A",
        "an insertion writes 20h for every blank of a text, which this table reads as \"v\""}},
      {"tables/Sanqui--romhacking--telefang-original.tbl", {}},
      {"tables/Sanqui--romhacking--telefang-patch.tbl", {}},
      {"tables/austn3--forest-kid-gaiden--eng.tbl", {}},
      {"tables/danielburgess--sfc-lm3-eng--en_data-eng.tbl",
       {"line 35: 20= has an empty text: a dump writes nothing for byte 20, so no insertion brings it back",
        "an insertion writes 20h for every blank of a text, which this table reads as <$20>"}},
      // The classic dialect reads "*7E=<nl>" as the code 7E with the text "*"; TFS as a token with the text <nl>.
      {"tables/furrykef--animalland--animalhacke.tbl",
       {"line 1: *7E gives byte 7E the text \"*\" of the entry 8B (line 101): an insertion writes 7E for every \"*\" "
        "of a text, never 8B"},
       nullptr,
       "classic"},
      {"tables/furrykef--animalland--animalhacke.tbl", {}},
      {"tables/furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl",
       {"lines 6 and 152: 02 and A2 have the text \"\"\"; an insertion only ever writes 02"}, "shift-jis"},
      {"tables/furrykef--animalland--animalhackj-windhex.tbl",
       {"lines 6 and 152: 02 and A2 have the text \"\"\"; an insertion only ever writes 02"}, "shift-jis"},
      {"tables/romhack--mgsgbLz--table.tbl", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> words{"check", realdataPath(c.file), "--all"};
    if (c.encoding) words.push_back(std::string("--table-encoding=") + c.encoding);
    if (c.format) words.push_back(std::string("--table-format=") + c.format);
    const BatchResult check = runBatchWords(words);
    // An empty expected list is a check too: it fails as soon as a table that had no warnings gets
    // one.
    EXPECT_EQ(warningLines(check.out), c.warnings) << check.out;
    // Warnings alone keep the status; --strict fails on them.
    if (!c.warnings.empty() && check.status == kBatchSuccess) {
      // The second run is made only if the first succeeded. Then --strict is the sole difference
      // between the two, and the refusal must come from the warnings.
      words.push_back("--strict");
      EXPECT_EQ(runBatchWords(words).status, kBatchRefused);
    }
  }
}

TEST(BatchCheck, ThePointerOffsetIsShownAsTheInsertionWillUseIt) {
  TempDir dir;
  struct Case {
    const char* line;
    const char* warning;  // nullptr: none
  };
  // After the table's address and a minus comes the offset, so a second minus is the offset's own
  // sign. A pointer is the address less the offset, modulo 65536: 0x10 - 0x7FF0 + 0x10000 =
  // 0x8020. With 70000h only a multiple of 65536 is taken off, and 0x10 remains. 16384 is 4000h,
  // the table's own address and so not above it, which is why that case gives no warning.
  const Case cases[] = {
      {"&10h-7FF0h", "line 3: the pointer offset \"7FF0h\" (0x7FF0) lies above the pointer table: a string below it "
                     "gets a pointer that wraps (a string at 0x10 gets 0x8020)"},
      {"&10h--32752", "line 3: the pointer offset \"-32752\" is negative (-32752): every insertion with this pointer "
                      "table is refused"},
      {"&10h--7FF0h", "line 3: the pointer offset \"-7FF0h\" reads as 0: pointers are then distances from the first "
                      "byte written"},
      {"&10h-70000h", "line 3: the pointer offset \"70000h\" (0x70000) is past 16 bits: pointers are (address - "
                      "0x70000) modulo 65536 (a string at 0x10 gets 0x10)"},
      {"&4000h-16384", nullptr},
      {"&10h-0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(dir.file("t.tbl"), testing::crlfLines({"20= ", "41=A", c.line, "/FF", "*FE"}));
    const BatchResult check = runBatchWords({"check", dir.file("t.tbl")});
    EXPECT_EQ(check.status, kBatchSuccess) << check.out;
    // A null warning becomes an empty list, so those cases check that nothing is reported at all.
    const std::vector<std::string> expected = c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(warningLines(check.out), expected) << check.out;
  }
}

TEST(BatchCheck, WarnsOfUtf8TextsInAFileReadAsCodePage437) {
  TempDir dir;
  // One byte that is no UTF-8 makes the whole file code page 437.
  writeFile(dir.file("t.tbl"), testing::crlfLines({"20= ", "81=\xC3\xBC", "82=\xFF", "/FF", "*FE"}));
  const BatchResult check = runBatchWords({"check", dir.file("t.tbl")});
  EXPECT_EQ(check.status, kBatchSuccess) << check.out;
  EXPECT_EQ(warningLines(check.out),
            std::vector<std::string>{"line 2: \"\u251C\u255D\" is UTF-8 read as code page 437; as UTF-8 it reads \"\u00FC\""})
      << check.out;
  EXPECT_EQ(runBatchWords({"check", dir.file("t.tbl"), "--strict"}).status, kBatchRefused);
}

TEST(BatchInsertGuards, TheTextEncodingCanBeForced) {
  TempDir dir;
  writeFile(dir.file("rom.bin"), Bytes(8, 0));
  // The lone byte 9A is not valid UTF-8, so the table is read as code page 437, where 9A is Ü. The
  // text spells the same letter as C3 9C, and the insertion still finds the entry because it
  // compares characters, not file bytes.
  writeFile(dir.file("t.tbl"), testing::crlfLines({"20= ", "9A=\x9A", "41=A"}));
  writeFile(dir.file("text.txt"), std::string("A\xC3\x9C"));  // Ü in UTF-8
  const std::vector<std::string> words{"insert", dir.file("rom.bin"), dir.file("t.tbl"), "--text", dir.file("text.txt"),
                                       "--at", "0", "--no-journal"};
  BatchResult asWritten = runBatchWords(words);
  EXPECT_EQ(asWritten.status, kBatchSuccess) << asWritten.err;
  EXPECT_EQ(readFileBytes(dir.file("rom.bin")), hexBytes("41 9A 00 00 00 00 00 00"));
  std::vector<std::string> forced = words;
  forced.push_back("--text-encoding=cp437");
  const BatchResult asCp437 = runBatchWords(forced);
  EXPECT_EQ(asCp437.status, kBatchSuccess) << asCp437.err;
  // Read as code page 437, the two bytes of the Ü are two characters, ├ and £, each with a column
  // and a replacement of its own.
  EXPECT_EQ(asCp437.err,
            "line 1, column 2: '\u251C' has no table entry; wrote 20h\n"
            "line 1, column 3: '\u00A3' has no table entry; wrote 20h\n");
  // The forced run writes over the first result in the same ROM: one byte more than before, with
  // 20 in place of the 9A.
  EXPECT_EQ(readFileBytes(dir.file("rom.bin")), hexBytes("41 20 20 00 00 00 00 00"));
}

// The README's make recipe inserts with --strict into a scratch copy without a journal.
TEST(BatchInsertGuards, TheMakeRecipeBuildsTheDemoStrictlyAndLeavesNoJournal) {
  const std::string readme = readFileText(std::string(VEXILOR_DEMO_DIR) + "/../README.md");
  const std::string recipe = "$(BATCH) insert $@.tmp $(TABLE) --text script/dialogue.txt --at 400h --limit 7FFh --match "
                             "longest \\\n\t  --strict --no-journal";
  // The recipe must stand in the README character for character, with its line continuation and
  // tab. The insertion below repeats its options by hand, so a change to the recipe has to be made
  // in the README, in this string and in that call.
  ASSERT_NE(readme.find(recipe), std::string::npos);
  TempDir dir;
  const std::string tmp = dir.file("GAME.ROM.tmp");
  writeFile(tmp, readFileBytes(demoPath("DEMO.ROM")));
  const std::string script = dir.file("dialogue.txt");
  ASSERT_EQ(runBatchWords({"dump", demoPath("DEMO.ROM"), demoPath("DEMO.TBL"), "--preset", "2", "-o", script}).status,
            kBatchSuccess);
  const BatchResult insert = runBatchWords({"insert", tmp, demoPath("DEMO.TBL"), "--text", script, "--at", "400h",
                                            "--limit", "7FFh", "--match", "longest", "--strict", "--no-journal"});
  EXPECT_EQ(insert.status, kBatchSuccess) << insert.err;
  // Empty error output means that no character went without an entry and that no note was given.
  EXPECT_EQ(insert.err, "");
  EXPECT_FALSE(std::filesystem::exists(tmp + ".vxj"));
  // Guards against a run that reports success but leaves the copy as it was.
  EXPECT_NE(readFileBytes(tmp), readFileBytes(demoPath("DEMO.ROM")));
}

}  // namespace
}  // namespace vexilor
