#pragma once

#include <cstdint>
#include <span>

#include "console/aligned_buffer.h"
#include "console/files.h"

namespace vexilor {

// The bytes of a line end in table files, dumps and texts to insert.
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kLf = 0x0A;

// True when the store holds at least one CR byte (read in large blocks).
bool holdsCarriageReturn(ByteStore& store);

// Bytes in memory as they are read: unchanged when they hold a CR, else with
// every LF read as CR LF (LfAsCrLfSource). mended tells which.
std::vector<std::uint8_t> withCrLfLineEnds(std::vector<std::uint8_t> bytes, bool* mended = nullptr);

// A text without any CR byte, read as if every LF were CR LF: the line ends that
// Linux editors write come out as the dump's. Read-only; reads past the end give
// zero bytes. Reads that move forward cost one pass over the text.
class LfAsCrLfSource final : public ByteStore {
 public:
  explicit LfAsCrLfSource(ByteStore& raw);

  std::int64_t length() const override { return length_; }
  void readAt(Position position, std::span<std::uint8_t> out) override;
  // Never written: a write or a cut is a program error, reported as an access error.
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override;
  void flush() override {}
  void truncate(std::int64_t length) override;

 private:
  ByteStore& raw_;
  std::int64_t rawLength_;
  std::int64_t length_;
  // Where the last read began: the raw byte and the position of its first character.
  Position markRaw_ = 1;
  Position markPosition_ = 1;
  AlignedBuffer block_;
};

}  // namespace vexilor
