#include "search/meaning_search.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "console/text_codec.h"
#include "search/meaning_prefilter.h"
#include "search/reference_meaning.h"
#include "search/spelling_classes.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

using testing::crlfLines;
using testing::hexBytes;
using testing::referencePlaces;
using Bytes = std::vector<std::uint8_t>;

TableSet tablesFrom(const std::string& text, TextEncoding encoding = TextEncoding::Cp437) {
  TableSet tables = testing::tablesFrom(text);
  tables.active().encoding = encoding;
  return tables;
}

// While it gathers the places it also checks each hit's range: end is exclusive, so a hit covers
// at least one byte and may end at last + 1 at the furthest.
std::vector<Position> enginePlaces(const TableSet& tables, const Bytes& rom, const std::string& text,
                                   Position decodeStart, Position from, Position last) {
  MemoryStore store(rom);
  std::vector<Position> places;
  Position previousEnd = 0;
  // The callback returns true to be given the next hit.
  findEveryMeaning(tables, store, text, decodeStart, from, last, [&](const MeaningHit& hit) {
    EXPECT_GT(hit.end, hit.position);
    EXPECT_LE(hit.end, last + 1);
    previousEnd = hit.end;
    places.push_back(hit.position);
    return true;
  });
  return places;
}

TEST(MeaningSearch, FindsTheTextWhateverSpellsIt) {
  // Letters, a word in one byte, a name in a pair, a line break's text.
  const TableSet tables = tablesFrom(crlfLines(
      {"41=A", "42=B", "4D=M", "69=i", "72=r", "61=a", "20= ", "C5=Mira", "F802=Mira", "F803=ir", "*FE", "/FF"}));
  // C5 stands at position 6, the pair F8 02 at 8 and 9, and 00 at 15. The 00 splits the decoded
  // text into two runs.
  const Bytes rom = hexBytes("4D 69 72 61 20 C5 20 F8 02 FF 4D F8 03 61 00 4D 69 72 FE 61");
  struct Case {
    std::string text;
    std::vector<Position> places;
  };
  const std::vector<Case> cases{
      {"Mira", {1, 6, 8, 11}},  // letters, one byte, a pair, letters around a pair
      {"ira", {2, 6, 8, 12}},   // the place is the unit the text begins in
      {"a M", {4, 6}},
      {"/M", {10}},             // the end code's table text
      {"r*a", {18}},            // the line break's table text
      {"Mir", {1, 6, 8, 11, 16}},
      {"a*", {}},                // 0x00 has no entry: nothing reaches across it
      {"Mira Mira", {1, 6}},
      {"x", {}},
  };
  for (const Case& c : cases) {
    const auto last = static_cast<Position>(rom.size());
    EXPECT_EQ(enginePlaces(tables, rom, c.text, 1, 1, last), c.places) << c.text;
    EXPECT_EQ(referencePlaces(tables, rom, c.text, 1, 1, last), c.places) << c.text;
  }
}

TEST(MeaningSearch, HitsGiveTheBytesThatSpellTheText) {
  const TableSet tables = tablesFrom(crlfLines({"41=A", "42=B", "C0=AB", "F801=BA"}));
  MemoryStore rom(hexBytes("41 C0 F8 01 42"));
  std::vector<MeaningHit> hits;
  // The decoded text is A AB BA B.
  findEveryMeaning(tables, rom, "ABBA", 1, 1, 5, [&](const MeaningHit& hit) {
    hits.push_back(hit);
    return true;
  });
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].position, 2);  // the A of C0
  EXPECT_EQ(hits[0].end, 5);       // through the pair
  // Stopping after the first.
  auto first = findMeaning(tables, rom, "A", 1, 1, 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->position, 1);
  // Decoding still begins at 1; from only drops hits that begin before 2, here the A at 1.
  auto later = findMeaning(tables, rom, "A", 1, 2, 5);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->position, 2);
}

