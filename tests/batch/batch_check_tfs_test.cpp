// check over TFS tables: the dialect and why, the dialect's own findings, and
// --convert between the dialects.

#include <gtest/gtest.h>

#include <string>

#include "support/batch_helpers.h"
#include "support/test_files.h"
#include "tables/table_set.h"
#include "tables/tfs_check.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::readFileText;
using testing::realdataPath;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;

// Reports are searched for fragments, so the tests do not depend on the wording around them.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One small table carries a fault for each finding, and the reports cite its line numbers, so a
// line added in the middle shifts the expected ones. Findings give status 1.
TEST(BatchCheckTfs, NamesTheDialectAndItsFindings) {
  TempDir dir;
  const std::string table = dir.file("t.tbl");
  writeFile(table,
            "41=A\n"
            "a2=b\n"
            "41=C\n"
            "42\n"
            "4\\n3=x\n"
            "!F0=nowhere,2\n"
            "!F1=kana,0\n"
            "@kana\n"
            "41=a\n"
            "@lost\n"
            "41=z\n");
  const BatchResult r = runBatchWords({"check", table});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Read as the TFS dialect: a key in lower-case hex (line 2: a2=b)")) << r.out;
  EXPECT_TRUE(contains(r.out, "key 41 on lines 1, 3; line 3 wins")) << r.out;
  EXPECT_TRUE(contains(r.out, "line 4: 42")) << r.out;
  EXPECT_TRUE(contains(r.out, "a \\n: a key is hex digits only")) << r.out;
  EXPECT_TRUE(contains(r.out, "line 6: !F0=nowhere")) << r.out;
  EXPECT_TRUE(contains(r.out, "line 10: @lost (1 entry)")) << r.out;
  EXPECT_TRUE(contains(r.out, "Keys are written in both cases")) << r.out;

  // The option overrides what the content suggests: the same file is now read as classic, and its
  // TFS lines turn into stray lines.
  const BatchResult classic = runBatchWords({"check", table, "--table-format", "classic"});
  EXPECT_TRUE(contains(classic.out, "Read as the classic dialect: chosen on the command line")) << classic.out;
  EXPECT_TRUE(contains(classic.out, "stray lines")) << classic.out;

  writeFile(table, "41=A\r\n");
  EXPECT_TRUE(contains(runBatchWords({"check", table}).out,
                       "Read as the classic dialect: the file has no line that only TFS reads"));
}

