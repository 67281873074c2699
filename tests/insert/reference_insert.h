#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/text_codec.h"
#include "insert/insert_encoder.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor::testing {

// The insertion as a plain per-character procedure: a read for every character,
// a scan of the slots for every unit and a write for every byte, in the order of
// its steps. Where the fast encoder refuses, this one notes the first such fault
// and goes on (the pointer cut or written as zero).
// One guard keeps it finite: pairs are not tried past the source's end, where a
// pair of two zero bytes would otherwise match for ever. A character is one of
// the active table's encoding, read byte by byte; one that is invalid is noted
// and read as its first byte.
inline std::optional<InsertRefusalReason> referenceInsertText(const TableSet& tables, ByteStore& source,
                                                              Position first, Position last,
                                                              ByteStore& destination, std::int64_t startOffset) {
  const TranslationTable& table = tables.active();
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
  const TextEncoding encoding = table.encoding;
  // The bytes of the character at a position, and whether it is one.
  auto characterAt = [&](Position at, bool* valid = nullptr) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(source.byteAt(at + i));
    const DecodedCharacter d = decodeCharacter(bytes, encoding);
    if (valid) *valid = d.valid;
    return bytes.substr(0, d.length);
  };
  auto skipCharacters = [&](Position at, int count) {
    for (int i = 0; i < count; ++i) at += static_cast<Position>(characterAt(at).size());
    return at;
  };
  auto isOneCharacter = [&](const std::string& text) {
    const DecodedCharacter d = decodeCharacter(text, encoding);
    return !text.empty() && d.valid && d.length == text.size();
  };
  auto twoCharacterValue = [&](Position at) {
    std::string digits;
    digits += static_cast<char>(source.byteAt(at));
    digits += static_cast<char>(source.byteAt(at + 1));
    return static_cast<std::uint8_t>(hexToNumber(digits));
  };

  if (tables.pointerTableStart != 0) appendPointer();
  while (sourcePosition <= last) {
    bool valid = true;
    const std::string unit = characterAt(sourcePosition, &valid);
    if (!valid) note(InsertRefusalReason::InvalidSequence);
    const auto unitChar = static_cast<std::uint8_t>(unit[0]);
    sourcePosition += static_cast<Position>(unit.size());
    std::uint8_t byte = 0x20;
    bool inSlot = false;
    // A line end for a table without a line-break code is formatting: no byte.
    const bool silentLineEnd = unitChar == 0x0D && table.lineBreakSlot1 <= 0;
    if (silentLineEnd) sourcePosition = skipCharacters(sourcePosition, 1);
    for (int slot = 1; slot <= kInsertSingleSlotBound && !silentLineEnd; ++slot) {
      const std::string& text = table.singleText[slot];
      if (!isOneCharacter(text)) continue;
      if (unitChar == 0x0D) {
        byte = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
        sourcePosition = skipCharacters(sourcePosition, 1);
        inSlot = true;
        break;
      }
      if (text == unit) {
        byte = static_cast<std::uint8_t>(hexToNumber(table.singleHex[slot]));
        inSlot = true;
        break;
      }
    }
    // A character no slot has: the lowest two-byte entry whose text is exactly it.
    int entryPair = -1;
    if (!inSlot && valid && unitChar != 0x0A && unitChar != '<' && !silentLineEnd) {
      for (int j = 1; j <= tables.multiScanCount(); ++j) {
        const MultiByteEntry& entry = tables.multiEntries[j];
        if (entry.hex.size() != 4 || !isHexText(entry.hex)) continue;
        const auto text = convertTableText(entry.text, entry.encoding, encoding);
        if (!text || *text != unit || !isOneCharacter(*text)) continue;
        const int value = static_cast<int>(hexToNumber(entry.hex));
        if (entryPair < 0 || value < entryPair) entryPair = value;
      }
    }
    if (entryPair >= 0) {
      write(static_cast<std::uint8_t>(entryPair >> 8));
      write(static_cast<std::uint8_t>(entryPair & 0xFF));
    } else if (unitChar != 0x0A && unitChar != '<' && !silentLineEnd) {
      write(byte);
    }
    if (unitChar == '<') {
      switch (source.byteAt(sourcePosition)) {
        case '$':
          write(twoCharacterValue(sourcePosition + 1));
          sourcePosition = skipCharacters(sourcePosition, 4);
          break;
        case 'E':
          // Without an end code the tag ends the string and writes no byte.
          if (table.endSlot1 > 0) write(static_cast<std::uint8_t>(table.endSlot1 - 1));
          sourcePosition = skipCharacters(sourcePosition, 6);
          if (tables.pointerTableStart != 0 && sourceLength > sourcePosition + 7) appendPointer();
          break;
        case 'L':
          write(0x18);
          write(twoCharacterValue(skipCharacters(sourcePosition, 5)));
          sourcePosition = skipCharacters(sourcePosition, 8);
          break;
        case 'D':
          pairMode = !pairMode;
          sourcePosition = skipCharacters(sourcePosition, 6);
          break;
        default:
          break;
      }
    }
    while (pairMode && sourcePosition <= sourceLength) {
      bool firstValid = true;
      bool secondValid = true;
      const std::string one = characterAt(sourcePosition, &firstValid);
      const std::string two = characterAt(sourcePosition + static_cast<Position>(one.size()), &secondValid);
      if (!firstValid || !secondValid) break;
      const std::string pair = one + two;
      int found = 0;
      for (int slot = 1; slot <= tables.singleScanCount && found == 0; ++slot)
        if (table.singleText[slot] == pair) found = slot;
      if (found == 0) break;
      write(static_cast<std::uint8_t>(hexToNumber(table.singleHex[found])));
      sourcePosition += static_cast<Position>(pair.size());
    }
  }
  if (tables.pointerTableStart != 0) {
    destination.writeAt(tables.pointerTableStart,
                        std::span(reinterpret_cast<const std::uint8_t*>(pointerList.data()), pointerList.size()));
  }
  return fault;
}

}  // namespace vexilor::testing
