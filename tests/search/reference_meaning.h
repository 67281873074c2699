#pragma once

#include <algorithm>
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

// The decoded text between two bytes without an entry, each character with
// the unit it came from; search() adds the places of wanted in it and starts
// the next run.
struct ReferenceRun {
  std::u32string run;
  std::vector<Position> unitOf;
  void add(const std::u32string& characters, Position unit) {
    run += characters;
    unitOf.insert(unitOf.end(), characters.size(), unit);
  }
  void search(const std::u32string& wanted, Position from, std::vector<Position>& places) {
    for (std::size_t at = 0; at + wanted.size() <= run.size(); ++at) {
      if (run.compare(at, wanted.size(), wanted) != 0) continue;
      const Position place = unitOf[at];
      if (place >= from && (places.empty() || places.back() != place)) places.push_back(place);
    }
    run.clear();
    unitOf.clear();
  }
};

inline std::vector<Position> referencePlaces(const TableSet& tables, const std::vector<std::uint8_t>& rom, const std::string& text,
                                      Position decodeStart, Position from, Position last) {
  const TranslationTable& table = tables.active();
  const std::u32string wanted = referenceCharacters(text, table.encoding);
  std::vector<Position> places;
  if (wanted.empty()) return places;
  ReferenceRun run;
  auto search = [&] { run.search(wanted, from, places); };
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
      run.add(referenceCharacters(unitText, table.encoding), p);
    }
    p += size;
  }
  search();
  return places;
}

// The plain way through a TFS table: at each place every entry of the
// current table is tried and the longest key wins (the later line of two);
// switches as the abcde rule has them (N matches in the other table, 0 as long
// as it matches, -1 back to the file's table at the first miss), 64 deep at
// most; a linked entry reads as its label and a <$XX> tag per parameter byte;
// an end token starts the next string in the file's table. The texts as the
// page shows them are joined between bytes without an entry and searched.
inline std::vector<Position> referenceTfsPlaces(const TableSet& tables, const std::vector<std::uint8_t>& rom,
                                                const std::string& text, Position decodeStart, Position from,
                                                Position last) {
  const TranslationTable& table = tables.active();
  const TfsTables& file = *table.tfs;
  const std::u32string wanted = referenceCharacters(text, table.encoding);
  std::vector<Position> places;
  if (wanted.empty()) return places;
  ReferenceRun run;
  auto search = [&] { run.search(wanted, from, places); };
  auto add = [&](const std::string& unitText, Position p) { run.add(referenceCharacters(unitText, table.encoding), p); };
  struct Level {
    int table;
    int left;
    int count;
  };
  std::vector<Level> levels;  // the switches taken; the current table is the last one's
  auto current = [&] { return levels.empty() ? 0 : levels.back().table; };
  Position p = decodeStart;
  while (p <= last) {
    const TfsEntry* best = nullptr;
    for (const TfsEntry& e : file.tables[static_cast<std::size_t>(current())].entries) {
      if (e.key.empty() || (best != nullptr && e.key.size() < best->key.size())) continue;
      if (p + static_cast<Position>(e.key.size()) - 1 > last) continue;
      if (std::equal(e.key.begin(), e.key.end(), rom.begin() + (p - 1),
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        best = &e;
    }
    if (best == nullptr) {
      if (levels.empty()) {
        search();
        ++p;
      } else if (levels.back().count == -1) {
        levels.clear();
      } else {
        levels.pop_back();
      }
      continue;
    }
    const Position at = p;
    add(best->shown, at);
    p += static_cast<Position>(best->key.size());
    if (best->kind == TfsKind::Linked)
      for (int k = 0; k < best->count; ++k, ++p)
        if (p <= last) add(byteToHex(rom[static_cast<std::size_t>(p - 1)]).insert(0, "<$") + ">", at);
    if (!levels.empty() && levels.back().count > 0 && --levels.back().left == 0) levels.pop_back();
    if (best->kind == TfsKind::Switch && best->targetTable >= 0 && levels.size() < 64)
      levels.push_back({best->targetTable, best->count, best->count});
    if (best->kind == TfsKind::End) levels.clear();
  }
  search();
  return places;
}

}  // namespace vexilor::testing
