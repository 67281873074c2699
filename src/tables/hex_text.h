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

}  // namespace vexilor
