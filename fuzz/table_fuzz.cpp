// Any bytes as one table file, or split into two files, each read in an encoding
// told by its bytes or forced to one of the three: loading must end, store
// nothing past a list's end, and leave indices that agree with plain scans of
// the lists, also after Tab has swapped the tables. The check walks the same
// lines and agrees on what the loader stored; every text decodes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/text_codec.h"
#include "fuzz_support.h"
#include "tables/table_check.h"

namespace {

void checkTexts(const vexilor::TableSet& tables) {
  using namespace vexilor;
  for (const TranslationTable* table : {&tables.active(), &tables.inactive()}) {
    for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
      const std::string& text = table->singleText[slot];
      fuzz::check(decodeText(text, table->encoding).size() <= text.size(), "a text decodes to more characters than bytes");
    }
  }
  for (int m = 1; m <= tables.multiScanCount(); ++m) {
    const MultiByteEntry& entry = tables.multiEntries[m];
    fuzz::check(characterCount(entry.text, entry.encoding) <= entry.text.size(), "a pair's text miscounted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  // The choices and the split point come from the last bytes, so the files' text
  // mutates freely; with one file every byte is its text.
  FuzzedDataProvider provider(data, size);
  const unsigned choice = size == 0 ? 0 : data[size - 1];
  const TableEncodings encodings{fuzz::encodingChoice(choice >> 1), fuzz::encodingChoice(choice >> 3)};
  std::unique_ptr<TableSet> tables;
  if ((choice & 1) == 0) {
    const std::vector<std::uint8_t> file(data, data + size);
    tables = fuzz::loadFromBytes(file, nullptr, encodings);
    const TableCheck check = checkTableFile(file, encodings.first);
    fuzz::check(check.encoding.encoding == tables->active().encoding,
                "the check read another encoding than the loader");
    fuzz::check(check.count(TableLineKind::MultiEntry) == tables->multiCount, "the check counts other pairs");
    fuzz::check(check.stored(TableLineKind::Favourite) == tables->favouriteCount, "the check counts other favourites");
  } else {
    (void)provider.ConsumeIntegral<std::uint8_t>();
    const std::size_t split = provider.ConsumeIntegralInRange<std::size_t>(0, provider.remaining_bytes());
    const std::vector<std::uint8_t> first = provider.ConsumeBytes<std::uint8_t>(split);
    const std::vector<std::uint8_t> second = provider.ConsumeRemainingBytes<std::uint8_t>();
    tables = fuzz::loadFromBytes(first, &second, encodings);
  }
  fuzz::checkTables(*tables);
  checkTexts(*tables);
  exchangeTables(*tables);
  fuzz::checkTables(*tables);
  return 0;
}
