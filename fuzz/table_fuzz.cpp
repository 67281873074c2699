// Any bytes as one table file, or split into two files: loading must end, store
// nothing past a list's end, and leave indices that agree with plain scans of
// the lists, also after Tab has swapped the tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  // The choice and the split point come from the last bytes, so the files' text
  // mutates freely; with one file every byte is its text.
  FuzzedDataProvider provider(data, size);
  std::unique_ptr<TableSet> tables;
  if (size == 0 || (data[size - 1] & 1) == 0) {
    tables = fuzz::loadFromBytes(std::vector<std::uint8_t>(data, data + size), nullptr);
  } else {
    (void)provider.ConsumeIntegral<std::uint8_t>();
    const std::size_t split = provider.ConsumeIntegralInRange<std::size_t>(0, provider.remaining_bytes());
    const std::vector<std::uint8_t> first = provider.ConsumeBytes<std::uint8_t>(split);
    const std::vector<std::uint8_t> second = provider.ConsumeRemainingBytes<std::uint8_t>();
    tables = fuzz::loadFromBytes(first, &second);
  }
  fuzz::checkTables(*tables);
  exchangeTables(*tables);
  fuzz::checkTables(*tables);
  return 0;
}
