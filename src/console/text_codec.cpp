/*
 * Converts text between bytes in code page 437, UTF-8 or Shift-JIS and Unicode characters, and
 * tells how many screen columns a character takes. Decoding rests on decodeCharacter, which reads
 * one character from the front of a view; the whole-text functions call it repeatedly and advance
 * by the length it reports. Encoding mirrors this, with encodeText joining the results of
 * encodeCharacter. Shift-JIS in both directions shares one set of lookup tables, built from ICU on
 * first use.
 */
#include "console/text_codec.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "console/cp437.h"

namespace vexilor {
namespace {

// The gap from 0xA0 to 0xDF belongs to single bytes, among them the half-width katakana.
bool isShiftJisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 (windows-31j) as two immutable tables, made once from ICU's
// converter: byte or byte pair -> character, and back. Invalid entries hold 0.
struct ShiftJisTables {
  // Slots of lead bytes stay 0, since a lead byte alone is no character.
  std::array<char32_t, 256> single{};
  // Indexed by lead << 8 | trail; the full 65536 entries let any two bytes be looked up without a
  // range check.
  std::vector<char32_t> pair = std::vector<char32_t>(65536, 0);
  std::unordered_map<char32_t, std::uint16_t> encode;  // one byte, or lead << 8 | trail

  // If ICU cannot open the converter, the tables stay empty: each byte except 0 then decodes as
  // invalid, and no character can be encoded.
  ShiftJisTables() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* raw = ucnv_open("windows-31j", &status);
    if (U_FAILURE(status)) return;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(raw, ucnv_close);
    // With the stop callback an unmapped sequence is reported as an error instead of yielding a
    // substitute character, so convert can return 0 for it.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    auto convert = [&](const char* bytes, int length) -> char32_t {
      UErrorCode error = U_ZERO_ERROR;
      UChar units[4];
      // Drops any state a failed conversion left behind, so each sequence is judged alone.
      ucnv_reset(converter.get());
      int count = ucnv_toUChars(converter.get(), units, 4, bytes, length, &error);
      if (U_FAILURE(error) || count <= 0) return 0;
      UChar32 c = 0;
      int at = 0;
      U16_NEXT(units, at, count, c);
      // Accepts only a result that is exactly one code point, whether it took one UTF-16 unit or a
      // surrogate pair.
      return at == count ? static_cast<char32_t>(c) : 0;
    };
    for (int b = 0; b < 256; ++b) {
      if (isShiftJisLead(static_cast<std::uint8_t>(b))) continue;
      const char byte = static_cast<char>(b);
      char32_t c = convert(&byte, 1);
      single[static_cast<std::size_t>(b)] = c;
      // Byte 0 really is U+0000, so it is entered although 0 otherwise means invalid. Single bytes
      // go in before pairs, and emplace keeps the first entry, so the shorter form wins.
      if (c != 0 || b == 0) encode.emplace(c, static_cast<std::uint16_t>(b));
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!isShiftJisLead(static_cast<std::uint8_t>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t c = convert(bytes, 2);
        if (c == 0) continue;
        const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
        pair[code] = c;
        // Several pairs may give one character (NEC and IBM rows): the first wins.
        encode.emplace(c, code);
      }
    }
  }
};

const ShiftJisTables& shiftJis() {
  // Built on the first call, so programs that never touch Shift-JIS skip the cost; initialisation
  // of a local static is thread-safe.
  static const ShiftJisTables tables;
  return tables;
}

// Needs at least one byte. The lead byte gives the length and top bits, and each further byte adds
// six: E3 81 82 goes 0x3, 0xC1, 0x3042.
DecodedCharacter decodeUtf8(std::string_view bytes) {
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (b0 < 0x80) return {b0, 1, true};
  int length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
  // neither starts a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  if (bytes.size() < static_cast<std::size_t>(length)) return {kReplacementCharacter, 1, false};
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    // Only the lead byte is consumed, so the byte that broke the sequence is read afresh: E3 41
    // gives U+FFFD and then "A".
    if ((b & 0xC0) != 0x80) return {kReplacementCharacter, 1, false};
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 passes the checks above but yields 0, below
  // 0x800.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacementCharacter, 1, false};
  return {c, static_cast<std::size_t>(length), true};
}

