/*
 * Converts text between code page 437 and UTF-8 through one 256-entry table and its inverse, which
 * is sorted once at start-up. Both string conversions pass bytes below 0x80 through unchanged,
 * while cp437ToUnicode looks up every byte in the table, control bytes included.
 */
#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vexilor {
namespace {

constexpr std::array<char32_t, 256> kUnicodeOf = {
#include "console/cp437_table.inc"
};

// Unicode -> byte, sorted by code point for binary search.
std::array<std::pair<char32_t, std::uint8_t>, 256> makeReverse() {
  std::array<std::pair<char32_t, std::uint8_t>, 256> reverse{};
  for (int b = 0; b < 256; ++b) reverse[static_cast<std::size_t>(b)] = {kUnicodeOf[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
  std::sort(reverse.begin(), reverse.end());
  return reverse;
}

const std::array<std::pair<char32_t, std::uint8_t>, 256> kReverse = makeReverse();

}  // namespace

char32_t cp437ToUnicode(std::uint8_t b) { return kUnicodeOf[b]; }

std::optional<std::uint8_t> unicodeToCp437(char32_t c) {
  // Plain ASCII (and the control bytes keys send) maps to itself.
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  // Byte 0 makes the key sort no later than any pair for c, so the search lands on that
  // character's first entry, or on a larger character when there is none.
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), std::pair<char32_t, std::uint8_t>{c, 0});
  if (it != kReverse.end() && it->first == c) return it->second;
  return std::nullopt;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits of the character: U+2502 becomes E2 94 82.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    auto byte = static_cast<std::uint8_t>(b);
    // Control bytes stay themselves in file names and texts; only the screen shows glyphs.
    if (byte < 0x80) {
      out += b;
    } else {
      appendUtf8(out, kUnicodeOf[byte]);
    }
  }
  return out;
}

std::string utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<std::uint8_t>(utf8[i]);
    char32_t c = lead;
    std::size_t length = 1;
    // The lead byte is tested from the longest form down, since each test only sets a lower bound;
    // the mask keeps the bits that belong to the character.
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    }
    if (length > 1) {
      // A sequence cut off by the end of the text gives a single '?' and ends the conversion,
      // which keeps the loop below inside the string.
      if (i + length > utf8.size()) {
        out += '?';
        break;
      }
      // Each following byte adds six bits: E2 94 82 starts at 2, grows to 0x94 and ends as 0x2502.
      for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    }
    auto byte = unicodeToCp437(c);
    out += byte ? static_cast<char>(*byte) : '?';
    i += length;
  }
  return out;
}

}  // namespace vexilor
