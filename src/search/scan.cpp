#include "search/scan.h"

#include <algorithm>
#include <cstring>

#include "console/aligned_buffer.h"

namespace vexilor {
namespace {

// Candidates are tested in chunks: a position can only match when its first
// byte and the byte where the text's last byte goes both match. The loop over a
// chunk has no branches, so the compiler turns it into vector compares.
constexpr std::size_t kChunk = 64;

bool matchesAt(const std::uint8_t* p, std::span<const std::uint8_t> text, std::size_t step) {
  for (std::size_t k = 1; k < text.size(); ++k)
    if (p[k * step] != text[k]) return false;
  return true;
}

// The first chunk from i on (whole chunks before candidates) with a position
// whose first byte and the byte at span after it match first and last; i past
// the last whole chunk when there is none. Built for AVX2 too, picked at start.
[[gnu::target_clones("avx2", "default")]] std::size_t nextFlaggedChunk(const std::uint8_t* data, std::size_t i,
                                                                        std::size_t candidates, std::uint8_t first,
                                                                        std::uint8_t last, std::size_t span) {
  for (; i + kChunk <= candidates; i += kChunk) {
    std::uint8_t any = 0;
    for (std::size_t j = 0; j < kChunk; ++j)
      any |= static_cast<std::uint8_t>((data[i + j] == first) & (data[i + j + span] == last));
    if (any != 0) return i;
  }
  return i;
}

}  // namespace

std::optional<std::size_t> findInBlock(const std::uint8_t* data, std::size_t candidates,
                                       std::span<const std::uint8_t> text, std::size_t step) {
  if (text.empty() || candidates == 0) return std::nullopt;
  const std::uint8_t first = text.front();
  if (text.size() == 1) {
    const void* hit = std::memchr(data, first, candidates);
    if (hit == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
  }
  const std::uint8_t last = text.back();
  const std::size_t span = (text.size() - 1) * step;
  std::size_t i = 0;
  while (i + kChunk <= candidates) {
    i = nextFlaggedChunk(data, i, candidates, first, last, span);
    if (i + kChunk > candidates) break;
    for (std::size_t j = 0; j < kChunk; ++j)
      if (data[i + j] == first && data[i + j + span] == last && matchesAt(data + i + j, text, step)) return i + j;
    i += kChunk;
  }
  for (; i < candidates; ++i)
    if (data[i] == first && matchesAt(data + i, text, step)) return i;
  return std::nullopt;
}

void scanBlocks(ByteStore& rom, Position first, Position lastCandidate, std::size_t span,
                const ScanProgress& progress, const ScanBlockVisitor& visit) {
  first = std::max<Position>(first, 1);
  if (first > lastCandidate) return;
  // Each block is read to a page boundary of the buffer and of the file; the
  // last span bytes of the one before are carried to just in front of it, so a
  // text that starts near a block's end is still seen whole.
  const std::size_t head = roundUpToPage(span);
  AlignedBuffer buffer(head + kScanBlockBytes);
  std::uint8_t* const block = buffer.data() + head;
  const Position lastNeeded = lastCandidate + static_cast<Position>(span);
  Position readFrom = pageStartOf(first);
  Position next = first;     // the first candidate not yet handed on
  std::size_t carried = 0;   // bytes from next on, in front of the block
  while (next <= lastCandidate) {
    if (progress) progress(std::max(readFrom, first));
    const auto count = static_cast<std::size_t>(
        std::min<Position>(static_cast<Position>(kScanBlockBytes), lastNeeded - readFrom + 1));
    rom.readAt(readFrom, std::span(block, count));
    const std::uint8_t* const data = block - carried;
    const Position dataStart = readFrom - static_cast<Position>(carried);
    const Position dataEnd = readFrom + static_cast<Position>(count) - 1;
    const Position lastHere = std::min(lastCandidate, dataEnd - static_cast<Position>(span));
    const std::uint8_t* rest = data + (next - dataStart);
    if (lastHere >= next) {
      if (!visit(next, rest, static_cast<std::size_t>(lastHere - next + 1))) return;
      rest += lastHere - next + 1;
      next = lastHere + 1;
    }
    readFrom = dataEnd + 1;
    carried = static_cast<std::size_t>(dataEnd - next + 1);
    std::memmove(block - carried, rest, carried);
  }
}

std::optional<Position> findText(ByteStore& rom, std::span<const std::uint8_t> text, Position windowStart,
                                 bool sixteenBit, std::int64_t romLength, const ScanProgress& progress) {
  if (text.empty() || windowStart > romLength - 1) return std::nullopt;
  const std::size_t step = sixteenBit ? 2 : 1;
  const std::size_t span = (text.size() - 1) * step;
  // The last position whose bytes all lie inside the ROM.
  const Position lastCandidate = romLength - static_cast<std::int64_t>(span);
  std::optional<Position> hit;
  scanBlocks(rom, windowStart, lastCandidate, span, progress,
             [&](Position blockStart, const std::uint8_t* data, std::size_t candidates) {
               if (auto offset = findInBlock(data, candidates, text, step))
                 hit = blockStart + static_cast<Position>(*offset);
               return !hit;
             });
  return hit;
}

}  // namespace vexilor
