#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
// must outlive it), its colour pair and the encoding of its table file.
struct TextItem {
  std::string_view text;
  PcColour foreground = PcColour::White;
  PcColour background = PcColour::Black;
  TextEncoding encoding = TextEncoding::Cp437;
  bool operator==(const TextItem&) const = default;
};

// Opens the ROM named by romFileName for reading and writing and draws the first
// page. A missing ROM is a fatal error; so is an empty one ("Bad record number").
// A ROM that may be read but not written opens for reading, with romReadOnly set.
void openRom(Program& program);
// Opens the ROM file again (after a manual insertion used it as its source): for
// reading and writing, or for reading only when it is read-only.
std::unique_ptr<ByteStore> openRomFile(Program& program, const std::string& location);
// Clamps the page position into the ROM, reads the page and draws it with the
// status lines.
void redrawPage(Program& program);
// Draws the row whose first byte is at readPosition where the screen cursor
// stands, then the status lines; readPosition grows by 16.
void redrawRow(Program& program, bool highlight);
void drawStatusLines(Program& program);
// Row 25: the last command's message, and "schreibgeschützt" at its end for a
// read-only ROM; cleared once there is nothing to say.
void drawMessageRow(Program& program);
// Sets the message (UTF-8) that the next draw of the status lines shows on row 25.
void reportOnStatusRow(Program& program, std::string_view utf8Text, bool isError = false);

// The note at the end of row 25 for a ROM opened for reading only (UTF-8).
inline constexpr std::string_view kReadOnlyNote = "schreibgeschützt";
// What a command that would write a read-only ROM says instead (UTF-8).
// Row 25 when another Vexilor writes the ROM (the pid, when known, follows).
inline constexpr std::string_view kRomInUseMessage = "ROM wird von einem anderen Vexilor benutzt";
inline constexpr std::string_view kRomChangedMessage = "Die ROM wurde von außen verändert";
inline constexpr std::string_view kRomReadOnlyMessage = "Die ROM ist schreibgeschützt: nichts geschrieben.";
// Column 80 of a clipped row whose text was cut: "»" in code page 437.
inline constexpr unsigned char kClipMarker = 0xAF;
// Throws away one waiting key press, if any.
void discardPendingKey(Program& program);

// Draws one row (hex part and text column) at the screen cursor; highlight is
// the byte column 1..16 drawn as the cursor, 0 for none.
void drawRow(Program& program, std::span<const std::uint8_t> bytes, int highlight);
void drawTextColumn(Program& program, std::span<const std::uint8_t> bytes, int highlight);
// The items drawTextColumn writes, in order, appended to out.
void decodeTextColumn(const TableSet& tables, RowBytes bytes, int highlight, std::vector<TextItem>& out);
// The same from a row's bytes and those after it, as many as a TFS table's
// longest key and a linked entry's parameters may need (kUnitLookahead).
void decodeTextColumn(const TableSet& tables, std::span<const std::uint8_t> bytes, int highlight,
                      std::vector<TextItem>& out);
// Bytes read after a row for a TFS table's units that begin in it.
inline constexpr int kUnitLookahead = 64;

// Status row 23 as written (cut after column 80): the cursor address in hex and decimal.
std::string addressLine(std::int64_t address);

}  // namespace vexilor
