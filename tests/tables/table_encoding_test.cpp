/*
 * Checks how a table file's text encoding is chosen, forced and carried along with the loaded
 * texts. The bytes decide on an encoding and a reason unless the caller forces one. The loader
 * drops a UTF-8 mark, stores texts as raw bytes and notes the encoding with the table and with its
 * pair entries; characters appear only when decodeText is called with that encoding. The tests go
 * from the choice alone through single files and pairs of files to real tables, where loader and
 * check must name the same encoding.
 */
#include "tables/table_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal.h"
#include "console/text_codec.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_check.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::crlfLines;
using testing::loadedTableFile;
using testing::realdataPath;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kCp437 = TextEncoding::Cp437;
constexpr auto kUtf8 = TextEncoding::Utf8;
constexpr auto kShiftJis = TextEncoding::ShiftJis;
// A std::string rather than a literal pointer, so that kBom + "..." builds the bytes of a file.
const std::string kBom = "\xEF\xBB\xBF";

// The choice holds for the whole file: one sequence that is not valid UTF-8, even one cut off by
// the file's end, sends all of it to code page 437. For UTF-16 only the reason tells, since the
// encoding stays code page 437 there too.
TEST(TableEncoding, ChosenByTheBytesOrForced) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<TextEncoding> forced;
    TextEncoding encoding;
    EncodingReason reason;
    // How many bytes to drop before the first line: 3 where a UTF-8 mark is removed, otherwise 0,
    // also when a forced code page 437 keeps that mark as text or the mark is a UTF-16 one.
    std::size_t bomLength;
  };
  // Rows with NUL bytes pass a length, or the string would end at the first NUL. C0 AF is a slash
  // spelled in two bytes, a form UTF-8 forbids, so it counts as not UTF-8. NUL bytes alone do not
  // make a file UTF-16: one NUL after "41=" still leaves it ASCII.
  const std::vector<Case> cases{
      {"empty", "", std::nullopt, kCp437, EncodingReason::AsciiOnly, 0},
      {"ASCII", "41=A\r\n", std::nullopt, kCp437, EncodingReason::AsciiOnly, 0},
      {"UTF-8 letters", "41=\xC3\xA0\r\n", std::nullopt, kUtf8, EncodingReason::Utf8Sequences, 0},
      {"UTF-8 kana", "41=\xE3\x81\x82\n", std::nullopt, kUtf8, EncodingReason::Utf8Sequences, 0},
      {"byte order mark", kBom + "41=A\r\n", std::nullopt, kUtf8, EncodingReason::ByteOrderMark, 3},
      {"byte order mark alone", kBom, std::nullopt, kUtf8, EncodingReason::ByteOrderMark, 3},
      {"code page 437 letter", "41=\x85\r\n", std::nullopt, kCp437, EncodingReason::NotUtf8, 0},
      {"Shift-JIS unforced", "41=\x82\xA0\r\n", std::nullopt, kCp437, EncodingReason::NotUtf8, 0},
      {"UTF-8 cut off at the file's end", "41=\xC3\xA0\r\n42=\xC3", std::nullopt, kCp437, EncodingReason::NotUtf8, 0},
      {"overlong UTF-8", "41=\xC0\xAF\r\n", std::nullopt, kCp437, EncodingReason::NotUtf8, 0},
      {"UTF-16 LE mark", std::string("\xFF\xFE" "4\0" "1\0", 6), std::nullopt, kCp437, EncodingReason::Utf16, 0},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0" "4\0" "1", 6), std::nullopt, kCp437, EncodingReason::Utf16, 0},
      {"UTF-16 LE without a mark", std::string("4\0" "1\0" "=\0" "A\0", 8), std::nullopt, kCp437,
       EncodingReason::Utf16, 0},
      {"NUL bytes that are no UTF-16", std::string("41=\0\r\n", 6), std::nullopt, kCp437, EncodingReason::AsciiOnly,
       0},
      {"forced Shift-JIS", "41=\x82\xA0\r\n", kShiftJis, kShiftJis, EncodingReason::Forced, 0},
      {"forced code page 437 keeps a mark", kBom + "41=A", kCp437, kCp437, EncodingReason::Forced, 0},
      {"forced UTF-8 drops a mark", kBom + "41=A", kUtf8, kUtf8, EncodingReason::Forced, 3},
      {"forced over UTF-16", std::string("\xFF\xFE" "4\0", 4), kCp437, kCp437, EncodingReason::Forced, 0},
  };
  for (const Case& c : cases) {
    const EncodingChoice choice = chooseTableEncoding(bytesOf(c.bytes), c.forced);
    EXPECT_EQ(choice.encoding, c.encoding) << c.name;
    EXPECT_EQ(choice.reason, c.reason) << c.name;
    EXPECT_EQ(choice.bomLength, c.bomLength) << c.name;
  }
  // Byte 85 sits on the third line and the lines end in LF alone, so the line number in the reason
  // text has to count bare LFs.
  const Bytes notUtf8 = bytesOf("41=A\n42=B\n43=\x85\n");
  EXPECT_NE(encodingReasonText(chooseTableEncoding(notUtf8, std::nullopt), notUtf8).find("line 3"),
            std::string::npos);
}

