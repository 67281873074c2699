#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/table_set.h"

namespace vexilor {

// One unit the page can decode: its key bytes and its text. Units without an
// entry are not listed.
struct SpellingUnit {
  std::string key;
  std::string text;
};

// Every unit of the active table, read by the one unit rule: classic, its
// singles and then the shared pair list; TFS, every entry of the file's table
// by its key (a linked entry's label, then each parameter byte as a unit of
// one byte that reads as its <$XX> tag: every reading of the bytes is among
// those the list allows). Nothing when the list cannot hold every reading: a
// TFS table that switches (see spellingUnitsHoldEveryReading).
std::vector<SpellingUnit> tableUnits(const TableSet& tables);

// Whether tableUnits lists every reading of the active table's bytes: not for
// a TFS table whose file's table has a switch, whose units depend on what came
// before them.
bool spellingUnitsHoldEveryReading(const TableSet& tables);

// A set of byte values.
using ByteClass = std::array<std::uint64_t, 4>;

inline bool classHas(const ByteClass& c, std::uint8_t b) { return (c[b >> 6] >> (b & 63) & 1) != 0; }

// What the prefilter of find by meaning tests, per byte k of the text: classes
// of the first bytes of units (numbered into classes; -1 for none). A place
// begins in a unit whose text ends with the text's first r bytes (or holds the
// whole text), goes on through units whose texts are the text's next bytes,
// and ends in a unit whose text begins with the rest. So:
// - entry[r] (1 <= r < length): a unit whose text ends with the text's first
//   r bytes; entry[length]: a unit whose text holds the whole text;
// - start[k] (k >= 1): a unit whose text and the text from byte k on agree as
//   far as the shorter goes, for the unit after the one of byte k - 1;
// - stay[k] (k >= 2): such a unit begun at some byte j, 1 <= j < k, whose text
//   holds the text's bytes j to k, for the text going on in the same unit;
// - longer[n] (n >= 2): the first byte of a unit of n key bytes or more, for
//   the step of n bytes to the next unit; -1 when none has n;
// - empty[n] (n >= 1): the first byte of a unit of n key bytes with an empty
//   text, which the text passes over between two units; -1 when none.
struct SpellingClasses {
  std::vector<ByteClass> classes;
  std::vector<int> entry;
  std::vector<int> start;
  std::vector<int> stay;
  std::vector<int> longer;
  std::vector<int> empty;
  std::size_t longestKey = 1;
  bool hasEmpty = false;
  ByteClass emptyStarts{};  // the first bytes of every unit with an empty text

  // The most bytes from the first unit of a place to the unit of its last text
  // byte, when no unit with an empty text stands between: every step to the
  // next unit is at most one key long. With such units, the most bytes from
  // one of them to the next, or to the place's ends.
  std::size_t reach(std::size_t textLength) const { return longestKey * (textLength - 1); }
};

// The classes for text over units; units of any key length.
SpellingClasses buildSpellingClasses(const std::vector<SpellingUnit>& units, std::string_view text);

}  // namespace vexilor
