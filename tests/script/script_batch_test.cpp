/*
 * Runs the insert, dump, undo, roundtrip and pointers commands as batch words on files in
 * temporary folders, then checks the status, the printed text and the bytes read back from disk.
 * Insertion tests write a script by hand and compare the ROM with bytes worked out in advance.
 * Dump tests turn a stretch of ROM into a script, and most of them insert that script unedited and
 * expect the old bytes again. Small cases share a fixture that puts a table header before each
 * script body, which shifts the line numbers in reports. Tests on real ROMs and tables need the
 * realdata folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::readFileBytes;
using testing::realdataPath;
using testing::runBatchWords;
using testing::writeFile;

// A ROM of 0x60 bytes of EE and a table of a few letters, in a folder of their own.
struct Fixture {
  // Must stay the first member: members are initialised in declaration order, and the three paths
  // below are built by calling it.
  testing::TempDir dir;
  std::string rom = dir.file("game.rom");
  std::string table = dir.file("game.tbl");
  std::string script = dir.file("script.txt");
  Fixture() {
    writeFile(rom, std::vector<std::uint8_t>(0x60, 0xEE));
    // In scripts, 00 is written as <END> and 0D as <LINE>. EE has no entry here, so filler left in
    // the ROM cannot be mistaken for inserted text.
    writeFile(table, testing::crlfLines({"41=A", "42=B", "43=C", "44=D", "45=E", "/00", "*0D"}));
  }
  void write(const std::string& body) {
    writeFile(script, "#VAR(T, TABLE)\n#ADDTBL(\"" + table + "\", T)\n#ACTIVETBL(T)\n" + body);
  }
  BatchResult insert(std::vector<std::string> more = {}) {
    std::vector<std::string> words{"insert", rom, "--script", script};
    words.insert(words.end(), more.begin(), more.end());
    return runBatchWords(words);
  }
};

TEST(ScriptInsertion, WritesAsOneJournalEntryThatUndoTakesBack) {
  Fixture f;
  // The room from $10 to $17 is 8 bytes. AB<END> takes 3 at 0x10 and C<END> takes 2 at 0x13, so
  // the pointers become 10 00 and 13 00, low byte first, and the 3 bytes left over are filled with
  // FF.
  f.write("#JMP($10, $17)\n#W16($0)\nAB<END>\n#W16($2)\nC<END>\n");
  const BatchResult run = f.insert({"--fill", "FFh"});
  ASSERT_EQ(run.status, kBatchSuccess) << run.err;
  const auto rom = readFileBytes(f.rom);
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin(), rom.begin() + 4), testing::hexBytes("10 00 13 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x10, rom.begin() + 0x18), testing::hexBytes("41 42 00 43 00 FF FF FF"));
  EXPECT_NE(run.out.find("5 of 8 bytes used, 3 free, 2 strings, 2 pointers, longest 3 bytes (line 6: AB<END>), 3 bytes filled"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(runBatchWords({"undo", f.rom}).status, kBatchSuccess);
  EXPECT_NE(runBatchWords({"undo", f.rom}).out.find("nothing to undo"), std::string::npos);  // it was one entry
  // The whole ROM is compared, so the pointers at its start must have come back along with the
  // text and the fill.
  EXPECT_EQ(readFileBytes(f.rom), std::vector<std::uint8_t>(0x60, 0xEE));
}

TEST(ScriptInsertion, WritesMadeLaterCoverEarlierOnesAsInAtlas) {
  Fixture f;
  // The first pointer lands in text written after it, the second in text written before it.
  f.write("#JMP($10)\n#W16($12)\nABCD<END>\n#W16($11)\nE<END>\n#EMBTYPE(\"LINEAR\", 16, 0)\n#EMBSET(0)\n#EMBWRITE(0)\nA<END>\n");
  ASSERT_EQ(f.insert().status, kBatchSuccess);
  const auto rom = readFileBytes(f.rom);
  // The pointer 10 00 at 0x12 is covered by ABCD<END>. The next one, 15 00 at 0x11, then covers
  // the B and C of that text. E<END> ends at 0x16, the embedded pointer takes 0x17 and 0x18, and
  // it holds 0x19, where A<END> starts.
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x10, rom.begin() + 0x1B), testing::hexBytes("41 15 00 44 00 45 00 19 00 41 00"));
}

TEST(ScriptInsertion, DryRunAndJsonReportWithoutWriting) {
  Fixture f;
  f.write("#FREE($40, $4F)\n#JMP($10, $12)\n#W16($0)\nABCD<END>\n");
  const BatchResult run = f.insert({"--dry-run", "--json"});
  ASSERT_EQ(run.status, kBatchSuccess) << run.err;
  EXPECT_EQ(readFileBytes(f.rom), std::vector<std::uint8_t>(0x60, 0xEE));
  // A dry run must not leave a journal beside the ROM either.
  EXPECT_FALSE(std::filesystem::exists(f.rom + ".vxj"));
  EXPECT_NE(run.out.find("\"moves\":[{\"line\":7,\"text\":\"ABCD<END>\",\"bytes\":5,\"from\":16,\"to\":64,\"pointers\":1}]"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"room\":3,\"used\":0,\"free\":3"), std::string::npos) << run.out;
  const BatchResult text = f.insert({"--dry-run"});
  EXPECT_NE(text.out.find("moved: the string at line 7 (ABCD<END>), 5 bytes, from 0x10 to 0x40, 1 pointer rewritten"),
            std::string::npos)
      << text.out;
}

TEST(ScriptInsertion, RefusalsLeaveTheRomAsItWas) {
  // Each body is paired with words its error must contain. ABC<END> is 4 bytes for a room of 3;
  // ABCD<END> is 5 bytes, too long for both the room of 3 and the free stretch of 2; and from $5E
  // the ROM of 0x60 bytes has just 2 places left.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#JMP($10, $12)\n#W16($0)\nABC<END>\n", "1 byte more than its room of 3"},
      {"#FREE($40, $41)\n#JMP($10, $12)\n#W16($0)\nABCD<END>\n", "fits nowhere"},
      {"#JMP($10)\nABxC<END>\n", "line 5, column 3: 'x' has no entry in the table"},
      {"#JMP($5E)\nABCD<END>\n", "past the ROM's end"},
      {"#VAR(X, EXTENSION)\n#LOADEXT(X, \"a.dll\")\n", "never does"},
  };
  for (const auto& [body, words] : cases) {
    SCOPED_TRACE(body);
    // A new fixture for each case keeps one case's files from affecting the next.
    Fixture f;
    f.write(body);
    const BatchResult run = f.insert();
    EXPECT_EQ(run.status, kBatchRefused);
    EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(readFileBytes(f.rom), std::vector<std::uint8_t>(0x60, 0xEE));
  }
}

TEST(ScriptDump, AnUneditedScriptGoesBackByteForByte) {
  // With real set, the two paths are relative to the realdata folder; otherwise they are used as
  // they are. The second word of stretch also labels the case in the trace, so stretch needs at
  // least two words.
  struct Case {
    std::string rom;
    std::string table;
    std::vector<std::string> stretch;
    bool real;
  };
  const std::vector<Case> cases = {
      {testing::demoPath("DEMO.ROM"), testing::demoPath("DEMO.TBL"), {"--pointers", "300h", "--count", "8", "--offset", "400h"}, false},
      {testing::demoPath("DEMO.ROM"), testing::demoPath("DEMO.TBL"), {"--range", "10h-5Eh"}, false},
      {"roms/debian-cbios-0.28-1.1--cbios_main_msx1.rom", "roms/debian-cbios-0.28-1.1--cbios_main_msx1.tbl",
       {"--range", "2556h-268Eh"}, true},
      {"roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.bin",
       "roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.tbl", {"--range", "AD1h-B47h"}, true},
      {"roms/SimonLarsen--tobutobugirl--tobu.gb", "roms/SimonLarsen--tobutobugirl--tobu.tbl", {"--range", "3CAh-3E1h"}, true},
      {"roms/SimonLarsen--tobutobugirl--tobu.gb", "roms/SimonLarsen--tobutobugirl--tobu.tbl", {"--range", "B2ACh-B2B6h"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom + " " + c.stretch[1]);
    // The skip returns from the whole test, not just from this round of the loop. The demo cases
    // come first in the list so that they have already run when the real data is missing.
    if (c.real && !testing::missingRealdata().empty()) GTEST_SKIP() << testing::missingRealdata();
    testing::TempDir dir;
    const std::string rom = dir.file("copy.rom");
    const std::string original = c.real ? realdataPath(c.rom) : c.rom;
    const std::string table = c.real ? realdataPath(c.table) : c.table;
    // Insertion writes into the ROM it is given, so it works on a copy and the source stays
    // available for the comparison.
    std::filesystem::copy_file(original, rom);
    std::vector<std::string> dump{"dump", rom, table, "--script", dir.file("s.txt")};
    dump.insert(dump.end(), c.stretch.begin(), c.stretch.end());
    ASSERT_EQ(runBatchWords(dump).status, kBatchSuccess);
    const std::string script = testing::readFileText(dir.file("s.txt"));
    // The script names its own table by path, which is why the insert command below gets no table
    // argument.
    EXPECT_NE(script.find("#ADDTBL(\"" + table + "\", Table)"), std::string::npos);
    const BatchResult back = runBatchWords({"insert", rom, "--script", dir.file("s.txt")});
    ASSERT_EQ(back.status, kBatchSuccess) << back.err;
    EXPECT_EQ(readFileBytes(rom), readFileBytes(original));
    // The roundtrip command makes the same check by itself. Here --script has no file name after
    // it; the words of the stretch follow directly.
    std::vector<std::string> roundtrip{"roundtrip", rom, table, "--script"};
    roundtrip.insert(roundtrip.end(), c.stretch.begin(), c.stretch.end());
    const BatchResult check = runBatchWords(roundtrip);
    EXPECT_EQ(check.status, kBatchSuccess) << check.out;
    EXPECT_NE(check.out.find("byte for byte"), std::string::npos) << check.out;
  }
}

TEST(ScriptDump, SharedStringsAreWrittenOnceWithEveryPointerAndLinesEndAtLineBreaks) {
  Fixture f;
  // Pointers at 0 and 2 both lead to 0x10, the one at 4 to 0x14 (big-endian, from 8000h).
  std::vector<std::uint8_t> rom(0x60, 0xEE);
  const auto put = [&](std::size_t at, const char* hex) {
    const auto b = testing::hexBytes(hex);
    std::copy(b.begin(), b.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // Read high byte first, 80 10 is 8010h, and the offset of -8000h leads to 0x10; 80 14 leads to
  // 0x14 in the same way. The first string fills 0x10 to 0x13 and the second ends at 0x15, which
  // gives the expected #JMP.
  put(0, "80 10 80 10 80 14");
  put(0x10, "41 0D 42 00 43 00");
  writeFile(f.rom, rom);
  // The dash as script name sends the script to the command's output, where the test reads it.
  const BatchResult run = runBatchWords({"dump", f.rom, f.table, "--pointers", "0", "--count", "3", "--big-endian",
                                         "--offset", "-8000h", "--script", "-"});
  ASSERT_EQ(run.status, kBatchSuccess) << run.err;
  // Both pointers to 0x10 stand before a single copy of the text. Each string appears first behind
  // // and then as plain lines, with a new line begun after each <LINE>.
  EXPECT_NE(run.out.find("#CREATEPTR(PTR, \"LINEAR\", $-8000, 16)\n#ENDIANSWAP(\"TRUE\")\n\n#JMP($10, $15)\n\n"
                         "#WRITE(PTR, $0)\n#WRITE(PTR, $2)\n//A<LINE>\n//B<END>\nA<LINE>\nB<END>\n\n#WRITE(PTR, $4)\n//C<END>\nC<END>\n"),
            std::string::npos)
      << run.out;
}

TEST(ScriptDump, MappedPointersGoBackThroughTheirMapping) {
  struct Case {
    std::vector<std::string> format;
    const char* pointer;
    std::size_t target;
    const char* setup;
  };
  // In the first row, 02 90 03 is bank 3, address 9002h: 3 * 8000h + 1002h = 0x19002. The second
  // row reaches the same place through bank 83h, so the script must name LOROM80 or the pointer
  // would come back with the wrong bank. In the last row, 08011234h less 8000000h is 0x11234.
  const std::vector<Case> cases = {
      {{"--width", "24", "--map", "lorom"}, "02 90 03", 0x19002, "#CREATEPTR(PTR, \"LOROM00\", $0, 24)"},
      {{"--width", "24", "--map", "lorom"}, "02 90 83", 0x19002, "#CREATEPTR(PTR, \"LOROM80\", $0, 24)"},
      {{"--width", "24", "--map", "hirom"}, "34 12 C1", 0x11234, "#CREATEPTR(PTR, \"HIROM\", $0, 24)"},
      {{"--width", "16", "--map", "gb", "--offset", "10000h"}, "23 51", 0x5123, "#CREATEPTR(PTR, \"GB\", $10000, 16)"},
      {{"--width", "32", "--offset", "-8000000h"}, "34 12 01 08", 0x11234, "#CREATEPTR(PTR, \"LINEAR\", $-8000000, 32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Fixture f;
    std::vector<std::uint8_t> rom(0x20000, 0xEE);
    const auto pointer = testing::hexBytes(c.pointer);
    std::copy(pointer.begin(), pointer.end(), rom.begin());
    const auto text = testing::hexBytes("41 42 00");
    std::copy(text.begin(), text.end(), rom.begin() + static_cast<std::ptrdiff_t>(c.target));
    writeFile(f.rom, rom);
    std::vector<std::string> words{"dump", f.rom, f.table, "--pointers", "0", "--count", "1", "--script", f.script};
    words.insert(words.end(), c.format.begin(), c.format.end());
    ASSERT_EQ(runBatchWords(words).status, kBatchSuccess);
    const std::string script = testing::readFileText(f.script);
    EXPECT_NE(script.find(c.setup), std::string::npos) << script;
    EXPECT_NE(script.find("#WRITE(PTR, $0)\n//AB<END>\nAB<END>\n"), std::string::npos) << script;
    // Blanking the ROM means the pointer and text checked below can come only from the script. The
    // size must stay the same so that the targets still lie inside.
    writeFile(f.rom, std::vector<std::uint8_t>(0x20000, 0xEE));
    ASSERT_EQ(runBatchWords({"insert", f.rom, "--script", f.script}).status, kBatchSuccess);
    const auto back = readFileBytes(f.rom);
    // The hex text of the case also sets how many bytes are compared: two, three or four, to match
    // its width.
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(pointer.size())), pointer);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + static_cast<std::ptrdiff_t>(c.target),
                                        back.begin() + static_cast<std::ptrdiff_t>(c.target + 3)),
              text);
  }
}

TEST(ScriptInsertion, TobuLevelNamesFillTheirFixedSixByteSlots) {
  VEXILOR_NEED_REALDATA();
  testing::TempDir dir;
  const std::string rom = dir.file("tobu.gb");
  std::filesystem::copy_file(realdataPath("roms/SimonLarsen--tobutobugirl--tobu.gb"), rom);
  const std::string head = "#VAR(T, TABLE)\n#ADDTBL(\"" + realdataPath("roms/SimonLarsen--tobutobugirl--tobu.tbl") +
                           "\", T)\n#ACTIVETBL(T)\n#JMP($3CA, $3E1)\n";
  // The table has no end code: a command between the names ends each string.
  const std::string slot = "#FIXEDLENGTH(6, $0A)\n";
  // Four slots of 6 bytes fill the 24 bytes from $3CA to $3E1 exactly. WIESE has 5 letters and
  // gets one 0A after it, ALL gets three, and the two names of 6 letters get none.
  writeFile(dir.file("de.txt"), head + slot + "PUNKTE\n" + slot + "WIESE\n" + slot + "WOLKEN\n" + slot + "ALL\n");
  ASSERT_EQ(runBatchWords({"insert", rom, "--script", dir.file("de.txt")}).status, kBatchSuccess);
  const auto bytes = readFileBytes(rom);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 0x3CA, bytes.begin() + 0x3E2),
            testing::hexBytes("1A 1F 18 15 1E 0F  21 13 0F 1D 0F 0A  21 19 16 15 0F 18  0B 16 16 0A 0A 0A"));
  writeFile(dir.file("long.txt"), head + slot + "PUNKTE\n" + slot + "WIESEN1\n");
  const BatchResult refused = runBatchWords({"insert", rom, "--script", dir.file("long.txt")});
  EXPECT_EQ(refused.status, kBatchRefused);
  EXPECT_NE(refused.err.find("the string at line 8 (\"WIESEN1\") is 7 bytes long, 1 more than #FIXEDLENGTH(6)"),
            std::string::npos)
      << refused.err;
  // The comparison is with the ROM after the first insertion, so PUNKTE, which fits, must not lead
  // to a partial write that goes unnoticed elsewhere in the file.
  EXPECT_EQ(readFileBytes(rom), bytes);
}

TEST(ScriptDone, TheCBiosGermanMessagesRewriteAllNinePointersAtTheirInstructions) {
  VEXILOR_NEED_REALDATA();
  testing::TempDir dir;
  const std::string rom = dir.file("cbios.rom");
  std::filesystem::copy_file(realdataPath("roms/debian-cbios-0.28-1.1--cbios_main_msx1.rom"), rom);
  // Each message is loaded by LD HL,nn (21 nn nn) or LD DE,nn (11 nn nn): its pointer is the operand.
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> messages = {
      {{0xDCD, 0xDF0}, "C-BIOS 0.28      cbios.sf.net<LINE><$0A>Sprache: Deutsch<LINE><$0A><LINE><$0A><END>"},
      {{0xE79}, "ROM starten in Steckplatz: <END>"},
      {{0xF0D}, "Ein BASIC-ROM startet hier nicht.<LINE><$0A><END>"},
      {{0x1AB5}, "FEHLER:<END>"},
      {{0xD7A}, "KEIN SPEICHER.<END>"},
      {{0x1A7B}, "BASIC FEHLT.<END>"},
      {{0x1A6B}, "STAPEL VOLL.<END>"},
      {{0xE0B}, "<LINE><$0A><LINE><$0A>Kein Modul gefunden.<LINE><$0A><END>"},
  };
  std::string script = "#VAR(T, TABLE)\n#ADDTBL(\"" + realdataPath("roms/debian-cbios-0.28-1.1--cbios_main_msx1.tbl") +
                       "\", T)\n#ACTIVETBL(T)\n#JMP($2556, $268E)\n";
  for (const auto& [operands, text] : messages) {
    // A message with two operands gets two #W16 lines before its text, so both point to the same
    // string. The lambda prints the address in hex without leading zeros, as in $DCD.
    for (std::int64_t at : operands) script += "#W16($" + [](std::int64_t v) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%llX", static_cast<long long>(v));
      return std::string(buffer);
    }(at) + ")\n";
    script += text + "\n";
  }
  writeFile(dir.file("de.txt"), script);
  const BatchResult run = runBatchWords({"insert", rom, "--script", dir.file("de.txt")});
  ASSERT_EQ(run.status, kBatchSuccess) << run.err;
  // Only the first message has two operands, so 8 strings need 9 pointers.
  EXPECT_NE(run.out.find("8 strings, 9 pointers"), std::string::npos) << run.out;
  const auto bytes = readFileBytes(rom);
  int confirmed = 0;
  for (const auto& [operands, text] : messages) {
    for (std::int64_t at : operands) {
      // The opcode is the byte just before the operand, so this also checks that the pointer
      // writes did not spill over into the instruction.
      const std::uint8_t opcode = bytes[static_cast<std::size_t>(at - 1)];
      EXPECT_TRUE(opcode == 0x21 || opcode == 0x11);
      // The operand is stored low byte first, and the shift binds tighter than the bitwise or. Its
      // value is used directly as an offset into the file.
      const int target = bytes[static_cast<std::size_t>(at)] | bytes[static_cast<std::size_t>(at + 1)] << 8;
      // Just the text before the first tag is compared. The last message opens with a tag, so
      // nothing is left of it and the comparison is skipped.
      const std::string plain = text.substr(0, text.find('<'));
      if (!plain.empty()) {
        EXPECT_EQ(std::string(bytes.begin() + target, bytes.begin() + target + static_cast<std::ptrdiff_t>(plain.size())), plain);
      }
      char address[16];
      std::snprintf(address, sizeof address, "%Xh", target);
      const BatchResult found = runBatchWords({"pointers", rom, address});
      char line[32];
      // The two spaces after the number keep a longer address with the same first digits from
      // matching.
      std::snprintf(line, sizeof line, "0x%llX  ", static_cast<long long>(at));
      char scriptLine[32];
      std::snprintf(scriptLine, sizeof scriptLine, "  script: #W16($%llX)", static_cast<long long>(at));
      // An operand counts when the pointers command lists its address and also offers the matching
      // script line for it.
      if (found.out.find(line) != std::string::npos && found.out.find(scriptLine) != std::string::npos) ++confirmed;
    }
  }
  EXPECT_EQ(confirmed, 9);
}

// A realdata table read as TFS (keys of three bytes, texts with line ends)
// over a small crafted ROM of its keys: dump --script, then insert --script
// unedited, gives the ROM back byte for byte.
TEST(ScriptDump, AnUneditedScriptGoesBackThroughATfsTable) {
  VEXILOR_NEED_REALDATA();
  const std::string table = realdataPath("tables/RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl");
  TableSet tables;
  loadTables(tables, table, "");
  // This has to stop the test here, since the next line reads through the table's tfs member.
  ASSERT_TRUE(tables.active().isTfs());
  const TfsTable& own = tables.active().tfs->tables.front();
  // These fixed opening bytes come before the random part. The seed below is fixed too, so the
  // same table gives the same ROM on each run.
  std::vector<std::uint8_t> bytes = testing::hexBytes("F1 F5 02 41 20 FF EF F5 FE");
  std::mt19937 random(24);
  while (bytes.size() < 600) {
    const TfsEntry& e = own.entries[random() % own.entries.size()];
    // About one round in six adds a single random byte instead of a key, so the dump also meets
    // bytes that need not start or complete a key. The last key added may take the size past 600.
    if (random() % 6 == 0) bytes.push_back(static_cast<std::uint8_t>(random()));
    else bytes.insert(bytes.end(), e.key.begin(), e.key.end());
  }
  testing::TempDir dir;
  const std::string rom = dir.file("game.rom");
  writeFile(rom, bytes);
  // The end address is the last byte's offset, written as two hex bytes: for 600 bytes it is 599,
  // or 0257h. Two bytes are enough up to a size of 65536.
  const std::string range = "0h-" + byteToHex(static_cast<std::uint8_t>((bytes.size() - 1) >> 8)) +
                            byteToHex(static_cast<std::uint8_t>((bytes.size() - 1) & 0xFF)) + "h";
  const BatchResult dumped = runBatchWords({"dump", rom, table, "--script", dir.file("s.txt"), "--range", range});
  ASSERT_EQ(dumped.status, kBatchSuccess) << dumped.err;
  const std::string script = testing::readFileText(dir.file("s.txt"));
  EXPECT_NE(script.find("\n<Cecil>"), std::string::npos) << script;
  // The old content is wiped at the same size, so the final comparison holds only if the script
  // brings back all the bytes.
  writeFile(rom, std::vector<std::uint8_t>(bytes.size(), 0xEE));
  const BatchResult back = runBatchWords({"insert", rom, "--script", dir.file("s.txt")});
  ASSERT_EQ(back.status, kBatchSuccess) << back.err;
  EXPECT_EQ(readFileBytes(rom), bytes);
}

}  // namespace
}  // namespace vexilor
