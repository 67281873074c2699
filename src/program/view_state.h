#pragma once

#include <cstdint>

#include "console/files.h"
#include "program/command_memory.h"

namespace vexilor {

inline constexpr int kPageRows = 20;
inline constexpr int kRowBytes = 16;
inline constexpr int kPageBytes = kPageRows * kRowBytes;  // 320

struct ViewState {
  std::int64_t romLength = 0;
  Position pagePosition = 1;  // 1-based position of the byte in row 1, column 1
  Position readPosition = 1;
  int cursorColumn = 8;  // 1..16
  int cursorRow = 10;    // 1..20
  MarkedStretch selection;  // Space
  int activeTableNumber = 1;
  int inactiveTableNumber = 2;

  // The cursor to the page's first byte (row 1, column 1).
  void cursorToPageStart() {
    cursorRow = 1;
    cursorColumn = 1;
  }
  // The page from the position, with the cursor on it.
  void showAt(Position position) {
    pagePosition = position;
    cursorToPageStart();
  }

  // 1-based position of the cursor byte, and its 0-based address.
  Position cursorPosition() const {
    return pagePosition + static_cast<Position>(cursorRow - 1) * kRowBytes + (cursorColumn - 1);
  }
  Address cursorAddress() const { return addressOf(cursorPosition()); }
  // 1-based position of the first byte of page row r.
  Position rowPosition(int row) const {
    return pagePosition + static_cast<Position>(row - 1) * kRowBytes;
  }
};

}  // namespace vexilor
