#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "program/program.h"

namespace vexilor {

// The 16 bytes of a page row and the byte after them, which a pair starting in
// the last column needs.
inline constexpr int kRowReadBytes = kRowBytes + 1;
using RowBytes = std::span<const std::uint8_t, kRowReadBytes>;

// One item of a row's text column: the text (it refers into the tables, which
// must outlive it) and its colour pair.
struct TextItem {
  std::string_view text;
  int foreground = 15;
  int background = 0;
  bool operator==(const TextItem&) const = default;
};

// Opens the ROM named by romFileName for reading and writing and draws the first
// page. A missing ROM is a fatal error; so is an empty one ("Bad record number").
void openRom(Program& program);
// Clamps the page position into the ROM, reads the page and draws it with the
// status lines.
void redrawPage(Program& program);
// Draws the row whose first byte is at readPosition where the screen cursor
// stands, then the status lines; readPosition grows by 16.
void redrawRow(Program& program, bool highlight);
void drawStatusLines(Program& program);
// Row 25: the program's status message, or blanks where one stood.
void drawStatusMessage(Program& program);
// Throws away one waiting key press, if any.
void discardPendingKey(Program& program);

// Draws one row (hex part and text column) at the screen cursor; highlight is
// the byte column 1..16 drawn as the cursor, 0 for none.
void drawRow(Program& program, RowBytes bytes, int highlight);
void drawTextColumn(Program& program, RowBytes bytes, int highlight);
// The items drawTextColumn writes, in order, appended to out.
void decodeTextColumn(const TableSet& tables, RowBytes bytes, int highlight, std::vector<TextItem>& out);

// Status row 23 as written (cut after column 80): the cursor address in hex and decimal.
std::string addressLine(std::int64_t address);

}  // namespace vexilor
