#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "console/files.h"
#include "insert/insert_encoder.h"
#include "search/scan.h"
#include "tables/table_set.h"

namespace vexilor {

// The bytes that a text in the dump's format stands for: encoded through the
// active table as an insertion encodes a text file, LF-only line ends mended as
// there, but without a pointer table. Every character counts (an insertion file
// loses its last one). The encoder's refusals (an "<E" tag without an end code)
// come back as they are.
InsertEncoding encodeSearchText(const TableSet& tables, std::string_view text);

// Called with each hit in ROM order; returning false stops the search.
using HitReceiver = std::function<bool(Position hit)>;

// Every place that S and then R, pressed again and again, would show for text:
// each hit is the first one at or after the byte behind the one before, and R
// stops once its start would lie beyond the last byte but one. One pass over the
// ROM in the scan engine's blocks, however many hits there are.
void findEveryHit(ByteStore& rom, std::span<const std::uint8_t> text, bool sixteenBit, std::int64_t romLength,
                  const HitReceiver& onHit, const ScanProgress& progress = {});

}  // namespace vexilor