TEST(MeaningSearch, ShiftJisMatchesWholeCharactersOnly) {
  // 0x82 0x60 is a full-width A in Shift-JIS; its second byte is a back quote alone.
  const TableSet tables = tablesFrom(crlfLines({"01=\x82\x60", "02=`", "03=\x82"}), TextEncoding::ShiftJis);
  // The byte 0x60 occurs in the text of all three units, but only the middle one decodes to a back
  // quote. A byte comparison would also report 1 and 3.
  const Bytes rom = hexBytes("01 02 01");
  EXPECT_EQ(enginePlaces(tables, rom, "`", 1, 1, 3), (std::vector<Position>{2}));
  EXPECT_EQ(enginePlaces(tables, rom, "\x82\x60", 1, 1, 3), (std::vector<Position>{1, 3}));
}

TEST(MeaningSearch, AgreesWithThePlainDecodeOverManyInputs) {
  std::mt19937 random(17);
  int found = 0;
  for (int round = 0; round < 600; ++round) {
    // Few letters and short texts, so that texts are found often; pairs, long
    // texts, empty texts and bytes without an entry mixed in.
    std::vector<std::string> lines;
    const char* letters = "abc";
    // Single entries stop at 0x0B while the ROM bytes go up to 0x0C, so a 0x0C outside a pair
    // breaks the decoded run.
    for (int b = 0; b < 12; ++b) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind == 0) continue;  // no entry
      std::string text;
      // Kind 1 gives an empty text, 2 to 6 one letter, 7 to 9 two to five letters. An empty text
      // differs from no entry: the run goes on across it.
      const int length = kind == 1 ? 0 : kind < 7 ? 1 : std::uniform_int_distribution<int>(2, 5)(random);
      for (int k = 0; k < length; ++k) text += letters[std::uniform_int_distribution<int>(0, 2)(random)];
      lines.push_back(byteToHex(static_cast<std::uint8_t>(b)) + "=" + text);
    }
    for (int k = 0; k < 6; ++k) {
      std::string text;
      for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n)
        text += letters[std::uniform_int_distribution<int>(0, 2)(random)];
      // Both bytes come from the range of the ROM bytes, so pairs compete with single entries, and
      // the same pair may be drawn twice. The reference then takes the first one in the list.
      lines.push_back(byteToHex(static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 12)(random))) +
                      byteToHex(static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 12)(random))) +
                      "=" + text);
    }
    if (round % 3 == 0) lines.push_back("*0B");
    if (round % 4 == 0) lines.push_back("/0A");
    const TableSet tables = tablesFrom(crlfLines(lines));

    // Every fiftieth round may use up to 5000 bytes, the others stay at 120 or fewer.
    Bytes rom(std::uniform_int_distribution<std::size_t>(1, round % 50 == 0 ? 5000 : 120)(random));
    for (auto& b : rom) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 12)(random));
    std::string text;
    // The marks * and / are drawn only in rounds divisible by three, the ones that define a line
    // break code.
    for (int n = std::uniform_int_distribution<int>(1, 5)(random); n > 0; --n)
      text += "abc*/"[std::uniform_int_distribution<int>(0, round % 3 == 0 ? 4 : 2)(random)];
    const auto length = static_cast<Position>(rom.size());
    // The start lies in the first third, so that bytes before it are often left out of the
    // decoding. With a length of 120 it is at most 40, from at most 45 and last at least 41, so
    // from may also lie past last.
    const Position decodeStart = std::uniform_int_distribution<Position>(1, std::max<Position>(1, length / 3))(random);
    const Position from = std::uniform_int_distribution<Position>(decodeStart, decodeStart + 5)(random);
    // The min keeps the range valid for a ROM of one byte, where decodeStart + 1 would exceed the
    // length.
    const Position last = std::uniform_int_distribution<Position>(std::min(length, decodeStart + 1), length)(random);
    const auto expected = referencePlaces(tables, rom, text, decodeStart, from, last);
    EXPECT_EQ(enginePlaces(tables, rom, text, decodeStart, from, last), expected)
        << "round " << round << " text " << text;
    found += expected.empty() ? 0 : 1;
  }
  // Two searches that find nothing also agree, so enough rounds must have real hits for the
  // comparison to mean something.
  EXPECT_GT(found, 150);
}

