#pragma once

#include <cstdint>
#include <vector>

#include "console/files.h"
#include "search/scan.h"
#include "tables/table_set.h"

namespace vexilor {

// A stretch that reads as text through the table.
struct TextRegion {
  Position first = 0;  // 1-based, inclusive
  Position last = 0;
  std::int64_t letters = 0;  // units whose text holds a letter
  double score = 0;          // larger is likelier text
};

struct TextMap {
  std::int64_t blockSize = 0;
  // Per block: the share of its bytes that lie in text runs, 0 to 1.
  std::vector<double> blockShares;
  // Every region, likeliest first.
  std::vector<TextRegion> regions;
};

// The block size that draws a ROM of length bytes in at most about a thousand
// blocks: a power of two, 16 at least.
std::int64_t defaultMapBlock(std::int64_t length);

// Decodes the whole ROM as the page does (the one unit rule of tables/; TFS:
// the longest key at each place, an end token starts the next string in the
// file's own table, as in the dump) and scores where it reads as text:
// runs of printable table texts (line-break and end codes and texts without
// characters may stand between them) of at least four units with a letter in
// most of them. A run is not text when its bytes climb by one or repeat with a
// short period too often (tile numbers, tables of values), and a byte repeated
// eight times or more ends a run (padding, even when it is the end code). Runs
// less than 16 bytes apart make one region; a region's score is its letters
// weighted by their share of its printable units. Reads the ROM once in large
// blocks.
TextMap mapText(const TableSet& tables, ByteStore& rom, std::int64_t blockSize, const ScanProgress& progress = {});

}  // namespace vexilor
