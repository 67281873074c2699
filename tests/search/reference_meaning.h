#pragma once

#include <string>
#include <vector>

#include "console/files.h"
#include "console/text_codec.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor::testing {

// The plain way: decode unit after unit as the page does (the pair list scanned
// in order, then the slot of the byte), join the texts between bytes without an
// entry, decode them into characters and look for the text's characters at
// every character.
// Code page 437 compares bytes: the glyph table shows 0x00 and 0x20 alike as a
// blank, but a text with a zero byte does not read as one with a blank.
inline std::u32string referenceCharacters(const std::string& bytes, TextEncoding encoding) {
  if (encoding != TextEncoding::Cp437) return decodeText(bytes, encoding);
  std::u32string characters;
  for (unsigned char b : bytes) characters += static_cast<char32_t>(b);
  return characters;
}

inline std::vector<Position> referencePlaces(const TableSet& tables, const std::vector<std::uint8_t>& rom, const std::string& text,
                                      Position decodeStart, Position from, Position last) {
  const TranslationTable& table = tables.active();
  const std::u32string wanted = referenceCharacters(text, table.encoding);
  std::vector<Position> places;
  if (wanted.empty()) return places;
  std::u32string run;
  std::vector<Position> unitOf;  // the unit of each character of run
  auto search = [&] {
    for (std::size_t at = 0; at + wanted.size() <= run.size(); ++at) {
      if (run.compare(at, wanted.size(), wanted) != 0) continue;
      const Position place = unitOf[at];
      if (place >= from && (places.empty() || places.back() != place)) places.push_back(place);
    }
    run.clear();
    unitOf.clear();
  };
  Position p = decodeStart;
  while (p <= last) {
    const std::uint8_t b = rom[static_cast<std::size_t>(p - 1)];
    std::string unitText;
    int size = 1;
    bool known = true;
    bool pair = false;
    if (p + 1 <= last) {
      const std::string key = byteToHex(b) + byteToHex(rom[static_cast<std::size_t>(p)]);
      for (int j = 1; j <= tables.multiScanCount(); ++j) {
        if (tables.multiEntries[j].hex == key) {
          unitText = tables.multiEntries[j].text;
          size = 2;
          pair = true;
          break;
        }
      }
    }
    if (!pair) {
      const int v = b + 1;
      const bool code = v == table.lineBreakSlot1 || v == table.lineBreakSlot2 || v == table.endSlot1 ||
                        v == table.endSlot2;
      if (!code && table.singleHex[v].empty()) known = false;
      else unitText = table.singleText[v];
    }
    if (!known) {
      search();
    } else {
      const std::u32string characters = referenceCharacters(unitText, table.encoding);
      run += characters;
      unitOf.insert(unitOf.end(), characters.size(), p);
    }
    p += size;
  }
  search();
  return places;
}

}  // namespace vexilor::testing
