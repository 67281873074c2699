/*
 * Turns control characters and bidirectional controls in text into visible marks. withoutBidi and
 * shownName decode UTF-8 from the front of a view that shrinks until it is empty; the first
 * substitutes a replacement character, the second writes escapes. shownLines runs shownName on
 * each line, and shownCp437Name needs no decoding.
 */
#include "console/shown_text.h"

#include <cstdint>

#include "console/text_codec.h"

namespace vexilor {
namespace {

constexpr const char* kHex = "0123456789ABCDEF";

void appendByteEscape(std::string& out, std::uint8_t b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

void appendCharacterEscape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
}

}  // namespace

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

char32_t withoutBidi(char32_t c) { return isBidiControl(c) ? kReplacementCharacter : c; }

char32_t contextCharacter(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return U'.';
  return withoutBidi(c);
}

std::string withoutBidi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const DecodedCharacter d = decodeCharacter(utf8, TextEncoding::Utf8);
    if (d.valid && isBidiControl(d.character)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(utf8.substr(0, d.length));
    }
    utf8.remove_prefix(d.length);
  }
  return out;
}

std::string shownName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const DecodedCharacter d = decodeCharacter(utf8, TextEncoding::Utf8);
    const auto first = static_cast<std::uint8_t>(utf8[0]);
    // Only one byte is escaped and skipped, so decoding resumes at the very next byte and a valid
    // character after a stray byte is kept.
    if (!d.valid || d.character < 0x20 || d.character == 0x7F) {
      appendByteEscape(out, first);
      utf8.remove_prefix(1);
      continue;
    }
    if ((d.character >= 0x80 && d.character < 0xA0) || isBidiControl(d.character)) {
      appendCharacterEscape(out, d.character);
    } else {
      out.append(utf8.substr(0, d.length));
    }
    utf8.remove_prefix(d.length);
  }
  return out;
}

std::string shownLines(std::string_view utf8) {
  std::string out;
  for (;;) {
    const std::size_t end = utf8.find('\n');
    std::string_view line = utf8.substr(0, end);
    // A carriage return belongs to the line end only before a line feed; one that ends the
    // unterminated last line shows as \x0D.
    const bool crlf = !line.empty() && line.back() == '\r' && end != std::string_view::npos;
    if (crlf) line.remove_suffix(1);
    out += shownName(line);
    if (end == std::string_view::npos) return out;
    out += crlf ? "\r\n" : "\n";
    utf8.remove_prefix(end + 1);
  }
}

std::string shownCp437Name(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    // Where char is signed, letters from 0x80 up would be negative and count as below 0x20.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      appendByteEscape(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vexilor
