/*
 * Converts between hex digits and numbers for the table code. hexToNumber is lenient and stops at
 * the first other character, while upperHexValue accepts only the exact form byteToHex writes and
 * then leaves the arithmetic to hexToNumber.
 */
#include "tables/hex_text.h"

#include <algorithm>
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
    // At most 15 significant digits are in value here, so the multiplication cannot overflow.
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::string byteToHex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

int upperHexValue(std::string_view text, std::size_t digits) {
  const bool upper = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  // The length test also rejects an empty text, which all_of alone would accept.
  if (text.size() != digits || !upper) return -1;
  return static_cast<int>(hexToNumber(text));
}

// An empty text gives true.
bool isHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return digitValue(c) >= 0; });
}

}  // namespace vexilor