// Several spellings lead to one encoding, in upper or lower case. An unknown or empty name gives
// nullopt, not a default, so a caller can tell a typing mistake from a choice.
TEST(TableEncoding, OptionNames) {
  EXPECT_EQ(encodingFromOption("cp437"), kCp437);
  EXPECT_EQ(encodingFromOption("UTF-8"), kUtf8);
  EXPECT_EQ(encodingFromOption("utf8"), kUtf8);
  EXPECT_EQ(encodingFromOption("shift-jis"), kShiftJis);
  EXPECT_EQ(encodingFromOption("SJIS"), kShiftJis);
  EXPECT_EQ(encodingFromOption("cp932"), kShiftJis);
  EXPECT_EQ(encodingFromOption("latin1"), std::nullopt);
  EXPECT_EQ(encodingFromOption(""), std::nullopt);
}

TEST(TableEncoding, LoaderKeepsTextsAsBytesAndNotesTheEncoding) {
  // The mark is dropped before the lines are read: the first line is an entry.
  auto bom = loadedTableFile(kBom + crlfLines({"41=\xC3\xA0", "*FE"}));
  EXPECT_EQ(bom->active().encoding, kUtf8);
  EXPECT_EQ(bom->active().encodingReason, EncodingReason::ByteOrderMark);
  EXPECT_EQ(bom->active().textOf(0x41), "\xC3\xA0");
  // Slot numbers are one above the byte value, which leaves 0 free for "none": *FE names byte FE,
  // and FE + 1 = FF.
  EXPECT_EQ(bom->active().lineBreakSlot1, 0xFF);

  // Kept with a forced code page 437: the first line is then a stray one.
  auto kept = loadedTableFile(kBom + crlfLines({"41=A"}), kCp437);
  // With the mark in front the line no longer begins with a hex key. Byte 41 gets no text, and the
  // whole line, mark included, is filed under byte 00.
  EXPECT_EQ(kept->active().textOf(0x41), "");
  EXPECT_EQ(kept->active().textOf(0x00), kBom + "41=A");

  // Keys, fields and line kinds are bytes whatever the encoding.
  auto sjis = loadedTableFile(crlfLines({"A0=\x82\xA0", "8140=\x81\x40\x82\xA2", "(10h)\x93\xfa", "/FF"}), kShiftJis);
  EXPECT_EQ(sjis->active().encoding, kShiftJis);
  EXPECT_EQ(sjis->active().textOf(0xA0), "\x82\xA0");
  EXPECT_EQ(decodeText(sjis->active().textOf(0xA0), kShiftJis), U"あ");
  // Two bytes are stored but one character is counted, so lengths in bytes and in characters must
  // not be mixed up.
  EXPECT_EQ(characterCount(sjis->active().textOf(0xA0), kShiftJis), 1u);
  EXPECT_EQ(sjis->multiEntries[1].hex, "8140");
  // 81 40 is the wide blank U+3000. Its second byte is also the ASCII code of "@", so the decoder
  // must take the pair together and not look at bytes singly.
  EXPECT_EQ(decodeText(sjis->multiEntries[1].text, kShiftJis), U"\u3000い");
  EXPECT_EQ(sjis->multiEntries[1].encoding, kShiftJis);
  EXPECT_EQ(sjis->favourites[1].address, Address(0x10));
  EXPECT_EQ(decodeText(sjis->favourites[1].description, kShiftJis), U"日");
}

