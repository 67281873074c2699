/*
 * Checks the TFS dialect of table files from parsing to reading bytes. Text is loaded into a
 * TableSet whose active table then owns a list of TFS tables: the file's own table comes first,
 * and an "@" line begins another. The tests look at single entries by matching bytes, at how the
 * loader chooses between the two dialects, and at TableUnitReader, which walks over bytes and
 * follows switches from table to table. The last test runs real files through both the automatic
 * choice and a forced TFS reading.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_set.h"
#include "tables/table_unit.h"
#include "tables/tfs_table.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::realdataPath;

// Forces TFS unless told otherwise, so short samples are not judged classic by the automatic
// choice. The indices are built in a separate step after loading, before the set is handed out.
std::unique_ptr<TableSet> tfsFrom(std::string_view text, std::optional<TableFormat> format = TableFormat::Tfs,
                                  std::optional<TextEncoding> encoding = std::nullopt) {
  auto tables = std::make_unique<TableSet>();
  loadTableFileIn(*tables, bytesOf(text), encoding, format);
  buildIndices(*tables);
  return tables;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The entry the file's own table reads at the start of the bytes, or null.
const TfsEntry* matched(const TableSet& tables, const std::vector<std::uint8_t>& at, int table = 0) {
  const TfsTable& t = tables.active().tfs->tables[static_cast<std::size_t>(table)];
  // match gives the index of the entry with the longest fitting key, or a negative number. The
  // pointer returned leads into the set's own entries, so it is valid only as long as the set
  // lives.
  const int e = t.match(at);
  return e < 0 ? nullptr : &t.entries[static_cast<std::size_t>(e)];
}

TEST(TfsTable, ReadsEveryKindOfLine) {
  auto tables = tfsFrom(
      "# a comment\n"
      "; another\n"
      "41=A\n"
      "a0=lower\n"
      "4142=AB\n"
      "414243=ABC\n"
      "45=\n"
      "46=one\\ntwo\\x\\\\\n"
      "/FF=[end]\\n\\n\n"
      "/FE\n"
      "/<stop>\n"
      "*FD=<nl>\n"
      "*FC\n"
      "$F0=[area],id,val\n"
      "$F1=<wait>,2\n"
      "$F2=[clr]\\n\n"
      "!F3=Kanji,2\n"
      "41=B\n"
      "nonsense\n"
      "123=odd\n"
      "@Kanji\n"
      "10=k\n");
  ASSERT_TRUE(tables->active().isTfs());
  const TfsTables& file = *tables->active().tfs;
  // The lines before "@Kanji" form table 0, and the "@" line opens table 1.
  ASSERT_EQ(file.tables.size(), 2u);
  EXPECT_EQ(file.tables[1].id, "Kanji");

  EXPECT_EQ(matched(*tables, bytes({0x41}))->text, "B") << "the later line wins";
  EXPECT_EQ(matched(*tables, bytes({0xA0}))->text, "lower");
  EXPECT_EQ(matched(*tables, bytes({0x41, 0x42}))->text, "AB");
  // 41, 4142 and 414243 all fit these bytes, and the longest is taken. The 00 after it shows that
  // bytes past the key do not matter.
  EXPECT_EQ(matched(*tables, bytes({0x41, 0x42, 0x43, 0x00}))->text, "ABC") << "the longest key";
  EXPECT_EQ(matched(*tables, bytes({0x41, 0x42}))->key.size(), 2u) << "a key cut by the end matches shorter";
  EXPECT_EQ(matched(*tables, bytes({0x45}))->text, "");
  EXPECT_EQ(matched(*tables, bytes({0x46}))->text, "one\ntwo\\x\\\\") << "only backslash-n is a line end";
  // The shown form leaves out the line end, which text keeps.
  EXPECT_EQ(matched(*tables, bytes({0x46}))->shown, "onetwo\\x\\\\");

  const TfsEntry* end = matched(*tables, bytes({0xFF}));
  EXPECT_EQ(end->kind, TfsKind::End);
  EXPECT_EQ(end->text, "[end]\n\n");
  EXPECT_TRUE(end->hasText);
  EXPECT_FALSE(matched(*tables, bytes({0xFE}))->hasText);
  EXPECT_TRUE(file.tables[0].hasPlainEnd);
  const TfsEntry* lineBreak = matched(*tables, bytes({0xFD}));
  EXPECT_EQ(lineBreak->kind, TfsKind::LineBreak);
  EXPECT_EQ(lineBreak->text, "<nl>");
  // Without a text of its own the code is shown as its marker character.
  EXPECT_EQ(matched(*tables, bytes({0xFC}))->shown, "*");

  const TfsEntry* area = matched(*tables, bytes({0xF0}));
  EXPECT_EQ(area->kind, TfsKind::Linked);
  EXPECT_EQ(area->text, "[area]");
  // No number is given here, so the count comes from the two names, id and val. "$F1=<wait>,2"
  // states its 2 directly, and "$F2" has neither and gets 0.
  EXPECT_EQ(area->count, 2);
  EXPECT_EQ(area->parameterNames, (std::vector<std::string>{"id", "val"}));
  EXPECT_EQ(matched(*tables, bytes({0xF1}))->count, 2);
  EXPECT_EQ(matched(*tables, bytes({0xF1}))->text, "<wait>");
  EXPECT_EQ(matched(*tables, bytes({0xF2}))->count, 0);
  EXPECT_EQ(matched(*tables, bytes({0xF2}))->text, "[clr]\n");

  const TfsEntry* toKanji = matched(*tables, bytes({0xF3}));
  EXPECT_EQ(toKanji->kind, TfsKind::Switch);
  // The switch names a table that is defined further down, so names can only be turned into
  // indices once the whole file has been read.
  EXPECT_EQ(toKanji->targetTable, 1);
  EXPECT_EQ(toKanji->count, 2);
  EXPECT_EQ(matched(*tables, bytes({0x10}), 1)->text, "k");
  EXPECT_EQ(matched(*tables, bytes({0x10})), nullptr) << "the other table's entries are its own";

  // "/text": an end with no bytes, kept but never matched.
  bool stop = false;
  // An end without bytes cannot be reached through match, so the entries are searched directly.
  for (const TfsEntry& e : file.tables[0].entries) stop = stop || (e.kind == TfsKind::End && e.key.empty() && e.text == "<stop>");
  EXPECT_TRUE(stop);
  // Lines that fit no kind are kept with their number, counted from 1 and including comments.
  // "123=odd" is among them because three digits do not make whole bytes.
  ASSERT_EQ(file.unreadLines.size(), 2u);
  EXPECT_EQ(file.unreadLines[0], (std::pair<int, std::string>{19, "nonsense"}));
  EXPECT_EQ(file.unreadLines[1].first, 20);

  // The single-byte entries and codes also fill the slots, upper-case keys.
  EXPECT_EQ(tables->active().textOf(0x41), "B");
  // Unlike the classic reading, which keeps "a0" as written, TFS stores the key in upper case.
  EXPECT_EQ(tables->active().hexOf(0xA0), "A0");
  EXPECT_EQ(tables->active().endSlot1, 0xFF + 1);
  EXPECT_EQ(tables->active().lineBreakSlot1, 0xFD + 1);
}

TEST(TfsTable, TheFirstTableIdNamesTheFilesTableWhenNothingStandsBefore) {
  // The comment line does not count as content, so "@main" names table 0 instead of opening a
  // second one. That leaves two tables, and "other" has index 1.
  auto tables = tfsFrom("# header\n@main\n41=A\n!F0=[other],0\n@other\n42=B\n");
  const TfsTables& file = *tables->active().tfs;
  ASSERT_EQ(file.tables.size(), 2u);
  EXPECT_EQ(file.tables[0].id, "main");
  EXPECT_EQ(matched(*tables, bytes({0xF0}))->targetTable, 1) << "[name] names the table @name";
}

TEST(TableFormat, ChosenByTheLinesOnlyOneDialectReads) {
  struct Case {
    std::string text;
    TableFormat format;
    FormatReason reason;
    int line;
  };
  std::string manyPairs;
  // The third digit cycles through 16 values, so just 16 different keys occur. The choice
  // therefore rests on the number of pair lines, not of distinct keys: the 3001st tips it, one
  // more than the classic list can hold.
  for (int i = 0; i < 3001; ++i) manyPairs += "81" + std::string(1, "0123456789ABCDEF"[i % 16]) + "0=x\r\n";
  const Case cases[] = {
      {"41=A\r\n42=B\r\n", TableFormat::Classic, FormatReason::NothingTfs, 0},
      {"41=A\r\nF1F500=<x>\r\n", TableFormat::Tfs, FormatReason::LongKey, 2},
      {"a0=x\r\n", TableFormat::Tfs, FormatReason::LowerCaseKey, 1},
      {"41=A\r\n/FF=<end>\r\n", TableFormat::Tfs, FormatReason::CodeWithText, 2},
      {"*7E=<nl>\r\n", TableFormat::Tfs, FormatReason::CodeWithText, 1},
      {"$F0=[area],id\r\n", TableFormat::Tfs, FormatReason::CodeWithText, 1},
      {"$F0=2\r\n/FF\r\n*FE\r\n!0A\r\n@0B\r\n#\r\n", TableFormat::Classic, FormatReason::NothingTfs, 0},
      {"@Kanji\r\n", TableFormat::Tfs, FormatReason::TableId, 1},
      {"!F0=Kanji,2\r\n", TableFormat::Tfs, FormatReason::Switch, 1},
      {manyPairs, TableFormat::Tfs, FormatReason::ManyPairs, 3001},
      // A line only the classic dialect knows keeps the file classic.
      {"a0=x\r\nF1F500=y\r\n(1234h)Intro\r\n", TableFormat::Classic, FormatReason::ClassicOnlyLine, 3},
      {"&4000h-0\r\n/FF=<end>\r\n", TableFormat::Classic, FormatReason::ClassicOnlyLine, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const FormatChoice choice = chooseTableFormat(bytesOf(c.text), std::nullopt);
    EXPECT_EQ(choice.format, c.format);
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_EQ(choice.line, c.line);
    // A format given by the caller is reported as Forced, whatever the lines say.
    EXPECT_EQ(chooseTableFormat(bytesOf(c.text), TableFormat::Classic).reason, FormatReason::Forced);
  }
  EXPECT_EQ(formatReasonText(chooseTableFormat(bytesOf("41=A\r\nF1F500=<x>\r\n"), std::nullopt)),
            "a key of three bytes or more (line 2: F1F500=<x>)");
  // The option is accepted in upper or lower case as shown here, and an unknown word gives no
  // format rather than a default.
  EXPECT_EQ(formatFromOption("TFS"), TableFormat::Tfs);
  EXPECT_EQ(formatFromOption("classic"), TableFormat::Classic);
  EXPECT_EQ(formatFromOption("atlas"), std::nullopt);
}

// The last number of a switch sets how long it lasts: 2 ends it after two matches, while 0 and -1
// last until a byte does not match. 0 then returns to the table before, and -1 goes straight to
// the file's own.
TEST(TableUnitReader, SwitchesCountTheirMatchesAndFallBack) {
  // F0: two matches in "kana"; F1: as long as it matches; F2: -1, back at once.
  auto tables = tfsFrom(
      "41=A\n42=B\n!F0=kana,2\n!F1=kana,0\n!F2=kana,-1\n"
      "@kana\n41=a\n42=b\n!F3=deep,0\n!F4=deep,-1\n"
      "@deep\n41=x\n");
  auto read = [&](std::vector<std::uint8_t> rom) {
    // A new reader for each input, because it remembers between calls to next which table it is
    // in.
    TableUnitReader reader(*tables);
    std::string out;
    std::span<const std::uint8_t> rest(rom);
    while (!rest.empty()) {
      const TableUnit unit = reader.next(rest);
      out += unit.known() ? std::string(unit.shown) : "#";
      // A unit may claim more bytes than are left, and subspan must not start past the end, hence
      // the min. The loop relies on units being larger than zero.
      rest = rest.subspan(std::min<std::size_t>(static_cast<std::size_t>(unit.size), rest.size()));
    }
    return out;
  };
  // 41 gives A, F0 switches without output, 41 and 42 are the two counted matches a and b, and the
  // last 41 is read by the file's table again: A.
  EXPECT_EQ(read(bytes({0x41, 0xF0, 0x41, 0x42, 0x41})), "AabA");
  // 43 is unknown in kana and in the file's table, so it comes out as "#". The 41 after it gives A
  // and not a, which shows that the switch has ended.
  EXPECT_EQ(read(bytes({0xF1, 0x41, 0x42, 0x43, 0x41})), "ab#A") << "a byte kana lacks falls back";
  // deep reads 41 as x but lacks 42. F3 falls back to kana, which reads b; F4 in the next line
  // skips kana, and the file's table reads B.
  EXPECT_EQ(read(bytes({0xF1, 0x41, 0xF3, 0x41, 0x42})), "axb") << "0 falls back one table";
  EXPECT_EQ(read(bytes({0xF1, 0x41, 0xF4, 0x41, 0x42})), "axB") << "-1 falls back to the file's table";
  EXPECT_EQ(read(bytes({0xF2, 0x41, 0x42, 0x43})), "ab#");
}

// The same reader also serves classic tables, where a pair is tried before a single byte and code
// lines come out as line-break and end units.
TEST(TableUnitReader, ClassicUnitsAreThePagesPairsThenSingles) {
  TableSet tables = testing::tablesFrom("41=A\r\n8140=<Sp>\r\n*FE\r\n/FF\r\n");
  TableUnitReader reader(tables);
  EXPECT_EQ(reader.next(bytes({0x81, 0x40})).size, 2);
  EXPECT_EQ(reader.next(bytes({0x81, 0x40})).text, "<Sp>");
  EXPECT_EQ(reader.next(bytes({0x81})).kind, UnitKind::Unknown) << "a pair needs its second byte";
  EXPECT_EQ(reader.next(bytes({0xFE})).kind, UnitKind::LineBreak);
  EXPECT_EQ(reader.next(bytes({0xFF})).kind, UnitKind::End);
  EXPECT_EQ(reader.next(bytes({0x41})).text, "A");
  EXPECT_EQ(hexTagOf(0xA5), "<$A5>");
}

// Each real table read as TFS, against entries checked by hand in the files.
TEST(TfsRealData, EveryTableReadsAsItsAuthorWroteIt) {
  VEXILOR_NEED_REALDATA();
  struct Expected {
    TableFormat format;
    FormatReason reason;
    int line;
  };
  const std::map<std::string, Expected> chosen = {
      {"Eight-Mansions--Ancient-Roman--sjis.tbl", {TableFormat::Tfs, FormatReason::ManyPairs, 3161}},
      {"GiAnMMV--EarthBound-Beginnings-ITA--table.tbl", {TableFormat::Classic, FormatReason::NothingTfs, 0}},
      {"OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl", {TableFormat::Classic, FormatReason::NothingTfs, 0}},
      {"Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl",
       {TableFormat::Classic, FormatReason::NothingTfs, 0}},
      {"RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl", {TableFormat::Tfs, FormatReason::LongKey, 6}},
      {"Sanqui--romhacking--telefang-original.tbl", {TableFormat::Classic, FormatReason::NothingTfs, 0}},
      {"Sanqui--romhacking--telefang-patch.tbl", {TableFormat::Classic, FormatReason::NothingTfs, 0}},
      {"austn3--forest-kid-gaiden--eng.tbl", {TableFormat::Tfs, FormatReason::LongKey, 326}},
      {"danielburgess--sfc-lm3-eng--en_data-eng.tbl", {TableFormat::Tfs, FormatReason::TableId, 265}},
      {"furrykef--animalland--animalhacke.tbl", {TableFormat::Tfs, FormatReason::CodeWithText, 1}},
      {"furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl", {TableFormat::Tfs, FormatReason::LowerCaseKey, 12}},
      {"furrykef--animalland--animalhackj-windhex.tbl", {TableFormat::Tfs, FormatReason::LowerCaseKey, 12}},
      {"romhack--mgsgbLz--table.tbl", {TableFormat::Tfs, FormatReason::LowerCaseKey, 11}},
  };
  std::map<std::string, std::unique_ptr<TableSet>> tfs;
  for (const auto& [name, e] : chosen) {
    SCOPED_TRACE(name);
    const std::string path = realdataPath("tables/" + name);
    // These files hold Shift-JIS text and are loaded with that encoding named; the others leave it
    // open.
    const bool sjis = name.starts_with("Eight") || name.starts_with("furrykef--animalland--animalhackj");
    const std::optional<TextEncoding> encoding = sjis ? std::optional(TextEncoding::ShiftJis) : std::nullopt;
    auto automatic = std::make_unique<TableSet>();
    loadTables(*automatic, path, "", {encoding, std::nullopt});
    EXPECT_EQ(automatic->active().format.format, e.format);
    EXPECT_EQ(automatic->active().format.reason, e.reason);
    EXPECT_EQ(automatic->active().format.line, e.line);
    auto forced = std::make_unique<TableSet>();
    // Forced to TFS even where the automatic choice is classic, so that the checks below apply to
    // every file in the map.
    loadTables(*forced, path, "", {encoding, std::nullopt}, {TableFormat::Tfs, std::nullopt});
    ASSERT_TRUE(forced->active().isTfs());
    // The map keeps the sets alive, as the entry pointers taken below lead into them.
    tfs[name] = std::move(forced);
  }
  // Gives "(none)" for a missing key, so that a wrong table shows up as a failed comparison and
  // not as a null pointer being read.
  auto text = [&](const std::string& name, std::vector<std::uint8_t> key, int table = 0) {
    const TfsEntry* e = matched(*tfs.at(name), key, table);
    return e == nullptr ? std::string("(none)") : e->text;
  };
  // Counts in the file's own table only, and one kind at a time, so end and line-break codes are
  // not part of the default count.
  auto count = [&](const std::string& name, std::size_t keyLength, TfsKind kind = TfsKind::Text) {
    int n = 0;
    for (const TfsEntry& e : tfs.at(name)->active().tfs->tables[0].entries) n += e.key.size() == keyLength && e.kind == kind;
    return n;
  };
  const std::string roman = "Eight-Mansions--Ancient-Roman--sjis.tbl";
  // The same 6953 pairs that the classic load counts, but here none is left out for lack of a
  // place.
  EXPECT_EQ(count(roman, 2), 6953);
  EXPECT_EQ(count(roman, 1), 160);
  EXPECT_EQ(text(roman, bytes({0x96, 0x60})), "\x96\x60") << "冒 in Shift-JIS";
  EXPECT_EQ(text(roman, bytes({0x0A})), "\n");

  const std::string ffiv = "RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl";
  EXPECT_EQ(count(ffiv, 3), 17);
  EXPECT_EQ(count(ffiv, 2), 2026);
  EXPECT_EQ(text(ffiv, bytes({0xF1, 0xF5, 0x02})), "<Cecil>");
  EXPECT_EQ(text(ffiv, bytes({0xFF})), "<clear>\n\n");
  EXPECT_EQ(text(ffiv, bytes({0xC8, 0x3A})), "あ");

  const std::string kid = "austn3--forest-kid-gaiden--eng.tbl";
  EXPECT_EQ(count(kid, 3), 41);
  EXPECT_EQ(text(kid, bytes({0xC0, 0x01})), "( used )") << "the byte order mark is no part of the key";
  EXPECT_EQ(text(kid, bytes({0xBE, 0x02})), "[BE02]") << "the later of two lines";
  EXPECT_EQ(text(kid, bytes({0xBF, 0x00, 0x0C})), "[BF000C]");

  // The LF-only file and its CR LF copy must give the same entries, so both pass through the same
  // checks.
  for (const std::string& j : {std::string("furrykef--animalland--animalhackj-windhex.tbl"),
                               std::string("furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl")}) {
    SCOPED_TRACE(j);
    // The text stays in Shift-JIS bytes as in the file and is not converted to UTF-8.
    EXPECT_EQ(text(j, bytes({0x1A})), "\x82\xB1") << "こ";
    EXPECT_EQ(text(j, bytes({0xA5})), "\x82\xC5\x82\xB7\x82\xBA\x81\x42") << "ですぜ。";
    EXPECT_EQ(matched(*tfs.at(j), bytes({0x7E}))->kind, TfsKind::End);
    EXPECT_EQ(matched(*tfs.at(j), bytes({0x7F}))->kind, TfsKind::LineBreak);
    EXPECT_EQ(text(j, bytes({0xFE, 0x00})), "<Oidon>");
    // The end code 7E and the line break 7F have kinds of their own, so three counts are needed to
    // reach all 236 one-byte keys.
    EXPECT_EQ(count(j, 1) + count(j, 1, TfsKind::End) + count(j, 1, TfsKind::LineBreak), 234 + 2);
  }
  const std::string e = "furrykef--animalland--animalhacke.tbl";
  EXPECT_EQ(text(e, bytes({0x7E})), "<nl>");
  // In this table 7E breaks the line and 7F ends the text, the reverse of the Japanese table
  // above, so the meaning comes from the file and not from the byte.
  EXPECT_EQ(matched(*tfs.at(e), bytes({0x7E}))->kind, TfsKind::LineBreak);
  EXPECT_EQ(text(e, bytes({0x7F})), "<end>");
  EXPECT_EQ(text(e, bytes({0x11})), "\\\\A") << "a backslash before anything but n is itself";
  // 7E alone is a line break, but the longer key 017E is matched first and hides it.
  EXPECT_EQ(text(e, bytes({0x01, 0x7E})), "<contd>");

  const std::string mgs = "romhack--mgsgbLz--table.tbl";
  const TfsEntry* area = matched(*tfs.at(mgs), bytes({0xF0}));
  EXPECT_EQ(area->kind, TfsKind::Linked);
  EXPECT_EQ(area->text, "[area]");
  EXPECT_EQ(area->parameterNames, std::vector<std::string>{"id"});
  EXPECT_EQ(matched(*tfs.at(mgs), bytes({0xF6}))->text, "[person]\n");
  EXPECT_EQ(matched(*tfs.at(mgs), bytes({0xF8}))->count, 0);
  EXPECT_EQ(count(mgs, 1, TfsKind::Linked), 13);
  const TfsEntry* end = matched(*tfs.at(mgs), bytes({0xFF}));
  EXPECT_EQ(end->kind, TfsKind::End);
  // The classic reading would drop that final byte, which would cut the last \n apart.
  EXPECT_EQ(end->text, "[end]\n\n") << "the last line keeps its last byte without a line end";
  EXPECT_EQ(text(mgs, bytes({0x0A})), "A");

  const std::string lm3 = "danielburgess--sfc-lm3-eng--en_data-eng.tbl";
  EXPECT_EQ(text(lm3, bytes({0x1E})), "[cry]");
  EXPECT_EQ(text(lm3, bytes({0x8F})), "ù") << "bare keys and comments replace nothing";
  const TfsTables& lm3File = *tfs.at(lm3)->active().tfs;
  EXPECT_EQ(lm3File.tables[1].id, "ctrl_prefix FF");
  // The table is taken as the last one in the file. Its keys still contain the prefix FF, so all
  // three bytes are needed for the match.
  EXPECT_EQ(text(lm3, bytes({0xFF, 0xF2, 0x78}), static_cast<int>(lm3File.tables.size()) - 1), "[pause]");

  EXPECT_EQ(text("Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl", bytes({0x16, 0xFF})),
            "<wait for key 3825 frames>")
      << "a ; comment replaces nothing";
  // The two blanks at the end belong to the text, so lines must not be trimmed.
  EXPECT_EQ(text("OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl", bytes({0x1A, 0x8F})), "Tristam4:  ");
  EXPECT_EQ(text("GiAnMMV--EarthBound-Beginnings-ITA--table.tbl", bytes({0x15})), "=");
  EXPECT_EQ(text("GiAnMMV--EarthBound-Beginnings-ITA--table.tbl", bytes({0xA0})), " ");
  EXPECT_EQ(text("Sanqui--romhacking--telefang-original.tbl", bytes({0xE2})), "\n");
}

}  // namespace
}  // namespace vexilor