// Needs at least one byte. For 82 A0 the pair table is read at 0x82A0, which gives U+3042.
DecodedCharacter decodeShiftJis(std::string_view bytes) {
  const ShiftJisTables& tables = shiftJis();
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (!isShiftJisLead(b0)) {
    char32_t c = tables.single[b0];
    if (c == 0 && b0 != 0) return {kReplacementCharacter, 1, false};
    return {c, 1, true};
  }
  if (bytes.size() < 2) return {kReplacementCharacter, 1, false};
  const auto b1 = static_cast<std::uint8_t>(bytes[1]);
  char32_t c = tables.pair[static_cast<std::size_t>(b0) << 8 | b1];
  // An unmapped pair consumes its lead byte only; the second byte is then decoded as a possible
  // start of its own.
  if (c == 0) return {kReplacementCharacter, 1, false};
  return {c, 2, true};
}

}  // namespace

std::string_view encodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Cp437:
      return "cp437";
    case TextEncoding::Utf8:
      return "utf-8";
    case TextEncoding::ShiftJis:
      return "shift-jis";
  }
  return "cp437";
}

// The match is exact, case included: "UTF-8" finds nothing.
std::optional<TextEncoding> encodingFromName(std::string_view name) {
  for (TextEncoding e : {TextEncoding::Cp437, TextEncoding::Utf8, TextEncoding::ShiftJis}) {
    if (name == encodingName(e)) return e;
  }
  return std::nullopt;
}

DecodedCharacter decodeCharacter(std::string_view bytes, TextEncoding encoding) {
  // A length of 0 would never advance a loop, so callers that walk a text test for its end first.
  if (bytes.empty()) return {kReplacementCharacter, 0, false};
  switch (encoding) {
    case TextEncoding::Cp437:
      return {cp437ToUnicode(static_cast<std::uint8_t>(bytes[0])), 1, true};
    case TextEncoding::Utf8:
      return decodeUtf8(bytes);
    case TextEncoding::ShiftJis:
      return decodeShiftJis(bytes);
  }
  return {kReplacementCharacter, 1, false};
}

std::u32string decodeText(std::string_view bytes, TextEncoding encoding) {
  std::u32string text;
  // Each character uses up at least one byte, so the byte count is an upper bound.
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    DecodedCharacter d = decodeCharacter(bytes, encoding);
    text += d.character;
    bytes.remove_prefix(d.length);
  }
  return text;
}

std::size_t characterCount(std::string_view bytes, TextEncoding encoding) {
  // One byte is one character here, so no walk is needed.
  if (encoding == TextEncoding::Cp437) return bytes.size();
  std::size_t count = 0;
  while (!bytes.empty()) {
    bytes.remove_prefix(decodeCharacter(bytes, encoding).length);
    ++count;
  }
  return count;
}

// The result is a byte offset, not a character index. Code page 437 gives none, as every byte
// decodes as valid.
std::optional<std::size_t> firstInvalidSequence(std::string_view bytes, TextEncoding encoding) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    DecodedCharacter d = decodeCharacter(bytes.substr(at), encoding);
    if (!d.valid) return at;
    at += d.length;
  }
  return std::nullopt;
}

std::optional<std::string> encodeCharacter(char32_t character, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Cp437: {
      auto b = unicodeToCp437(character);
      if (!b) return std::nullopt;
      return std::string(1, static_cast<char>(*b));
    }
    case TextEncoding::Utf8: {
      // Surrogates and values past U+10FFFF have no valid UTF-8 form.
      if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
      std::string out;
      appendUtf8(out, character);
      return out;
    }
    case TextEncoding::ShiftJis: {
      const auto& encode = shiftJis().encode;
      auto it = encode.find(character);
      if (it == encode.end()) return std::nullopt;
      // Pair codes start at 0x8140, so a value below 0x100 must be a single byte. 0x82A0 is
      // written as 82, then A0.
      if (it->second < 0x100) return std::string(1, static_cast<char>(it->second));
      return std::string{static_cast<char>(it->second >> 8), static_cast<char>(it->second & 0xFF)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> encodeText(std::u32string_view text, TextEncoding encoding) {
  std::string out;
  for (char32_t c : text) {
    auto bytes = encodeCharacter(c, encoding);
    // One character the encoding lacks discards the whole result; an empty text gives an empty
    // string, not nullopt.
    if (!bytes) return std::nullopt;
    out += *bytes;
  }
  return out;
}

int characterWidth(char32_t character) {
  // U+1100 is the first wide character, so common text skips the ICU lookup.
  if (character < 0x1100) return 1;
  const int width = u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_EAST_ASIAN_WIDTH);
  // Characters of ambiguous width count as one column.
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

std::string toUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::u32string fromUtf8(std::string_view bytes) { return decodeText(bytes, TextEncoding::Utf8); }

}  // namespace vexilor
