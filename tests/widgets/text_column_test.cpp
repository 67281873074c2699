/*
 * Decodes rows of 16 bytes into coloured text items twice, once with a plain scan of the table
 * lists and once with the indexed decoder, and requires equal results. Random table files and a
 * full pair list supply the breadth, and a fixed table with written-out items pins the colours and
 * the handling of pairs. The row always carries a 17th byte, as a pair may start in the last
 * column. The address part of the status line is tested at the end on its own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/tables.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::tablesFrom;

// The text column as a plain scan of the lists, byte by byte: the pair list
// from its start for every column, then the single slot. The indexed decoder
// must give exactly these items.
std::vector<TextItem> scannedTextColumn(const TableSet& tables, RowBytes b, int h) {
  // The colours by their PC numbers, as the procedure gives them.
  auto pc = [](int number) { return static_cast<PcColour>(number); };
  std::vector<TextItem> items;
  const TranslationTable& t = tables.active();
  int j = 1;
  while (j <= 16) {
    std::uint8_t p = b[static_cast<std::size_t>(j - 1)];
    std::uint8_t q = b[static_cast<std::size_t>(j)];
    std::string key = byteToHex(p) + byteToHex(q);
    int found = 0;
    // Stops at the first match, so the earliest entry wins where a pair key is repeated.
    for (int m = 1; m <= tables.multiCount && m <= kMultiEntryCapacity; ++m) {
      if (tables.multiEntries[m].hex == key) {
        found = m;
        break;
      }
    }
    if (found != 0) {
      // A pair is one item, so the highlight on either of its bytes colours the whole text.
      items.push_back({tables.multiEntries[found].text, pc(15), pc((h == j || h == j + 1) ? 7 : 0)});
      j += 2;
      continue;
    }
    // Slots count from 1, so byte 0x41 has slot 66.
    int v = p + 1;
    TextItem item;
    // The order matters: a slot that is both a line break and an end code counts as a line break,
    // and both come before the test for a missing entry.
    if (v == t.lineBreakSlot1 || v == t.lineBreakSlot2) {
      item = {t.singleText[v], pc(14), pc(0)};
    } else if (v == t.endSlot1 || v == t.endSlot2) {
      item = {t.singleText[v], pc(15), pc(0)};
    } else if (t.singleHex[v].empty()) {
      item = {"#", pc(15), pc(0)};
    } else {
      std::size_t n = t.singleText[v].size();
      // The colour goes by the length in bytes. An empty text shares the last colour with texts of
      // four bytes or more.
      item = {t.singleText[v], pc(n == 1 ? 4 : n == 2 ? 12 : n == 3 ? 5 : 13), pc(0)};
    }
    // Runs last, so the highlight overrides the colours chosen above but keeps the text.
    if (h == j) item = {item.text, pc(15), pc(7)};
    items.push_back(item);
    j += 1;
  }
  return items;
}

std::vector<TextItem> indexedTextColumn(const TableSet& tables, RowBytes b, int h) {
  std::vector<TextItem> items;
  decodeTextColumn(tables, b, h, items);
  return items;
}

// A random table file over a small alphabet of bytes, so that pairs, line
// breaks and end codes meet in the rows: keys in either case, repeated keys,
// empty texts, several "*" and "/" lines, stray lines.
std::string randomTableFile(std::mt19937& random, int pairLines) {
  const std::string alphabet[] = {"00", "01", "41", "42", "7F", "80", "81", "a0", "A0", "FE", "FF"};
  // Works on any array with std::size, and repeats are likely by design, since few byte values are
  // drawn often.
  auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  auto text = [&] {
    std::string s;
    int length = static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) s += static_cast<char>('a' + random() % 26);
    return s;
  };
  std::string file;
  for (int i = 0; i < 12; ++i) file += pick(alphabet) + "=" + text() + "\r\n";
  for (int i = 0; i < pairLines; ++i) file += pick(alphabet) + pick(alphabet) + "=" + text() + "\r\n";
  // The bound is drawn anew at each check, and as it is at most 2, no more than two lines are
  // written.
  for (int i = 0; i < static_cast<int>(random() % 3); ++i) file += "*" + pick(alphabet) + "\r\n";
  for (int i = 0; i < static_cast<int>(random() % 3); ++i) file += "/" + pick(alphabet) + "\r\n";
  if (random() % 2) file += ";stray\r\n";
  return file;
}

std::array<std::uint8_t, kRowReadBytes> randomRow(std::mt19937& random) {
  // 0x37 is not among the bytes the random table files use, so rows also contain a byte those
  // files have no line for.
  const std::uint8_t bytes[] = {0x00, 0x01, 0x41, 0x42, 0x7F, 0x80, 0x81, 0xA0, 0xFE, 0xFF, 0x37};
  std::array<std::uint8_t, kRowReadBytes> row{};
  for (auto& b : row) b = bytes[random() % std::size(bytes)];
  return row;
}

TEST(TextColumn, IndexedDecodingMatchesThePlainScanOnRandomTables) {
  // The fixed seed gives the same sequence of draws on each run, so a failing round can be
  // repeated.
  std::mt19937 random(20240917);
  for (int round = 0; round < 300; ++round) {
    TableSet tables;
    std::string file = randomTableFile(random, static_cast<int>(random() % 20));
    loadTableFile(tables, bytesOf(file));
    // Half the rounds decode through a second table swapped in by Tab.
    if (round % 2) {
      std::string second = randomTableFile(random, static_cast<int>(random() % 5));
      exchangeTables(tables);
      loadTableFile(tables, bytesOf(second));
    }
    // Comes after the last load and exchange, so that the indices describe the lists the scan
    // reads.
    buildIndices(tables);
    for (int row = 0; row < 20; ++row) {
      auto bytes = randomRow(random);
      // Gives 0 to 16, which covers a row without highlight and each of its columns.
      int highlight = static_cast<int>(random() % 17);
      ASSERT_EQ(indexedTextColumn(tables, bytes, highlight), scannedTextColumn(tables, bytes, highlight))
          << "round " << round << "\n" << file;
    }
  }
}

TEST(TextColumn, IndexedDecodingMatchesWithAFullPairList) {
  std::mt19937 random(7);
  std::string file;
  for (int i = 0; i < kMultiEntryCapacity; ++i) {
    // The number in the text makes each entry distinct, so when random keys repeat, a decoder that
    // picks a later entry than the scan gives a different text.
    file += byteToHex(static_cast<std::uint8_t>(random())) + byteToHex(static_cast<std::uint8_t>(random())) + "=p" +
            std::to_string(i) + "\r\n";
  }
  file += "41=A\r\n*FE\r\n/FF\r\n";
  TableSet tables = tablesFrom(file);
  for (int row = 0; row < 300; ++row) {
    std::array<std::uint8_t, kRowReadBytes> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    ASSERT_EQ(indexedTextColumn(tables, bytes, 5), scannedTextColumn(tables, bytes, 5));
  }
}

TEST(TextColumn, ItemsAndColours) {
  TableSet tables =
      tablesFrom("41=A\r\n42=BC\r\n43=DEF\r\n44=GHIJ\r\n45=\r\n46=x\r\n8140=<Sp>\r\n81=one\r\n*FE\r\n/FF\r\n");
  // Colours by their PC numbers, which keeps the table short.
  struct Item {
    std::string_view text;
    int foreground, background;
  };
  struct Case {
    const char* name;
    const char* row;  // 17 bytes
    int highlight;
    std::vector<Item> items;
  };
  // A row gives 16 items, less one for each pair that starts before the last column: 81 40 at the
  // start leaves 15. With 81 in column 16, the 17th byte completes the pair and the count stays
  // 16.
  const Case cases[] = {
      {"colours by length, empty text, no entry, codes",
       "41 42 43 44 45 FE FF 10 41 41 41 41 41 41 41 41 41",
       0,
       {{"A", 4, 0}, {"BC", 12, 0}, {"DEF", 5, 0}, {"GHIJ", 13, 0}, {"", 13, 0}, {"*", 14, 0}, {"/", 15, 0},
        {"#", 15, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0},
        {"A", 4, 0}, {"A", 4, 0}}},
      {"the pair wins over its first byte; cursor on its second byte",
       "81 40 81 41 41 41 41 41 41 41 41 41 41 41 41 41 41",
       2,
       {{"<Sp>", 15, 7}, {"one", 5, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0},
        {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0}, {"A", 4, 0},
        {"A", 4, 0}}},
      {"a pair in the last column takes the byte after the row",
       "46 46 46 46 46 46 46 46 46 46 46 46 46 46 46 81 40",
       16,
       {{"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0},
        {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0},
        {"x", 4, 0}, {"<Sp>", 15, 7}}},
      {"highlighted codes and unknown bytes",
       "FE 10 FF 46 46 46 46 46 46 46 46 46 46 46 46 46 46",
       1,
       {{"*", 15, 7}, {"#", 15, 0}, {"/", 15, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0},
        {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0}, {"x", 4, 0},
        {"x", 4, 0}, {"x", 4, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    std::string hex = c.row;
    // Each byte takes three characters, two digits and a blank, so 17 bytes are read from a string
    // of 50.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) bytes.push_back(static_cast<std::uint8_t>(hexToNumber(hex.substr(i, 2))));
    ASSERT_EQ(bytes.size(), 17u) << c.name;
    std::vector<TextItem> expected;
    for (const Item& item : c.items) {
      expected.push_back({item.text, static_cast<PcColour>(item.foreground), static_cast<PcColour>(item.background)});
    }
    EXPECT_EQ(indexedTextColumn(tables, RowBytes(bytes.data(), 17), c.highlight), expected) << c.name;
  }
}

TEST(StatusLine, AddressInHexAndDecimal) {
  struct Case {
    std::int64_t address;
    std::string start;
  };
  // Decimal values keep seven significant digits: 9999999 is still written in full, while 16777215
  // turns into 1.677722E+07. The hexadecimal part stays exact, even above 32 bits.
  const Case cases[] = {
      {0x97, "97 ( 151 )"},
      {0, "0 ( 0 )"},
      {9999999, "98967F ( 9999999 )"},
      {16777215, "FFFFFF ( 1.677722E+07 )"},
      {0x100000000LL + 5, "100000005 ( 4.294967E+09 )"},
  };
  for (const Case& c : cases) {
    std::string line = addressLine(c.address);
    EXPECT_EQ(line.substr(0, c.start.size()), c.start);
    // The text is followed by 64 blanks and cut at 80 columns: "97 ( 151 )" has 10 characters and
    // gives 74, while a text of 26 would give 90 and is held to 80.
    EXPECT_EQ(line.size(), std::min<std::size_t>(80, c.start.size() + 64)) << c.start;
    EXPECT_EQ(line.find_first_not_of(' ', c.start.size()), std::string::npos);
  }
}

}  // namespace
}  // namespace vexilor
