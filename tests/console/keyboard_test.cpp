/*
 * Checks the bytes a key press stands for in three text encodings, for plain characters and for
 * keys without one.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexilor {
namespace {

TEST(Keyboard, KeyCodesInEachEncoding) {
  struct Case {
    Key key;
    TextEncoding encoding;
    // Empty when the encoding has no such character; an extended key such as F1 gives a zero byte
    // and then its code.
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {Key::character('a'), TextEncoding::Cp437, "a"},
      {Key::character(U'à'), TextEncoding::Cp437, "\x85"},
      {Key::character(U'à'), TextEncoding::Utf8, "\xC3\xA0"},
      {Key::character(U'あ'), TextEncoding::Utf8, "\xE3\x81\x82"},
      {Key::character(U'あ'), TextEncoding::ShiftJis, "\x82\xA0"},
      {Key::character(U'あ'), TextEncoding::Cp437, std::nullopt},
      {Key::character(U'à'), TextEncoding::ShiftJis, std::nullopt},
      {keys::enter(), TextEncoding::ShiftJis, "\r"},
      {keys::escape(), TextEncoding::Utf8, "\x1B"},
      {keys::function(1), TextEncoding::Utf8, std::string{'\0', 0x3B}},
      {keys::up(), TextEncoding::ShiftJis, std::string{'\0', 'H'}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.codeIn(c.encoding), c.code) << static_cast<std::uint32_t>(c.key.code);
  // The code page 437 key code of today, with '?' for a character the code page lacks.
  EXPECT_EQ(Key::character(U'あ').codeText(), "?");
  // The list form keeps the zero byte; a string made from a plain literal would end at it.
  EXPECT_EQ(keys::pageDown().codeText(), std::string({'\0', 'Q'}));
}

}  // namespace
}  // namespace vexilor
