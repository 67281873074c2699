// Any bytes as one table file, or split into two files, each read in an encoding
// told by its bytes or forced to one of the three: loading must end, store
// nothing past a list's end, and leave indices that agree with plain scans of
// the lists, also after Tab has swapped the tables. The check walks the same
// lines and agrees on what the loader stored; every text decodes. The same
// bytes read as TFS give an index that finds, for every key, the entry its
// last line wrote; units over the file's own bytes always move on; the TFS
// check and both conversions run to their end.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "console/text_codec.h"
#include "fuzz_support.h"
#include "dump/dump_decoder.h"
#include "tables/table_check.h"
#include "tables/table_unit.h"
#include "tables/tfs_check.h"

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

void checkTfs(const std::vector<std::uint8_t>& file, std::optional<vexilor::TextEncoding> encoding) {
  using namespace vexilor;
  auto tables = std::make_unique<TableSet>();
  loadTableFileIn(*tables, file, encoding, TableFormat::Tfs);
  buildIndices(*tables);
  fuzz::check(tables->active().isTfs(), "a forced TFS file read otherwise");
  const TfsTables& tfs = *tables->active().tfs;
  for (const TfsTable& table : tfs.tables) {
    std::map<std::string, int> last;
    for (std::size_t i = 0; i < table.entries.size(); ++i)
      if (!table.entries[i].key.empty()) last[table.entries[i].key] = static_cast<int>(i);
    for (const auto& [key, index] : last) {
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
      const int found = table.match(bytes);
      fuzz::check(found >= 0, "a key its table does not find");
      fuzz::check(table.entries[static_cast<std::size_t>(found)].key.size() == key.size(),
                  "a key found as a shorter one");
      fuzz::check(found == index, "a key found at another line than its last");
    }
  }
  // The file's own bytes as a ROM: every unit takes at least one byte.
  TableUnitReader reader(*tables);
  std::span<const std::uint8_t> rest(file);
  while (!rest.empty()) {
    const TableUnit unit = reader.next(rest);
    fuzz::check(unit.size >= 1, "a unit of no bytes");
    rest = rest.subspan(std::min<std::size_t>(static_cast<std::size_t>(unit.size), rest.size()));
  }
  // The dump over the same bytes runs to its end through every kind of unit.
  if (!file.empty()) {
    MemoryStore rom(file);
    StringDumpOutput output;
    decodeDump(*tables, rom, 1, static_cast<Position>(file.size()), output, DumpBuffers{7, 16});
  }
  (void)checkTfsTable(tables->active());
  const TableConversion classic = convertToClassic(*tables);
  auto back = std::make_unique<TableSet>();
  loadTableFileIn(*back, std::vector<std::uint8_t>(classic.text.begin(), classic.text.end()), encoding,
                  TableFormat::Classic);
  fuzz::check(back->multiCount <= kMultiEntryCapacity, "a conversion wrote more pairs than the classic dialect keeps");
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
    checkTfs(file, encodings.first);
    (void)convertToTfs(*tables);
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
