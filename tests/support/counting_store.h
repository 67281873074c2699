#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/files.h"

namespace vexilor::testing {

// A store that counts what passes through it, and how aligned its reads are. It holds bytes in memory, or,
// made with a length, stands for a file of that size without holding it: the
// byte at position p is p * 7 (mod 256), and writes are counted but dropped.
class CountingStore final : public ByteStore {
 public:
  explicit CountingStore(std::vector<std::uint8_t> bytes) : memory_(MemoryStore(std::move(bytes))) {}
  explicit CountingStore(std::int64_t madeUpLength) : madeUpLength_(madeUpLength) {}

  std::int64_t length() const override { return memory_ ? memory_->length() : madeUpLength_; }
  void readAt(Position position, std::span<std::uint8_t> out) override {
    ++reads;
    bytesRead += static_cast<std::int64_t>(out.size());
    largestRead = std::max(largestRead, out.size());
    if (out.size() > 1) {
      if (reinterpret_cast<std::uintptr_t>(out.data()) % kMemoryPageBytes != 0) ++unalignedBuffers;
      if ((position - 1) % static_cast<Position>(kMemoryPageBytes) != 0) ++unalignedOffsets;
    }
    if (memory_) return memory_->readAt(position, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Position p = position + static_cast<Position>(i);
      out[i] = p <= madeUpLength_ ? static_cast<std::uint8_t>(p * 7) : 0;
    }
  }
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override {
    ++writes;
    if (memory_) memory_->writeAt(position, bytes);
  }
  void flush() override { ++flushes; }
  void truncate(std::int64_t length) override {
    ++truncates;
    if (memory_) memory_->truncate(length);
  }
  // The bytes held (empty for a made-up file).
  const std::vector<std::uint8_t>& bytes() const {
    static const std::vector<std::uint8_t> none;
    return memory_ ? memory_->bytes() : none;
  }

  int reads = 0;
  std::int64_t bytesRead = 0;
  std::size_t largestRead = 0;
  // Block reads into a buffer, or from a file offset, off a page boundary (a
  // look at a single byte is no block read).
  int unalignedBuffers = 0;
  int unalignedOffsets = 0;
  int writes = 0;
  int flushes = 0;
  int truncates = 0;

 private:
  std::optional<MemoryStore> memory_;
  std::int64_t madeUpLength_ = 0;
};

}  // namespace vexilor::testing
