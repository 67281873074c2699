#include "tables/line_end_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/aligned_buffer.h"
#include "console/fatal.h"

namespace vexilor {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 18;
constexpr const char* kLocation = "insertText";

// Reads the first length bytes of store block by block into block, handing each
// to take until it returns false. False when take stopped the reading.
template <typename Take>
bool readBlocks(ByteStore& store, std::int64_t length, AlignedBuffer& block, Take take) {
  for (Position position = 1; position <= length; position += static_cast<Position>(kBlock)) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - position + 1, kBlock));
    store.readAt(position, block.first(count));
    if (!take(std::span<const std::uint8_t>(block.data(), count))) return false;
  }
  return true;
}

}  // namespace

bool holdsCarriageReturn(ByteStore& store) {
  AlignedBuffer block(kBlock);
  return !readBlocks(store, store.length(), block, [](std::span<const std::uint8_t> bytes) {
    return std::memchr(bytes.data(), kCr, bytes.size()) == nullptr;
  });
}

std::vector<std::uint8_t> withCrLfLineEnds(std::vector<std::uint8_t> bytes, bool* mended) {
  MemoryStore raw(std::move(bytes));
  const bool mend = !holdsCarriageReturn(raw);
  if (mended) *mended = mend;
  if (!mend) return raw.bytes();
  LfAsCrLfSource source(raw);
  std::vector<std::uint8_t> read(static_cast<std::size_t>(source.length()));
  if (!read.empty()) source.readAt(1, read);
  return read;
}

LfAsCrLfSource::LfAsCrLfSource(ByteStore& raw) : raw_(raw), rawLength_(raw.length()), block_(kBlock) {
  std::int64_t lineFeeds = 0;
  readBlocks(raw_, rawLength_, block_, [&](std::span<const std::uint8_t> bytes) {
    lineFeeds += std::count(bytes.begin(), bytes.end(), kLf);
    return true;
  });
  length_ = rawLength_ + lineFeeds;
}

void LfAsCrLfSource::readAt(Position position, std::span<std::uint8_t> out) {
  if (position <= 0) throw FatalError(fatal::kBadRecordNumber, kLocation);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  // The last position is the last raw byte (an LF's LF, or the byte itself):
  // looking at it needs no walk from the start.
  if (position == length_ && !out.empty()) {
    out[0] = raw_.byteAt(rawLength_);
    return;
  }
  if (position < markPosition_) {
    markRaw_ = 1;
    markPosition_ = 1;
  }
  Position raw = markRaw_;
  Position at = markPosition_;  // position of the first character of raw byte `raw`
  bool marked = false;
  std::size_t filled = 0;
  while (filled < out.size() && raw <= rawLength_) {
    // From the start of raw's page, so the file is read at page offsets.
    const Position from = pageStartOf(raw);
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(rawLength_ - from + 1, kBlock));
    raw_.readAt(from, block_.first(count));
    for (auto i = static_cast<std::size_t>(raw - from); i < count && filled < out.size(); ++i, ++raw) {
      const std::uint8_t byte = block_.data()[i];
      const Position width = byte == kLf ? 2 : 1;
      if (at + width <= position) {
        at += width;
        continue;
      }
      if (!marked) {
        markRaw_ = raw;
        markPosition_ = at;
        marked = true;
      }
      if (byte == kLf) {
        if (at >= position) out[filled++] = kCr;
        if (filled < out.size()) out[filled++] = kLf;
      } else {
        out[filled++] = byte;
      }
      at += width;
    }
  }
}

void LfAsCrLfSource::writeAt(Position, std::span<const std::uint8_t>) {
  throw FatalError(fatal::kAccessError, kLocation);
}

void LfAsCrLfSource::truncate(std::int64_t) { throw FatalError(fatal::kAccessError, kLocation); }

}  // namespace vexilor
