#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/text_codec.h"

namespace vexilor {

// A key as the PC reports it: nothing, one character, or an extended key
// (a zero character followed by its scan code). A character key holds a whole
// Unicode character; the control keys keep their PC codes (Enter is 0x0D).
struct Key {
  enum class Kind : std::uint8_t { None, Character, Extended };
  Kind kind = Kind::None;
  char32_t code = 0;  // the character, or the scan code of an extended key

  static constexpr Key none() { return {}; }
  static constexpr Key character(char32_t c) { return {Kind::Character, c}; }
  static constexpr Key extended(std::uint8_t scan) { return {Kind::Extended, scan}; }

  bool isNone() const { return kind == Kind::None; }
  bool isCharacter(char32_t c) const { return kind == Kind::Character && code == c; }
  bool isExtended(std::uint8_t scan) const { return kind == Kind::Extended && code == scan; }
  // The one- or two-character key code in code page 437: "a", or "\0H" for Up
  // ('?' for a character the code page lacks).
  std::string codeText() const;
  // The key code with the character in the given encoding; none when the
  // encoding has no bytes for the character.
  std::optional<std::string> codeIn(TextEncoding encoding) const;
  bool operator==(const Key&) const = default;
};

namespace keys {
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kSpace = 0x20;

constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kPageUp = 0x49;
constexpr std::uint8_t kPageDown = 0x51;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kInsert = 0x52;
constexpr std::uint8_t kDelete = 0x53;
constexpr std::uint8_t kF1 = 0x3B;
constexpr std::uint8_t kF10 = 0x44;

constexpr Key up() { return Key::extended(kUp); }
constexpr Key down() { return Key::extended(kDown); }
constexpr Key left() { return Key::extended(kLeft); }
constexpr Key right() { return Key::extended(kRight); }
constexpr Key pageUp() { return Key::extended(kPageUp); }
constexpr Key pageDown() { return Key::extended(kPageDown); }
constexpr Key function(int n) { return Key::extended(static_cast<std::uint8_t>(kF1 + n - 1)); }
constexpr Key enter() { return Key::character(kEnter); }
constexpr Key escape() { return Key::character(kEscape); }
constexpr Key backspace() { return Key::character(kBackspace); }
constexpr Key tab() { return Key::character(kTab); }
constexpr Key space() { return Key::character(kSpace); }
}  // namespace keys

}  // namespace vexilor
