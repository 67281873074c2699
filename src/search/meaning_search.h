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

// A place where the text stands: the units from position up to end - 1 spell
// it (the first and the last of them may hold more than the text).
struct MeaningHit {
  Position position = 0;  // the first byte of the unit in which the text begins
  Position end = 0;       // the byte after the unit in which it ends
};

// Called with each place in ROM order; returning false stops the search.
using MeaningHitReceiver = std::function<bool(const MeaningHit&)>;

// Decodes rom from decodeStart to last (1-based, inclusive) with the active
// table as the page does, unit after unit (the one unit rule of tables/; TFS:
// a unit's text as the page shows it, a linked entry's label and a <$XX> tag
// for each parameter byte; an end token starts the next string in the file's
// own table), and reports every place at or after
// from where the decoded text contains text (bytes in the table's encoding;
// texts in Shift-JIS match whole characters only). Places are reported once
// each, however often the text begins inside the same unit. An empty text, or
// one longer than kMeaningTextLimit, finds nothing. Needs the tables' lookup
// indices (buildIndices). One pass in large reads; a vectorised prefilter
// picks the stretches the automaton decodes (not for a TFS table that
// switches, where every unit is decoded). No screen.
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
