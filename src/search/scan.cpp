#include "search/scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
  for (; i + kChunk <= candidates; i += kChunk) {
    std::uint8_t flags[kChunk];
    std::uint8_t any = 0;
    for (std::size_t j = 0; j < kChunk; ++j) {
      std::uint8_t flag = static_cast<std::uint8_t>((data[i + j] == first) & (data[i + j + span] == last));
      flags[j] = flag;
      any |= flag;
    }
    if (any == 0) continue;
    for (std::size_t j = 0; j < kChunk; ++j)
      if (flags[j] != 0 && matchesAt(data + i + j, text, step)) return i + j;
  }
  for (; i < candidates; ++i)
    if (data[i] == first && matchesAt(data + i, text, step)) return i;
  return std::nullopt;
}

void scanBlocks(ByteStore& rom, Position first, Position lastCandidate, std::size_t span,
                const ScanProgress& progress, const ScanBlockVisitor& visit) {
  std::vector<std::uint8_t> buffer;
  for (Position blockStart = std::max<Position>(first, 1); blockStart <= lastCandidate;) {
    if (progress) progress(blockStart);
    const auto candidates =
        static_cast<std::size_t>(std::min<std::int64_t>(kScanBlockBytes, lastCandidate - blockStart + 1));
    buffer.resize(candidates + span);
    rom.readAt(blockStart, buffer);
    if (!visit(blockStart, buffer.data(), candidates)) return;
    blockStart += static_cast<Position>(candidates);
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