TEST(MeaningSearch, PlacesAcrossReadBlocksAndAPairOnTheBoundary) {
  const TableSet tables = tablesFrom(crlfLines({"41=A", "42=B", "F801=AB"}));
  const std::size_t block = std::size_t{1} << 20;
  // The filler decodes to B, so AB can begin only where an A is planted.
  Bytes rom(block * 2 + 10, 0x42);
  rom[block - 1] = 0xF8;  // a pair whose second byte is the next block's first
  rom[block] = 0x01;
  rom[block * 2 + 5] = 0x41;
  const auto last = static_cast<Position>(rom.size());
  // Index block - 1 is position block, where the pair spells AB alone. Index 2 * block + 5 is
  // position 2 * block + 6, where 41 and the filler 42 spell it together.
  const std::vector<Position> expected{static_cast<Position>(block), static_cast<Position>(block * 2 + 6)};
  EXPECT_EQ(enginePlaces(tables, rom, "AB", 1, 1, last), expected);
  EXPECT_EQ(referencePlaces(tables, rom, "AB", 1, 1, last), expected);
}

std::vector<Position> unfilteredPlaces(const TableSet& tables, const Bytes& rom, const std::string& text,
                                       Position decodeStart, Position from, Position last) {
  MemoryStore store(rom);
  std::vector<Position> places;
  findEveryMeaningUnfiltered(tables, store, text, decodeStart, from, last, [&](const MeaningHit& hit) {
    places.push_back(hit.position);
    return true;
  });
  return places;
}

// A random TFS file: keys of one to three bytes over a few values, texts of a
// few letters (empty ones too), end and line-break tokens with and without
// texts, linked entries, and with switches further tables.
std::string randomTfsFile(std::mt19937& random, bool switches) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto key = [&] {
    std::string hex;
    for (int n = pick(1, 3) - (pick(0, 2) == 0 ? 0 : pick(0, 1)); n > 0 || hex.empty(); --n)
      hex += byteToHex(static_cast<std::uint8_t>(pick(0, 9)));
    if (pick(0, 5) == 0)
      for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  };
  auto word = [&](int most) {
    std::string text;
    for (int n = pick(0, most); n > 0; --n) text += "abc"[pick(0, 2)];
    return text;
  };
  const int tables = switches ? pick(2, 3) : 1;
  std::string file;
  for (int t = 0; t < tables; ++t) {
    if (t > 0) file += "@t" + std::to_string(t) + "\n";
    for (int line = pick(6, 14); line > 0; --line) {
      const int kind = pick(0, 19);
      if (kind == 0) file += "/" + key() + "=" + word(2) + "\n";
      else if (kind == 1) file += "/" + key() + "\n";
      else if (kind == 2) file += "*" + key() + (pick(0, 1) == 0 ? "" : "=" + word(2)) + "\n";
      else if (kind == 3) file += "$" + key() + "=" + word(2) + "," + std::to_string(pick(0, 2)) + "\n";
      else if (kind <= 5 && switches)
        file += "!" + key() + "=[t" + std::to_string(pick(0, tables - 1)) + "]," + std::to_string(pick(-1, 2)) + "\n";
      else file += key() + "=" + word(pick(0, 3) == 0 ? 4 : 1) + "\n";
    }
  }
  return file;
}

