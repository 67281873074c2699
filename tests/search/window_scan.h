#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/files.h"

namespace vexilor::testing {

// The slow scan as the program first did it: windows of 15000 bytes, a
// candidate's further bytes read one by one, and after every failed candidate
// the window read again from the byte after it. Kept as the reference.
inline std::optional<Position> windowScan(ByteStore& rom, const std::vector<std::uint8_t>& text,
                                          Position windowStart, bool sixteenBit, std::int64_t romLength) {
  constexpr std::int64_t kWindow = 15000;
  const std::int64_t step = sixteenBit ? 2 : 1;
  std::vector<std::uint8_t> window(kWindow);
  Position start = windowStart;
  bool checkEnd = true;
  for (;;) {
    if (checkEnd && start > romLength - 1) return std::nullopt;
    checkEnd = true;
    rom.readAt(start, window);
    bool reread = false;
    for (std::int64_t i = 1; i <= kWindow; ++i) {
      Position p = start + i - 1;
      if (p > romLength) break;  // only bytes inside the file
      if (text.empty() || window[static_cast<std::size_t>(i - 1)] != text[0]) continue;
      bool all = true;
      for (std::size_t k = 2; k <= text.size(); ++k) {
        Position q = p + static_cast<Position>(k - 1) * step;
        if (q > romLength || rom.byteAt(q) != text[k - 1]) {
          all = false;
          break;
        }
      }
      if (all) return p;
      start = p + 1;
      checkEnd = false;
      reread = true;
      break;
    }
    if (!reread) start += kWindow;
  }
}

}  // namespace vexilor::testing
