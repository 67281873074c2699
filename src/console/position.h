#pragma once

#include <compare>
#include <cstdint>

namespace vexilor {

// A 1-based position in a file. 64 bits: files beyond 4 GiB are exact.
using Position = std::int64_t;

// The farthest position any command goes to. Far beyond every file system's
// largest file, and far enough below INT64_MAX that a position plus the length
// of any stretch, window or pointer table stays exact.
inline constexpr Position kFarthestPosition = Position{1} << 56;

// A 0-based address: what the user reads and types. It does not mix with a
// Position: positionOf and addressOf are the one place where the bases meet.
class Address {
 public:
  constexpr Address() = default;
  constexpr explicit Address(std::int64_t value) : value_(value) {}
  // Saturates: hex numbers read as unsigned keep their order.
  static constexpr Address fromUnsigned(std::uint64_t value) {
    return Address(value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value));
  }
  constexpr std::int64_t value() const { return value_; }
  auto operator<=>(const Address&) const = default;

 private:
  std::int64_t value_ = 0;
};

// The position of an address; a far address stops at the nearest end of the
// range (position 1, or the farthest position), so no arithmetic on it overflows.
constexpr Position positionOf(Address address) {
  if (address.value() < 0) return 1;
  if (address.value() >= kFarthestPosition) return kFarthestPosition;
  return address.value() + 1;
}

constexpr Address addressOf(Position position) { return Address(position - 1); }

}  // namespace vexilor