TEST(TableEncoding, AsciiFileReadsTheSameUnderEveryEncoding) {
  // Only ASCII bytes, with entries, codes, a favourite and a hash line, so that a forced encoding
  // has nothing to change in any of them.
  const std::string file = crlfLines({"41=A", "42=Bc", "8140=<Sp>", "*FE", "/FF", "$F0=2", "(1234h)Intro", "#"});
  auto reference = loadedTableFile(file, kCp437);
  for (TextEncoding e : {kUtf8, kShiftJis}) {
    auto other = loadedTableFile(file, e);
    // Slots count from 1, so kSingleSlotCount itself is the last valid index.
    for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
      EXPECT_EQ(other->active().singleText[slot], reference->active().singleText[slot]);
      // The line above compares the stored bytes; this one compares the characters, each side
      // decoded with its own encoding.
      EXPECT_EQ(decodeText(other->active().singleText[slot], e), decodeText(reference->active().singleText[slot], kCp437));
    }
    EXPECT_EQ(other->multiEntries[1].text, reference->multiEntries[1].text);
    EXPECT_EQ(other->favourites[1].description, reference->favourites[1].description);
    // The text index must come out the same too, so it may not depend on which encoding was noted.
    EXPECT_EQ(other->active().index.slotsByText, reference->active().index.slotsByText);
  }
}

// Bad input loads, with its bytes as they stand, and ends.
TEST(TableEncoding, BadSequencesAndLineEndsLoad) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<TextEncoding> forced;
    // The byte whose text is compared. It is an int for plain numbers in the rows and must stay
    // within 0 to 255, because it is cast to a byte below.
    int byte;
    std::string text;
  };
  // Line ends are found by bytes, before any decoding: a lead byte 82 at a line's end does not
  // swallow the CR after it. A lone LF among CR LF ends nothing, so byte 42 gets "B\n43=C" and 43
  // never becomes an entry. In 82 A0 82 the byte lost at the file's end is the dangling lead byte,
  // which leaves a whole character. The UTF-16 row has 10 bytes and keeps 9, all under byte 00.
  const std::vector<Case> cases{
      {"invalid sequence in a text", kBom + crlfLines({"41=a\xC3(b"}), std::nullopt, 0x41, "a\xC3(b"},
      {"sequence cut off by the line end", kBom + crlfLines({"41=\xE3\x81", "42=B"}), std::nullopt, 0x41, "\xE3\x81"},
      // The file's last byte is never taken: the last character loses its second byte.
      {"sequence cut off at the file's end", "41=A\r\n42=\xC3\xA9", std::nullopt, 0x42, "\xC3"},
      {"Shift-JIS lead byte at a line's end", crlfLines({"41=\x82", "42=B"}), kShiftJis, 0x41, "\x82"},
      {"Shift-JIS lead byte at the file's end", "41=\x82\xA0\x82", kShiftJis, 0x41, "\x82\xA0"},
      {"mixed line ends", "41=A\r\n42=B\n43=C\r\n", kUtf8, 0x42, "B\n43=C"},
      {"UTF-16 read as code page 437", std::string("\xFF\xFE" "4\0" "1\0" "=\0" "A\0", 10), std::nullopt, 0x00,
       std::string("\xFF\xFE" "4\0" "1\0" "=\0" "A", 9)},
  };
  for (const Case& c : cases) {
    auto tables = loadedTableFile(c.file, c.forced);
    EXPECT_EQ(tables->active().textOf(static_cast<std::uint8_t>(c.byte)), c.text) << c.name;
    // Decoding a damaged text gives U+FFFD, never more characters than bytes.
    const std::string& text = tables->active().textOf(static_cast<std::uint8_t>(c.byte));
    EXPECT_LE(decodeText(text, tables->active().encoding).size(), text.size()) << c.name;
  }
}