// Both scans against the plain decode through random TFS tables, with and
// without switches, over ROMs of their keys and stray bytes.
TEST(MeaningSearch, TfsTablesAgreeWithThePlainDecode) {
  std::mt19937 random(24);
  int found = 0;
  for (int round = 0; round < 500; ++round) {
    const bool switches = round % 2 == 1;
    const std::string file = randomTfsFile(random, switches);
    TableSet tables;
    loadTableFileIn(tables, testing::bytesOf(file), std::nullopt, TableFormat::Tfs);
    buildIndices(tables);
    ASSERT_TRUE(tables.active().isTfs());
    const TfsTable& own = tables.active().tfs->tables.front();
    Bytes rom;
    // Some over several read blocks, the prefilter's and the reader's.
    const std::size_t size = round % 100 == 2 ? 3 * kScanBlockBytes + 77 : round % 50 == 0 ? 6000 : 150;
    while (rom.size() < size) {
      const TfsEntry& e = own.entries[random() % own.entries.size()];
      if (random() % 5 == 0 || e.key.empty()) {
        rom.push_back(static_cast<std::uint8_t>(random() % 11));
      } else {
        rom.insert(rom.end(), e.key.begin(), e.key.end());
      }
    }
    // A piece of the decoded text, or letters and signs at random.
    std::string text;
    const std::vector<std::string> pieces{"a", "b", "c", "*", "/", "<$0", "<$", "0", ">", "a<$0"};
    for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n)
      text += pieces[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, round % 3 == 0 ? 9 : 2)(random))];
    const auto length = static_cast<Position>(rom.size());
    const Position decodeStart = std::uniform_int_distribution<Position>(1, std::max<Position>(1, length / 3))(random);
    const Position from = std::uniform_int_distribution<Position>(decodeStart, decodeStart + 5)(random);
    const Position last = std::uniform_int_distribution<Position>(std::min(length, decodeStart + 1), length)(random);
    const auto expected = testing::referenceTfsPlaces(tables, rom, text, decodeStart, from, last);
    SCOPED_TRACE(file);
    EXPECT_EQ(enginePlaces(tables, rom, text, decodeStart, from, last), expected)
        << "round " << round << " text " << text;
    EXPECT_EQ(unfilteredPlaces(tables, rom, text, decodeStart, from, last), expected) << "round " << round;
    found += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 100);
}

// The units of a TFS table: the longest key wins, a linked entry's parameters
// read as tags, a switch reads its table, an end token starts again in the
// file's own table.
TEST(MeaningSearch, TfsUnitsOfEveryKind) {
  TableSet tables;
  loadTableFileIn(tables, testing::bytesOf("41=A\n4142=<AB>\n414243=C\n$F0=[w],1\n!F1=[kana],0\n/FF=.\n@kana\n41=a\n"),
                  std::nullopt, TableFormat::Tfs);
  buildIndices(tables);
  const Bytes rom = hexBytes("41 42 43 41 42 41 F0 07 41 F1 41 41 FF 41");
  const auto last = static_cast<Position>(rom.size());
  struct Case {
    std::string text;
    std::vector<Position> places;
  };
  const std::vector<Case> cases{
      {"C<AB>A", {1}}, {"AB", {4}}, {"A[w]<$07>A", {6}}, {"$07>Aaa.A", {7}}, {"aa", {11}}, {"AA", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enginePlaces(tables, rom, c.text, 1, 1, last), c.places) << c.text;
    EXPECT_EQ(testing::referenceTfsPlaces(tables, rom, c.text, 1, 1, last), c.places) << c.text;
  }
  // A hit ends after the parameters of the linked entry it ends in.
  MemoryStore store(rom);
  const auto hit = findMeaning(tables, store, "[w]<$0", 1, 1, last);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->position, 7);
  EXPECT_EQ(hit->end, 9);
}


