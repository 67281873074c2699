#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/position.h"

namespace vexilor {

// The forms in which the program writes numbers. Values are shown with the
// seven significant digits of single precision: 16777215 prints " 1.677722E+07 ".
std::string printedForm(double value);  // " 151 ", "-3 "
std::string textForm(double value);     // " 151"
std::string hexForm(std::uint64_t value);  // "97", "0"
// The form in which the English reports print addresses: 0x and upper-case hex digits ("0x1F", "-0x10").
std::string addressText(std::int64_t address);
std::string addressText(Address address);
// A count of bytes in the messages: "1 Byte", "12 Bytes".
std::string byteCountText(std::int64_t count);

// Reads a decimal number from the start of a text: blanks, tabs and line feeds
// are skipped anywhere, then a sign, digits, a decimal point and an exponent
// (E or D); "&H" and "&O" introduce hex and octal digits. No digits give 0.
double readNumber(std::string_view text);

// Rounds to the nearest whole number, halves to the even neighbour; saturates
// at the ends of the 64-bit range.
std::int64_t roundToWhole(double value);

}  // namespace vexilor