TEST(TableEncoding, EachFileHasItsOwnAndPairsKeepTheirs) {
  TempDir dir;
  writeFile(dir.file("utf8.tbl"), crlfLines({"41=\xC3\xA0", "8140=\xC3\xA8"}));
  // Holds a UTF-8 mark and plain ASCII, whatever its name suggests; the Shift-JIS choice further
  // down is forced on plain.tbl.
  writeFile(dir.file("sjis.tbl"), kBom + crlfLines({"41=A", "8141=x"}));
  writeFile(dir.file("plain.tbl"), crlfLines({"41=\x85", "8142=\x8A"}));

  TableSet tables;
  // The first path fills the active table and the second the inactive one. The pair entries belong
  // to the set and are shared by both, which is why they need an encoding of their own.
  loadTables(tables, dir.file("utf8.tbl"), dir.file("plain.tbl"));
  EXPECT_EQ(tables.active().encoding, kUtf8);
  EXPECT_EQ(tables.inactive().encoding, kCp437);
  EXPECT_EQ(tables.inactive().encodingReason, EncodingReason::NotUtf8);
  // The second file's pair overwrote position 1; each entry keeps its file's encoding.
  EXPECT_EQ(tables.multiEntries[1].encoding, kCp437);
  // Swaps the two tables, and the encoding with its reason has to travel with the texts; otherwise
  // byte 41 would be decoded by the other file's rules.
  exchangeTables(tables);
  EXPECT_EQ(tables.active().encoding, kCp437);
  EXPECT_EQ(tables.active().encodingReason, EncodingReason::NotUtf8);

  // A byte order mark in the second file is dropped too; forcing applies per file.
  loadTables(tables, dir.file("plain.tbl"), dir.file("sjis.tbl"), {kShiftJis, std::nullopt});
  // The same set is loaded again without being cleared first, so these values must replace those
  // of the earlier load.
  EXPECT_EQ(tables.active().encoding, kShiftJis);
  EXPECT_EQ(tables.active().encodingReason, EncodingReason::Forced);
  EXPECT_EQ(tables.inactive().encoding, kUtf8);
  EXPECT_EQ(tables.inactive().encodingReason, EncodingReason::ByteOrderMark);
  EXPECT_EQ(tables.inactive().textOf(0x41), "A");
  // The pair comes from the second file again, so its encoding is UTF-8 although the active table
  // is Shift-JIS.
  EXPECT_EQ(tables.multiEntries[1].hex, "8141");
  EXPECT_EQ(tables.multiEntries[1].encoding, kUtf8);

  // Without a second file the empty table has none.
  loadTables(tables, dir.file("utf8.tbl"), "");
  EXPECT_EQ(tables.inactive().encodingReason, EncodingReason::NoFile);
}

// The refusal belongs to loadTables: the test above loads UTF-16 bytes through another helper, and
// there they go in as code page 437.
TEST(TableEncoding, Utf16FileIsRefusedUnlessForced) {
  TempDir dir;
  const std::string file = dir.file("wide.tbl");
  writeFile(file, std::string("\xFF\xFE" "4\0" "1\0" "=\0" "A\0" "\r\0" "\n\0", 14));
  TableSet tables;
  // Caught by hand instead of with EXPECT_THROW, because the message and the location are checked
  // as well.
  try {
    loadTables(tables, file, "");
    // Reached only when nothing was thrown; FAIL also leaves the test.
    FAIL() << "loaded";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message(), "Table file in UTF-16 (save it as UTF-8)");
    EXPECT_EQ(error.location(), "loadTables (" + file + ")");
  }
  writeFile(dir.file("good.tbl"), crlfLines({"41=A"}));
  // A good first file does not help: the second one is examined by the same rule.
  EXPECT_THROW(loadTables(tables, dir.file("good.tbl"), file), FatalError);
  // Forcing an encoding skips the guess and with it the refusal, even though the texts will hold
  // NUL bytes.
  EXPECT_NO_THROW(loadTables(tables, file, "", {kCp437, std::nullopt}));
}

