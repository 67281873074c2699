/*
 * Gives block reads page-aligned storage and asks the kernel for huge pages under large buffers.
 * Allocation and release must name the same alignment, so change them together.
 */
#include "console/aligned_buffer.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace vexilor {

void AlignedBuffer::reserve(std::size_t size) {
  if (size <= capacity_ && bytes_) return;
  const std::size_t rounded = roundUpToPage(std::max<std::size_t>(size, 1));
  // The old block goes before the new one is requested, and capacity_ drops to 0 with it, so a
  // throwing new leaves a consistent empty buffer.
  bytes_.reset();
  capacity_ = 0;
  bytes_.reset(static_cast<std::uint8_t*>(::operator new(rounded, std::align_val_t{kMemoryPageBytes})));
  capacity_ = rounded;
}

void AlignedBuffer::Release::operator()(std::uint8_t* bytes) const {
  ::operator delete(bytes, std::align_val_t{kMemoryPageBytes});
}

void adviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // Below a few huge pages the faults saved do not pay for the call.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size < 4 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down, because madvise needs an aligned address and
  // neighbouring memory must stay out.
  const std::uintptr_t first = (begin + kMemoryPageBytes - 1) / kMemoryPageBytes * kMemoryPageBytes;
  const std::uintptr_t end = (begin + size) / kMemoryPageBytes * kMemoryPageBytes;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace vexilor
