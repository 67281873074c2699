#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/position.h"

namespace vexilor {

// A stretch marked by two presses of a key: open from the first press until the
// second gives its end, which may lie before the start.
struct MarkedStretch {
  std::optional<Position> start;
  std::optional<Position> end;

  bool isOpen() const { return start && !end; }
  void markStart(Position position) {
    start = position;
    end.reset();
  }
  void markEnd(Position position) { end = position; }
  bool operator==(const MarkedStretch&) const = default;
};

// What one command (or the typed-text editor) remembers from one key to the next.

struct TextEntryMemory {
  bool confirmSuggestions = false;  // ask before a longer entry is put in
};

// S and R: the text, where the scan reads next, and the 16-bit mode the editor sets.
struct SearchMemory {
  std::vector<std::uint8_t> searchText;
  Position windowStart = 1;
  bool search16Bit = false;
};

// F: the last text searched by meaning and the place it was found at.
struct FindMemory {
  std::u32string text;
  Position place = 0;
};

// D and I: the manual dump's and the manual insertion's stretch.
struct DumpMemory {
  MarkedStretch mark;
};
struct InsertMemory {
  MarkedStretch mark;
};

}  // namespace vexilor
