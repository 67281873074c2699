#include "search/find_hits.h"

#include <algorithm>
#include <vector>

#include "tables/line_end_source.h"

namespace vexilor {

InsertEncoding encodeSearchText(const TableSet& tables, std::string_view text) {
  TableSet withoutPointers = tables;
  withoutPointers.pointerTableStart = 0;

  std::vector<std::uint8_t> bytes = withCrLfLineEnds(std::vector<std::uint8_t>(text.begin(), text.end()));
  // A lone LF behind the text encodes nothing, yet lets a text of one character
  // be encoded: the encoder writes nothing for a stretch that ends where it starts.
  bytes.push_back(0x0A);
  MemoryStore source(std::move(bytes));
  return encodeInsertion(withoutPointers, source, 1, source.length(), 0);
}

void findEveryHit(ByteStore& rom, std::span<const std::uint8_t> text, bool sixteenBit, std::int64_t romLength,
                  const HitReceiver& onHit, const ScanProgress& progress) {
  if (text.empty() || romLength - 1 < 1) return;
  const std::size_t step = sixteenBit ? 2 : 1;
  const auto span = static_cast<std::int64_t>((text.size() - 1) * step);
  const Position lastCandidate = romLength - span;
  scanBlocks(rom, 1, lastCandidate, static_cast<std::size_t>(span), progress,
             [&](Position blockStart, const std::uint8_t* data, std::size_t candidates) {
               for (std::size_t offset = 0; offset < candidates;) {
                 auto found = findInBlock(data + offset, candidates - offset, text, step);
                 if (!found) break;
                 const Position hit = blockStart + static_cast<Position>(offset + *found);
                 if (!onHit(hit)) return false;
                 // R starts at the byte after the hit, and finds nothing from beyond the last byte but one.
                 if (hit + 1 > romLength - 1) return false;
                 offset += *found + 1;
               }
               return true;
             });
}

}  // namespace vexilor