// Tables where a unit begins depends on many bytes before it: most bytes
// lead pairs, pairs overlap (01 01, 01 02, 02 01), texts of several letters,
// line break, end and control codes; some with empty texts, which a place
// passes over.
TableSet adversarialTables(std::mt19937& random, bool withEmpty, TextEncoding encoding) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const char* letters = "abc";
  auto word = [&](int low, int high) {
    std::string text;
    for (int n = pick(low, high); n > 0; --n) text += letters[pick(0, 2)];
    return text;
  };
  std::vector<std::string> lines;
  for (int b = 0; b < 8; ++b) {
    if (pick(0, 7) == 0) continue;  // no entry
    const std::string text = withEmpty && pick(0, 5) == 0 ? "" : word(1, pick(1, 3) == 1 ? 4 : 1);
    lines.push_back(byteToHex(static_cast<std::uint8_t>(b)) + "=" + text);
  }
  for (int k = pick(4, 30); k > 0; --k) {
    const std::string text = withEmpty && pick(0, 6) == 0 ? "" : word(1, 4);
    lines.push_back(byteToHex(static_cast<std::uint8_t>(pick(0, 5))) +
                    byteToHex(static_cast<std::uint8_t>(pick(0, 7))) + "=" + text);
  }
  if (pick(0, 2) == 0) lines.push_back("*06");
  if (pick(0, 2) == 0) lines.push_back("/07");
  // Control codes with parameters: the units stay single bytes and pairs.
  if (pick(0, 2) == 0) lines.push_back("$0" + std::to_string(pick(0, 7)) + "=" + std::to_string(pick(1, 2)));
  return tablesFrom(crlfLines(lines), encoding);
}

TEST(MeaningSearch, PrefilteredScanFindsWhatTheAutomatonAloneFinds) {
  std::mt19937 random(29);
  auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
  };
  int found = 0;
  for (int round = 0; round < 800; ++round) {
    const TextEncoding encoding = round % 10 == 9 ? TextEncoding::ShiftJis : TextEncoding::Cp437;
    const TableSet tables = adversarialTables(random, round % 4 == 3, encoding);
    // Mostly short ROMs; some across read blocks, some with runs of one byte
    // that pairs with itself, longer than the bytes kept before a block.
    const bool large = round % 40 == 0;
    Bytes rom(large ? pick(300000, 600000) : pick(1, 400));
    const std::uint8_t top = static_cast<std::uint8_t>(pick(2, 8));
    for (auto& b : rom) b = static_cast<std::uint8_t>(pick(0, top));
    for (int run = static_cast<int>(pick(0, 3)); run > 0; --run) {
      const std::size_t length = pick(1, large ? 20000 : 60);
      const std::size_t at = pick(0, rom.size() - 1);
      const auto value = static_cast<std::uint8_t>(pick(0, 2));
      for (std::size_t i = at; i < std::min(rom.size(), at + length); ++i) rom[i] = value;
    }
    std::string text;
    for (std::size_t n = pick(1, round % 5 == 0 ? 12 : 4); n > 0; --n) text += "abc*/"[pick(0, round % 3 == 0 ? 4 : 2)];
    const auto size = rom.size();
    const Position decodeStart = static_cast<Position>(pick(1, std::max<std::size_t>(1, size / 4)));
    const Position from = decodeStart + static_cast<Position>(pick(0, 3));
    const Position last = static_cast<Position>(pick(std::min(size, static_cast<std::size_t>(decodeStart) + 1), size));
    const auto expected = unfilteredPlaces(tables, rom, text, decodeStart, from, last);
    EXPECT_EQ(enginePlaces(tables, rom, text, decodeStart, from, last), expected)
        << "round " << round << " text " << text;
    if (!large && encoding == TextEncoding::Cp437) {
      EXPECT_EQ(referencePlaces(tables, rom, text, decodeStart, from, last), expected) << "round " << round;
    }
    found += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 300);
}

