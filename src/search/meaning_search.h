#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/files.h"
#include "search/scan.h"
#include "tables/table_set.h"

namespace vexilor {

// The longest text, in bytes of the table's encoding, that a search by meaning takes.
inline constexpr std::size_t kMeaningTextLimit = 255;

// One unit of the text as the page decodes it: a byte pair of the two-byte list
// first, else the single byte. A byte without an entry reads as the page's "#"
// but is no text: no place of a search reaches across it.
struct PageUnit {
  int size = 1;           // bytes: 1, or 2 for a pair
  std::string_view text;  // the table text (line-break, end and control codes included)
  bool known = true;      // false for a byte without an entry
};

// The unit that starts with byte; following is the byte after it, if the
// decoded stretch holds one (a pair needs both bytes).
PageUnit pageUnit(const TableSet& tables, std::uint8_t byte, std::optional<std::uint8_t> following);

// A place where the text stands: the units from position up to end - 1 spell
// it (the first and the last of them may hold more than the text).
struct MeaningHit {
  Position position = 0;  // the first byte of the unit in which the text begins
  Position end = 0;       // the byte after the unit in which it ends
};

// Called with each place in ROM order; returning false stops the search.
using MeaningHitReceiver = std::function<bool(const MeaningHit&)>;

// Decodes rom from decodeStart to last (1-based, inclusive) with the active
// table as the page does, unit after unit, and reports every place at or after
// from where the decoded text contains text (bytes in the table's encoding;
// texts in Shift-JIS match whole characters only). Places are reported once
// each, however often the text begins inside the same unit. An empty text, or
// one longer than kMeaningTextLimit, finds nothing. Needs the tables' lookup
// indices (buildIndices). One pass in large reads; a vectorised prefilter
// picks the stretches the automaton decodes. No screen.
void findEveryMeaning(const TableSet& tables, ByteStore& rom, std::string_view text, Position decodeStart,
                      Position from, Position last, const MeaningHitReceiver& onHit,
                      const ScanProgress& progress = {});

// The same places through the automaton alone, every unit decoded: the scan
// as it was before its prefilter, kept to check the prefiltered one against.
void findEveryMeaningUnfiltered(const TableSet& tables, ByteStore& rom, std::string_view text,
                                Position decodeStart, Position from, Position last, const MeaningHitReceiver& onHit);

// The first place at or after from, or nothing.
std::optional<MeaningHit> findMeaning(const TableSet& tables, ByteStore& rom, std::string_view text,
                                      Position decodeStart, Position from, Position last,
                                      const ScanProgress& progress = {});

}  // namespace vexilor
