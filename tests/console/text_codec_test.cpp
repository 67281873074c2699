/*
 * Checks the text codec with tables of bytes paired with the UTF-32 characters they stand for.
 * Valid pairs run in both directions, so encoding the decoded characters must restore the bytes,
 * while damaged input is only decoded. The remaining tests cover characters an encoding cannot
 * hold, column widths and the lookup of encodings by name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_codec.h"

namespace vexilor {
namespace {

struct Case {
  TextEncoding encoding;
  std::string bytes;
  std::u32string characters;
};

TEST(TextCodec, DecodesAndEncodesEachEncoding) {
  const std::vector<Case> cases = {
      {TextEncoding::Cp437, "A\x01\x85", U"A\u263A\u00E0"},
      {TextEncoding::Utf8, "a\xC3\xA0\xE3\x81\x82", U"a\u00E0\u3042"},
      {TextEncoding::Utf8, "\xF0\x9F\x98\x80", U"\U0001F600"},
      {TextEncoding::ShiftJis, "A\x82\xA0\xB1", U"A\u3042\uFF71"},
      {TextEncoding::ShiftJis, "\x8A\xBF\x8E\x9A", U"\u6F22\u5B57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(encodingName(c.encoding)) + " " + c.bytes);
    EXPECT_EQ(decodeText(c.bytes, c.encoding), c.characters);
    // The count is in characters, not bytes: the second case holds six bytes but three characters.
    EXPECT_EQ(characterCount(c.bytes, c.encoding), c.characters.size());
    EXPECT_EQ(encodeText(c.characters, c.encoding), c.bytes);
    EXPECT_FALSE(firstInvalidSequence(c.bytes, c.encoding).has_value());
  }
}

TEST(TextCodec, InvalidAndCutOffSequencesAreOneReplacementByteEach) {
  const std::vector<Case> cases = {
      {TextEncoding::Utf8, "\xC3", U"\uFFFD"},
      {TextEncoding::Utf8, "a\xE3\x81", U"a\uFFFD\uFFFD"},
      {TextEncoding::Utf8, "\xC0\xAF", U"\uFFFD\uFFFD"},       // overlong
      {TextEncoding::Utf8, "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {TextEncoding::Utf8, "\xFF", U"\uFFFD"},
      {TextEncoding::ShiftJis, "\x82", U"\uFFFD"},
      {TextEncoding::ShiftJis, "\x82\x20", U"\uFFFD "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(encodingName(c.encoding)) + " " + c.bytes);
    // Decoding resumes at the byte after a bad one, so Shift-JIS 82 20 keeps its space instead of
    // losing it with the lead byte. Nothing is encoded back here, because U+FFFD does not tell
    // which byte it replaced.
    EXPECT_EQ(decodeText(c.bytes, c.encoding), c.characters);
    EXPECT_TRUE(firstInvalidSequence(c.bytes, c.encoding).has_value());
  }
}

TEST(TextCodec, CharactersAnEncodingLacksAreNotEncoded) {
  EXPECT_FALSE(encodeCharacter(U'\u3042', TextEncoding::Cp437));
  EXPECT_FALSE(encodeCharacter(U'\U0001F600', TextEncoding::ShiftJis));
  // The surrogate is given as a number because C++ does not accept it as a universal character
  // name.
  EXPECT_FALSE(encodeCharacter(0xD800, TextEncoding::Utf8));
}

TEST(TextCodec, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(characterWidth(U'a'), 1);
  EXPECT_EQ(characterWidth(U'\u00E0'), 1);
  EXPECT_EQ(characterWidth(U'\u3042'), 2);  // hiragana
  EXPECT_EQ(characterWidth(U'\u6F22'), 2);  // kanji
  EXPECT_EQ(characterWidth(U'\uFF21'), 2);  // fullwidth A
  EXPECT_EQ(characterWidth(U'\uFF71'), 1);  // halfwidth katakana
}

TEST(TextCodec, NamesRoundTrip) {
  for (TextEncoding e : {TextEncoding::Cp437, TextEncoding::Utf8, TextEncoding::ShiftJis}) {
    EXPECT_EQ(encodingFromName(encodingName(e)), e);
  }
  EXPECT_FALSE(encodingFromName("utf-16"));
}

}  // namespace
}  // namespace vexilor
