#include "tables/hex_text.h"

#include <limits>

namespace vexilor {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint64_t hexToNumber(std::string_view text) {
  std::uint64_t value = 0;
  int significant = 0;
  for (char c : text) {
    int digit = digitValue(c);
    if (digit < 0) break;
    if (significant == 0 && digit == 0) continue;  // leading zeros add nothing
    // A 17th significant digit cannot fit: the rest of the digits is irrelevant.
    if (++significant > 16) return std::numeric_limits<std::uint64_t>::max();
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::string byteToHex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace vexilor