// Every real table file loads with the encoding its source names, and its texts
// are the characters that source describes.
TEST(TableEncodingRealData, EveryFileGetsItsEncodingAndItsCharacters) {
  // Has to come before the directory is opened, since directory_iterator throws on a missing
  // folder.
  VEXILOR_NEED_REALDATA();
  struct Expected {
    TextEncoding encoding;
    EncodingReason reason;
    // Shift-JIS is not recognised from the bytes, so these files load properly only when it is
    // forced; the flag also goes into the check below.
    bool forceShiftJis = false;
  };
  const std::map<std::string, Expected> expected{
      {"Eight-Mansions--Ancient-Roman--sjis.tbl", {kShiftJis, EncodingReason::Forced, true}},
      {"GiAnMMV--EarthBound-Beginnings-ITA--table.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl", {kCp437, EncodingReason::AsciiOnly}},
      {"Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"Sanqui--romhacking--telefang-original.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"Sanqui--romhacking--telefang-patch.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"austn3--forest-kid-gaiden--eng.tbl", {kUtf8, EncodingReason::ByteOrderMark}},
      {"danielburgess--sfc-lm3-eng--en_data-eng.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"furrykef--animalland--animalhacke.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
      {"furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl", {kShiftJis, EncodingReason::Forced, true}},
      {"furrykef--animalland--animalhackj-windhex.tbl", {kShiftJis, EncodingReason::Forced, true}},
      {"romhack--mgsgbLz--table.tbl", {kUtf8, EncodingReason::Utf8Sequences}},
  };
  // Both maps are keyed by file name and filled in the loop; the helpers further down only read
  // them, so they must be called after it.
  std::map<std::string, std::unique_ptr<TableSet>> tables;
  std::map<std::string, TableCheck> checks;
  for (const auto& entry : std::filesystem::directory_iterator(realdataPath("tables"))) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // Guards the at() below, which would throw on an unknown name. ASSERT ends the test at the
    // first file that is not listed.
    ASSERT_TRUE(expected.contains(name)) << "a new file: say what it holds";
    const Expected& e = expected.at(name);
    auto set = std::make_unique<TableSet>();
    loadTables(*set, entry.path().string(), "",
               {e.forceShiftJis ? std::optional(kShiftJis) : std::nullopt, std::nullopt},
               {TableFormat::Classic, std::nullopt});
    EXPECT_EQ(set->active().encoding, e.encoding);
    EXPECT_EQ(set->active().encodingReason, e.reason);
    // The check reads the file as the loader does. The one damaged text is real:
    // a file without a final line end loses its last byte, here the last of a kanji.
    const TableCheck check = checkTableFile(testing::readFileBytes(entry.path().string()),
                                            e.forceShiftJis ? std::optional(kShiftJis) : std::nullopt);
    // Loader and check choose the encoding in separate calls, so the check's answer is compared as
    // well.
    EXPECT_EQ(check.encoding.encoding, e.encoding);
    const Finding* damaged = check.find(FindingKind::InvalidSequence);
    if (name.starts_with("RodolfoFiais")) {
      ASSERT_NE(damaged, nullptr);
      // Four key digits and the equals sign fill columns 1 to 5, so the text starts at column 6.
      // E8 opens a three-byte sequence, of which only E8 94 is left.
      EXPECT_EQ(damaged->details, std::vector<std::string>{"line 2214, column 6: E8 94 at the end of the field in \"\\xE8\\x94\""});
    } else {
      // The index is evaluated only when the expectation fails, and then the pointer is not null.
      EXPECT_EQ(damaged, nullptr) << damaged->details[0];
    }
    checks.emplace(name, check);
    tables[name] = std::move(set);
  }
  // The loop let only listed names through, so equal sizes mean that no listed file is missing
  // either.
  ASSERT_EQ(tables.size(), expected.size());

  // Decodes with the encoding noted in the table itself, so UTF-8 and forced Shift-JIS files go
  // through the same helper.
  auto text = [&](const std::string& file, std::uint8_t byte) {
    const TranslationTable& t = tables.at(file)->active();
    return decodeText(t.textOf(byte), t.encoding);
  };
  auto pair = [&](const std::string& file, std::uint8_t first, std::uint8_t second) {
    const TableSet& set = *tables.at(file);
    // Positions start at 1, so a result of 0 is treated as not found.
    const int at = set.multiEntryForPair(first, second);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a string. A missing pair gives an empty one.
    EXPECT_GT(at, 0) << file;
    return at > 0 ? decodeText(set.multiEntries[at].text, set.multiEntries[at].encoding) : std::u32string();
  };
  // Some line of the file, as the loader reads it, holds the characters (a later
  // line may have replaced its text).
  auto holds = [&](const std::string& file, std::u32string_view wanted) {
    const TableCheck& check = checks.at(file);
    // Searches the lines of the check, not the loaded table, because the table keeps just the last
    // text a byte was given.
    for (const TableLine& line : check.lines)
      if (decodeText(line.text, check.encoding.encoding).find(wanted) != std::u32string::npos) return true;
    return false;
  };

  // Accented Italian letters and circled numbers, as multi-byte UTF-8.
  const std::string earthbound = "GiAnMMV--EarthBound-Beginnings-ITA--table.tbl";
  for (std::u32string_view c : {U"à", U"è", U"ù", U"①"}) EXPECT_TRUE(holds(earthbound, c));
  // The text is an equals sign, the same character that separates a key from its text.
  EXPECT_EQ(text(earthbound, 0x15), U"=");
  // Kana, three UTF-8 bytes each and one character; the patch's quotes and guillemets.
  const std::string telefang = "Sanqui--romhacking--telefang-original.tbl";
  EXPECT_EQ(text(telefang, 0x27), U"ラ");
  EXPECT_EQ(text(telefang, 0xE0), U"«END»");
  for (std::u32string_view c : {U"’", U"«", U"»"}) EXPECT_TRUE(holds("Sanqui--romhacking--telefang-patch.tbl", c));
  // Shift-JIS: kana and kanji, a multi-character entry, half-width kana.
  const std::string windhex = "furrykef--animalland--animalhackj-windhex.tbl";
  // One byte stands for four characters here, eight bytes in Shift-JIS.
  EXPECT_EQ(text(windhex, 0xA5), U"ですぜ。");
  EXPECT_EQ(text(windhex, 0xA4), U"・・・");
  const std::string sjis = "Eight-Mansions--Ancient-Roman--sjis.tbl";
  // Half-width kana take a single byte in Shift-JIS, unlike the two-byte kana and kanji.
  EXPECT_EQ(text(sjis, 0xB1), U"ｱ");
  EXPECT_EQ(characterCount(tables.at(sjis)->active().textOf(0xB1), kShiftJis), 1u);
  // Indexing with [0] is defined even if the pair was not found: an empty string yields its
  // terminating null character.
  EXPECT_EQ(characterWidth(pair(sjis, 0x88, 0x9F)[0]), 2);  // 亜, a kanji: one wide character
  EXPECT_EQ(pair(sjis, 0x88, 0x9F), U"亜");
  // Curly quotes, Cyrillic, kana and Portuguese letters, German quotes, stars.
  for (std::u32string_view c : {U"“", U"”"}) EXPECT_TRUE(holds("furrykef--animalland--animalhacke.tbl", c));
  EXPECT_TRUE(holds("romhack--mgsgbLz--table.tbl", U"Я"));
  const std::string ffiv = "RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl";
  EXPECT_EQ(pair(ffiv, 0xC8, 0x3A), U"あ");
  for (std::u32string_view c : {U"ç", U"ã", U"é"}) EXPECT_TRUE(holds(ffiv, c));
  for (std::u32string_view c : {U"”", U"…", U"“", U"×"})
    EXPECT_TRUE(holds("Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl", c));
  const std::string lm3 = "danielburgess--sfc-lm3-eng--en_data-eng.tbl";
  for (std::u32string_view c : {U"☆", U"★"}) EXPECT_TRUE(holds(lm3, c));
  EXPECT_EQ(text(lm3, 0x8F), U"94");  // a bare key replaced ù
  // The blank at the end belongs to the text and must survive loading.
  EXPECT_EQ(text("OmbraRD--Final-Fantasy-Mystic-Quest-ITA--ffmq.tbl", 0x5D), U"I'll ");
  // The byte order mark is gone: the first line loads as the entry it is.
  const TableCheck& forest = checks.at("austn3--forest-kid-gaiden--eng.tbl");
  // front() on an empty vector is undefined, so the test stops here if there are no lines.
  ASSERT_FALSE(forest.lines.empty());
  // Had the mark stayed, this line would be a stray one filed under byte 00, not a pair entry.
  EXPECT_EQ(forest.lines.front().kind, TableLineKind::MultiEntry);
  EXPECT_EQ(pair("austn3--forest-kid-gaiden--eng.tbl", 0xC0, 0x01), U"( used )");
}

}  // namespace
}  // namespace vexilor
