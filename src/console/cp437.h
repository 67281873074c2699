#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

// The Unicode character that code page 437 byte b shows (0 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t b);
// The code page 437 byte for a Unicode character, if it has one.
std::optional<std::uint8_t> unicodeToCp437(char32_t c);
std::string cp437ToUtf8(std::string_view bytes);
// Text written in UTF-8 (as in source code) to code page 437; characters the code
// page lacks become '?'.
std::string utf8ToCp437(std::string_view utf8);
void appendUtf8(std::string& out, char32_t c);

}  // namespace vexilor
