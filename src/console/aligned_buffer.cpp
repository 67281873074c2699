#include "console/aligned_buffer.h"

#include <algorithm>
#include <new>

namespace vexilor {

void AlignedBuffer::reserve(std::size_t size) {
  if (size <= capacity_ && bytes_) return;
  const std::size_t rounded = roundUpToPage(std::max<std::size_t>(size, 1));
  bytes_.reset();
  capacity_ = 0;
  bytes_.reset(static_cast<std::uint8_t*>(::operator new(rounded, std::align_val_t{kMemoryPageBytes})));
  capacity_ = rounded;
}

void AlignedBuffer::Release::operator()(std::uint8_t* bytes) const {
  ::operator delete(bytes, std::align_val_t{kMemoryPageBytes});
}

}  // namespace vexilor
