// The page's text column through TFS tables: its quick path over keys of one
// and two bytes must read exactly what the unit reader reads.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "tables/table_set.h"
#include "tables/table_unit.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

// The row's texts as the reader alone reads them, a linked entry's tags after it.
std::vector<std::string> readerTexts(const TableSet& tables, std::span<const std::uint8_t> bytes) {
  TableUnitReader reader(tables);
  std::vector<std::string> texts;
  // j counts from 1 and the loop asks only where a unit starts, so the last unit may reach beyond
  // the row.
  int j = 1;
  while (j <= kRowBytes) {
    // Passes everything up to the end of the buffer, not of the row, so that a longer key starting
    // on the row's last byte can still match.
    const auto at = bytes.subspan(static_cast<std::size_t>(j - 1));
    const TableUnit unit = reader.next(at);
    texts.emplace_back(unit.known() ? unit.shown : "#");
    // Parameters are the last bytes of a unit: with size 3 and 2 parameters, bytes 1 and 2 get
    // tags. The second condition stops at the end of the buffer.
    for (int k = unit.size - unit.parameters; k < unit.size && static_cast<std::size_t>(k) < at.size(); ++k)
      texts.emplace_back(hexTagOf(at[static_cast<std::size_t>(k)]));
    j += unit.size;
  }
  return texts;
}

TEST(TfsTextColumn, ThePagesQuickPathReadsAsTheReader) {
  std::mt19937 random(2424);
  // Several keys are beginnings of longer ones, such as 41, 4142 and 414243, so a wrong choice of
  // length shows up.
  const char* keys[] = {"41", "42", "4142", "414243", "A0", "a1", "A0A1", "FE", "FF", "F0", "F1", "F2", "00"};
  for (int round = 0; round < 200; ++round) {
    std::string file;
    for (int i = 0; i < 10; ++i) {
      const std::string key = keys[random() % std::size(keys)];
      switch (random() % 6) {
        case 0: file += "*" + key + "=<nl>\n"; break;
        case 1: file += "/" + key + "\n"; break;
        case 2: file += "$" + key + "=[c]," + std::to_string(random() % 3) + "\n"; break;
        // The cast comes before the subtraction so that the number can be -1; it runs from -1 to
        // 2.
        case 3: file += "!" + key + "=other," + std::to_string(static_cast<int>(random() % 4) - 1) + "\n"; break;
        default: file += key + "=t" + std::to_string(i) + "\n"; break;
      }
    }
    // Gives the "!" lines the table they name.
    file += "@other\n41=o\nA0=p\n";
    auto tables = std::make_unique<TableSet>();
    loadTableFileIn(*tables, testing::bytesOf(file), std::nullopt, TableFormat::Tfs);
    buildIndices(*tables);
    std::vector<std::uint8_t> row(kRowReadBytes + kUnitLookahead);
    // 37 begins no key, so unknown bytes occur as well.
    const std::uint8_t alphabet[] = {0x41, 0x42, 0x43, 0xA0, 0xA1, 0xFE, 0xFF, 0xF0, 0xF1, 0xF2, 0x00, 0x37};
    for (auto& b : row) b = alphabet[random() % std::size(alphabet)];
    std::vector<TextItem> items;
    decodeTextColumn(*tables, std::span<const std::uint8_t>(row), 0, items);
    std::vector<std::string> texts;
    for (const TextItem& item : items) texts.emplace_back(item.text);
    ASSERT_EQ(texts, readerTexts(*tables, row)) << file;
  }
}

}  // namespace
}  // namespace vexilor
