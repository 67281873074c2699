#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexilor {

// The value of the hex digits at the start of text (either case); the first
// non-digit ends them and a text without leading digits gives 0. Exact for every
// 64-bit value; more than 16 significant digits saturate at the largest value.
std::uint64_t hexToNumber(std::string_view text);

// Two upper-case hex digits: 0 gives "00", 171 gives "AB".
std::string byteToHex(std::uint8_t value);

// The value named by exactly `digits` upper-case hex digits, as byteToHex writes
// them; -1 for any other text (lower case, other length, other characters).
int upperHexValue(std::string_view text, std::size_t digits);

// True when every character of text is a hex digit of either case.
bool isHexText(std::string_view text);

}  // namespace vexilor
