// Random ROMs and search texts through the block scan, in both modes, checked
// against the window-by-window scan that the program first did.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/files.h"
#include "fuzz_support.h"
#include "search/scan.h"
#include "search/window_scan.h"

// Input: the search text (a random-length string of at most 30 bytes: a
// backslash and another byte end it), then the ROM; choices from the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  FuzzedDataProvider provider(data, size);
  const bool sixteenBit = provider.ConsumeBool();
  const auto startPick = provider.ConsumeIntegral<std::uint16_t>();
  const auto lengthPick = provider.ConsumeIntegral<std::uint8_t>();
  const std::vector<std::uint8_t> text = fuzz::bytesOf(provider.ConsumeRandomLengthString(30));
  MemoryStore rom(provider.ConsumeRemainingBytes<std::uint8_t>());
  const std::int64_t stored = rom.length();
  // The length the view took at opening; a file can grow behind it (an insertion past its end).
  const std::int64_t romLength = stored - (lengthPick % 4 == 0 ? lengthPick % 3 : 0);
  const Position windowStart = 1 + startPick % (stored + 3);

  Position reached = 0;
  const std::optional<Position> found = findText(rom, text, windowStart, sixteenBit, romLength, [&](Position at) {
    fuzz::check(at >= reached, "the progress went back");
    reached = at;
  });
  const std::optional<Position> expected = testing::windowScan(rom, text, windowStart, sixteenBit, romLength);
  fuzz::check(found == expected, "the block scan and the window scan disagree");
  return 0;
}
