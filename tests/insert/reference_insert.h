#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/files.h"
#include "insert/insert_encoder.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor::testing {

// The insertion as a plain per-character procedure: a read for every character,
// a scan of the slots for every unit and a write for every byte, in the order of
// its steps. Where the fast encoder refuses, this one notes the first such fault
// and goes on (the pointer cut or written as zero).
// One guard keeps it finite: pairs are not tried past the source's end, where a
// pair of two zero bytes would otherwise match for ever.
inline std::optional<InsertRefusalReason> referenceInsertText(const TableSet& tables, ByteStore& source,
                                                              Position first, Position last,
                                                              ByteStore& destination, std::int64_t startOffset) {
  const TranslationTable& table = tables.active;
  std::optional<InsertRefusalReason> fault;
  auto note = [&](InsertRefusalReason reason) {
    if (!fault) fault = reason;
  };
  if (first >= last) return fault;

  const std::int64_t sourceLength = source.length();
  Position sourcePosition = first;
  std::int64_t destinationOffset = startOffset;
  bool pairMode = false;
  std::string pointerList;
  auto write = [&](std::uint8_t byte) {
    destination.writeAt(destinationOffset + 1, std::span(&byte, 1));
    ++destinationOffset;
  };
  auto appendPointer = [&] {
    std::int64_t value = 0;
    if (tables.pointerOffset == 0) {
      value = destinationOffset - startOffset;
      if (value >= 65536) note(InsertRefusalReason::PointerTooFar);
      value %= 65536;
    } else if (tables.pointerOffset > 0) {
      value = ((destinationOffset - tables.pointerOffset) % 65536 + 65536) % 65536;
    } else {
      note(InsertRefusalReason::NegativePointerOffset);
    }
    pointerList += static_cast<char>(value & 0xFF);
    pointerList += static_cast<char>((value >> 8) & 0xFF);
  };
  auto twoCharacterValue = [&](Position at) {
    std::string digits;
    digits += static_cast<char>(source.byteAt(at));
    digits += static_cast<char>(source.byteAt(at + 1));
    return static_cast<std::uint8_t>(hexToNumber(digits));
  };

  std::uint8_t currentChar = source.byteAt(sourcePosition);
  if (tables.pointerTableStart != 0) appendPointer();
  while (sourcePosition <= last) {
    const std::uint8_t unitChar = currentChar;
    ++sourcePosition;
    std::uint8_t byte = 0x20;
    // A line end for a table without a line-break code is formatting: no byte.
    const bool silentLineEnd = unitChar == 0x0D && table.lineBreakSlot1 <= 0;
    if (silentLineEnd) ++sourcePosition;
    for (int slot = 1; slot <= kInsertSingleSlotBound && !silentLineEnd; ++slot) {
      const std::string& text = table.singleText[slot];
      if (text.size() != 1) continue;
      if (unitChar == 0x0D) {
        byte = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
        ++sourcePosition;
        break;
      }
      if (static_cast<std::uint8_t>(text[0]) == unitChar) {
        byte = static_cast<std::uint8_t>(hexToNumber(table.singleHex[slot]));
        break;
      }
    }
    if (unitChar != 0x0A && unitChar != '<' && !silentLineEnd) write(byte);
    currentChar = source.byteAt(sourcePosition);
    if (unitChar == '<') {
      switch (currentChar) {
        case '$':
          write(twoCharacterValue(sourcePosition + 1));
          sourcePosition += 4;
          break;
        case 'E':
          // Without an end code the tag ends the string and writes no byte.
          if (table.endSlot1 > 0) write(static_cast<std::uint8_t>(table.endSlot1 - 1));
          sourcePosition += 6;
          if (tables.pointerTableStart != 0 && sourceLength > sourcePosition + 7) appendPointer();
          break;
        case 'L':
          write(0x18);
          write(twoCharacterValue(sourcePosition + 5));
          sourcePosition += 8;
          break;
        case 'D':
          pairMode = !pairMode;
          sourcePosition += 6;
          break;
        default:
          break;
      }
      currentChar = source.byteAt(sourcePosition);
    }
    while (pairMode && sourcePosition <= sourceLength) {
      std::string pair;
      pair += static_cast<char>(source.byteAt(sourcePosition));
      pair += static_cast<char>(source.byteAt(sourcePosition + 1));
      int found = 0;
      for (int slot = 1; slot <= tables.singleScanCount && found == 0; ++slot)
        if (table.singleText[slot] == pair) found = slot;
      if (found == 0) break;
      write(static_cast<std::uint8_t>(hexToNumber(table.singleHex[found])));
      sourcePosition += 2;
      currentChar = source.byteAt(sourcePosition);
    }
  }
  if (tables.pointerTableStart != 0) {
    destination.writeAt(tables.pointerTableStart,
                        std::span(reinterpret_cast<const std::uint8_t*>(pointerList.data()), pointerList.size()));
  }
  return fault;
}

}  // namespace vexilor::testing