// Goes from classic to TFS and back, then compares the loaded tables and not the files, since the
// spelling may change on the way.
TEST(BatchCheckTfs, ConvertsClassicToTfsAndBackToTheSameEntries) {
  TempDir dir;
  const std::string classic = dir.file("c.tbl");
  // The lines include cases where the classic dialect has its own rules: a repeated two-byte key
  // keeps its first text, so 8140 stays <Sp>, and a stray line lands in the entry before it.
  writeFile(classic, testing::crlfLines({"41=A", "a0=x", "42=", "43=one\\ntwo", "8140=<Sp>", "8140=never", "8141=p",
                                         ";comment", "*FE", "/FF", "$F0=2", "(1234h)Intro", "[2000h-20FFh]Menu",
                                         "&4000h-0", "#"}));
  const std::string tfs = dir.file("t.tbl");
  const BatchResult there = runBatchWords({"check", classic, "--convert", "tfs", "-o", tfs});
  ASSERT_EQ(there.status, 0) << there.out << there.err;
  // Favourites, dump presets, the pointer table and the # flag are absent from the TFS output, so
  // the report has to name each of them.
  EXPECT_TRUE(contains(there.out, "1 favourites")) << there.out;
  EXPECT_TRUE(contains(there.out, "1 dump presets")) << there.out;
  EXPECT_TRUE(contains(there.out, "pointer table")) << there.out;
  EXPECT_TRUE(contains(there.out, "\"#\" flag")) << there.out;
  EXPECT_TRUE(contains(there.out, "two-byte lines that repeat a key")) << there.out;
  EXPECT_EQ(readFileText(tfs),
            "41=A\n42=\n43=;comment\na0=x\n8140=<Sp>\n8141=p\n*FE\n/FF\n$F0=<$F0>,2\n")
      << "the slots as the classic dialect filled them: the stray line replaced 43's text";

  const std::string back = dir.file("back.tbl");
  const BatchResult home = runBatchWords({"check", tfs, "--table-format=tfs", "--convert", "classic", "-o", back});
  ASSERT_EQ(home.status, 0) << home.out << home.err;
  TableSet before;
  TableSet after;
  // Both files are loaded explicitly as classic, so that recognition of the dialect plays no part
  // in the comparison.
  loadTables(before, classic, "", {}, {TableFormat::Classic, std::nullopt});
  loadTables(after, back, "", {}, {TableFormat::Classic, std::nullopt});
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(after.active().textOf(byte), before.active().textOf(byte)) << b;
    // Compares whether the slot is filled, not how its key is spelled: writing classic turns a0
    // into A0. The text alone would not do, as "42=" is an entry with an empty text.
    EXPECT_EQ(after.active().hexOf(byte).empty(), before.active().hexOf(byte).empty()) << b;
  }
  // 81 is the only lead byte among the two-byte keys of this table; trying all 256 second bytes
  // also shows that no pair was added.
  for (int first : {0x81}) {
    for (int second = 0; second < 256; ++second) {
      const int x = before.multiEntryForPair(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
      const int y = after.multiEntryForPair(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
      // An index of 0 means that the pair has no entry. The indexes may differ between the two
      // tables, so the texts are compared and not the numbers.
      ASSERT_EQ(x == 0, y == 0) << second;
      if (x != 0) {
        EXPECT_EQ(after.multiEntries[y].text, before.multiEntries[x].text);
      }
    }
  }
  EXPECT_EQ(after.active().lineBreakSlot1, before.active().lineBreakSlot1);
  EXPECT_EQ(after.active().endSlot1, before.active().endSlot1);
  EXPECT_EQ(after.controlCodes[1].code, 0xF0);
  EXPECT_EQ(after.controlCodes[1].paramCount, 2);

  // Refused conversions end with status 2, apart from the 1 that findings give and the 0 of a
  // finished conversion.
  EXPECT_EQ(runBatchWords({"check", classic, "--convert", "classic", "-o", back}).status, 2) << "already classic";
  EXPECT_EQ(runBatchWords({"check", classic, "--convert", "tfs"}).status, 2) << "no -o";
  EXPECT_EQ(runBatchWords({"check", classic, "--convert", "tfs", "-o", classic}).status, 2) << "over itself";
}

// The classic dialect cannot hold everything in this table. What fits is written, the rest is
// named in the report, and the status is still 0.
TEST(BatchCheckTfs, ConvertsTfsToClassicAndListsWhatItCannotSay) {
  TempDir dir;
  const std::string tfs = dir.file("t.tbl");
  writeFile(tfs, "41=A\na0=x\n4142=AB\n414243=ABC\n*FE=<nl>\n/FF\n/<stop>\n$F0=[area],id\n$F1=<$F1>,2\n!F2=k,1\n@k\n41=a\n");
  const std::string out = dir.file("c.tbl");
  const BatchResult r = runBatchWords({"check", tfs, "--convert", "classic", "-o", out});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFileText(out), testing::crlfLines({"41=A", "A0=x", "4142=AB", "*FE", "/FF", "$F0=1", "$F1=2"}));
  for (const char* said : {"1 entries with keys of three bytes or more (line 4)", "texts of end and line-break tokens",
                           "end tokens without bytes", "labels of linked entries", "table switches",
                           "further tables", "keys in lower case are written in upper case"})
    EXPECT_TRUE(contains(r.out, said)) << said << "\n" << r.out;
}

// Runs the check on tables from real projects. The status of the plain check is left open, as such
// files may have findings, but the conversion has to succeed.
TEST(BatchCheckTfsRealData, EveryRealTableConvertsToClassicAndTheDialectIsNamed) {
  VEXILOR_NEED_REALDATA();
  TempDir dir;
  for (const char* name : {"romhack--mgsgbLz--table.tbl", "RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl",
                           "Eight-Mansions--Ancient-Roman--sjis.tbl"}) {
    SCOPED_TRACE(name);
    const std::string table = realdataPath(std::string("tables/") + name);
    const BatchResult r = runBatchWords({"check", table});
    EXPECT_TRUE(contains(r.out, "Read as the TFS dialect: ")) << r.out;
    // Each round writes to the same c.tbl, so the second and third also need an existing output
    // file to be replaced.
    const BatchResult converted = runBatchWords({"check", table, "--convert", "classic", "-o", dir.file("c.tbl")});
    EXPECT_EQ(converted.status, 0) << converted.err;
  }
  const BatchResult roman = runBatchWords({"check", realdataPath("tables/Eight-Mansions--Ancient-Roman--sjis.tbl"),
                                           "--convert", "classic", "-o", dir.file("r.tbl")});
  // The classic dialect takes 3000 two-byte entries; with 3953 beyond that, this table has 6953,
  // and the surplus has to be reported.
  EXPECT_TRUE(contains(roman.out, "3953 two-byte entries beyond the 3000")) << roman.out;
}

}  // namespace
}  // namespace vexilor
