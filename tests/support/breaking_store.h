#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/fatal.h"
#include "console/files.h"

namespace vexilor::testing {

// Bytes in memory whose n-th write breaks off halfway with "Disk full" (0: none
// does), to show that a whole-or-nothing write puts everything back.
class BreakingStore final : public ByteStore {
 public:
  BreakingStore(std::vector<std::uint8_t> bytes, int failingWrite) : inner_(std::move(bytes)), failingWrite_(failingWrite) {}
  std::int64_t length() const override { return inner_.length(); }
  void readAt(Position position, std::span<std::uint8_t> out) override { inner_.readAt(position, out); }
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override {
    if (++writes_ == failingWrite_) {
      inner_.writeAt(position, bytes.first(bytes.size() / 2));
      throw FatalError(fatal::kDiskFull, "test");
    }
    inner_.writeAt(position, bytes);
  }
  void flush() override {}
  void truncate(std::int64_t length) override { inner_.truncate(length); }
  const std::vector<std::uint8_t>& bytes() const { return inner_.bytes(); }

 private:
  MemoryStore inner_;
  int failingWrite_;
  int writes_ = 0;
};

}  // namespace vexilor::testing