TEST(MeaningSearch, APairChainLongerThanTheBytesAtHandDecidesTheUnits) {
  // 01 01 is a pair, so whether the 42 at the end begins a unit depends on
  // how many 01 stand before it, from the stretch's first byte on.
  const TableSet tables = tablesFrom(crlfLines({"01=x", "0101=y", "0142=q", "42=B", "41=A"}));
  for (const std::size_t run : {std::size_t{5000}, std::size_t{5001}, std::size_t{300001}, std::size_t{300002}}) {
    Bytes rom(run, 0x01);
    rom.push_back(0x42);
    rom.push_back(0x41);
    const auto last = static_cast<Position>(rom.size());
    const std::vector<Position> places =
        run % 2 == 0 ? std::vector<Position>{static_cast<Position>(run + 1)} : std::vector<Position>{};
    EXPECT_EQ(enginePlaces(tables, rom, "BA", 1, 1, last), places) << run;
    EXPECT_EQ(enginePlaces(tables, rom, "yqA", 1, 1, last).size(), run % 2 == 0 ? 0u : 1u) << run;
    // Started one byte later, the parity turns.
    EXPECT_EQ(enginePlaces(tables, rom, "BA", 2, 2, last).size(), run % 2 == 0 ? 0u : 1u) << run;
  }
}

TEST(MeaningSearch, PrefilterPlainAndVectorTestsAgree) {
  std::mt19937 random(41);
  for (int round = 0; round < 200; ++round) {
    // Keys over every byte value, so that both halves of the vector test are used.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::string> lines;
    for (int k = pick(5, 120); k > 0; --k) {
      std::string entry = byteToHex(static_cast<std::uint8_t>(pick(0, 255)));
      if (pick(0, 2) == 0) entry += byteToHex(static_cast<std::uint8_t>(pick(0, 255)));
      entry += "=";
      for (int n = pick(1, 3); n > 0; --n) entry += "abc"[pick(0, 2)];
      lines.push_back(entry);
    }
    const TableSet tables = tablesFrom(crlfLines(lines));
    std::string text;
    for (int n = pick(1, 3); n > 0; --n) text += "abc"[pick(0, 2)];
    const SpellingClasses classes = buildSpellingClasses(tableUnits(tables), text);
    Bytes data(64 * 40);
    for (auto& b : data) b = static_cast<std::uint8_t>(pick(0, 255));
    auto positions = [&](MeaningPrefilter::Build build) {
      MeaningPrefilter prefilter(classes, build);
      std::vector<std::uint32_t> found(MeaningPrefilter::kOutRoom);
      std::size_t count = 0;
      // Two calls, so that what runs on from one chunk to the next is tested too.
      for (const auto& [first, chunks] : {std::pair<std::size_t, std::size_t>{0, 17}, {17, 23}}) {
        const std::uint64_t lastValid = first == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << 40) - 1;
        const std::size_t before = count;
        prefilter.scan(data.data() + 64 * first, chunks, lastValid, found.data(), count);
        for (std::size_t i = before; i < count; ++i) found[i] += static_cast<std::uint32_t>(64 * first);
      }
      found.resize(count);
      return found;
    };
    const auto plain = positions(MeaningPrefilter::Build::Plain);
    for (const auto build : {MeaningPrefilter::Build::Avx512, MeaningPrefilter::Build::Avx2}) {
      if (!MeaningPrefilter::available(build)) continue;
      EXPECT_EQ(positions(build), plain)
          << "round " << round << " text " << text << " build " << static_cast<int>(build);
    }
  }
}

