/*
 * Runs the table check over small tables and compares its findings with what the loader really
 * stores. One list of faulty tables feeds two tests: the first looks for the expected finding in
 * each table, the second loads the same bytes and compares counts, pair entries and the texts of
 * all 256 byte values. Further tests repeat that comparison on real files and run the batch
 * command for its wording and exit status. A change in how lines are read has to keep check and
 * loader in step, and the agreement tests are where a difference shows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "tables/table_check.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::bytesOf;
using testing::crlfLines;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

// Joins copies of one line, each with its CR LF. The capacity cases use it to go one or two lines
// past what a list holds.
std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += std::string(line) + "\r\n";
  return text;
}

// A table with both codes, so that only the case's own problem shows.
const std::string kCodes = crlfLines({"*FE", "/FF"});

// One faulty table and the finding it must produce. The flag `problem` separates faults from mere
// remarks, such as a second end code, which are reported but must not count as problems.
struct Case {
  std::string name;
  std::string table;
  FindingKind kind;
  bool problem;
  std::string detail;  // part of the finding's first detail, or of its summary when it has none
  bool leavesStray = false;  // the rest of a misread line is a stray line of its own
  std::optional<TextEncoding> encoding = std::nullopt;  // forced, as on the command line
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"duplicate key", crlfLines({"41=A", "42=B", "41=C"}) + kCodes, FindingKind::DuplicateKey, true,
       "byte 41 on lines 1, 3; line 3 wins"},
      {"duplicate pair key", crlfLines({"8140=X", "8140=Y"}) + kCodes, FindingKind::DuplicatePairKey, true,
       "key 8140 on lines 1, 2; only line 1 is used"},
      {"control codes beyond capacity", repeated("$F0=1", 22) + kCodes, FindingKind::BeyondCapacity, true,
       "2 control codes (\"$\") from line 21 on (the list holds 20 per file)"},
      {"presets beyond capacity", repeated("[10h-20h]Menu", 31) + kCodes, FindingKind::BeyondCapacity, true,
       "1 dump presets (\"[\") from line 31 on"},
      {"stray comment", crlfLines({"41=A", ";comment"}) + kCodes, FindingKind::StrayLine, true,
       "line 2: \";comment\" replaced the text of byte 41 (\"A\")"},
      {"stray key of three bytes", crlfLines({"814041=X"}) + kCodes, FindingKind::StrayLine, true,
       "replaced the text of byte 00"},
      {"code line with a text", crlfLines({"*FE=<nl>", "/FF"}), FindingKind::SplitLine, true,
       "line 1: *FE=<nl> (read as line-break codes", true},
      {"LF alone among CR LF", "41=A\r\n42=B\n43=C\r\n" + kCodes, FindingKind::LfOnlyMisread, true, "line 2"},
      {"LF alone throughout", "41=A\n42=B\n*FE\n/FF\n", FindingKind::LfOnlyMended, false,
       "the editor reads every LF as CR LF"},
      {"CR alone", "41=A\r42=B\r\n" + kCodes, FindingKind::CrWithoutLf, true, "line 1", true},
      {"no line end at the end", kCodes + "41=A\r\n42=BC", FindingKind::LastByteLost, true, "line 4"},
      {"no end code", crlfLines({"41=A", "*FE"}), FindingKind::NoEndCode, true, "no end code"},
      {"no line-break code", crlfLines({"41=A", "/FF"}), FindingKind::NoLineBreakCode, true, "no line-break code"},
      {"lower-case key", crlfLines({"a0=x", "41=A"}) + kCodes, FindingKind::KeyNeverFound, true,
       "line 1: a0=x (lower-case hex)"},
      {"key that is not hex", crlfLines({" A=x"}) + kCodes, FindingKind::KeyNeverFound, true,
       "(not hex: filed under byte 00)"},
      {"lower-case pair key", crlfLines({"bd0b=<red>"}) + kCodes, FindingKind::PairKeyNeverMatched, true,
       "line 1: bd0b=<red>"},
      {"lower-case line break", crlfLines({"*fe", "/FF"}), FindingKind::LineBreakNotFound, true, "line 1: *fe"},
      {"second end code", crlfLines({"*FE", "/FF", "/FD"}), FindingKind::SecondEndCode, false, "line 3: /FD"},
      {"third line break", crlfLines({"*FE", "*FD", "*FC", "/FF"}), FindingKind::ExtraLineBreaks, false,
       "line 2: *FD"},
      {"hash line", crlfLines({"41=A", "#"}) + kCodes, FindingKind::HidesUnknownBytes, false, "line 2"},
      {"invalid UTF-8 texts", "\xEF\xBB\xBF" + crlfLines({"41=a\xC3(", "42=\xE3\x81", "43=\xC3\xA0"}) + kCodes,
       FindingKind::InvalidSequence, true, "line 1, column 5: C3 in \"a\\xC3(\""},
      {"Shift-JIS lead byte cut off", crlfLines({"41=\x82\xA0\x82", "(10h)\x93\xFA"}) + kCodes,
       FindingKind::InvalidSequence, true, "line 1, column 6: 82 at the end of the field", false,
       TextEncoding::ShiftJis},
  };
  return all;
}

TEST(TableCheck, EachProblemIsReportedOnATableMadeForIt) {
  for (const Case& c : cases()) {
    // Without a forced encoding the bytes decide. The Shift-JIS case has to force it, because its
    // bytes would otherwise be taken for code page 437, where a cut-off lead byte is just another
    // character.
    const TableCheck check = checkTableFile(bytesOf(c.table), c.encoding);
    const Finding* finding = check.find(c.kind);
    // ASSERT leaves the test here because the pointer is used below, so the cases after a failing
    // one are not run.
    ASSERT_NE(finding, nullptr) << c.name;
    EXPECT_EQ(finding->problem, c.problem) << c.name;
    const std::string& where = finding->details.empty() ? finding->summary : finding->details.front();
    EXPECT_NE(where.find(c.detail), std::string::npos) << c.name << ": " << where;
    // Nothing else is a problem in these tables.
    for (const Finding& other : check.findings) {
      // The expected kind is passed over, and so is the stray line that some misread lines leave
      // behind: "*FE=<nl>" is read as a code at its front, and the rest becomes a line of its own.
      if (other.kind == c.kind || (c.leavesStray && other.kind == FindingKind::StrayLine)) continue;
      EXPECT_FALSE(other.problem) << c.name << ": " << other.summary;
    }
    // Checked in both directions: a stray line must be found where one is expected and be absent
    // from the other cases.
    EXPECT_EQ(check.find(FindingKind::StrayLine) != nullptr, c.leavesStray || c.kind == FindingKind::StrayLine);
  }
}

// Mixes entries, codes, presets, a pointer line and an empty line, and allows no remarks either,
// not just no problems.
TEST(TableCheck, CleanTableHasNoFindings) {
  const TableCheck check = checkTableFile(bytesOf(crlfLines({"20= ", "41=A", "8140=<Sp>", "*FE", "/FF", "$F0=2",
                                                             "(1234h)Intro", "[2000h-20FFh]Menu", "{8000h-N.BIN}Names",
                                                             "&4000h-16384", "", ">"})));
  // The message calls front() only when the expectation fails, which means the list is not empty;
  // gtest does not evaluate it otherwise.
  EXPECT_TRUE(check.findings.empty()) << check.findings.front().summary;
  EXPECT_EQ(check.count(TableLineKind::Empty), 1);  // the CR after "&" belongs to its line
  EXPECT_EQ(check.count(TableLineKind::PointerTable), 1);
  // Twelve strings make twelve lines: the CR LF after ">" ends the last line and does not start a
  // thirteenth.
  EXPECT_EQ(check.fileLines, 12);
}

// What the walk says the loader stores, against what the loader stores.
void expectAgreement(const std::string& name, const Bytes& bytes) {
  // A fresh set, so the counts come from this file alone. Neither call gets a forced encoding, so
  // both work from the bytes.
  TableSet tables;
  loadTableFile(tables, bytes);
  const TableCheck check = checkTableFile(bytes);
  EXPECT_EQ(check.stored(TableLineKind::Favourite), tables.favouriteCount) << name;
  EXPECT_EQ(check.stored(TableLineKind::DumpPreset), tables.dumpPresetCount) << name;
  EXPECT_EQ(check.stored(TableLineKind::InsertPreset), tables.insertPresetCount) << name;
  // Unlike the three lists above, this compares the count of pair lines whether stored or not.
  EXPECT_EQ(check.count(TableLineKind::MultiEntry), tables.multiCount) << name;
  // The loader keeps a slot for these codes, not a count, and 0 means there is none. Only presence
  // can be compared, so a table with two end codes agrees here as well.
  EXPECT_EQ(check.count(TableLineKind::EndCode) > 0, tables.active().endSlot1 > 0) << name;
  EXPECT_EQ(check.count(TableLineKind::LineBreak) > 0, tables.active().lineBreakSlot1 > 0) << name;
  EXPECT_EQ(check.count(TableLineKind::HideUnknown) > 0, tables.hideUnknownBytes) << name;
  EXPECT_EQ(check.count(TableLineKind::MarkOne) + check.count(TableLineKind::MarkTwo) > 0, tables.markCodesDefined)
      << name;
  // Entries are filled from position 1. The counter moves only for stored pair lines, so the third
  // of them must sit at position 3, whatever other lines lie between.
  int stored = 1;
  for (const TableLine& line : check.lines) {
    if (line.kind != TableLineKind::MultiEntry || !line.stored) continue;
    EXPECT_EQ(line.key, tables.multiEntries[stored].hex) << name;
    EXPECT_EQ(line.text, tables.multiEntries[stored].text) << name;
    ++stored;
  }
  // The counter is an int because a byte would wrap from 255 to 0 and never reach 256. Comparing
  // final texts also settles which line won: after 41=A and a later 41=C, both sides must hold C.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(check.byteTexts[static_cast<std::size_t>(b)], tables.active().textOf(static_cast<std::uint8_t>(b)))
        << name << " byte " << b;
}

TEST(TableCheck, CountsAndTextsAgreeWithTheLoader) {
  expectAgreement("DEMO.TBL", testing::readFileBytes(testing::demoPath("DEMO.TBL")));
  // Faulty tables matter most here, since the check has to predict exactly how the loader misreads
  // them.
  for (const Case& c : cases()) expectAgreement(c.name, bytesOf(c.table));
  // Fields cut by the file's end, and a pointer line without its CR.
  for (const char* odd : {"(12", "[1-", "{5-A}", "&10-0", "41=", "$F", "*F", "\r", "41=A\r\n;x"})
    expectAgreement(odd, bytesOf(odd));
}

TEST(TableCheck, CountsAndTextsAgreeWithTheLoaderOnRealTables) {
  // Stands before the first directory_iterator, whose constructor throws when the folder does not
  // exist.
  VEXILOR_NEED_REALDATA();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(testing::realdataPath("tables")))
    files.push_back(entry.path().string());
  // Only .tbl files are taken from this folder. The comparison is case-sensitive, so a name ending
  // in .TBL is passed over.
  for (const auto& entry : std::filesystem::directory_iterator(testing::realdataPath("roms")))
    if (entry.path().extension() == ".tbl") files.push_back(entry.path().string());
  // Without this the test would pass on empty folders, having compared nothing.
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) expectAgreement(file, testing::readFileBytes(file));
}

TEST(TableCheck, CommandReportsInPlainWordsWithItsStatus) {
  TempDir dir;
  writeFile(dir.file("good.tbl"), crlfLines({"20= ", "41=A", "*FE", "/FF"}));
  writeFile(dir.file("bad.tbl"), crlfLines({"41=A", ";comment", "41=B"}));
  writeFile(dir.file("lf.tbl"), std::string("41=A\n*FE\n/FF\n"));

  BatchResult good = runBatchWords({"check", dir.file("good.tbl")});
  EXPECT_EQ(good.status, kBatchSuccess);
  // The two entries are 20= and 41=A; the code lines *FE and /FF are not part of that number.
  EXPECT_NE(good.out.find("      2 single-byte entries (XX=text)\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("No problems found."), std::string::npos);

  BatchResult bad = runBatchWords({"check", dir.file("bad.tbl")});
  // Problems give the refused status, while the remark about LF line ends further down leaves it
  // at success.
  EXPECT_EQ(bad.status, kBatchRefused);
  EXPECT_NE(bad.out.find("Problems to fix:\n- "), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("byte 41 on lines 1, 3"), std::string::npos);
  EXPECT_NE(bad.out.find("\";comment\" replaced the text of byte 41"), std::string::npos);
  EXPECT_NE(bad.out.find("There is no end code"), std::string::npos);

  BatchResult lf = runBatchWords({"check", dir.file("lf.tbl")});
  EXPECT_EQ(lf.status, kBatchSuccess);
  EXPECT_NE(lf.out.find("Worth knowing:\n- The line ends are LF only."), std::string::npos) << lf.out;

  // Ten details are listed per finding by default, so twelve stray lines leave 12 - 10 = 2 for the
  // closing note.
  std::string many;
  for (int i = 0; i < 12; ++i) many += ";stray\r\n";
  writeFile(dir.file("many.tbl"), many + kCodes);
  BatchResult some = runBatchWords({"check", dir.file("many.tbl")});
  EXPECT_NE(some.out.find("... and 2 more (--all lists them)"), std::string::npos) << some.out;
  BatchResult all = runBatchWords({"check", dir.file("many.tbl"), "--all"});
  // With --all the closing note must be gone and the twelfth line listed.
  EXPECT_EQ(all.out.find("more (--all"), std::string::npos);
  EXPECT_NE(all.out.find("line 12: \";stray\""), std::string::npos);

  BatchResult missing = runBatchWords({"check", dir.file("none.tbl")});
  // A file that is not found shares its status with a faulty table; what tells them apart is the
  // message in err.
  EXPECT_EQ(missing.status, kBatchRefused);
  EXPECT_EQ(missing.err, "vexilor-batch: File not found in loadTables (" + dir.file("none.tbl") + ")\n");
}

TEST(TableCheck, CommandSaysWhichEncodingItReadAndWhy) {
  TempDir dir;
  writeFile(dir.file("bom.tbl"), "\xEF\xBB\xBF" + crlfLines({"41=A", "42=\xC3(", "43=\xE3\x81"}) + kCodes);
  writeFile(dir.file("sjis.tbl"), crlfLines({"A0=\x82\xA0", ";\x93\xFA"}) + kCodes);
  // The length is passed because a plain C string would end at the first NUL. The literal is split
  // because \0 followed by the digit 1 would be read as one octal escape.
  writeFile(dir.file("wide.tbl"), std::string("\xFF\xFE" "4\0" "1\0", 6));

  BatchResult bom = runBatchWords({"check", dir.file("bom.tbl")});
  EXPECT_EQ(bom.status, kBatchRefused);
  EXPECT_NE(bom.out.find("Texts read as utf-8: the file starts with a UTF-8 byte order mark"), std::string::npos)
      << bom.out;
  EXPECT_NE(bom.out.find("- 2 byte sequences are no character in utf-8."), std::string::npos) << bom.out;
  EXPECT_NE(bom.out.find("    line 2, column 4: C3 in \"\\xC3(\"\n"), std::string::npos) << bom.out;
  EXPECT_NE(bom.out.find("    line 3, column 4: E3 81 at the end of the field"), std::string::npos) << bom.out;

  BatchResult guessed = runBatchWords({"check", dir.file("sjis.tbl")});
  EXPECT_NE(guessed.out.find("Texts read as cp437: the file is not valid UTF-8 (first on line 1)"), std::string::npos)
      << guessed.out;
  // Texts are shown in UTF-8 whatever the file's encoding.
  BatchResult forced = runBatchWords({"check", dir.file("sjis.tbl"), "--table-encoding=shift-jis"});
  EXPECT_NE(forced.out.find("Texts read as shift-jis: chosen on the command line"), std::string::npos) << forced.out;
  EXPECT_NE(forced.out.find("\";日\" replaced the text of byte A0 (\"あ\")"), std::string::npos) << forced.out;
  // Read as Shift-JIS the same bytes are whole characters, so no invalid sequence may be reported.
  EXPECT_EQ(forced.out.find("byte sequences"), std::string::npos);

  BatchResult wrong = runBatchWords({"check", dir.file("sjis.tbl"), "--table-encoding=latin1"});
  // An unknown encoding name is a mistake in the command itself, hence the usage status and not
  // the refused one.
  EXPECT_EQ(wrong.status, kBatchUsage);
  EXPECT_NE(wrong.err.find("--table-encoding: 'latin1' is none of cp437, utf-8, shift-jis"), std::string::npos);

  BatchResult wide = runBatchWords({"check", dir.file("wide.tbl")});
  EXPECT_EQ(wide.status, kBatchRefused);
  EXPECT_EQ(wide.err, "vexilor-batch: Table file in UTF-16 (save it as UTF-8) in loadTables (" + dir.file("wide.tbl") +
                          ")\n");
}

}  // namespace
}  // namespace vexilor
