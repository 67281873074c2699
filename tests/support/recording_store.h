#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/files.h"

namespace vexilor::testing {

// Bytes in memory that count how they are read: how often, how much, and how
// many reads went to a buffer or a file offset off a page boundary.
class RecordingStore final : public ByteStore {
 public:
  explicit RecordingStore(std::vector<std::uint8_t> bytes) : inner_(std::move(bytes)) {}
  std::int64_t length() const override { return inner_.length(); }
  void readAt(Position position, std::span<std::uint8_t> out) override {
    bytesRead += static_cast<std::int64_t>(out.size());
    ++reads;
    if (reinterpret_cast<std::uintptr_t>(out.data()) % kMemoryPageBytes != 0) ++unalignedBuffers;
    if ((position - 1) % static_cast<Position>(kMemoryPageBytes) != 0) ++unalignedOffsets;
    inner_.readAt(position, out);
  }
  void writeAt(Position, std::span<const std::uint8_t>) override { ADD_FAILURE() << "a read-only use wrote"; }

  std::int64_t bytesRead = 0;
  int reads = 0;
  int unalignedBuffers = 0;
  int unalignedOffsets = 0;

 private:
  MemoryStore inner_;
};

}  // namespace vexilor::testing
