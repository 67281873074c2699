#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "console/files.h"

namespace vexilor {

// Bytes read at once by the scan. A quarter MiB stays in the processor's cache
// between the read and the filter, which a larger block does not.
inline constexpr std::size_t kScanBlockBytes = std::size_t{1} << 18;

// Told the position the scan has reached, before each block is read.
using ScanProgress = std::function<void(Position reached)>;

// Reads rom from the page that holds first up to lastCandidate + span in blocks
// of kScanBlockBytes, each read to a page boundary of a page-aligned buffer and
// of the file, and hands on the candidates first..lastCandidate in order:
// visit(blockStart, data, candidates) gets data holding candidates + span bytes
// from blockStart on (so a text starting there is there whole), until it returns
// false. progress hears the position each read starts at (first for the first).
using ScanBlockVisitor = std::function<bool(Position blockStart, const std::uint8_t* data, std::size_t candidates)>;
void scanBlocks(ByteStore& rom, Position first, Position lastCandidate, std::size_t span,
                const ScanProgress& progress, const ScanBlockVisitor& visit);

// The first position P at or after windowStart where the text stands in the
// first romLength bytes of rom: byte k of the text at P + (k - 1) * step, step 2
// in 16-bit mode, else 1. Bytes past romLength never match. Nothing is found
// when windowStart > romLength - 1 or the text is empty. One pass over the
// file in large blocks; no screen.
std::optional<Position> findText(ByteStore& rom, std::span<const std::uint8_t> text, Position windowStart,
                                 bool sixteenBit, std::int64_t romLength, const ScanProgress& progress = {});

// The same search inside one buffer: the first offset o < candidates at which
// the text stands (data holds candidates + span bytes), or nothing.
std::optional<std::size_t> findInBlock(const std::uint8_t* data, std::size_t candidates,
                                       std::span<const std::uint8_t> text, std::size_t step);

}  // namespace vexilor
