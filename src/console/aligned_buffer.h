#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "console/files.h"

namespace vexilor {

// Block reads start their buffers and, where they can, their file offsets on
// this boundary (the page size of the machines the program runs on).
inline constexpr std::size_t kMemoryPageBytes = 4096;

constexpr std::size_t roundUpToPage(std::size_t bytes) { return (bytes + kMemoryPageBytes - 1) / kMemoryPageBytes * kMemoryPageBytes; }

// The first position of the page that holds position (1-based, so file offset
// position - 1 is the one rounded down). A position below 1 stays as it is, so
// that the read reports it.
constexpr Position pageStartOf(Position position) {
  if (position < 1) return position;
  return (position - 1) / static_cast<Position>(kMemoryPageBytes) * static_cast<Position>(kMemoryPageBytes) + 1;
}

// The storage of every block read of a file. It starts on a page boundary: the
// kernel copies file pages into such a buffer several times faster than into one
// a few bytes off, which is where a vector's storage lands.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t size) { reserve(size); }

  // Makes room for at least size bytes. Growing keeps nothing of the old bytes.
  void reserve(std::size_t size);

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t capacity() const { return capacity_; }
  // The first count bytes, for a read; count must not pass the capacity.
  std::span<std::uint8_t> first(std::size_t count) { return {bytes_.get(), count}; }

 private:
  struct Release {
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t[], Release> bytes_;
  std::size_t capacity_ = 0;
};

// Asks the system to back the whole pages inside a large buffer that is about
// to be filled with huge pages, which takes hundreds of times fewer page
// faults. Only a hint: nothing changes where the system declines.
void adviseLargePages(void* data, std::size_t size);

}  // namespace vexilor