// Real tables over real ROMs, texts taken from what the ROM decodes to: the
// prefiltered scan finds what the automaton alone finds.
TEST(MeaningSearch, RealTablesFindWhatTheAutomatonAloneFinds) {
  VEXILOR_NEED_REALDATA();
  struct Case {
    std::string rom, table;
  };
  const std::string tobu = "roms/SimonLarsen--tobutobugirl--tobu.gb";
  const std::vector<Case> cases{
      {tobu, "roms/SimonLarsen--tobutobugirl--tobu.tbl"},
      {"roms/debian-cbios-0.28-1.1--cbios_main_msx1.rom", "roms/debian-cbios-0.28-1.1--cbios_main_msx1.tbl"},
      {"roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.bin",
       "roms/debian-open-roms-0.0-git20210824.e4e324c-1--C64-kernal.tbl"},
      // Many pairs, multi-letter entries and a Shift-JIS table, over the same bytes.
      {tobu, "tables/RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl"},
      {tobu, "tables/Ramsis-SNES--fan-translation-ff3us-ger--tbl_dialogue_withDTE.tbl"},
      {tobu, "tables/furrykef--animalland--animalhackj-windhex.checkout-crlf.tbl"},
      {tobu, "tables/Eight-Mansions--Ancient-Roman--sjis.tbl"},
  };
  std::mt19937 random(5);
  int found = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TableSet tables;
    loadTables(tables, testing::realdataPath(c.table), "");
    auto file = BinaryFile::open(testing::realdataPath(c.rom), OpenMode::ReadOnly, "test");
    Bytes rom(static_cast<std::size_t>(file->length()));
    file->readAt(1, std::span(rom));
    const auto last = static_cast<Position>(rom.size());
    for (int round = 0; round < 25; ++round) {
      // A few units' texts from a place at random, and a piece of them.
      auto p = std::uniform_int_distribution<std::size_t>(0, rom.size() - 2)(random);
      std::string decoded;
      TableUnitReader reader(tables);
      for (int units = 0; units < 6 && p + 1 < rom.size(); ++units) {
        const TableUnit unit = reader.next(std::span(rom).subspan(p));
        decoded += unit.shown;
        p += static_cast<std::size_t>(unit.size);
      }
      if (decoded.empty()) continue;
      const auto at = std::uniform_int_distribution<std::size_t>(0, decoded.size() - 1)(random);
      const std::string text = decoded.substr(at, std::uniform_int_distribution<std::size_t>(1, 8)(random));
      const auto expected = unfilteredPlaces(tables, rom, text, 1, 1, last);
      EXPECT_EQ(enginePlaces(tables, rom, text, 1, 1, last), expected) << "round " << round;
      found += expected.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(found, 60);
}

TEST(MeaningSearch, APlacePassesOverAnyRunOfUnitsWithoutText) {
  const TableSet tables = tablesFrom(crlfLines({"41=A", "42=B", "00=", "0101=", "01=c"}));
  for (const std::size_t run : {std::size_t{3}, std::size_t{5000}, std::size_t{300000}}) {
    for (const std::uint8_t empty : {std::uint8_t{0x00}, std::uint8_t{0x01}}) {
      Bytes rom{0x42, 0x41};
      rom.insert(rom.end(), run, empty);
      rom.push_back(0x42);
      const auto last = static_cast<Position>(rom.size());
      // An odd run of 01 leaves a c before the B.
      const bool plain = empty == 0x00 || run % 2 == 0;
      EXPECT_EQ(enginePlaces(tables, rom, "BAB", 1, 1, last).size(), plain ? 1u : 0u) << run;
      EXPECT_EQ(enginePlaces(tables, rom, "ABA", 1, 1, last).size(), 0u) << run;
      EXPECT_EQ(enginePlaces(tables, rom, "cB", 1, 1, last).size(), plain ? 0u : 1u) << run;
    }
  }
}

TEST(MeaningSearch, EmptyOrOverlongTextsFindNothing) {
  const TableSet tables = tablesFrom(crlfLines({"41=A"}));
  const Bytes rom(600, 0x41);
  EXPECT_TRUE(enginePlaces(tables, rom, "", 1, 1, 600).empty());
  EXPECT_TRUE(enginePlaces(tables, rom, std::string(kMeaningTextLimit + 1, 'A'), 1, 1, 600).empty());
  // Overlapping hits all count: a text of L letters fits at positions 1 to 601 - L. This also
  // shows that the limit itself is still allowed.
  EXPECT_EQ(enginePlaces(tables, rom, std::string(kMeaningTextLimit, 'A'), 1, 1, 600).size(),
            600 - kMeaningTextLimit + 1);
}

}  // namespace
}  // namespace vexilor
