#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

// The encoding of a table file's texts. Code page 437 is the format's own.
enum class TextEncoding : std::uint8_t { Cp437, Utf8, ShiftJis };

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// "cp437", "utf-8", "shift-jis": the names of the command line and the reports.
std::string_view encodingName(TextEncoding encoding);
std::optional<TextEncoding> encodingFromName(std::string_view name);

// One character read from the front of bytes. An invalid or cut-off sequence
// reads as one byte of U+FFFD, so a walk always moves on.
struct DecodedCharacter {
  char32_t character = kReplacementCharacter;
  std::size_t length = 0;  // 0 only for empty input
  bool valid = false;
};
DecodedCharacter decodeCharacter(std::string_view bytes, TextEncoding encoding);

// Every character of bytes; invalid sequences become U+FFFD.
std::u32string decodeText(std::string_view bytes, TextEncoding encoding);
std::size_t characterCount(std::string_view bytes, TextEncoding encoding);
// The offset of the first invalid or cut-off sequence, if any.
std::optional<std::size_t> firstInvalidSequence(std::string_view bytes, TextEncoding encoding);

// The bytes of one character in encoding, if the encoding has it.
std::optional<std::string> encodeCharacter(char32_t character, TextEncoding encoding);
std::optional<std::string> encodeText(std::u32string_view text, TextEncoding encoding);

// Columns a character takes on the screen: 2 for East Asian Wide and Fullwidth
// characters, else 1.
int characterWidth(char32_t character);

std::string toUtf8(std::u32string_view text);
// Invalid sequences become U+FFFD.
std::u32string fromUtf8(std::string_view bytes);

}  // namespace vexilor
